#include "panels/FolderListing.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace {

// The natural order of names in the user's language. The bare C locale has no collation of its
// own (it would compare code units and put "file10" before "file9"), so it borrows English's.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QString lastExtension(const QString &fileName)
{
    // The part after the last dot; none for names like "Readme" or "notes." or ".profile".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.sliced(dot + 1).toLower();
}

} // namespace

namespace FolderListing {

const QSet<QString> &supportedExts()
{
    static const QSet<QString> exts = {
        "md",    "markdown", "mdown", "mkdn", "mdx",        "rst",   "adoc",    "org",  "txt",   "text", "log",
        "conf",  "cfg",      "ini",   "env",  "properties", "tsv",   "csv",     "diff", "patch", "json", "jsonc",
        "jsonl", "yaml",     "yml",   "toml", "xml",        "plist", "html",    "htm",  "svg",   "css",  "scss",
        "less",  "js",       "mjs",   "cjs",  "jsx",        "ts",    "tsx",     "py",   "rb",    "go",   "rs",
        "java",  "kt",       "swift", "c",    "h",          "cpp",   "hpp",     "m",    "mm",    "cs",   "php",
        "lua",   "sh",       "bash",  "zsh",  "fish",       "sql",   "graphql", "tex",  "bib",
    };
    return exts;
}

bool hasListedExtension(const QString &fileName)
{
    const QString ext = lastExtension(fileName);
    return ext.isEmpty() || supportedExts().contains(ext);
}

void sortFiles(QStringList &paths)
{
    struct Entry {
        bool isMarkdown;
        QCollatorSortKey key;
        QString path;
    };
    const QCollator collator = nameCollator();
    std::vector<Entry> entries;
    entries.reserve(size_t(paths.size()));
    for (QString &path : paths) {
        const QString name = path.sliced(path.lastIndexOf(u'/') + 1);
        // Only ".md" itself leads; ".markdown" and the other Markdown extensions sort with the rest.
        entries.push_back({lastExtension(name) == u"md", collator.sortKey(name), std::move(path)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.isMarkdown != b.isMarkdown)
            return a.isMarkdown;
        return a.key.compare(b.key) < 0;
    });
    paths.clear();
    paths.reserve(qsizetype(entries.size()));
    for (Entry &entry : entries)
        paths.append(std::move(entry.path));
}

QStringList list(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    // Regular files only: no folders, no symbolic links (even to a text file), no sockets or
    // devices; names starting with a dot are hidden and skipped.
    const QDir dir(folder, QString(), QDir::Unsorted, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!base.endsWith(u'/'))
        base += u'/';
    QStringList files;
    const QStringList names = dir.entryList();
    files.reserve(names.size());
    for (const QString &name : names)
        if (hasListedExtension(name))
            files.append(base + name);
    sortFiles(files);
    return files;
}

QStringList filter(const QStringList &paths, const QString &filterText)
{
    const QString query = filterText.trimmed().toLower();
    if (query.isEmpty())
        return paths;
    QStringList matches;
    for (const QString &path : paths)
        if (path.sliced(path.lastIndexOf(u'/') + 1).toLower().contains(query))
            matches.append(path);
    return matches;
}

} // namespace FolderListing
