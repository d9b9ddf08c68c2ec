#pragma once

// What a module answers first, before anything else of it is used: the version of the program it
// was built with and the number of the interface it hands out. The loader takes a module only
// when both are its own, so a module left by another version (or one that is not ours at all)
// is never called into. The header stands alone: the modules include it without any layer.

struct BrimvaleModuleIdentity {
    const char *version;
    int interfaceNumber;
};

extern "C" {
using BrimvaleModuleIdentityEntry = const BrimvaleModuleIdentity *(*)();
}
inline constexpr const char *moduleIdentityEntryName = "brimvale_module_identity";

// Placed once in each module's sources, with the interface number of the header it implements.
#define BRIMVALE_MODULE_IDENTITY(interfaceNumber)                                                                      \
    extern "C" __attribute__((visibility("default"))) const BrimvaleModuleIdentity *brimvale_module_identity()         \
    {                                                                                                                  \
        static const BrimvaleModuleIdentity identity{BRIMVALE_VERSION, interfaceNumber};                               \
        return &identity;                                                                                              \
    }
