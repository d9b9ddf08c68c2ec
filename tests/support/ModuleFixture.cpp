// A stand-in module for the loader's tests: built several times, with the program's own version
// and interface, with another version, with another interface, and with no identity at all.
#include "platform/ModuleIdentity.h"

#ifdef FIXTURE_INTERFACE
BRIMVALE_MODULE_IDENTITY(FIXTURE_INTERFACE)
#endif

extern "C" __attribute__((visibility("default"))) int *brimvale_fixture_entry()
{
    static int answer = 42;
    return &answer;
}
