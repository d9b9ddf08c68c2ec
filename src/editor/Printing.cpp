#include "editor/Printing.h"

#include "platform/ModuleLoader.h"

namespace {

Printing *g_printing = nullptr;

} // namespace

Printing *Printing::loaded()
{
    return g_printing;
}

Printing *Printing::shared()
{
    // Looked for once: a module that cannot be loaded is not looked for again in this run.
    static bool tried = false;
    if (!tried) {
        tried = true;
        const ModuleLoader::Module module{"BRIMVALE_PRINT_MODULE", BRIMVALE_PRINT_MODULE_INSTALLED,
                                          BRIMVALE_PRINT_MODULE_BUILT, printingEntryName, "print"};
        if (auto entry = reinterpret_cast<BrimvalePrintingEntry>(ModuleLoader::entry(module)))
            g_printing = entry();
    }
    return g_printing;
}
