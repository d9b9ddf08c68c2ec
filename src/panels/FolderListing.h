#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The files of one folder that the sidebar offers: direct entries only, hidden entries skipped,
// regular files only (no folders, packages or symbolic links), with a known text extension or
// none; ".md" files first, then by name in the natural order people expect (case-insensitive,
// runs of digits by value). Paths are absolute and clean.
namespace FolderListing {

// The 64 lower-case extensions of text and Markdown files that the list shows.
const QSet<QString> &supportedExts();

// Whether a file name passes the extension rule (its last extension, lower-cased, is empty or known).
bool hasListedExtension(const QString &fileName);

// The sorted files of `folder`; empty when the folder cannot be listed.
QStringList list(const QString &folder);

// Sorts file paths in the list's order (stable for names that compare equal).
void sortFiles(QStringList &paths);

// The files whose name contains `filterText` (trimmed, any letter case), in their order.
QStringList filter(const QStringList &paths, const QString &filterText);

} // namespace FolderListing
