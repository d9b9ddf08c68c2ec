/*
 * Runs byte sequences through EncodingHelper and checks the text, encoding name, byte-order mark
 * and line ending that come out, or the error. The fixture writes the bytes into a temporary
 * folder, load() reads them back with or without a forced preset, and the table test hands each
 * outcome to one shared checker. Further tests pin the limits of the binary test and of the file
 * size, the refusal of paths that hold no regular file, the time stamp, and the flag that
 * foretells whether a save gives the same bytes. The last test asks the ICU converters directly,
 * because that flag rests on how they map codes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include "codec/EncodingHelper.h"
#include "l10n/L10n.h"
#include "support/TestSupport.h"

namespace {

// Writes each 16-bit unit as it stands and adds no mark. Nothing is validated, so a text may hold
// characters that the detection should refuse. U+4E2D becomes 4E 2D in big-endian order and 2D 4E
// in little-endian order.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out.append(bigEndian ? high : low);
        out.append(bigEndian ? low : high);
    }
    return out;
}

// Reads up to the terminating zero, so a text with a NUL inside cannot pass through here; such
// cases use fromLatin1 with an explicit length.
QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// of its own, which is removed when the object goes.
class LoadTest : public ::testing::Test {
protected:
    // The language is shared by the whole process and some tests compare error descriptions word
    // for word, so it is set to English before each test.
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }

    // Calls with the same name write to the same path, so a file must be loaded before the next
    // call replaces it. Tests that need two files at once pass different names.
    QString fixture(const QByteArray &bytes, const QString &name = QStringLiteral("file.txt"))
    {
        const QString path = dir.filePath(name);
        TestSupport::writeFile(path, bytes);
        return path;
    }

    QTemporaryDir dir;
};

// The defaults describe the commonest result, LF breaks and no mark, so a case spells out only
// what differs from that.
struct Expected {
    const char *name; // the preset's name, or nullptr when an error is expected
    QString content;
    const char *lineEnding = "\n";
    bool hasBOM = false;
};

// errorKind and errorCode count only when expected.name is null; a case that should load leaves
// them at their defaults.
struct LoadCase {
    const char *what;
    QByteArray bytes;
    const char *forced; // preset name or nullptr
    Expected expected;
    FileError::Kind errorKind = FileError::Kind::fileSystem;
    int errorCode = 0;
};

// An ASSERT here returns from this function alone, so one failing case does not stop the caller's
// loop from trying the rest.
void expectLoad(const LoadCase &c, const Outcome<LoadedText> &result)
{
    SCOPED_TRACE(c.what);
    // The error branch must return before value() is reached, since a failed outcome has no text
    // to compare.
    if (!c.expected.name) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.errorKind);
        EXPECT_EQ(result.error().code, c.errorCode);
        return;
    }
    // The streamed message is evaluated only if the assertion fails, so error() is not called on
    // an outcome that succeeded.
    ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
    const LoadedText &loaded = result.value();
    EXPECT_EQ(loaded.encodingInfo.name.toStdString(), c.expected.name);
    // The name alone could be right while another codec is attached to it, so the codec is
    // compared with the preset's as well.
    EXPECT_EQ(loaded.encodingInfo.encoding, TextFileEncoding::preset(QLatin1String(c.expected.name)).encoding);
    EXPECT_EQ(lineBreakCharacters(loaded.encodingInfo.lineEnding), QLatin1String(c.expected.lineEnding));
    EXPECT_EQ(loaded.encodingInfo.hasBOM, c.expected.hasBOM);
    EXPECT_EQ(loaded.content, c.expected.content);
}

// Built from a count and a character, because a QByteArray made from the literal "\0" ends at the
// zero and would be empty.
const QByteArray nul(1, '\0');

} // namespace

// Byte strings with zeros carry an explicit length. Literals are split after an escape where the
// next letter is a hex digit: written in one piece, "\xBFa" would be a single escape and not BF
// followed by a.
TEST_F(LoadTest, DetectionMarksAndForcedDecoding)
{
    // The é is what rules out UTF-8. In little-endian order it is E9 00, and E9 must be followed
    // by continuation bytes in UTF-8. "hi\n" in the same form is 68 00 69 00 0A 00, which is valid
    // UTF-8 with NULs, and so that case expects UTF-8.
    const QString cafe = u(u"café\n");
    const LoadCase cases[] = {
        {"empty file", "", nullptr, {"UTF-8", ""}},
        {"a UTF-8 mark alone", "\xEF\xBB\xBF", nullptr, {"UTF-8 BOM", "", "\n", true}},
        {"UTF-8 mark and CR LF",
         "\xEF\xBB\xBF"
         "a\r\nb",
         nullptr,
         {"UTF-8 BOM", "a\r\nb", "\r\n", true}},
        {"plain ASCII", "# Title\ntext\n", nullptr, {"UTF-8", "# Title\ntext\n"}},
        {"one CR LF among LF", "a\nb\r\nc\nd\n", nullptr, {"UTF-8", "a\nb\r\nc\nd\n", "\r\n"}},
        {"lone CRs are kept and give LF", "a\rb\r", nullptr, {"UTF-8", "a\rb\r"}},
        {"UTF-8 with accents and emoji", "caf\xC3\xA9 \xF0\x9F\x98\x80", nullptr, {"UTF-8", u(u"café 😀")}},
        {"UTF-16 LE mark", "\xFF\xFE" + utf16("hi\r\n", false), nullptr, {"UTF-16 LE", "hi\r\n", "\r\n", true}},
        {"UTF-16 BE mark", "\xFE\xFF" + utf16(u(u"中文"), true), nullptr, {"UTF-16 BE", u(u"中文"), "\n", true}},
        {"UTF-16 LE without a mark", utf16(cafe, false), nullptr, {"UTF-16 LE", cafe, "\n", true}},
        {"UTF-16 BE without a mark is not read as LE", utf16(cafe, true), nullptr, {"UTF-16 BE", cafe, "\n", true}},
        {"NUL-separated ASCII still goes to UTF-8 first",
         utf16("hi\n", false),
         nullptr,
         {"UTF-8", QString::fromLatin1("h\0i\0\n\0", 6)}},
        {"even-length Latin-1 is not taken for UTF-16", "caf\xE9", nullptr, {"Latin-1", u(u"café")}},
        {"Latin-1 that every other candidate refuses",
         "\xFF"
         "abc",
         nullptr,
         {"Latin-1", u(u"ÿabc")}},
        {"GB 18030 before the others", "\xD6\xD0\xCE\xC4", nullptr, {"GB18030", u(u"中文")}},
        {"Shift_JIS once GB 18030 refuses", "\xB1 \xB2", nullptr, {"Shift-JIS", u(u"ｱ ｲ")}},
        {"EUC-KR once the two before refuse", "\x80\xC7\xD1", nullptr, {"EUC-KR", u(u"\u0080한")}},
        {"a mark whose text is invalid falls through with its bytes",
         "\xFF\xFE"
         "A",
         nullptr,
         {"Latin-1", u(u"ÿþA")}},
        {"a UTF-16 LE mark whose text does not decode is never read as BE",
         QByteArray("\xFF\xFE"
                    "a\0\0\xD8",
                    6),
         nullptr,
         {"Latin-1", QString::fromLatin1("\xFF\xFE"
                                         "a\0\0\xD8",
                                         6)}},
        {"a UTF-16 BE mark whose text does not decode is never read as LE",
         QByteArray("\xFE\xFF\0a\xDC\0", 6),
         nullptr,
         {"Latin-1", QString::fromLatin1("\xFE\xFF\0a\xDC\0", 6)}},
        {"the binary test runs after a UTF-8 mark",
         QByteArray("\xEF\xBB\xBF\0\0\0\0\0", 8),
         nullptr,
         {nullptr, {}},
         FileError::Kind::binaryFile},
        {"a lone CR before a CR LF still gives CR LF", "a\rb\r\nc", nullptr, {"UTF-8", "a\rb\r\nc", "\r\n"}},
        {"forced UTF-8 on a marked file keeps the mark",
         "\xEF\xBB\xBF"
         "x",
         "UTF-8",
         {"UTF-8", "x", "\n", true}},
        {"forced Latin-1 decodes every byte", "\xE9t\xE9", "Latin-1", {"Latin-1", u(u"été")}},
        {"forced UTF-16 skips the binary test",
         QByteArray(4, '\0'),
         "UTF-16 LE",
         {"UTF-16 LE", QString(2, QChar(0)), "\n", true}},
        {"forced UTF-16 BE on a LE-marked file",
         QByteArray("\xFF\xFE"
                    "a\0",
                    4),
         "UTF-16 BE",
         {"UTF-16 BE", QString(QChar(0xFFFE)) + QChar(0x6100), "\n", true}},
        {"forced Latin-1 on zero bytes is binary",
         QByteArray(4, '\0'),
         "Latin-1",
         {nullptr, {}},
         FileError::Kind::binaryFile},
        {"forced UTF-8 on invalid bytes", "ok\xFF", "UTF-8", {nullptr, {}}, FileError::Kind::codec, -2},
        {"forced UTF-16 on an odd byte count", "abc", "UTF-16 LE", {nullptr, {}}, FileError::Kind::codec, -2},
        {"forced UTF-16 on an unpaired surrogate",
         QByteArray("\x00\xD8", 2),
         "UTF-16 LE",
         {nullptr, {}},
         FileError::Kind::codec,
         -2},
        {"a PNG header is binary",
         QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         nullptr,
         {nullptr, {}},
         FileError::Kind::binaryFile},
    };
    for (const LoadCase &c : cases) {
        // A null preset name becomes an empty optional, which leaves the choice of encoding to the
        // detection.
        const std::optional<TextFileEncoding> forced =
            c.forced ? std::optional(TextFileEncoding::preset(QLatin1String(c.forced))) : std::nullopt;
        expectLoad(c, EncodingHelper::load(fixture(c.bytes), forced));
    }
}

// A UTF-8 mark means nothing to GB 18030, so its three bytes must stay part of the text instead of
// being stripped.
TEST_F(LoadTest, ForcingAnotherEncodingOnAMarkedFileKeepsTheMarkBytesAsText)
{
    const auto result = EncodingHelper::load(fixture("\xEF\xBB\xBF"
                                                     "x"),
                                             TextFileEncoding::preset("GB18030"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().encodingInfo.name, QStringLiteral("GB18030"));
    EXPECT_FALSE(result.value().encodingInfo.hasBOM);
    // EF BB and BF 78 are two GB 18030 characters: nothing was removed.
    EXPECT_EQ(result.value().content.size(), 2);
    // The size of two would not settle it: read as UTF-8 with the mark left in, the same bytes
    // also give two units, U+FEFF and x. The first character tells the two readings apart.
    EXPECT_NE(result.value().content.front(), QChar(0xFEFF));
}

// With 8191 letters the zero stands at offset 8191, the last byte examined; with 8192 letters it
// stands at offset 8192, the first one that is not. The total lengths are 8195 and 8197, both odd.
TEST_F(LoadTest, BinaryTestLooksOnlyAtTheFirst8192Bytes)
{
    // An odd length, so that the bytes cannot be UTF-16 text either.
    const QByteArray early = QByteArray(8191, 'a') + nul + "tai";
    EXPECT_EQ(EncodingHelper::load(fixture(early)).error().kind, FileError::Kind::binaryFile);
    const QByteArray late = QByteArray(8192, 'a') + nul + "tail";
    const auto result = EncodingHelper::load(fixture(late));
    ASSERT_TRUE(result.ok());
    // Every byte is ASCII, so units and bytes must agree in number. A text cut off at the zero
    // would be five units short.
    EXPECT_EQ(result.value().content.size(), late.size());
    EXPECT_EQ(result.value().encodingInfo.name, QStringLiteral("UTF-8"));
}

// Each text is written in little-endian order without a mark. The case of 2048 letters and 4000
// controls holds only about a third of text overall, so it loads only because the count stops
// after the letters.
TEST_F(LoadTest, UTF16TextTestNeedsNinetySevenPercentOfTextInTheFirst2048Scalars)
{
    // "à" is text in little-endian order and a private-use character read big-endian, so
    // only the little-endian reading decides these cases.
    const QChar a(0x00E0);
    // Gives `text` times à followed by `other` times U+0001. The bytes E0 00 of à are not valid
    // UTF-8, so the UTF-8 reading cannot take the file first.
    const auto controls = [&](int text, int other) {
        return utf16(QString(text, a) + QString(other, QChar(0x01)), false);
    };
    // 97 of 100 text-like: still text; 96 of 100: binary.
    EXPECT_TRUE(EncodingHelper::load(fixture(controls(97, 3))).ok());
    EXPECT_EQ(EncodingHelper::load(fixture(controls(96, 4))).error().kind, FileError::Kind::binaryFile);
    // Only the first 2,048 scalars are examined.
    EXPECT_TRUE(EncodingHelper::load(fixture(controls(2048, 4000))).ok());
    // Private-use characters and C1 controls are not text.
    const QByteArray privateUse = utf16(QString(90, a) + QString(10, QChar(0xE000)), false);
    // 90 of 100 is under the limit. Read big-endian the roles swap, the U+E000 becoming à and the
    // à becoming U+E000, which leaves 10 of 100, so neither order passes.
    EXPECT_EQ(EncodingHelper::load(fixture(privateUse)).error().kind, FileError::Kind::binaryFile);
    const QByteArray c1 = utf16(QString(90, a) + QString(10, QChar(0x85)), false);
    EXPECT_EQ(EncodingHelper::load(fixture(c1)).error().kind, FileError::Kind::binaryFile);
    // A text that holds U+FFFD is not taken for UTF-16 text.
    const QByteArray replacement = utf16(QString(99, a) + QChar(0xFFFD), false);
    // 99 of 100 would pass the share of 97, so the refusal here can come only from the U+FFFD.
    EXPECT_EQ(EncodingHelper::load(fixture(replacement)).error().kind, FileError::Kind::binaryFile);
}

// The letters fill the whole binary sample, so the zeros after them go unnoticed by that test.
// Only the size can then decide between the two files, which differ by one byte.
TEST_F(LoadTest, SizeLimitIsExact)
{
    // Sparse files: text at the start, a hole of zero bytes after the binary sample.
    const auto sparse = [&](qint64 size, const QString &name) {
        const QString path = fixture(QByteArray(8192, 'a'), name);
        // truncate() makes the file longer here; the added range reads as zeros and need not take
        // up disk space.
        EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
        return path;
    };
    const auto atLimit = EncodingHelper::load(sparse(EncodingHelper::sizeLimitBytes, "limit.txt"));
    ASSERT_TRUE(atLimit.ok());
    // A zero byte is valid UTF-8 and decodes to one unit, so the text is as long as the file.
    EXPECT_EQ(atLimit.value().content.size(), EncodingHelper::sizeLimitBytes);

    const auto over = EncodingHelper::load(sparse(EncodingHelper::sizeLimitBytes + 1, "over.txt"));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, FileError::Kind::fileTooLarge);
    EXPECT_EQ(over.error().limitMB, 20);
    EXPECT_TRUE(over.error().errorDescription().contains(QLatin1String("larger than 20 MB")));
}

// Opening a pipe for reading normally waits until someone opens it for writing. Nobody does here,
// so a load that simply opened its path would hang the test instead of failing it.
TEST_F(LoadTest, WhatCannotBeReadGivesAClearErrorAndNeverBlocks)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString regular = fixture("text");
    // The path below a regular file makes the system report that a component is not a folder,
    // which differs from a missing file; both must reach the user as the same sentence.
    const struct {
        QString path;
        const char *description;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.txt")), "The file or folder doesn't exist."},
        {regular + QStringLiteral("/below"), "The file or folder doesn't exist."},
        {dir.filePath(QStringLiteral("folder")), "This is a folder, not a file."},
        {fifo, "This isn't a regular file (it may be a pipe or a device), so it was not opened."},
        {QStringLiteral("/dev/null"),
         "This isn't a regular file (it may be a pipe or a device), so it was not opened."},
        {QString(), "The file or folder doesn't exist."},
    };
    for (const auto &c : cases) {
        const auto result = EncodingHelper::load(c.path);
        ASSERT_FALSE(result.ok()) << c.path.toStdString();
        EXPECT_EQ(result.error().errorDescription().toStdString(), c.description) << c.path.toStdString();
        // The error carries the path just as it was passed in, the empty one included.
        EXPECT_EQ(result.error().path, c.path);
    }
}

TEST_F(LoadTest, FilesWhoseSizeIsNominalAreReadToTheEnd)
{
    // The kernel's files report a size of zero (proc) or of one page (sysfs) whatever they hold.
    const auto status = EncodingHelper::load(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.ok()) << status.error().errorDescription().toStdString();
    EXPECT_TRUE(status.value().content.startsWith(QLatin1String("Name:")));
    const QString online = QStringLiteral("/sys/devices/system/cpu/online");
    if (!QFile::exists(online))
        GTEST_SKIP() << "no sysfs here";
    const auto cpus = EncodingHelper::load(online);
    ASSERT_TRUE(cpus.ok()) << cpus.error().errorDescription().toStdString();
    // The expected text is read from the same path at run time, because the list of processors
    // differs between machines.
    EXPECT_EQ(cpus.value().content, QString::fromLatin1(TestSupport::readFile(online)));
}

TEST_F(LoadTest, UnreadableFileAsAnUnprivilegedUser)
{
    // No one may read it, its owner included: the test may run as that owner.
    const QString path = fixture("secret");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // QTemporaryDir gives its folder to the owner alone. Without this the other user would be
    // stopped at the folder, with the same EACCES, and the file's own mode would not be tested.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The lambda gives an empty string for success and a message otherwise. The optional around it
    // is empty if the child could not be run, and the test is then skipped.
    const auto failures = TestSupport::inUnprivilegedChild([&] {
        const auto result = EncodingHelper::load(path);
        const bool refused =
            !result.ok() && result.error().kind == FileError::Kind::fileSystem && result.error().code == EACCES &&
            result.error().errorDescription() == QLatin1String("You don't have permission to access this file.");
        return refused ? std::string() : std::string("the unreadable file was not refused as such");
    });
    ::chmod(QFile::encodeName(path).constData(), 0600);
    if (!failures)
        GTEST_SKIP() << TestSupport::unprivilegedSkipReason;
    EXPECT_EQ(*failures, "");
    // Read by the test's own user, which is possible only because the mode was put back just
    // before.
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("secret"));
}

TEST_F(LoadTest, TheTextCarriesTheStampOfTheFileAsItWasRead)
{
    // The editor compares this stamp with the file before saving; it must be the file's own time
    // to the nanosecond, as seen while reading, not a later look at the path.
    const QString path = fixture("text\n");
    // The first entry is the access time, the second the modification time. The nanoseconds are
    // not zero, so a stamp cut to seconds, milliseconds or microseconds would differ.
    const struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const auto loaded = EncodingHelper::load(path);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded.value().stamp.has_value());
    EXPECT_EQ(loaded.value().stamp->mtimeNs, 1700000000LL * 1000000000LL + 123456789LL);
    EXPECT_EQ(loaded.value().stamp->size, 5);
    // Bytes decoded from memory come from no file, so there is no stamp to compare later.
    EXPECT_FALSE(EncodingHelper::decodeBytes("text\n").value().stamp.has_value());
}

TEST_F(LoadTest, AFileThatASaveWouldNotGiveBackByteForByteIsMarked)
{
    // The Shift_JIS cases begin with B1 and a space. GB 18030 cannot pair B1 with a space, so it
    // refuses the file and the detection goes on to Shift_JIS.
    const struct {
        const char *what;
        QByteArray bytes;
        const char *encoding;
        bool savesBackExactly;
    } cases[] = {
        {"Shift_JIS in its standard codes", "\xB1 \x82\xA0\x87\x54\xFA\x5C", "Shift-JIS", true},
        {"Shift_JIS with an IBM code (FA 4A for 87 54)", "\xB1 \xFA\x4A", "Shift-JIS", false},
        {"Shift_JIS with a NEC code (ED 40 for FA 5C)", "\xB1 \xED\x40", "Shift-JIS", false},
        // 93 FA is one character and 4A the next ("日J"): FA 4A is no pair there.
        {"Shift_JIS whose pairs only look alike across characters", "\xB1 \x93\xFA\x4A", "Shift-JIS", true},
        {"GB 18030 with two- and four-byte codes", "\xD6\xD0\x81\x30\x81\x30", "GB18030", true},
        {"GB 18030 beginning with U+FEFF, which is dropped as a mark", "\x84\x31\x95\x33\xD6\xD0", "GB18030", false},
        {"EUC-KR", "\x80\xC7\xD1", "EUC-KR", true},
        {"UTF-8", "caf\xC3\xA9", "UTF-8", true},
        {"Latin-1", "caf\xE9", "Latin-1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto loaded = EncodingHelper::load(fixture(c.bytes));
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded.value().encodingInfo.name.toStdString(), c.encoding);
        EXPECT_EQ(loaded.value().savesBackExactly, c.savesBackExactly);
        // What the mark says is what a save does.
        const auto saved = EncodingHelper::save(loaded.value().content, dir.filePath(QStringLiteral("back.txt")),
                                                loaded.value().encodingInfo);
        ASSERT_TRUE(saved.ok());
        // The comparison is held against the flag both ways: a file marked as changing that comes
        // back the same fails just like the opposite.
        EXPECT_EQ(TestSupport::readFile(dir.filePath(QStringLiteral("back.txt"))) == c.bytes, c.savesBackExactly);
    }
    // Forced onto a file, the encoding is checked the same way.
    const auto forced =
        EncodingHelper::load(fixture("\xFA\x4A"), TextFileEncoding::preset(QStringLiteral("Shift-JIS")));
    ASSERT_TRUE(forced.ok());
    EXPECT_FALSE(forced.value().savesBackExactly);
}

// The scan trusts that GB 18030 and EUC-KR give every character one code; the converter library
// decides that, and a version that changed it would fail here.
TEST_F(LoadTest, EveryCodeOfGB18030AndEUCKRIsWrittenBackAsItWasRead)
{
    for (const char *name : {"GB18030", "EUC-KR"}) {
        SCOPED_TRACE(name);
        UErrorCode status = U_ZERO_ERROR;
        UConverter *converter = ucnv_open(name, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // Without the stop callbacks ICU puts a substitute in place of what it cannot convert and
        // reports success, so unassigned codes would count as decoded and then show up as
        // differing.
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        int decoded = 0;
        QStringList differing;
        // Decodes one code, encodes the result and notes the code if the bytes differ. A code the
        // converter refuses is passed over. In EUC-KR a pair may also be two characters, since
        // bytes 0x80-0x9F decode there as controls; both are then written back together.
        const auto tryCode = [&](const char *bytes, int32_t length) {
            UChar text[4];
            UErrorCode error = U_ZERO_ERROR;
            ucnv_resetToUnicode(converter);
            const int32_t units = ucnv_toUChars(converter, text, 4, bytes, length, &error);
            if (U_FAILURE(error) || units == 0)
                return;
            ++decoded;
            char back[8];
            // ICU functions do nothing when handed a status that already holds a failure, so each
            // conversion starts from a cleared one.
            error = U_ZERO_ERROR;
            ucnv_resetFromUnicode(converter);
            const int32_t written = ucnv_fromUChars(converter, back, 8, text, units, &error);
            if (U_FAILURE(error) || written != length || std::memcmp(back, bytes, size_t(length)) != 0)
                differing << QString::fromLatin1(QByteArray(bytes, length).toHex(' '));
        };
        for (int first = 0x81; first <= 0xFE; ++first) {
            for (int second = 0; second < 0x100; ++second) {
                const char pair[2] = {char(first), char(second)};
                tryCode(pair, 2);
                // Only GB 18030 has four-byte codes, and a digit in second place introduces them.
                // That gives 126 × 10 × 126 × 10 = 1,587,600 combinations on top of the pairs.
                if (std::strcmp(name, "GB18030") != 0 || second < 0x30 || second > 0x39)
                    continue;
                for (int third = 0x81; third <= 0xFE; ++third) {
                    for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
                        const char quad[4] = {char(first), char(second), char(third), char(fourth)};
                        tryCode(quad, 4);
                    }
                }
            }
        }
        ucnv_close(converter);
        // Guards against an empty success: a converter that refused everything would leave the
        // list of differing codes empty too.
        EXPECT_GT(decoded, 8000);
        EXPECT_TRUE(differing.isEmpty()) << differing.mid(0, 10).join(u", ").toStdString();
        EXPECT_FALSE(EncodingHelper::hasAlternativeCodes(
            "\xB0\xA1\xC7\xD1", std::strcmp(name, "GB18030") == 0 ? StringEncoding::gb18030 : StringEncoding::eucKR));
    }
}
