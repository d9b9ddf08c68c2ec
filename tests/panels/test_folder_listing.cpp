/*
 * Checks which files of a folder are listed and in what order. Listing runs against real entries
 * in a temporary folder, while sorting, the extension rule and the filter work on names and paths
 * alone and need no files. The expected order puts the .md files first and sorts each group
 * naturally, ignoring case.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "panels/FolderListing.h"
#include "support/TestSupport.h"

namespace {

// Keeps the order of the paths, so comparing the result checks the sorting as well as the
// selection.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QFileInfo(path).fileName());
    return out;
}

void touch(const QDir &dir, const QString &name)
{
    TestSupport::writeFile(dir.filePath(name), "x");
}

// Changes the process-wide default locale and restores it on destruction, so one locale cannot
// leak into the next round or test. The old default is saved before the constructor's body
// replaces it.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale &locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(FolderListing, ListsDirectTextFilesMarkdownFirst)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QDir dir(temp.path());
    for (const char *name : {"b.md", "A.md", "z.txt", "Readme", "c.markdown", ".hidden.md", "img.png", "Notes.MD"})
        touch(dir, name);
    ASSERT_TRUE(dir.mkdir("sub"));
    ASSERT_TRUE(dir.mkdir("folder.md")); // a folder with a Markdown name is still a folder
    touch(QDir(dir.filePath("sub")), "inner.md");
    // The link and the pipe have names that would be listed, so only their kind can keep them out.
    ASSERT_TRUE(QFile::link(dir.filePath("b.md"), dir.filePath("link.md")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0600), 0);

    const QStringList listed = FolderListing::list(temp.path());
    // Notes.MD belongs to the first group despite its capitals, while c.markdown is sorted among
    // the other files.
    EXPECT_EQ(names(listed), (QStringList{"A.md", "b.md", "Notes.MD", "c.markdown", "Readme", "z.txt"}));
    for (const QString &path : listed)
        EXPECT_EQ(path, QDir::cleanPath(dir.absoluteFilePath(QFileInfo(path).fileName())));
}

TEST(FolderListing, NamesInNaturalOrderInEveryLocale)
{
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const LocaleScope scope(locale);
        // Plain character order would put file10 before file9 and Zeta before alpha; numbers must
        // compare by value and letters without case.
        QStringList paths{"/f/file10.md", "/f/file9.md", "/f/File2.md", "/f/b.txt",
                          "/f/a10.txt",   "/f/a9.txt",   "/f/Zeta.md",  "/f/alpha.md"};
        FolderListing::sortFiles(paths);
        EXPECT_EQ(names(paths), (QStringList{"alpha.md", "File2.md", "file9.md", "file10.md", "Zeta.md", "a9.txt",
                                             "a10.txt", "b.txt"}));
    }
}

TEST(FolderListing, ExtensionRule)
{
    struct Case {
        const char *name;
        bool listed;
    };
    // The part after the last dot decides: notes.md.bak fails on bak. Names with nothing after a
    // dot, or no dot, are listed.
    for (const Case &c : {Case{"notes.md", true}, Case{"NOTES.TXT", true}, Case{"Makefile", true},
                          Case{"config.yaml", true}, Case{"archive.tar.gz", false}, Case{"photo.jpeg", false},
                          Case{"notes.md.bak", false}, Case{"trailing.", true}, Case{"main.cpp", true}})
        EXPECT_EQ(FolderListing::hasListedExtension(c.name), c.listed) << c.name;
    // Pins the size of the list, so adding or removing an extension means updating this number.
    EXPECT_EQ(FolderListing::supportedExts().size(), 64);
}

TEST(FolderListing, FilterIsTrimmedCaseInsensitiveSubstringOfName)
{
    const QStringList all{"/r/read/x.md", "/r/Readme", "/r/thread.md", "/r/notes.txt", "/r/ALREADY.txt"};
    // The first path has "read" only in its folder, so it drops out. The rest keep their input
    // order.
    EXPECT_EQ(names(FolderListing::filter(all, " READ ")), (QStringList{"Readme", "thread.md", "ALREADY.txt"}));
    EXPECT_EQ(FolderListing::filter(all, " \t\n"), all);
    EXPECT_TRUE(FolderListing::filter(all, "zzz").isEmpty());
}

TEST(FolderListing, FolderThatCannotBeListedIsEmpty)
{
    QTemporaryDir temp;
    touch(QDir(temp.path()), "plain.md");
    EXPECT_TRUE(FolderListing::list(temp.filePath("missing")).isEmpty());
    EXPECT_TRUE(FolderListing::list(temp.filePath("plain.md")).isEmpty());
    // QDir takes an empty path as the current folder, so this must not list the working directory.
    EXPECT_TRUE(FolderListing::list(QString()).isEmpty());
}
