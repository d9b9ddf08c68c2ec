#pragma once

#include <QString>

// Parts of the program that need large libraries (the web engine, the network library) live in
// modules of their own, loaded the first time they are needed, so that starting the program never
// pays for loading those libraries.
namespace ModuleLoader {

// Where a module is looked for and what it hands out.
struct Module {
    // Its name in messages ("preview").
    const char *name;
    // The one function it exports.
    const char *entryName;
    // The environment variable that names the module to load in place of the others (tests).
    const char *environmentVariable;
    // Its place in an installation, relative to the installation's root (lib/brimvale/...).
    QString installedPath;
    // Where the build put it.
    QString builtPath;
};

// The module's entry: among the program's own symbols when it links the module, else from the
// module named by the environment, else the one beside the installed program, else the built
// one. nullptr, with a message on the error output, when none can be loaded. The module is loaded
// with its symbols kept to itself and never unloaded.
void *entry(const Module &module);

} // namespace ModuleLoader
