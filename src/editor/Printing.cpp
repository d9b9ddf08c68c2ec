#include "editor/Printing.h"

#include <optional>

#include "platform/ModuleLoader.h"

namespace {

// Empty until the module is looked for, which happens once in a run: null then when it could not
// be loaded.
std::optional<Printing *> g_printing;

} // namespace

Printing *Printing::loaded()
{
    return g_printing.value_or(nullptr);
}

Printing *Printing::shared()
{
    if (!g_printing) {
        const ModuleLoader::Module module{"print",
                                          printingEntryName,
                                          "BRIMVALE_PRINT_MODULE",
                                          QStringLiteral(BRIMVALE_PRINT_MODULE_INSTALLED),
                                          QStringLiteral(BRIMVALE_PRINT_MODULE_BUILT),
                                          printingInterface};
        auto entry = reinterpret_cast<BrimvalePrintingEntry>(ModuleLoader::entry(module));
        g_printing = entry ? entry() : nullptr;
    }
    return *g_printing;
}
