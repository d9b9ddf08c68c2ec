#pragma once

#include <QString>
#include <QStringList>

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
    // The number of the interface the program expects it to hand out (see ModuleIdentity.h).
    int interfaceNumber;
};

// The module's entry: among the program's own symbols when it links the module, else from the
// module named by the environment, else the one of the program's own installation, else (only
// for a program running from its build tree) the built one. nullptr, with a message on the error
// output, when none can be loaded or none is to be trusted (see refusal()), or when the one found
// answers with another version or interface. The module is loaded with its symbols kept to itself
// and never unloaded.
void *entry(const Module &module);

// Where entry() looks, in order, for a program whose executable really is at `executable` (the
// target of /proc/self/exe) and that was built in `buildTree`: the module the environment names,
// alone; else the installed one beside the executable's prefix, then the built one only when the
// executable lies inside the build tree.
QStringList candidatePaths(const Module &module, const QString &executable, const QString &buildTree);

// Why the module file at `path` may not be loaded by this user, or empty when it may: it must be a
// regular file owned by the user or root and writable by no one else, in folders (every one from
// the root down) owned by the user or root and not writable by others, so that no other user can
// have put or changed what is loaded. A folder writable by all but sticky and owned by root (/tmp)
// is allowed: in it, no one else can replace or rename what the user owns.
QString refusal(const QString &path);

} // namespace ModuleLoader
