/*
 * Checks what a save leaves on disk: the bytes, but also the links, modes, attributes and other
 * names of the file, and what lies beside it. A typical test prepares a file in the fixture's
 * temporary folder, calls EncodingHelper::save or writeAtomically, then reads the file back and
 * lists the folder to show that no temporary file stayed. The first tests cover conversion and
 * line breaks, the later ones refusals, replacement and writing in place, where the old content is
 * kept in a recovery folder meanwhile. Tests that need root, a mount or a second user skip
 * themselves where these are not to be had. Modes that were narrowed are widened again before the
 * checks that could end a test early.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "codec/EncodingHelper.h"
#include "l10n/L10n.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Whatever is not exactly "\r\n" gives LF, so a mistyped line ending in a table would quietly test
// LF.
TextFileEncoding presetWith(const char *name, const char *lineEnding)
{
    TextFileEncoding encoding = TextFileEncoding::preset(QLatin1String(name));
    encoding.lineEnding = QLatin1String(lineEnding) == QLatin1String("\r\n") ? LineEnding::crlf : LineEnding::lf;
    return encoding;
}

// Hidden entries are included because the temporary files of a save begin with a dot, and system
// entries because pipes and links to nowhere would otherwise be left out of the list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class SaveTest : public ::testing::Test {
protected:
    // Set for every test, as the language belongs to the whole process and the descriptions are
    // compared in English.
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    QString path(const QString &name = QStringLiteral("out.txt")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

// The text may mix all three kinds of break; the requested ending replaces each of them. In
// "\r\r\n\n" the first CR stands alone, CR LF is one break and the last LF another, so three CR LF
// come out.
TEST_F(SaveTest, LineBreaksMarksAndEncodings)
{
    const struct {
        QString text;
        const char *preset;
        const char *lineEnding;
        QByteArray bytes;
    } cases[] = {
        {"a\r\nb\rc\n", "UTF-8", "\n", "a\nb\nc\n"},
        {"a\r\nb\rc\n", "UTF-8", "\r\n", "a\r\nb\r\nc\r\n"},
        {"\r\r\n\n", "UTF-8", "\r\n", "\r\n\r\n\r\n"},
        {"no break", "UTF-8", "\r\n", "no break"},
        {"", "UTF-8", "\n", ""},
        {"", "UTF-8 BOM", "\n", "\xEF\xBB\xBF"},
        {"", "UTF-16 BE", "\n", "\xFE\xFF"},
        {"hi\n", "UTF-16 LE", "\r\n", QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10)},
        {"hi", "UTF-16 BE", "\n", QByteArray("\xFE\xFF\0h\0i", 6)},
        {u(u"é\n"), "UTF-8 BOM", "\r\n", "\xEF\xBB\xBF\xC3\xA9\r\n"},
        {u(u"€"), "GB18030", "\n", "\xA2\xE3"},
        {u(u"日本"), "Shift-JIS", "\n", "\x93\xFA\x96\x7B"},
        {u(u"한국"), "EUC-KR", "\n", "\xC7\xD1\xB1\xB9"},
        {u(u"café"), "Latin-1", "\n", "caf\xE9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.text.toStdString());
        const TextFileEncoding requested = presetWith(c.preset, c.lineEnding);
        const auto result = EncodingHelper::save(c.text, path(), requested);
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        // An equal encoding shows that the text was written as asked, with no change to UTF-8.
        EXPECT_EQ(result.value(), requested);
        EXPECT_EQ(TestSupport::readFile(path()), c.bytes);
    }
}

// The fallback changes the encoding but not the line ending: "5 €\n" asked for in Latin-1 with CR
// LF becomes 35 20 E2 82 AC 0D 0A.
TEST_F(SaveTest, TextTheEncodingCannotHoldIsWrittenAsUTF8)
{
    const struct {
        QString text;
        const char *preset;
        QByteArray bytes;
    } cases[] = {
        {u(u"5 €\n"), "Latin-1", "5 \xE2\x82\xAC\r\n"},
        {u(u"한"), "Shift-JIS", "\xED\x95\x9C"},
        {u(u"😀"), "EUC-KR", "\xF0\x9F\x98\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preset);
        const auto result = EncodingHelper::save(c.text, path(), presetWith(c.preset, "\r\n"));
        ASSERT_TRUE(result.ok());
        // The caller learns of the change only through the returned encoding, so it must name
        // UTF-8 without a mark and still carry CR LF.
        EXPECT_EQ(result.value(), presetWith("UTF-8", "\r\n"));
        EXPECT_EQ(TestSupport::readFile(path()), c.bytes);
    }
}

TEST_F(SaveTest, LongTextsKeepBreaksAndCharactersThatStraddleAnyBoundary)
{
    // Every few thousand units a CR LF, a lone CR and a surrogate pair, at shifting offsets, so
    // that each lands on every kind of boundary a writer working piece by piece could have.
    QString text;
    // A round adds 4093 to 4099 letters, a break of one or two units and three units for 😀é. At
    // about 4,100 units a round, some 293 rounds reach the 1,200,000.
    for (int i = 0; text.size() < 1200000; ++i) {
        text += QString(4093 + i % 7, u'a');
        text += (i % 3 == 0) ? QStringLiteral("\r\n") : (i % 3 == 1) ? QStringLiteral("\r") : QStringLiteral("\n");
        text += u(u"😀é");
    }
    QString lf = text;
    // CR LF has to be replaced before the lone CR. The other way round its CR would become a break
    // of its own, and "a\r\nb" would turn into "a\n\nb".
    lf.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QString crlf = lf;
    // Starts from the text that has only LF, so each break gains exactly one CR and none is
    // doubled.
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    for (const char *lineEnding : {"\n", "\r\n"}) {
        // The second character is the LF of "\r\n", or the terminating zero of "\n", which counts
        // as false.
        const QString &expected = lineEnding[1] ? crlf : lf;
        ASSERT_TRUE(EncodingHelper::save(text, path(), presetWith("UTF-8", lineEnding)).ok());
        EXPECT_EQ(TestSupport::readFile(path()), expected.toUtf8()) << (lineEnding[1] ? "CRLF" : "LF");
        // Latin-1 cannot hold the emoji: the whole text is written again as UTF-8.
        const auto fallback = EncodingHelper::save(text, path(), presetWith("Latin-1", lineEnding));
        // Most of the text fits Latin-1 and the first emoji comes only after thousands of letters.
        // Nothing already converted may remain when the save starts over in UTF-8.
        ASSERT_TRUE(fallback.ok());
        EXPECT_EQ(fallback.value().name, QStringLiteral("UTF-8"));
        EXPECT_EQ(TestSupport::readFile(path()), expected.toUtf8()) << "fallback";
        ASSERT_TRUE(EncodingHelper::save(text, path(), presetWith("UTF-16 BE", lineEnding)).ok());
        const QByteArray utf16 = TestSupport::readFile(path());
        // Must hold before the size is used below: a file of fewer than two bytes would give a
        // length of -1.
        ASSERT_GE(utf16.size(), 2);
        EXPECT_EQ(utf16.left(2), QByteArray("\xFE\xFF"));
        QString decoded(utf16.size() / 2 - 1, Qt::Uninitialized);
        // Unit i lies at bytes 2 + 2i and 3 + 2i, after the two bytes of the mark. The casts to
        // uchar keep bytes from 0x80 up from being extended with their sign and spoiling the high
        // half.
        for (qsizetype i = 0; i < decoded.size(); ++i)
            decoded[i] = QChar(ushort((uchar(utf16[2 + 2 * i]) << 8) | uchar(utf16[3 + 2 * i])));
        EXPECT_EQ(decoded, expected);
    }
}

// A lone surrogate has no valid form in any of these encodings, so the fallback to UTF-8 cannot
// rescue a Latin-1 save either, and the error must come before the old file is replaced.
TEST_F(SaveTest, AnUnpairedSurrogateIsRefusedAndTheFileIsUntouched)
{
    TestSupport::writeFile(path(), "before");
    for (const char *preset : {"UTF-8", "Latin-1", "UTF-16 LE", "GB18030"}) {
        const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
        const auto result = EncodingHelper::save(broken, path(), TextFileEncoding::preset(QLatin1String(preset)));
        ASSERT_FALSE(result.ok()) << preset;
        EXPECT_EQ(result.error().kind, FileError::Kind::codec);
        // Failures to encode carry -1, while the load tests expect -2 for bytes that do not
        // decode.
        EXPECT_EQ(result.error().code, -1);
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Failed to encode document."));
        EXPECT_EQ(TestSupport::readFile(path()), QByteArray("before"));
    }
    // After four failed saves the document is alone in the folder, so none of them left a
    // temporary file behind.
    EXPECT_EQ(entries(dir.path()), QStringList{"out.txt"});
}

// Saves, loads, and saves what was loaded: the second file must equal the first, and the encoding
// that came back must be the one asked for, mark and line ending included.
TEST_F(SaveTest, EveryPresetRoundTripsByteForByte)
{
    const struct {
        const char *preset;
        QString text;
    } cases[] = {
        {"UTF-8", u(u"# Notes\nhéllo 中文 😀\n")}, {"UTF-8 BOM", u(u"# Notes\nhéllo 中文 😀\n")},
        {"GB18030", u(u"中文文本，€ 和 😀\n")},    {"Shift-JIS", u(u"日本語のテキスト ｱｲｳ\n")},
        {"EUC-KR", u(u"한국어 텍스트\n")},        {"UTF-16 LE", u(u"UTF-16 😀 text\n")},
        {"UTF-16 BE", u(u"UTF-16 😀 text\n")},     {"Latin-1", u(u"café à ÿ\n")},
    };
    for (const auto &c : cases) {
        for (const char *lineEnding : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.preset) + (lineEnding[1] ? " CRLF" : " LF"));
            const TextFileEncoding encoding = presetWith(c.preset, lineEnding);
            ASSERT_TRUE(EncodingHelper::save(c.text, path(), encoding).ok());
            const QByteArray written = TestSupport::readFile(path());
            // The preset is forced because these texts are short and the detection might settle on
            // another encoding; here only the two conversions are under test.
            const auto loaded = EncodingHelper::load(path(), TextFileEncoding::preset(QLatin1String(c.preset)));
            ASSERT_TRUE(loaded.ok());
            QString expected = c.text;
            // Loading keeps the breaks as they stand in the file, so the expected text must have
            // the same ending that the save wrote.
            expected.replace(QLatin1String("\n"), QLatin1String(lineEnding));
            EXPECT_EQ(loaded.value().content, expected);
            EXPECT_EQ(loaded.value().encodingInfo, encoding);
            ASSERT_TRUE(EncodingHelper::save(loaded.value().content, path(), loaded.value().encodingInfo).ok());
            EXPECT_EQ(TestSupport::readFile(path()), written);
        }
    }
}

// Here the detection chooses the encoding, and whatever it chose must lead back to the same bytes.
// That matters most for files it reads as something other than their author meant.
TEST_F(SaveTest, AnUnchangedFileIsWrittenBackIdentically)
{
    const QByteArray fixtures[] = {
        "",
        "\xEF\xBB\xBF",
        "plain\nlines\n",
        "windows\r\nlines\r\n",
        "\xEF\xBB\xBF# Title\r\n\r\ntext",
        QByteArray("\xFF\xFE#\0 \0\xE9\0\r\0\n\0", 12),
        QByteArray("\xFE\xFF\0#\0 \0\xE9\0\n", 10),
        "\xD6\xD0\xCE\xC4\r\n",
        "\xB1 \xB2\n",
        "caf\xE9\r\n",
        "no final break",
        // UTF-16 marks whose text does not decode in their byte order (an unpaired surrogate):
        // read as Latin-1, never as the other byte order, so nothing gains a mark.
        QByteArray("\xFF\xFE"
                   "a\0\0\xD8"
                   "b\0",
                   8),
        QByteArray("\xFE\xFF\0a\xDC\0", 6),
    };
    for (const QByteArray &bytes : fixtures) {
        // Shown as hex, since the fixtures hold zeros and bytes that are not printable text.
        SCOPED_TRACE(bytes.toHex().toStdString());
        TestSupport::writeFile(path(), bytes);
        const auto loaded = EncodingHelper::load(path());
        ASSERT_TRUE(loaded.ok());
        const auto saved = EncodingHelper::save(loaded.value().content, path(), loaded.value().encodingInfo);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved.value(), loaded.value().encodingInfo);
        EXPECT_EQ(TestSupport::readFile(path()), bytes);
    }
}

// Renaming a new file over the path that was passed in would put a plain file where the link stood
// and leave the target with its old text. The links must be resolved first, so that the
// replacement happens at their end.
TEST_F(SaveTest, SavingKeepsPermissionsAndWritesThroughSymbolicLinks)
{
    const QString target = path(QStringLiteral("target.md"));
    TestSupport::writeFile(target, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("links")));
    const QString link = path(QStringLiteral("links/link.md"));
    // The target is relative to the folder of the link, not to the working directory: from links/
    // the path ../target.md leads to the file in the folder above.
    ASSERT_EQ(::symlink("../target.md", QFile::encodeName(link).constData()), 0);
    const QString chained = path(QStringLiteral("chained.md"));
    ASSERT_EQ(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(chained).constData()), 0);

    // Goes through two links, an absolute one to links/link.md and from there a relative one to
    // target.md.
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("new"), chained, TextFileEncoding::utf8()).ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(chained).isSymLink());
    EXPECT_EQ(TestSupport::readFile(target), QByteArray("new"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask 07777 takes in the set-ID and sticky bits besides the nine permission bits, so one
    // that appeared by accident would be noticed.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), (QStringList{"chained.md", "links", "target.md"}));

    // A link to a file not yet there creates the file it names.
    const QString dangling = path(QStringLiteral("dangling.md"));
    ASSERT_EQ(::symlink("created.md", QFile::encodeName(dangling).constData()), 0);
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("x"), dangling, TextFileEncoding::utf8()).ok());
    // The link must remain a link; the new text belongs in created.md beside it.
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(TestSupport::readFile(path(QStringLiteral("created.md"))), QByteArray("x"));

    // A new file gets the usual permissions of a new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The returned optional holds an error, so an empty one means that the write worked.
    ASSERT_FALSE(EncodingHelper::writeAtomically(path(QStringLiteral("fresh.txt")), "y"));
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("fresh.txt"))).constData(), &st), 0);
    // New files start from 0666 less the bits of the process's mask. With a mask of 022 that is
    // 0644. A temporary file created for its owner alone must therefore have its mode widened.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// Each target is refused for what it is. The pipe and /dev/null must not be replaced by a regular
// file, and the missing folder must not be created on the way.
TEST_F(SaveTest, WritesThatCannotHappenSayWhyAndChangeNothing)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString fifo = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        const char *description;
    } cases[] = {
        {path(QStringLiteral("missing/out.txt")), "The file or folder doesn't exist."},
        {path(QStringLiteral("folder")), "This is a folder, not a file."},
        // A save says it did not save (it never opened anything).
        {fifo, "This isn't a regular file (it may be a folder, a pipe or a device), so it was not saved."},
        {QStringLiteral("/dev/null"),
         "This isn't a regular file (it may be a folder, a pipe or a device), so it was not saved."},
    };
    for (const auto &c : cases) {
        const auto result = EncodingHelper::save(QStringLiteral("text"), c.path, TextFileEncoding::utf8());
        ASSERT_FALSE(result.ok()) << c.path.toStdString();
        EXPECT_EQ(result.error().errorDescription().toStdString(), c.description);
    }
    EXPECT_EQ(entries(dir.path()), (QStringList{"folder", "pipe"}));
    // The refused save to the folder itself must not have put a temporary file inside it either.
    EXPECT_TRUE(entries(path(QStringLiteral("folder"))).isEmpty());
}

TEST_F(SaveTest, AReadOnlyDiskKeepsTheOldFile)
{
    // The file system is a small one of the test's own, so it can be made read-only without
    // touching anything else.
    TestSupport::ScratchMount mount("size=1m");
    if (!mount.mounted)
        GTEST_SKIP() << "a read-only disk of its own: " << mount.unavailable;
    const QString file = mount.filePath(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old text");
    // The old text is written before this step, as nothing can be created on the disk once it is
    // read-only.
    ASSERT_TRUE(mount.remount(MS_RDONLY, nullptr));
    const auto result = EncodingHelper::save(QStringLiteral("new text"), file, TextFileEncoding::utf8());
    ASSERT_FALSE(result.ok());
    // The cause must arrive unchanged from the system, since the sentence for the user depends on
    // it.
    EXPECT_EQ(result.error().code, EROFS);
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("The disk is read-only."));
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("old text"));
    EXPECT_EQ(entries(mount.path()), QStringList{"notes.md"});
}

TEST_F(SaveTest, AFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    TestSupport::ScratchMount mount("size=64k");
    if (!mount.mounted)
        GTEST_SKIP() << "a small disk of its own: " << mount.unavailable;
    const QString file = mount.filePath(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old text");
    // 1 << 20 letters are 1,048,576 bytes in UTF-8, sixteen times the 65,536 bytes of the disk, so
    // the space must run out part way through the write.
    const auto result = EncodingHelper::save(QString(1 << 20, u'x'), file, TextFileEncoding::utf8());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ENOSPC);
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("There isn't enough space on the disk."));
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("old text"));
    // The part that was already written has to be removed after the failure, or the disk would
    // stay full.
    EXPECT_EQ(entries(mount.path()), QStringList{"notes.md"});
}

// The second case is the telling one. In a folder open to all a rename over a read-only file would
// succeed, so the save has to respect the mode of the file itself and not just what the folder
// allows.
TEST_F(SaveTest, WhatAnUnprivilegedUserMayNotWriteIsLeftAlone)
{
    const struct {
        const char *what;
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {
        {"a read-only file in a folder without write permission", 0555, 0444},
        {"a read-only file in a folder open to all", 0777, 0444},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("notes.md"));
        TestSupport::writeFile(file, "old text");
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folderMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        const auto failures = TestSupport::inUnprivilegedChild([&] {
            const auto result = EncodingHelper::save(QStringLiteral("new"), file, TextFileEncoding::utf8());
            // Code and sentence are both compared, so a refusal for another reason does not pass
            // as one for want of permission.
            const bool refused =
                !result.ok() && result.error().code == EACCES &&
                result.error().errorDescription() == QLatin1String("You don't have permission to access this file.");
            return refused ? std::string() : std::string("the write was not refused for want of permission");
        });
        // The folder is listed before the modes are widened again. Widening them lets the next
        // round overwrite the file and lets the temporary folder be removed at the end.
        const QStringList left = entries(dir.path());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        ::chmod(QFile::encodeName(file).constData(), 0600);
        if (!failures)
            GTEST_SKIP() << TestSupport::unprivilegedSkipReason;
        EXPECT_EQ(*failures, "");
        EXPECT_EQ(TestSupport::readFile(file), QByteArray("old text"));
        EXPECT_EQ(left, QStringList{"notes.md"});
    }
}

namespace {

// The names of a folder's entries as bytes, even those that no text spells.
QList<QByteArray> rawEntries(const QString &folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened gives an empty list. The names are copied byte by byte,
    // because going through text would turn invalid bytes into U+FFFD.
    if (DIR *listing = ::opendir(QFile::encodeName(folder).constData())) {
        while (const struct dirent *entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.append(QByteArray(entry->d_name));
        ::closedir(listing);
    }
    // readdir promises no order, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Where a test plants a link owned by another user: lchown of a link made by root.
bool plantLink(const QString &link, const QByteArray &target, uid_t owner)
{
    const QByteArray native = QFile::encodeName(link);
    // lchown changes the link itself where chown would change the file it points to. If the link
    // cannot be made, the change of owner is not tried.
    return ::symlink(target.constData(), native.constData()) == 0 &&
           ::lchown(native.constData(), owner, gid_t(owner)) == 0;
}

} // namespace

// A link is refused when its folder is sticky and open to all, and its owner is neither the user
// nor the owner of the folder. In sticky/ the link of user 65534 fails on every count. In theirs/
// the same user owns the folder as well, so the link is followed, as it is in open/, which has no
// sticky bit.
TEST_F(SaveTest, ALinkAnotherUserPlacedInASharedFolderIsNeverFollowed)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "needs root to give a link to another user";
    constexpr uid_t other = 65534;
    const QString victim = path(QStringLiteral("precious.txt"));
    const QByteArray victimBytes = QFile::encodeName(victim);
    // Three folders everyone may write to: sticky (like /tmp), sticky and owned by the other
    // user, and without the sticky bit.
    for (const char *name : {"sticky", "theirs", "open"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(name)));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("sticky"))).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("theirs"))).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("theirs"))).constData(), other, other), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("open"))).constData(), 0777), 0);

    ASSERT_TRUE(plantLink(path(QStringLiteral("sticky/foreign.html")), victimBytes, other));
    // Differs from the link before it only in its owner, which shows that the owner decides and
    // not the folder alone.
    ASSERT_TRUE(plantLink(path(QStringLiteral("sticky/mine.html")), victimBytes, ::geteuid()));
    ASSERT_TRUE(plantLink(path(QStringLiteral("theirs/owners.html")), victimBytes, other));
    ASSERT_TRUE(plantLink(path(QStringLiteral("open/foreign.html")), victimBytes, other));
    // The user's own link that leads on to the other user's link.
    ASSERT_TRUE(plantLink(path(QStringLiteral("sticky/chain.html")), "foreign.html", ::geteuid()));

    const QString refusal =
        QStringLiteral("This file is a link that another user placed in a shared folder, so it was not written.");
    // The last case shows that every link on the way is judged: chain.html belongs to the user and
    // passes, but it leads to foreign.html, which does not.
    const struct {
        const char *what;
        const char *link;
        bool written;
    } cases[] = {
        {"another user's link in a sticky shared folder", "sticky/foreign.html", false},
        {"the user's own link there", "sticky/mine.html", true},
        {"a link of the shared folder's owner", "theirs/owners.html", true},
        {"another user's link in a folder without the sticky bit", "open/foreign.html", true},
        {"the user's own link leading to another user's link", "sticky/chain.html", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString link = path(QLatin1String(c.link));
        const QString folder = QFileInfo(link).absolutePath();
        const QStringList before = entries(folder);
        // The save of a document and the writer of exported pages take the same road.
        for (bool exported : {false, true}) {
            // Written anew on each pass, so what an earlier pass wrote cannot be taken for the
            // result of this one.
            TestSupport::writeFile(victim, "precious");
            std::optional<FileError> error;
            if (exported) {
                error = EncodingHelper::writeAtomically(link, "<html>");
            } else if (auto saved = EncodingHelper::save(QStringLiteral("page"), link, TextFileEncoding::utf8());
                       !saved.ok()) {
                error = saved.error();
            }
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            // The folder of the link must look as before, whether the write went through or not:
            // no temporary file, and no plain file in place of a link.
            EXPECT_EQ(entries(folder), before);
            if (c.written) {
                EXPECT_FALSE(error) << error->errorDescription().toStdString();
                // The two writers use different texts, so the bytes in the target show that this
                // very pass wrote them.
                EXPECT_EQ(TestSupport::readFile(victim), exported ? QByteArray("<html>") : QByteArray("page"));
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->errorDescription(), refusal);
                EXPECT_EQ(TestSupport::readFile(victim), QByteArray("precious"));
            }
        }
    }
    EXPECT_EQ(entries(dir.path()), (QStringList{"open", "precious.txt", "sticky", "theirs"}));
}

// Leftovers are recognized by name, age, kind, number of names and owner together. The entries
// named fresh, link, dir, hard and theirs all have a well-formed ten-character part, as a real
// leftover may, so each is kept for one of the other reasons and not for its name.
TEST_F(SaveTest, ASaveRemovesOnlyTheTemporaryFilesThatEarlierSavesOfTheSameFileLeft)
{
    const QString file = path(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old");
    TestSupport::writeFile(path(QStringLiteral("keep.txt")), "kept");
    const auto plant = [&](const char *name) {
        const QString planted = path(QLatin1String(name));
        TestSupport::writeFile(planted, QByteArray(4096, 'x'));
        return planted;
    };
    // An hour old: what a save killed part way through leaves.
    const auto age = [](const QString &planted) {
        // The age is set by moving the file's times back by 3600 seconds, so the test need not
        // wait for a file to grow old.
        const struct timespec hourAgo = {::time(nullptr) - 3600, 0};
        const struct timespec times[2] = {hourAgo, hourAgo};
        // Without AT_SYMLINK_NOFOLLOW the call would age keep.txt through the link and leave the
        // link itself looking fresh.
        return ::utimensat(AT_FDCWD, QFile::encodeName(planted).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    };
    // The middle part consists of digits and lowercase letters. The first two names have 12 and 10
    // of them and must go, while "backup1" among the look-alikes has 7 and must stay.
    const QStringList leftovers = {".notes.md.3k9x2a8q1m0z.tmp", ".notes.md.a0b1c2d3e4.tmp",
                                   ".notes.md.zzzzzzzzzzzzz.tmp"};
    for (const QString &name : leftovers)
        ASSERT_TRUE(age(plant(name.toLatin1().constData())));
    // Look-alikes, each an hour old unless said otherwise.
    const char *lookAlikes[] = {
        ".notes.md.ABC.tmp",            // not our alphabet
        ".notes.md.a.b.tmp",            // another file's temporary (notes.md.a)
        ".notes.md..tmp",               // no number
        ".notes.md.zzzzzzzzzzzzzz.tmp", // a number longer than ours can be
        ".notes.md.abc.tmp.bak",        // another ending
        ".other.md.abc.tmp",            // another file's
        "notes.md.abc.tmp",             // not hidden
        ".notes.md.old.tmp",            // the user's own copy: shorter than our numbers are
        ".notes.md.backup1.tmp",        // likewise
    };
    for (const char *name : lookAlikes)
        ASSERT_TRUE(age(plant(name)));
    plant(".notes.md.fresh1abcd.tmp"); // written just now: a save that may still be running
    ASSERT_EQ(::symlink("keep.txt", QFile::encodeName(path(QStringLiteral(".notes.md.link1abcde.tmp"))).constData()),
              0);
    ASSERT_TRUE(age(path(QStringLiteral(".notes.md.link1abcde.tmp"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".notes.md.dir1abcdef.tmp")));
    ASSERT_TRUE(age(path(QStringLiteral(".notes.md.dir1abcdef.tmp"))));
    // This is a second name of keep.txt, hence a regular file of the user's with the right name
    // and age. Only its link count shows that it is not what a save left.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("keep.txt"))).constData(),
                     QFile::encodeName(path(QStringLiteral(".notes.md.hard1abcde.tmp"))).constData()),
              0);
    ASSERT_TRUE(age(path(QStringLiteral(".notes.md.hard1abcde.tmp"))));
    // Taken after everything but the foreign file is in place. The leftovers are removed from the
    // list below, so what remains is what the save may not touch.
    QStringList kept = entries(dir.path());
    // Only root can give a file to another user, so the entry joins both the folder and the
    // expected list under this condition.
    if (TestSupport::isRoot()) {
        const QString theirs = plant(".notes.md.theirs1abc.tmp");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        ASSERT_TRUE(age(theirs));
        kept << QStringLiteral(".notes.md.theirs1abc.tmp");
    }
    for (const QString &name : leftovers)
        kept.removeOne(name);
    kept.sort();

    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("new"), file, TextFileEncoding::utf8()).ok());
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("new"));
    QStringList after = entries(dir.path());
    // Both lists go through the same sort, because the order in which QDir lists names is not the
    // one that QStringList::sort gives.
    after.sort();
    EXPECT_EQ(after.join(u' ').toStdString(), kept.join(u' ').toStdString());
    EXPECT_EQ(TestSupport::readFile(path(QStringLiteral("keep.txt"))), QByteArray("kept"));
}

// Saving under the text form of the name would not reach the file: U+FFFD is encoded as EF BF BD,
// so a second file would appear beside the one whose name holds E9. Loading and saving must both
// refuse and say which name is meant.
TEST_F(SaveTest, ANameThatIsNotUTF8IsRefusedAndNoSecondFileAppears)
{
    // "latin" + é in Latin-1: the one byte E9 is not UTF-8, and the name reaches text as U+FFFD.
    const QByteArray native = QFile::encodeName(dir.path()) + "/latin\xE9.md";
    const QString shown = QFile::decodeName(native);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("latin\uFFFD.md")));
    {
        // Opened through the system call because the name has to reach the disk as raw bytes.
        // O_EXCL makes the call fail if the file already exists.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "precious", 8), 8);
        ::close(fd);
    }
    // The folder's own removal cannot see a name no text spells.
    const std::unique_ptr<const char, void (*)(const char *)> removal(native.constData(),
                                                                      [](const char *name) { ::unlink(name); });
    const QString refusal = QStringLiteral("The name “latin\uFFFD.md” isn't valid UTF-8 text, so the file can't be "
                                           "opened or saved under it. Rename it in the file manager and try again.");
    const auto loaded = EncodingHelper::load(shown);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().errorDescription(), refusal);
    const auto saved = EncodingHelper::save(QStringLiteral("text"), shown, TextFileEncoding::utf8());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().errorDescription(), refusal);
    // Nor is a new name with such a part made up.
    const QString madeUp = QFile::decodeName(QFile::encodeName(dir.path()) + "/caf\xE9/page.html");
    // Here the invalid part is the folder, which does not exist either. The refusal must come
    // before any attempt to write there.
    const std::optional<FileError> exported = EncodingHelper::writeAtomically(madeUp, "<html>");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->errorDescription(),
              QString(refusal).replace(QStringLiteral("latin\uFFFD.md"), QStringLiteral("caf\uFFFD")));
    EXPECT_EQ(rawEntries(dir.path()), QList<QByteArray>{"latin\xE9.md"});
    struct stat st;
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    // The eight bytes of "precious" are still there, so the original was neither emptied nor
    // overwritten.
    EXPECT_EQ(st.st_size, 8);

    // A file whose name really holds U+FFFD is one like any other.
    const QString real = path(QStringLiteral("real\uFFFD.md"));
    // U+FFFD in a name that is stored as EF BF BD is valid UTF-8. The character alone is therefore
    // no ground for refusal; what the disk really holds has to decide.
    TestSupport::writeFile(real, "old");
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("fine"), real, TextFileEncoding::utf8()).ok());
    ASSERT_TRUE(EncodingHelper::load(real).ok());
    EXPECT_EQ(EncodingHelper::load(real).value().content, QStringLiteral("fine"));
}

namespace {

// The recovery folder's entries: a save in place that worked leaves nothing there.
QStringList keptEntries()
{
    // A recovery folder that does not exist yet gives an empty list too, which is just as good a
    // sign that nothing was kept.
    return entries(QFile::decodeName(FileSystem::recoveryFolder()));
}

// Gives the raw value, or an empty array when the attribute is missing, cannot be read or is
// longer than 256 bytes.
QByteArray attribute(const QString &file, const char *name)
{
    QByteArray value(256, Qt::Uninitialized);
    const ssize_t length = ::getxattr(QFile::encodeName(file).constData(), name, value.data(), size_t(value.size()));
    return length < 0 ? QByteArray() : value.left(length);
}

// An access ACL as the system stores it: the owner rw-, user `reader` r--, the group r--, the
// mask r--, others ---.
QByteArray accessListGranting(uint32_t reader)
{
    // The list has a header of four bytes and five entries of eight, 44 bytes in all. An entry is
    // a tag, the permissions and an id. For user 65534 with read permission it is 02 00 04 00 FE
    // FF 00 00.
    QByteArray list;
    // Puts out the lowest byte first, whatever the byte order of the machine.
    const auto put = [&list](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list.append(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4); // the format's version
    // Entries for the owner, the group, the mask and others name no particular user, and their id
    // field holds this value.
    const uint32_t none = 0xFFFFFFFF;
    const uint32_t entries[][3] = {
        {0x01, 6, none}, {0x02, 4, reader}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
    for (const auto &entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return list;
}

} // namespace

// Replacing a.md by a new file would give that name the new text and leave b.md with the old one.
// Such a file has to be written through its existing inode, which the inode number and the link
// count confirm.
TEST_F(SaveTest, AFileWithSeveralNamesIsWrittenInPlaceSoEveryNameHasTheNewText)
{
    const QString first = path(QStringLiteral("a.md"));
    const QString second = path(QStringLiteral("b.md"));
    TestSupport::writeFile(first, "old text\n");
    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0640), 0);
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &before), 0);

    const auto result = EncodingHelper::save(u(u"new text, longer than the old\n"), first, TextFileEncoding::utf8());
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    EXPECT_EQ(TestSupport::readFile(first), QByteArray("new text, longer than the old\n"));
    EXPECT_EQ(TestSupport::readFile(second), QByteArray("new text, longer than the old\n"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(second).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A shorter text leaves nothing of the longer one behind it.
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("short\n"), second, TextFileEncoding::utf8()).ok());
    // The file held 30 bytes and now holds 6. Writing in place without cutting the file to the new
    // length would leave the tail of the longer text behind.
    EXPECT_EQ(TestSupport::readFile(first), QByteArray("short\n"));
    EXPECT_EQ(entries(dir.path()), QStringList({"a.md", "b.md"}));
    // The copy of the old content is needed only while the write is under way, so a save that
    // worked removes it.
    EXPECT_EQ(keptEntries(), QStringList());
}

// A write in place can stop half way, and then no old file is left to fall back on. That is why
// the content is copied first, and why the error must tell the user where the copy is.
TEST_F(SaveTest, ASaveInPlaceThatFailsAfterKeepingTheOldContentSaysWhereItIs)
{
    const QString first = path(QStringLiteral("a.md"));
    const QString second = path(QStringLiteral("b.md"));
    TestSupport::writeFile(first, "old text\n");
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);

    // Makes the next write in place fail with EIO once the copy exists. The second name given to
    // the file above is what sends the save down that road.
    FileSystem::injectFaultBeforeWritingInPlace(EIO);
    const auto result = EncodingHelper::save(QStringLiteral("new text\n"), first, TextFileEncoding::utf8());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, EIO);
    const QString kept = result.error().keptCopy;
    // Checked before the path is used, since an empty one would make the later comparisons
    // meaningless.
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_TRUE(kept.startsWith(QFile::decodeName(FileSystem::recoveryFolder()) + u'/')) << kept.toStdString();
    EXPECT_TRUE(result.error().errorDescription().endsWith(
        QStringLiteral("The file’s previous content is kept in %1.").arg(kept)))
        << result.error().errorDescription().toStdString();
    EXPECT_EQ(TestSupport::readFile(kept), QByteArray("old text\n"));
    // Neither the group nor others may read the copy, since the recovery folder lies elsewhere
    // than the document and must not show its text to more people.
    EXPECT_EQ(QFileInfo(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(TestSupport::readFile(first), QByteArray("old text\n"));
    EXPECT_EQ(TestSupport::readFile(second), QByteArray("old text\n"));
    EXPECT_EQ(keptEntries(), QStringList({QFileInfo(kept).fileName()})); // nothing half-written is left
    // The recovery folder is not part of the fixture's folder, and other tests expect to find it
    // empty.
    QFile::remove(kept);
}

TEST_F(SaveTest, AWritableFileInAFolderTheUserCannotWriteIsSavedInPlace)
{
    const QString file = path(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old text");
    QTemporaryDir state; // the user's own state folder, where the old content is kept meanwhile
    // The child runs as another user and has to create its recovery folder in here.
    ASSERT_EQ(::chmod(QFile::encodeName(state.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    // With 0555 no temporary file can be made beside the document, so replacement is ruled out and
    // writing in place is the only way left.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    const auto failures = TestSupport::inUnprivilegedChild([&] {
        // Failures are collected as text and handed back, so that the parent reports them through
        // its own checks and one failure does not hide the next.
        std::string failures;
        // With nowhere to keep the old content, the save says so and changes nothing.
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
        auto result = EncodingHelper::save(QStringLiteral("new"), file, TextFileEncoding::utf8());
        // The state folder named above would lie in the folder that is closed to writing, so it
        // cannot be created. The reason is checked besides the sentence, which the language
        // setting would change.
        if (result.ok() || result.error().reason != FileError::Reason::noCopyKept ||
            !result.error().errorDescription().startsWith(QLatin1String("This file can only be saved in place")))
            failures += "the save without a recovery folder was not refused for that reason; ";
        if (TestSupport::readFile(file) != QByteArray("old text"))
            failures += "the refused save changed the file; ";
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        // The same save with one thing changed, a state folder that can be written to, so the
        // earlier refusal is shown to have come from the missing copy.
        result = EncodingHelper::save(QStringLiteral("new text"), file, TextFileEncoding::utf8());
        if (!result.ok())
            failures += "the save failed: " + result.error().errorDescription().toStdString();
        if (!keptEntries().isEmpty())
            failures += "the recovery folder kept a copy after a save that worked; ";
        return failures;
    });
    const QStringList left = entries(dir.path());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    if (!failures)
        GTEST_SKIP() << TestSupport::unprivilegedSkipReason;
    EXPECT_EQ(*failures, "");
    // The text of the second save; the first one tried to write "new" and was refused.
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("new text"));
    EXPECT_EQ(left, QStringList{"notes.md"});
}

// The new file starts with none of the old one's attributes, access list or group. They have to be
// carried over before it takes the old one's place, or every save would quietly lose them.
TEST_F(SaveTest, ExtendedAttributesAclsAndTheGroupSurviveTheReplacement)
{
    const QString file = path(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old text");
    const QByteArray native = QFile::encodeName(file);
    // The length 7 covers "scanner" without its terminating zero, so the value read back can be
    // compared with a plain byte array.
    if (::setxattr(native.constData(), "user.origin", "scanner", 7, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    const QByteArray acl = accessListGranting(65534);
    // A file system may keep user attributes but no access lists. The test then goes on and leaves
    // out the comparison of the list.
    const bool withAcl =
        ::setxattr(native.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    struct stat before {};
    // Taken after the access list was set, because setting it also rewrites the mode: the group
    // bits then show the list's mask. With this list the mode is 0640.
    ASSERT_EQ(::stat(native.constData(), &before), 0);

    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("new text"), file, TextFileEncoding::utf8()).ok());
    struct stat after {};
    ASSERT_EQ(::stat(native.constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // the ordinary case still replaces the file whole
    EXPECT_EQ(attribute(file, "user.origin"), QByteArray("scanner"));
    if (withAcl) {
        EXPECT_EQ(attribute(file, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);

    // In a folder that gives new files its own group (set-group-ID), the file keeps its group.
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "giving a folder another group than the user's needs root";
    const QByteArray folder = QFile::encodeName(dir.path());
    // An id of -1 leaves the owner as it is, so only the group of the folder changes.
    ASSERT_EQ(::chown(folder.constData(), uid_t(-1), 65534), 0);
    ASSERT_EQ(::chmod(folder.constData(), 02775), 0);
    // Makes sure the file starts with the user's own group; otherwise keeping it could not be told
    // from inheriting one.
    ASSERT_EQ(after.st_gid, ::getegid());
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("newer text"), file, TextFileEncoding::utf8()).ok());
    struct stat grouped {};
    ASSERT_EQ(::stat(native.constData(), &grouped), 0);
    // A file created in this folder starts with group 65534, so the save has to give the
    // replacement the old group explicitly.
    EXPECT_EQ(grouped.st_gid, before.st_gid);
    ::chmod(folder.constData(), 0700);
}
