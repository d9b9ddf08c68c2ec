// The recent-files list over a real recently-used.xbel in the test's private data folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "app/RecentList.h"
#include "l10n/L10n.h"
#include "support/TestSupport.h"

namespace {

// Another application's list: one file of its own, and one it shares with nobody yet.
const QByteArray foreignList = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href="file:///home/u/photo%20one.png" added="2026-01-02T10:00:00.000001Z" modified="2026-01-02T10:00:00.000001Z" visited="2026-01-02T10:00:00.000001Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="image/png"/>
        <bookmark:applications>
          <bookmark:application name="Image Viewer" exec="&apos;viewer %u&apos;" modified="2026-01-02T10:00:00.000001Z" count="3"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
  <bookmark href="file:///tmp/shared/notes.md" added="2026-01-03T10:00:00Z" modified="2026-01-03T10:00:00Z" visited="2026-01-03T10:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/markdown"/>
        <bookmark:applications>
          <bookmark:application name="Other Editor" exec="&apos;other %u&apos;" modified="2026-01-03T10:00:00Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
)";

class RecentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        listPath = folder.filePath(QStringLiteral("recently-used.xbel"));
    }
    QString file(const QString &name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    QString listPath;
};

bool isWellFormed(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

TEST_F(RecentTest, NewestFirstWithoutDuplicatesAndReadableByOthers)
{
    RecentDocuments recent(listPath);
    EXPECT_TRUE(recent.paths().isEmpty()); // no file yet
    ASSERT_TRUE(recent.noteNewRecentDocument(file("a.md")));
    ASSERT_TRUE(recent.noteNewRecentDocument(file("b.txt")));
    ASSERT_TRUE(recent.noteNewRecentDocument(file("a.md"))); // opened again: back to the top
    EXPECT_EQ(recent.paths(), (QStringList{file("a.md"), file("b.txt")}));

    const QByteArray bytes = TestSupport::readFile(listPath);
    EXPECT_TRUE(isWellFormed(bytes));
    EXPECT_EQ(bytes.count("<bookmark href="), 2);
    EXPECT_TRUE(bytes.contains("<mime:mime-type type=\"text/markdown\"/>"));
    EXPECT_TRUE(bytes.contains("name=\"Brimvale\""));
    // The list tells which files the user worked on: created for the user's eyes only.
    EXPECT_EQ(QFile::permissions(listPath) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(RecentTest, OtherApplicationsEntriesStayByteForByte)
{
    TestSupport::writeFile(listPath, foreignList);
    RecentDocuments recent(listPath);
    EXPECT_TRUE(recent.paths().isEmpty()); // other applications' files are not ours to list

    ASSERT_TRUE(recent.noteNewRecentDocument(file("mine.md")));
    ASSERT_TRUE(recent.noteNewRecentDocument(QStringLiteral("/tmp/shared/notes.md")));
    ASSERT_TRUE(recent.noteNewRecentDocument(file("mine.md")));
    EXPECT_EQ(recent.paths(), (QStringList{file("mine.md"), QStringLiteral("/tmp/shared/notes.md")}));
    const QByteArray during = TestSupport::readFile(listPath);
    EXPECT_TRUE(isWellFormed(during));
    // The viewer's element is untouched; the shared file gained only our application line.
    const qsizetype viewerStart = foreignList.indexOf("  <bookmark href=\"file:///home/u/photo");
    const qsizetype viewerEnd = foreignList.indexOf("</bookmark>", viewerStart) + 11;
    EXPECT_TRUE(during.contains(foreignList.mid(viewerStart, viewerEnd - viewerStart)));
    EXPECT_TRUE(during.contains("<bookmark:application name=\"Other Editor\" exec=\"&apos;other %u&apos;\" "
                                "modified=\"2026-01-03T10:00:00Z\" count=\"1\"/>"));

    ASSERT_TRUE(recent.clear());
    EXPECT_TRUE(recent.paths().isEmpty());
    EXPECT_EQ(TestSupport::readFile(listPath), foreignList);
}

TEST_F(RecentTest, DamagedListIsNeitherReadNorOverwritten)
{
    const QList<QByteArray> damaged = {
        QByteArray("<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n  <bookmark href=\"file:///a\">"), // cut off
        QByteArray("not xml at all \x01\x02"),
        QByteArray("<?xml version=\"1.0\"?><html><body/></html>"),        // well formed, not a list
        QByteArray("<xbel><bookmark href=\"file:///\xff\xfe\"/></xbel>"), // not UTF-8
    };
    for (const QByteArray &bytes : damaged) {
        TestSupport::writeFile(listPath, bytes);
        RecentDocuments recent(listPath);
        EXPECT_TRUE(recent.isDamaged()) << bytes.constData();
        EXPECT_TRUE(recent.paths().isEmpty());
        EXPECT_FALSE(recent.noteNewRecentDocument(file("a.md")));
        EXPECT_FALSE(recent.clear());
        EXPECT_EQ(TestSupport::readFile(listPath), bytes);
    }
}

// What stands where the list should be, as a fingerprint: its kind, where a link leads, and for
// a file its size and contents.
QByteArray fingerprint(const QString &path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0)
        return "missing";
    if (S_ISLNK(info.st_mode))
        return "link to " + QFile::encodeName(QFile::symLinkTarget(path));
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    if (S_ISDIR(info.st_mode))
        return "folder";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return "file " + QByteArray::number(info.st_size) + ' ' + hash.result().toHex();
}

// A list longer than the program reads: a real list, then comment filler up to one byte past the
// limit.
QByteArray overLongList()
{
    QByteArray bytes = foreignList;
    bytes.chop(QByteArray("</xbel>\n").size());
    bytes += "<!--";
    const QByteArray end("-->\n</xbel>\n");
    bytes += QByteArray(RecentList::largestList - bytes.size() - end.size() + 1, 'x');
    return bytes + end;
}

// Things that are no list to read: each is neither read (nothing blocks, nothing grows) nor
// written over, and lists no files.
enum class Hostile { pipe, linkToZero, folder, overLong };
void makeHostile(Hostile kind, const QString &path)
{
    QFile::remove(path);
    switch (kind) {
    case Hostile::pipe:
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Hostile::linkToZero:
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Hostile::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case Hostile::overLong:
        TestSupport::writeFile(path, overLongList());
        break;
    }
}
const Hostile hostileKinds[] = {Hostile::pipe, Hostile::linkToZero, Hostile::folder, Hostile::overLong};

TEST_F(RecentTest, OnlyARegularFileWithinTheLimitIsRead)
{
    for (const Hostile kind : hostileKinds) {
        makeHostile(kind, listPath);
        const QByteArray before = fingerprint(listPath);
        RecentDocuments recent(listPath);
        EXPECT_TRUE(recent.isDamaged()) << before.left(40).constData();
        EXPECT_TRUE(recent.paths().isEmpty());
        EXPECT_FALSE(recent.noteNewRecentDocument(file("a.md")));
        EXPECT_FALSE(recent.clear());
        EXPECT_EQ(fingerprint(listPath), before);
        QDir(listPath).removeRecursively();
        QFile::remove(listPath);
    }
    // Exactly at the limit the list is still read.
    QByteArray atLimit = overLongList();
    atLimit.remove(atLimit.indexOf("x"), 1);
    ASSERT_EQ(atLimit.size(), RecentList::largestList);
    TestSupport::writeFile(listPath, atLimit);
    EXPECT_FALSE(RecentDocuments(listPath).isDamaged());

    // A link to a real list is followed, both ways.
    TestSupport::writeFile(file("elsewhere.xbel"), foreignList);
    ASSERT_TRUE(QFile::remove(listPath));
    ASSERT_TRUE(QFile::link(file("elsewhere.xbel"), listPath));
    RecentDocuments linked(listPath);
    ASSERT_TRUE(linked.noteNewRecentDocument(file("a.md")));
    EXPECT_EQ(linked.paths(), QStringList{file("a.md")});
    EXPECT_TRUE(TestSupport::readFile(listPath).contains("Image Viewer"));
    EXPECT_EQ(fingerprint(listPath), "link to " + QFile::encodeName(file("elsewhere.xbel")));
}

// The same through the program: opening a document completes while the list is dealt with on the
// side, and the menu shows no recent files.
TEST(RecentMenu, HostileListsNeitherBlockNorShow)
{
    L10n::shared().setLanguage(AppLanguage::en);
    const QString listPath = RecentDocuments::defaultFilePath();
    QTemporaryDir work;
    TestSupport::writeFile(work.filePath(QStringLiteral("doc.md")), "# Doc\n");
    for (const Hostile kind : hostileKinds) {
        QDir(listPath).removeRecursively();
        makeHostile(kind, listPath);
        const QByteArray before = fingerprint(listPath);
        AppDelegate delegate;
        delegate.quitApplication = [] {};
        delegate.checkForUpdatesAtLaunch = false;
        delegate.applicationDidFinishLaunching();
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(0);

        delegate.openFileInTab(work.filePath(QStringLiteral("doc.md")), nullptr);
        ASSERT_EQ(delegate.windowControllers().size(), 1);
        EXPECT_EQ(delegate.windowControllers().first()->document().filePath(), work.filePath(QStringLiteral("doc.md")));
        // The list is dealt with later, on the side: the open did not wait for it.
        EXPECT_FALSE(delegate.recentDocuments().isIdle());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.recentDocuments().isIdle(); }))
            << before.left(40).constData();
        EXPECT_GT(ticks, 0);

        QMenu menu;
        delegate.rebuildRecentFilesMenu(&menu);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.recentDocuments().isIdle(); }));
        delegate.rebuildRecentFilesMenu(&menu);
        ASSERT_EQ(menu.actions().size(), 1) << before.left(40).constData();
        EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("No Recent Files"));
        EXPECT_EQ(fingerprint(listPath), before);
    }
    QDir(listPath).removeRecursively();
    QFile::remove(listPath);
}

// A huge list that is still read: the window stays live while it is read and rewritten, and the
// other application's entries come through.
TEST(RecentMenu, AHugeListIsUpdatedOnTheSide)
{
    L10n::shared().setLanguage(AppLanguage::en);
    const QString listPath = RecentDocuments::defaultFilePath();
    QTemporaryDir work;
    TestSupport::writeFile(work.filePath(QStringLiteral("doc.md")), "# Doc\n");
    QByteArray huge = foreignList;
    huge.chop(QByteArray("</xbel>\n").size());
    huge += "<!--" + QByteArray(20 * 1024 * 1024, 'x') + "-->\n</xbel>\n";
    TestSupport::writeFile(listPath, huge);

    AppDelegate delegate;
    delegate.quitApplication = [] {};
    delegate.checkForUpdatesAtLaunch = false;
    delegate.applicationDidFinishLaunching();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(0);
    delegate.openFileInTab(work.filePath(QStringLiteral("doc.md")), nullptr);
    EXPECT_FALSE(delegate.recentDocuments().isIdle());
    // At once in the menu, before the list on disk has it.
    QMenu menu;
    delegate.rebuildRecentFilesMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->data().toString(), work.filePath(QStringLiteral("doc.md")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.recentDocuments().isIdle(); }, 60000));
    EXPECT_GT(ticks, 0);
    const QByteArray after = TestSupport::readFile(listPath);
    const qsizetype viewerStart = foreignList.indexOf("  <bookmark href=\"file:///home/u/photo");
    const qsizetype viewerEnd = foreignList.indexOf("</bookmark>", viewerStart) + 11;
    EXPECT_TRUE(after.contains(foreignList.mid(viewerStart, viewerEnd - viewerStart)));
    EXPECT_EQ(RecentDocuments().paths(), QStringList{work.filePath(QStringLiteral("doc.md"))});
    QFile::remove(listPath);
}

TEST_F(RecentTest, AwkwardNamesRoundTrip)
{
    RecentDocuments recent(listPath);
    const QStringList names = {QStringLiteral("a & b <c>.md"), QStringLiteral("über 'quoted' \"名前\".txt"),
                               QStringLiteral("100% done#1?.md")};
    for (const QString &name : names)
        ASSERT_TRUE(recent.noteNewRecentDocument(file(name)));
    QStringList expected;
    for (const QString &name : names)
        expected.prepend(file(name));
    EXPECT_EQ(recent.paths(), expected);
    EXPECT_TRUE(isWellFormed(TestSupport::readFile(listPath)));
}

TEST_F(RecentTest, OurEntriesAreBounded)
{
    TestSupport::writeFile(listPath, foreignList);
    RecentDocuments recent(listPath);
    for (int i = 0; i < RecentDocuments::maximumEntries + 5; ++i)
        ASSERT_TRUE(recent.noteNewRecentDocument(file(QStringLiteral("f%1.md").arg(i))));
    const QStringList paths = recent.paths();
    ASSERT_EQ(paths.size(), RecentDocuments::maximumEntries);
    EXPECT_EQ(paths.first(), file(QStringLiteral("f%1.md").arg(RecentDocuments::maximumEntries + 4)));
    EXPECT_EQ(paths.last(), file(QStringLiteral("f5.md")));
    EXPECT_TRUE(TestSupport::readFile(listPath).contains("Image Viewer"));
}

// One bookmark of the desktop's list, with the application lines given.
QByteArray listWith(const QByteArray &href, const QByteArray &applications, const QByteArray &around = {})
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
  <bookmark href=")" +
           href + R"(" added="2026-01-03T10:00:00Z" modified="2026-01-03T10:00:00Z" visited="2026-01-03T10:00:00Z">
    <info>
      <metadata owner="http://freedesktop.org">
        )" +
           around.left(around.indexOf('|')) + "<bookmark:applications>\n          " + applications +
           "\n        </bookmark:applications>" + around.mid(around.indexOf('|') + 1) + R"(
      </metadata>
    </info>
  </bookmark>
</xbel>
)";
}

TEST(RecentListBytes, TimesWithoutAFractionAreComparedAsTimes)
{
    // Another writer rewrote our entry with whole seconds; a file noted later is still the newest,
    // also when the clock reads earlier than that entry.
    const QByteArray bytes = listWith(
        "file:///tmp/old.md",
        R"(<bookmark:application name="Brimvale" exec="&apos;brimvale %u&apos;" modified="2026-01-03T10:00:00Z" count="1"/>)");
    const qint64 earlier = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    const std::optional<QByteArray> noted = RecentList::withNoted(bytes, QStringLiteral("/tmp/new.md"), earlier);
    ASSERT_TRUE(noted);
    EXPECT_EQ(RecentList::ourPaths(*noted), (QStringList{"/tmp/new.md", "/tmp/old.md"}));
}

TEST(RecentListBytes, OnlyApplicationsWhereTheDesktopListsThemAreOurs)
{
    // An element of our name nested inside something else is not an entry of ours: nothing lists,
    // notes or clears it.
    const QByteArray bytes = listWith(
        "file:///tmp/theirs.md",
        R"(<bookmark:application name="Other Editor" exec="&apos;other %u&apos;" modified="2026-01-03T10:00:00Z" count="1"/>)",
        R"(<extra><bookmark:applications><bookmark:application name="Brimvale" modified="2026-01-04T10:00:00Z"/></bookmark:applications></extra>
        |)");
    EXPECT_EQ(RecentList::ourPaths(bytes), QStringList());
    EXPECT_EQ(RecentList::withoutOurs(bytes), bytes);
    const std::optional<QByteArray> noted = RecentList::withNoted(bytes, QStringLiteral("/tmp/mine.md"), 0);
    ASSERT_TRUE(noted);
    const QList<RecentList::Entry> others = RecentList::othersEntries(bytes);
    ASSERT_EQ(others.size(), 1);
    EXPECT_TRUE(noted->contains(others.first().element));
    EXPECT_EQ(RecentList::withoutOurs(*noted), bytes);
}

// The submenu over the list in the program's real place, $XDG_DATA_HOME/recently-used.xbel.
TEST(RecentMenu, TenEntriesThenClearThenEmpty)
{
    L10n::shared().setLanguage(AppLanguage::en);
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_EQ(RecentDocuments::defaultFilePath(), dataHome + QStringLiteral("/recently-used.xbel"));
    QFile::remove(RecentDocuments::defaultFilePath());
    QTemporaryDir work;
    // Another start of the program wrote the list; this one reads it when its menu opens, and
    // fills the open menu once it has.
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(RecentDocuments().noteNewRecentDocument(work.filePath(QStringLiteral("n%1.md").arg(i))));
    AppDelegate delegate;
    QMenu menu;
    menu.popup(QPoint(0, 0));
    delegate.rebuildRecentFilesMenu(&menu);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return menu.actions().size() == 12; }));
    const QList<QAction *> items = menu.actions();
    ASSERT_EQ(items.size(), 12); // ten files, a separator, "Clear Menu"
    EXPECT_EQ(items[0]->text(), QStringLiteral("n12.md \u2014 ") + work.path());
    EXPECT_EQ(items[9]->text(), QStringLiteral("n3.md \u2014 ") + work.path());
    EXPECT_TRUE(items[10]->isSeparator());
    EXPECT_EQ(items[11]->text(), QStringLiteral("Clear Menu"));

    items[11]->trigger();
    delegate.rebuildRecentFilesMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("No Recent Files"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.recentDocuments().isIdle(); }));
    EXPECT_TRUE(RecentDocuments().paths().isEmpty());
}

} // namespace

// An entry whose address spells a name that is not UTF-8 is not offered: its text would open the
// file named caf\xef\xbf\xbd.md instead. One spelling U+FFFD itself is that file's own entry.
TEST(RecentListBytes, AnEntryWhoseNameIsNotUtf8IsNotOffered)
{
    const char *ours =
        R"(<bookmark:application name="Brimvale" exec="&apos;brimvale %u&apos;" modified="2026-01-03T10:00:00Z" count="1"/>)";
    EXPECT_EQ(RecentList::ourPaths(listWith("file:///tmp/caf%E9.md", ours)), QStringList());
    EXPECT_EQ(RecentList::ourPaths(listWith("file:///tmp/caf%EF%BF%BD.md", ours)),
              QStringList{QStringLiteral("/tmp/caf\uFFFD.md")});
}
