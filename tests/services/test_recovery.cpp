// Recovery copies of unsaved text: the file's format read back exactly (and refused when it is
// malformed), the private folder, which copies belong to a program that has ended (a run whose
// lock nobody holds) and that two programs alive at once never take each other's, and the
// keeper's timing on the manual clock: a pause after typing, at least every few seconds while it
// goes on, and no copy once the document is settled.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DelayedTask.h"
#include "services/RecoveryKeeper.h"
#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"
#include "support/TestSupport.h"
#include "text/TextBuffer.h"

using TestSupport::readFile;
using TestSupport::waitUntil;
using TestSupport::writeFile;

namespace {

// The stamp's time and size as a copy holds them, -1 for a copy without a stamp.
qint64 stampTime(const RecoveryHeader &header)
{
    return header.fileStamp ? header.fileStamp->mtimeNs : -1;
}
qint64 stampSize(const RecoveryHeader &header)
{
    return header.fileStamp ? header.fileStamp->size : -1;
}

// Uses lstat, so a link reports its own mode and not that of what it points to. A path that cannot
// be examined gives 0, which equals neither 0700 nor 0600, so a missing file fails the comparison.
// The 07777 mask drops the file type but keeps the set-id and sticky bits, so a stray one of those
// shows up too.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Hidden and System are asked for so that lock files and half-written files count as well, however
// they are named. The tests use this to prove that nothing is left behind.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The pattern has to match the whole name, so an unfinished write such as "x.copy.tmp-1" is not
// counted as a copy.
QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.copy")}, QDir::Files, QDir::Name);
}

// The preset brings its own line ending, which is replaced afterwards. Only "\r\n" selects CRLF;
// any other string gives LF.
TextFileEncoding encodingOf(const char *name, const char *lineEnding)
{
    TextFileEncoding encoding = TextFileEncoding::preset(QString::fromLatin1(name));
    encoding.lineEnding = QLatin1String(lineEnding) == QLatin1String("\r\n") ? LineEnding::crlf : LineEnding::lf;
    return encoding;
}

} // namespace

TEST(RecoveryFormat, ACopyReadsBackExactly)
{
    const struct {
        const char *what;
        std::optional<QByteArray> pathBytes;
        TextFileEncoding encoding;
        QString text;
        qint64 stamp;
    } cases[] = {
        {"untitled", std::nullopt, TextFileEncoding::utf8(), QStringLiteral("first line\nsecond"), -1},
        {"a UTF-16 file with CRLF", QByteArray("/home/u/notes.txt"), encodingOf("UTF-16 LE", "\r\n"),
         QStringLiteral("caf\u00e9 \U0001F600\n\n"), 1700000000123456789LL},
        {"a Latin-1 file whose name is not UTF-8", QByteArray("/home/u/r\xe9sum\xe9.txt"), encodingOf("Latin-1", "\n"),
         QStringLiteral("\u00e9t\u00e9"), 5},
        {"an empty text", QByteArray("/tmp/e.md"), encodingOf("UTF-8 BOM", "\r\n"), QString(), 0},
        // The file's own mark is in the encoding; a U+FEFF after it is text, kept as it is.
        {"a text that starts with U+FEFF", QByteArray("/tmp/f.md"), encodingOf("UTF-8 BOM", "\n"),
         QStringLiteral("\uFEFFafter the mark"), 1},
        {"only U+FEFF", std::nullopt, TextFileEncoding::utf8(), QStringLiteral("\uFEFF"), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RecoveryHeader header;
        header.pid = 4242;
        header.instanceId = QStringLiteral("run-1");
        header.bootId = QStringLiteral("boot-1");
        if (c.pathBytes) {
            header.documentPathBytes = *c.pathBytes;
            header.documentPath = QFile::decodeName(*c.pathBytes);
        }
        header.encoding = c.encoding;
        if (c.stamp >= 0)
            header.fileStamp = FileStamp{c.stamp, 77, 2049, 1310721, c.stamp + 1};
        header.written = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        const std::optional<RecoveryCopy> copy = RecoveryStore::parse(RecoveryStore::serialize(header, c.text));
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->text, c.text);
        EXPECT_EQ(copy->header.documentPath, header.documentPath);
        EXPECT_EQ(copy->header.documentPathBytes, header.documentPathBytes);
        EXPECT_EQ(copy->header.encoding, c.encoding);
        EXPECT_EQ(copy->header.pid, 4242);
        EXPECT_EQ(copy->header.instanceId, QStringLiteral("run-1"));
        EXPECT_EQ(copy->header.bootId, QStringLiteral("boot-1"));
        EXPECT_EQ(stampTime(copy->header), c.stamp);
        EXPECT_EQ(stampSize(copy->header), stampSize(header));
        EXPECT_EQ(copy->header.fileStamp, header.fileStamp); // device, inode and change time too
        EXPECT_EQ(copy->header.written, header.written);
    }
}

// A text handed over in pieces is written as the whole text would be, byte for byte: a pair of
// surrogates split between two pieces included, and a lone half kept as a lone half is.
TEST(RecoveryFormat, ATextInPiecesIsWrittenAsTheWholeText)
{
    const QChar high(0xD83D), low(0xDE00);
    const QList<QStringList> cases = {
        {},
        {QString()},
        {QStringLiteral("one piece\n")},
        {QStringLiteral("caf"), QStringLiteral("\u00e9 "), QString(), QStringLiteral("and more\n")},
        {QStringLiteral("a") + high, low + QStringLiteral("b")},
        {QStringLiteral("a") + high, QString(high), low + QStringLiteral("b")},
        {QStringLiteral("lone ") + high, QStringLiteral("x")},
        {QStringLiteral("ends lone ") + high},
        {QString(low), QStringLiteral("starts lone")},
        // Empty pieces between the halves of a pair (a slice that ended at the pair).
        {QStringLiteral("a") + high, QString(), QString(), low + QStringLiteral("b")},
        {QString(high), QString(), QString(low)},
        {QStringLiteral("ends lone ") + high, QString()},
    };
    RecoveryHeader header;
    header.written = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    for (const QStringList &pieces : cases) {
        const QString whole = pieces.join(QString());
        SCOPED_TRACE(whole.toStdString());
        EXPECT_EQ(RecoveryStore::serialize(header, pieces), RecoveryStore::serialize(header, whole));
    }
}

// A copy is written to its file as it is encoded, a block at a time, never built whole: the file
// holds exactly the bytes of the whole text's copy, for the pieces of a snapshot and for long
// pieces with pairs split between them alike.
TEST(RecoveryFormat, ACopyWrittenAsItIsEncodedHoldsTheWholeTextsBytes)
{
    QString text;
    for (int i = 0; text.size() < 150000; ++i)
        text += QStringLiteral("line %1 caf\u00e9 \U0001F600 \u4e2d\u6587\n").arg(i);
    TextBuffer buffer(text);
    buffer.replace({70000, 0}, u"typed\u00a0");
    text.insert(70000, u"typed\u00a0");
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString longPiece = QStringLiteral("x\u00e9").repeated(40000); // past the encoder's parts and blocks
    const QStringList pieces{longPiece + high, low + longPiece, QString(high)};

    QTemporaryDir dir;
    RecoveryStore store(dir.filePath(QStringLiteral("recovery")));
    ASSERT_TRUE(store.open());
    const RecoveryHeader header = store.headerFor(QStringLiteral("/tmp/notes.md"), {});
    const QString fromSnapshot = store.copyPathFor(store.nextSerial());
    ASSERT_FALSE(store.writeCopy(fromSnapshot, header, buffer.snapshot()).has_value());
    EXPECT_EQ(readFile(fromSnapshot), RecoveryStore::serialize(header, text));
    const QString fromPieces = store.copyPathFor(store.nextSerial());
    ASSERT_FALSE(store.writeCopy(fromPieces, header, pieces).has_value());
    EXPECT_EQ(readFile(fromPieces), RecoveryStore::serialize(header, pieces.join(QString())));
    const std::optional<RecoveryCopy> back = RecoveryStore::parse(readFile(fromSnapshot));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->text, text);
}

// Copies as this version writes them, kept as bytes: a reader and a writer changed together must
// still read what an older program left behind, and the writer still writes exactly this.
TEST(RecoveryFormat, CopiesOfThisFormatLeftOnDiskStillReadBack)
{
    const QString run = QStringLiteral("0b9f6c1e-2d3a-4c5b-8e7f-123456789abc");
    const struct {
        const char *what;
        QByteArray bytes;
        std::optional<QByteArray> pathBytes;
        TextFileEncoding encoding;
        qint64 pid;
        qint64 stamp;
        qint64 size;
        QString text;
    } cases[] = {
        {"a UTF-8 file with its stamp",
         QByteArray("{\"bom\":false,\"boot\":\"b1\",\"bytes\":13,\"encoding\":\"UTF-8\",\"fileModifiedNs\":"
                    "\"1700000000123456789\",\"fileSize\":\"77\",\"lineEnding\":\"LF\",\"path\":\"/home/u/notes.md\","
                    "\"pathBytes\":\"L2hvbWUvdS9ub3Rlcy5tZA==\",\"pid\":4242,\"run\":"
                    "\"0b9f6c1e-2d3a-4c5b-8e7f-123456789abc\",\"time\":\"2023-11-14T22:13:20.123Z\",\"version\":1}\n"
                    "# caf\xc3\xa9 \xf0\x9f\x98\x80\n"),
         QByteArray("/home/u/notes.md"), encodingOf("UTF-8", "\n"), 4242, 1700000000123456789LL, 77,
         QStringLiteral("# caf\u00e9 \U0001F600\n")},
        {"untitled, UTF-16 with its mark and CRLF, text starting with U+FEFF",
         QByteArray("{\"bom\":true,\"boot\":\"b1\",\"bytes\":15,\"encoding\":\"UTF-16 LE\",\"lineEnding\":\"CRLF\","
                    "\"pid\":7,\"run\":\"0b9f6c1e-2d3a-4c5b-8e7f-123456789abc\",\"time\":"
                    "\"2023-11-14T22:13:20.123Z\",\"version\":1}\n\xef\xbb\xbf"
                    "first\nsecond"),
         std::nullopt, encodingOf("UTF-16 LE", "\r\n"), 7, -1, -1, QStringLiteral("\uFEFFfirst\nsecond")},
        {"an empty Latin-1 file whose name is not UTF-8",
         QByteArray("{\"bom\":false,\"boot\":\"\",\"bytes\":0,\"encoding\":\"Latin-1\",\"fileModifiedNs\":\"5\","
                    "\"fileSize\":\"0\",\"lineEnding\":\"LF\",\"path\":\"/home/u/r\xef\xbf\xbdsum\xef\xbf\xbd.txt\","
                    "\"pathBytes\":\"L2hvbWUvdS9y6XN1bekudHh0\",\"pid\":1,\"run\":"
                    "\"0b9f6c1e-2d3a-4c5b-8e7f-123456789abc\",\"time\":\"2023-11-14T22:13:20.123Z\",\"version\":1}\n"),
         QByteArray("/home/u/r\xe9sum\xe9.txt"), encodingOf("Latin-1", "\n"), 1, 5, 0, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RecoveryCopy> copy = RecoveryStore::parse(c.bytes);
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->text, c.text);
        EXPECT_EQ(copy->header.documentPathBytes, c.pathBytes.value_or(QByteArray()));
        EXPECT_EQ(copy->header.documentPath.has_value(), c.pathBytes.has_value());
        TextFileEncoding expected = c.encoding;
        expected.hasBOM = c.bytes.startsWith("{\"bom\":true");
        EXPECT_EQ(copy->header.encoding, expected);
        EXPECT_EQ(copy->header.pid, c.pid);
        EXPECT_EQ(copy->header.instanceId, run);
        EXPECT_EQ(stampTime(copy->header), c.stamp);
        EXPECT_EQ(stampSize(copy->header), c.size);
        EXPECT_EQ(copy->header.written, QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
        EXPECT_EQ(RecoveryStore::serialize(copy->header, copy->text), c.bytes);
    }
}

TEST(RecoveryFormat, AMalformedOrCutShortCopyIsRefused)
{
    RecoveryHeader header;
    header.written = QDateTime::currentDateTimeUtc();
    header.documentPath = QStringLiteral("/tmp/a.md");
    header.documentPathBytes = "/tmp/a.md";
    header.fileStamp = FileStamp{5, 7, 8, 9, 10};
    const QByteArray good = RecoveryStore::serialize(header, QStringLiteral("some text"));
    ASSERT_TRUE(RecoveryStore::parse(good));
    for (const char *field :
         {"\"version\":1", "\"pid\":0", "\"bytes\":9", "\"fileModifiedNs\":\"5\"", "\"fileSize\":\"7\"",
          "\"fileDevice\":\"8\"", "\"fileInode\":\"9\"", "\"fileChangedNs\":\"10\""})
        ASSERT_TRUE(good.contains(field)) << field << " in " << good.constData();
    const qsizetype newline = good.indexOf('\n');
    const QByteArray headerLine = good.left(newline);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"no text after the header", headerLine},
        {"cut short", good.chopped(3)},
        {"text added", good + "more"},
        {"not JSON", "{nope\nsome text"},
        {"another version", QByteArray(good).replace("\"version\":1", "\"version\":9")},
        {"an unknown encoding", QByteArray(good).replace("\"UTF-8\"", "\"EBCDIC\"")},
        {"an unknown line ending", QByteArray(good).replace("\"LF\"", "\"CR\"")},
        {"a relative path", QByteArray(good).replace(QByteArray("/tmp/a.md").toBase64(), "YS5tZA==")},
        {"text that is not UTF-8", headerLine + "\n" + QByteArray("some tex\xff")},
        // Numbers that are not whole numbers in range: refused, never cast.
        {"version 1e300", QByteArray(good).replace("\"version\":1", "\"version\":1e300")},
        {"version 1.5", QByteArray(good).replace("\"version\":1", "\"version\":1.5")},
        {"version as text", QByteArray(good).replace("\"version\":1", "\"version\":\"1\"")},
        {"pid 1e300", QByteArray(good).replace("\"pid\":0", "\"pid\":1e300")},
        {"pid -1e300", QByteArray(good).replace("\"pid\":0", "\"pid\":-1e300")},
        {"pid past a process id", QByteArray(good).replace("\"pid\":0", "\"pid\":4294967296")},
        {"bytes 1e300", QByteArray(good).replace("\"bytes\":9", "\"bytes\":1e300")},
        {"bytes 9.0000001", QByteArray(good).replace("\"bytes\":9", "\"bytes\":9.0000001")},
        {"bytes -1", QByteArray(good).replace("\"bytes\":9", "\"bytes\":-1")},
        {"no bytes", QByteArray(good).replace("\"bytes\":9,", "")},
        {"file time 1e300", QByteArray(good).replace("\"fileModifiedNs\":\"5\"", "\"fileModifiedNs\":\"1e300\"")},
        {"file time as a number", QByteArray(good).replace("\"fileModifiedNs\":\"5\"", "\"fileModifiedNs\":1e300")},
        {"file time past 64 bits",
         QByteArray(good).replace("\"fileModifiedNs\":\"5\"", "\"fileModifiedNs\":\"99999999999999999999\"")},
        {"file size 1e300", QByteArray(good).replace("\"fileSize\":\"7\"", "\"fileSize\":\"1e300\"")},
        {"file size -3", QByteArray(good).replace("\"fileSize\":\"7\"", "\"fileSize\":\"-3\"")},
        {"file device 1e300", QByteArray(good).replace("\"fileDevice\":\"8\"", "\"fileDevice\":\"1e300\"")},
        {"file inode -3", QByteArray(good).replace("\"fileInode\":\"9\"", "\"fileInode\":\"-3\"")},
        {"file change time as a number", QByteArray(good).replace("\"fileChangedNs\":\"10\"", "\"fileChangedNs\":10")},
        {"file inode without its device", QByteArray(good).replace("\"fileDevice\":\"8\",", "")},
        {"where the file is, without its stamp",
         QByteArray(good).replace("\"fileModifiedNs\":\"5\",", "").replace("\"fileSize\":\"7\",", "")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(RecoveryStore::parse(c.bytes).has_value());
    }
}

TEST(RecoveryStoreTest, TheFolderAndItsFilesAreTheUsersAlone)
{
    QTemporaryDir root;
    // Neither "state" nor "Brimvale" exists yet, so open has to create the parents as well.
    const QString folder = root.filePath(QStringLiteral("state/Brimvale/recovery"));
    RecoveryStore store(folder);
    ASSERT_TRUE(store.open());
    EXPECT_EQ(modeOf(folder), 0700u);
    const QString copy = store.copyPathFor(store.nextSerial());
    // The optional that writeCopy returns holds a value when the write failed, so an empty one
    // means the copy is on disk.
    ASSERT_FALSE(store.writeCopy(copy, store.headerFor(std::nullopt, {}), QStringLiteral("text")).has_value());
    EXPECT_EQ(modeOf(copy), 0600u);
    EXPECT_EQ(copiesIn(folder), QStringList{QFileInfo(copy).fileName()});

    // A folder others may write into is made private before use; a link in its place is refused.
    const QString open = root.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(open));
    // The mode is set explicitly because the one mkpath gives depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    RecoveryStore openStore(open);
    EXPECT_TRUE(openStore.open());
    EXPECT_EQ(modeOf(open), 0700u);
    const QString link = root.filePath(QStringLiteral("link"));
    // The link leads to a folder that open has already accepted, so the refusal below can only be
    // due to the link itself.
    ASSERT_TRUE(QFile::link(folder, link));
    RecoveryStore linked(link);
    EXPECT_FALSE(linked.open());
}

TEST(RecoveryStoreTest, OnlyTheCopiesOfAProgramThatEndedAreOfferedAndOnlyToOneProgram)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("recovery"));
    QString copyPath;
    {
        // The inner scope plays the crashed program: the store is destroyed with its copy still in
        // the folder, which gives up the run's lock but removes no text.
        RecoveryStore crashed(folder);
        ASSERT_TRUE(crashed.open());
        copyPath = crashed.copyPathFor(crashed.nextSerial());
        ASSERT_FALSE(
            crashed.writeCopy(copyPath, crashed.headerFor(QStringLiteral("/tmp/x.md"), {}), QStringLiteral("unsaved"))
                .has_value());
        // A write cut short beside it.
        writeFile(copyPath + QStringLiteral(".tmp-1"), "half");

        // While its program runs, no other program takes the copy.
        RecoveryStore other(folder);
        ASSERT_TRUE(other.open());
        // The lock of the first store is still held here, although both stores live in one
        // process, so the lock has to tell two stores apart and not just two processes.
        EXPECT_TRUE(other.orphanedCopies().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(copyPath));
    } // the program ends without removing its copy (as one that was killed)

    RecoveryStore next(folder);
    ASSERT_TRUE(next.open());
    RecoveryStore alongside(folder);
    // Opened before the first lookup, so that two living runs compete for the same copy. Whichever
    // asks first gets it.
    ASSERT_TRUE(alongside.open());
    // The lookup also claims: what it returns belongs to this store for as long as the store
    // lives. The order of the two lookups in this test therefore matters.
    const QList<RecoveryCopy> found = next.orphanedCopies();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].copyPath, copyPath);
    EXPECT_EQ(found[0].text, QStringLiteral("unsaved"));
    EXPECT_EQ(found[0].header.documentPath, QStringLiteral("/tmp/x.md"));
    // The half-written file belonged to the ended run. It is cleared away and never offered as
    // text.
    EXPECT_FALSE(QFileInfo::exists(copyPath + QStringLiteral(".tmp-1")));
    // The program that found it holds it now: one started beside it is not offered it too.
    EXPECT_TRUE(alongside.orphanedCopies().isEmpty());
    EXPECT_TRUE(next.orphanedCopies().size() == 1); // asking again (decide later) finds it again

    // Discarded: the copy and every trace of its run go; the two living runs' locks stay.
    ASSERT_TRUE(next.removeCopy(copyPath));
    EXPECT_TRUE(copiesIn(folder).isEmpty());
    // The two entries are the locks of the two open stores. A lock left over from the ended run
    // would make three.
    EXPECT_EQ(entries(folder).size(), 2);
    EXPECT_TRUE(alongside.orphanedCopies().isEmpty());
}

// Names in the folder are matched exactly, never as patterns: files whose names would match the
// live run's copies as wildcards (or ignoring case) offer nothing of it and remove nothing of it.
TEST(RecoveryStoreTest, NamesShapedAsPatternsOfferNothingOfALiveRun)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("recovery"));
    RecoveryStore live(folder);
    ASSERT_TRUE(live.open());
    const QString liveCopy = live.copyPathFor(live.nextSerial());
    ASSERT_FALSE(live.writeCopy(liveCopy, live.headerFor(QStringLiteral("/tmp/live.md"), {}),
                                QStringLiteral("the live run's unsaved text"))
                     .has_value());
    RecoveryHeader planted = live.headerFor(QStringLiteral("/tmp/planted.md"), {});
    const QByteArray plantedBytes = RecoveryStore::serialize(planted, QStringLiteral("planted"));
    const QString upper = live.instanceId().toUpper();
    for (const QString &name :
         {QStringLiteral("*_1.copy"), QStringLiteral("*.lock"), QStringLiteral("?_1.copy"),
          QStringLiteral("[0-9a-f]*_1.copy"), upper + QStringLiteral("_1.copy"), upper + QStringLiteral(".lock"),
          live.instanceId() + QStringLiteral("_01.copy"), live.instanceId() + QStringLiteral("_1.copy.tmp-x")})
        writeFile(QDir(folder).filePath(name), plantedBytes);

    RecoveryStore second(folder);
    ASSERT_TRUE(second.open());
    EXPECT_TRUE(second.orphanedCopies().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(liveCopy));
    EXPECT_EQ(readFile(liveCopy).right(27), QByteArray("the live run's unsaved text"));
    // What is not a copy of any run is left alone.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("*_1.copy"))));
    // Removing a copy of another name leaves the live run's lock and copy where they are.
    second.removeCopy(QDir(folder).filePath(upper + QStringLiteral("_1.copy")));
    EXPECT_TRUE(QFileInfo::exists(liveCopy));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(live.instanceId() + QStringLiteral(".lock"))));
}

TEST(RecoveryStoreTest, ACopyThatAnotherUserPutInTheFolderIsNeverOffered)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("recovery"));
    QString theirs, ours;
    {
        RecoveryStore crashed(folder);
        ASSERT_TRUE(crashed.open());
        theirs = crashed.copyPathFor(crashed.nextSerial());
        ours = crashed.copyPathFor(crashed.nextSerial());
        // Both copies come from the same ended run, and each holds its own path as its text.
        for (const QString &copy : {theirs, ours})
            ASSERT_FALSE(crashed.writeCopy(copy, crashed.headerFor(QStringLiteral("/tmp/x.md"), {}), copy).has_value());
        // Only the owner changes. Name, content and run still fit, so the owner is the one thing
        // that can keep this copy out of the list, while its neighbour is still offered.
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }
    RecoveryStore next(folder);
    ASSERT_TRUE(next.open());
    const QList<RecoveryCopy> found = next.orphanedCopies();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].copyPath, ours);
}

TEST(RecoveryStoreTest, ACopyLeftForLaterIsOfferedAgainAfterTheProgramThatKeptItEnds)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("recovery"));
    {
        RecoveryStore crashed(folder);
        ASSERT_TRUE(crashed.open());
        ASSERT_FALSE(crashed.writeCopy(crashed.copyPathFor(1), crashed.headerFor(std::nullopt, {}), QStringLiteral("a"))
                         .has_value());
    }
    {
        // This run finds the copy and ends without removing it, as when the user puts the decision
        // off. Its claim has to end with it, or the copy would be lost to every later run.
        RecoveryStore later(folder);
        ASSERT_TRUE(later.open());
        EXPECT_EQ(later.orphanedCopies().size(), 1);
    }
    RecoveryStore again(folder);
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.orphanedCopies().size(), 1);
}

TEST(RecoveryWriterTest, ARemovalAfterAWriteLeavesNoCopy)
{
    QTemporaryDir root;
    RecoveryStore store(root.filePath(QStringLiteral("recovery")));
    ASSERT_TRUE(store.open());
    const QString copy = store.copyPathFor(1);
    // Even rounds end with a write and odd rounds with a removal, on the same path. Each odd round
    // thus also has to get rid of the file that the round before left, and repeating gives a wrong
    // order many chances to show.
    for (int round = 0; round < 20; ++round) {
        // A large text goes first, so that the calls after it are likely to arrive while the
        // writer is still busy with it.
        store.writer().write(copy, store.headerFor(std::nullopt, {}), {QStringLiteral("x").repeated(100000)}, nullptr,
                             {});
        store.writer().write(copy, store.headerFor(std::nullopt, {}), {QStringLiteral("latest")}, nullptr, {});
        if (round % 2 == 1)
            store.writer().remove(copy);
        // Writes and removals are finished in the background, so the folder says nothing reliable
        // before the writer is idle.
        store.writer().waitUntilIdle();
        if (round % 2 == 1) {
            EXPECT_FALSE(QFileInfo::exists(copy));
        } else {
            const std::optional<RecoveryCopy> read = RecoveryStore::parse(readFile(copy));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->text, QStringLiteral("latest")); // the latest snapshot is the one on disk
        }
    }
}

namespace {

// A keeper on a store of its own, its document a string, on the manual clock.
class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        store = std::make_unique<RecoveryStore>(root.filePath(QStringLiteral("recovery")));
        ASSERT_TRUE(store->open());
        makeKeeper(*store);
    }
    // Replaces the fixture's keeper with one on the given store. The keeper only gets a pointer,
    // so the store has to outlive it; tests that pass a local store reset the keeper before they
    // return.
    void makeKeeper(RecoveryStore &target)
    {
        keeper = std::make_unique<RecoveryKeeper>(
            [this](RecoveryKeeper::Ready ready) {
                // The snapshot is handed back within the same call, so once the clock has been
                // advanced the counter already tells whether a copy was asked for. Text and
                // exclusion are read at that moment, not when the typing was noted.
                RecoverySnapshot snapshot;
                snapshot.exclusion = exclusion;
                snapshot.path = QStringLiteral("/tmp/doc.txt");
                snapshot.encoding = encodingOf("Latin-1", "\r\n");
                snapshot.text = {text};
                ++snapshots;
                ready(std::move(snapshot));
            },
            [this](const QString &key) { notices.append(key); }, &target);
    }
    // The text changes before the keeper hears of it, so a snapshot taken at any time after the
    // call includes the new characters.
    void type(const QString &more)
    {
        text += more;
        keeper->noteChanged();
    }
    // The writer's work done and its answers delivered.
    void settle(RecoveryStore &target)
    {
        // The order matters: the writer has to finish first, and only then can its answers be
        // delivered by the event loop. Handling events first could leave the last answer waiting.
        target.writer().waitUntilIdle();
        QCoreApplication::processEvents();
    }
    // No value covers three cases: the keeper has no copy path, the file is not there, or its
    // content is refused by the parser.
    std::optional<RecoveryCopy> onDisk()
    {
        if (keeper->copyPath().isEmpty())
            return std::nullopt;
        QFile file(keeper->copyPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return RecoveryStore::parse(file.readAll());
    }

    // The manual clock is a member declared first, so it is in place before the keeper exists and
    // is destroyed after it.
    ManualTaskClock clock;
    QTemporaryDir root;
    std::unique_ptr<RecoveryStore> store;
    // Declared after the store and therefore destroyed before it, as the pointer it holds
    // requires.
    std::unique_ptr<RecoveryKeeper> keeper;
    QString text;
    RecoverySnapshot::Exclusion exclusion = RecoverySnapshot::Exclusion::none;
    int snapshots = 0;
    QStringList notices;
};

} // namespace

TEST_F(KeeperTest, ACopyIsWrittenAPauseAfterTypingStops)
{
    type(QStringLiteral("a"));
    clock.advance(1000);
    type(QStringLiteral("b"));
    // The pause counts from the last key. One counted from "a" would have run out 1000 ms earlier
    // and fail the next check; the last millisecond then brings exactly one copy with both
    // letters.
    clock.advance(RecoveryKeeper::pauseMs - 1);
    EXPECT_EQ(snapshots, 0);
    clock.advance(1);
    EXPECT_EQ(snapshots, 1);
    settle(*store);
    const std::optional<RecoveryCopy> copy = onDisk();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->text, QStringLiteral("ab"));
    EXPECT_EQ(copy->header.documentPath, QStringLiteral("/tmp/doc.txt"));
    EXPECT_EQ(copy->header.encoding, encodingOf("Latin-1", "\r\n"));
    EXPECT_FALSE(keeper->isWritePending());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(KeeperTest, TypingThatGoesOnIsKeptEveryFewSecondsAndNoMoreOften)
{
    // A key every 300 ms for 12 s: copies at 5 s and 10 s, then one a pause after the last key.
    QList<qint64> writtenAt;
    // The keys come faster than the pause, which starts again each time and never runs out. What
    // triggers the copies here is the limit on how long changes may wait.
    for (int ms = 0; ms < 12000; ms += 300) {
        const int before = snapshots;
        type(QStringLiteral("k"));
        clock.advance(300);
        // The time is read after the whole 300 ms step, so a copy due at 5000 falls into the step
        // from 4800 to 5100 and is recorded as 5100. The next one falls into the step from 9900 to
        // 10200.
        if (snapshots != before)
            writtenAt.append(clock.now());
    }
    EXPECT_EQ(writtenAt, (QList<qint64>{5100, 10200}));
    // The last key was typed at 11700 and the clock stands at 12000, so a full pause more is
    // enough for the third and last copy.
    clock.advance(RecoveryKeeper::pauseMs);
    EXPECT_EQ(snapshots, 3);
    settle(*store);
    ASSERT_TRUE(onDisk().has_value());
    EXPECT_EQ(onDisk()->text, text);
}

TEST_F(KeeperTest, ASettledDocumentLeavesNoCopyAndNothingPending)
{
    type(QStringLiteral("draft"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle(*store);
    ASSERT_TRUE(onDisk().has_value());
    // More typing, then a save (or Don't Save) before the next copy is due.
    type(QStringLiteral(" more"));
    // Has to do two things: drop the copy that " more" had made due, and remove the file already
    // written for "draft".
    keeper->discard();
    settle(*store);
    EXPECT_FALSE(keeper->isWritePending());
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    // Longer than both the pause and the few seconds' limit, so any timer that had survived would
    // have fired by now. The one snapshot counted is the one for "draft".
    clock.advance(10000);
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
}

// A save removes the copy before anything else can happen: a kill right after it finds no copy,
// even while the writer is busy with another document's large copy.
TEST_F(KeeperTest, ASavedDocumentsCopyIsGoneWhenTheSaveReturns)
{
    type(QStringLiteral("draft"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle(*store);
    ASSERT_TRUE(onDisk().has_value());
    type(QStringLiteral(" saved"));
    const QString copy = keeper->copyPath();
    // Another window's copy of a large text keeps the writer busy.
    store->writer().write(store->copyPathFor(store->nextSerial()), store->headerFor(std::nullopt, {}),
                          {QStringLiteral("a long line of another document\n").repeated(400000)}, nullptr, {});
    keeper->discard(); // saved
    EXPECT_FALSE(QFileInfo::exists(copy)) << "a kill now would offer the saved text as unsaved";
    clock.advance(10000);
    settle(*store);
    EXPECT_FALSE(QFileInfo::exists(copy));
}

TEST_F(KeeperTest, ARecoveredDocumentsOldCopyGoesOnceItsOwnIsWritten)
{
    const QString old = root.filePath(QStringLiteral("recovery/old_1.copy"));
    writeFile(old, "the copy it came from");
    // The keeper takes over the old file before anything is typed. Only its existence matters
    // here, so its content need not be a valid copy.
    keeper->inherit(old);
    type(QStringLiteral("recovered"));
    // Until the new copy is on disk, the old file is the only saved form of the text, so a change
    // alone must not remove it.
    EXPECT_TRUE(QFileInfo::exists(old));
    clock.advance(RecoveryKeeper::pauseMs);
    settle(*store);
    ASSERT_TRUE(onDisk().has_value()); // the new copy first...
    // One round of settling may not do: the removal can be asked for only after the answer to the
    // write has been delivered, and then the writer has to run again.
    EXPECT_TRUE(waitUntil([&] {
        settle(*store);
        return !QFileInfo::exists(old); // ...then the old one goes
    }));
}

TEST_F(KeeperTest, ALeftOutDocumentIsNotCopiedAndTheUserIsToldOnce)
{
    type(QStringLiteral("kept"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle(*store);
    ASSERT_TRUE(onDisk().has_value());
    // It grew past what may be copied: the older copy goes rather than bring back stale text.
    exclusion = RecoverySnapshot::Exclusion::tooLarge;
    // Three changes, each with a full pause, give the keeper three occasions to complain. The
    // single notice below shows that it remembers having told the user.
    for (int i = 0; i < 3; ++i) {
        type(QStringLiteral("x"));
        clock.advance(RecoveryKeeper::pauseMs);
    }
    settle(*store);
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(notices, QStringList{QStringLiteral("recovery_left_out_large")});
}

TEST_F(KeeperTest, AFullStateFolderIsToldOnceAndCostsNothingElse)
{
    TestSupport::ScratchMount disk("size=64k");
    if (!disk.mounted)
        GTEST_SKIP() << "a small disk of its own: " << disk.unavailable;
    RecoveryStore small(disk.filePath(QStringLiteral("recovery")));
    ASSERT_TRUE(small.open());
    makeKeeper(small);
    text = QStringLiteral("a line that will not fit on the small disk\n").repeated(5000);
    for (int i = 0; i < 3; ++i) {
        type(QStringLiteral("more"));
        clock.advance(RecoveryKeeper::pauseMs);
        settle(small);
    }
    EXPECT_EQ(snapshots, 3);
    // Said once, naming the cause.
    EXPECT_EQ(notices, QStringList{QStringLiteral("recovery_disk_full")});
    // No half-written copy is left on the full disk.
    EXPECT_TRUE(copiesIn(small.folder()).isEmpty());
    EXPECT_FALSE(entries(small.folder()).join(u' ').contains(QStringLiteral(".tmp-")));
    keeper.reset(); // before its store
}

TEST_F(KeeperTest, AStateFolderThatCannotBeMadeIsToldOnce)
{
    // A folder cannot be made below a regular file, whoever runs the test. Taking away permissions
    // would not stop root.
    writeFile(root.filePath(QStringLiteral("blocked")), "a file where the folder would go");
    RecoveryStore blocked(root.filePath(QStringLiteral("blocked/recovery")));
    EXPECT_FALSE(blocked.open());
    // The keeper is given a store whose open has failed, and has to cope with it: a notice, but no
    // crash and no copy.
    makeKeeper(blocked);
    for (int i = 0; i < 3; ++i) {
        type(QStringLiteral("x"));
        clock.advance(RecoveryKeeper::pauseMs);
    }
    EXPECT_EQ(notices, QStringList{QStringLiteral("recovery_unavailable")});
    // The store is local to this test, while the fixture's keeper would live until after the body
    // has ended.
    keeper.reset();
}

// A copy whose text was still being taken (a large text, a slice at a time) when the document was
// saved is not written once it is complete: it would bring back text that is saved.
TEST_F(KeeperTest, ACopyUnderWayWhenTheDocumentIsSavedIsNeverWritten)
{
    RecoveryKeeper::Ready pending;
    keeper = std::make_unique<RecoveryKeeper>([&](RecoveryKeeper::Ready ready) { pending = std::move(ready); },
                                              [](const QString &) {}, store.get());
    keeper->noteChanged();
    clock.advance(RecoveryKeeper::pauseMs);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(keeper->isSnapshotUnderWay());
    keeper->discard(); // saved meanwhile
    RecoverySnapshot late;
    late.text = {QStringLiteral("text the save has written")};
    pending(std::move(late));
    settle(*store);
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(keeper->writesStarted(), 0);
}

// The copy a recovered document came from holds the only copy of its unsaved text until the
// document's own copy is written: when that write fails, the old copy stays.
TEST_F(KeeperTest, ARecoveredDocumentsOldCopyStaysWhenItsOwnCannotBeWritten)
{
    const QString old = root.filePath(QStringLiteral("kept/old_1.copy"));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("kept")));
    writeFile(old, "the only copy of the unsaved text");
    // The store's folder goes away under it: every write fails.
    ASSERT_TRUE(QDir(store->folder()).removeRecursively());
    keeper->inherit(old);
    type(QStringLiteral("recovered"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle(*store);
    // Whatever the failed write's answer set going is done too.
    settle(*store);
    EXPECT_EQ(keeper->writesStarted(), 1);
    EXPECT_EQ(notices, QStringList{QStringLiteral("recovery_unavailable")});
    EXPECT_TRUE(QFileInfo::exists(old)) << "the only copy of the unsaved text was removed";
}
