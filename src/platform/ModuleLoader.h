#pragma once

// The program's modules (the preview's web engine, printing) are loaded the first time they are
// needed, each from a file of its own that hands out one entry point.
namespace ModuleLoader {

struct Module {
    const char *environmentVariable; // when set, names the only file tried
    const char *installed;           // beside an installed program, relative to its prefix
    const char *built;               // where the build put it, tried after the installed one
    const char *entryName;
    const char *what; // what the error output calls it when it cannot be loaded
};

// The module's entry point: the program's own when it links the module, else that of the first of
// its files that loads. The module's symbols stay its own; it reaches nothing of the program but
// this entry. Null, after a message on the error output, when none of the files loads.
void *entry(const Module &module);

} // namespace ModuleLoader
