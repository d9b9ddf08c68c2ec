/*
 * Pins down the observable contract of the encoding presets and of the file errors. The preset
 * tests need no setup and compare values directly, while the error tests share a fixture because
 * their expected text depends on the language held by the L10n singleton. Errors are built through
 * static factories and then asked for a description, a domain or a classification, so changing a
 * message, a code or the preset order means changing the expectations here too.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "codec/FileError.h"
#include "codec/TextFileEncoding.h"
#include "l10n/L10n.h"
#include "platform/BuildSettings.h"

namespace {
class FileErrorTest : public ::testing::Test {
protected:
    // The language is process-wide state, so each fixture test starts from English whatever ran
    // before it.
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    // Runs even when a check fails, so the switch to German in one test cannot leak into later
    // ones.
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }
};
} // namespace

TEST(TextFileEncodingTest, PresetsInMenuOrderWithTheirFlags)
{
    const QList<TextFileEncoding> presets = TextFileEncoding::supportedPresets();
    const QStringList names{"UTF-8",     "UTF-8 BOM", "GB18030", "Shift-JIS", "EUC-KR",
                            "UTF-16 LE", "UTF-16 BE", "Latin-1", "Big5",      "Windows-1252"};
    // Fatal on purpose: the loop indexes up to 9, so a shorter list must stop the test here.
    ASSERT_EQ(presets.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(presets[i].name, names[i]);
        EXPECT_EQ(presets[i].lineEnding, LineEnding::lf);
        // Indexes 1, 5 and 6 are UTF-8 BOM and the two UTF-16 presets. The index is streamed
        // because a true/false mismatch alone would not tell which preset failed.
        EXPECT_EQ(presets[i].hasBOM, i == 1 || i == 5 || i == 6) << i;
        EXPECT_EQ(TextFileEncoding::preset(names[i]), presets[i]);
    }
    EXPECT_EQ(presets[0].encoding, presets[1].encoding);
    // Lookup is case-sensitive: the lower-case name matches no preset and falls back to plain
    // UTF-8, not to the BOM variant.
    EXPECT_EQ(TextFileEncoding::preset(QStringLiteral("utf-8 bom")), TextFileEncoding::utf8());
    EXPECT_EQ(TextFileEncoding::utf8(), presets[0]);
}

TEST(TextFileEncodingTest, EqualityComparesEveryField)
{
    const TextFileEncoding utf8 = TextFileEncoding::utf8();
    EXPECT_NE(utf8, TextFileEncoding::preset(QStringLiteral("UTF-8 BOM")));
    TextFileEncoding crlf = utf8;
    crlf.lineEnding = LineEnding::crlf;
    EXPECT_NE(crlf, utf8);
    TextFileEncoding marked = utf8;
    marked.hasBOM = true;
    EXPECT_NE(marked, utf8);
    // Putting the flag back restores equality, so the inequality above came from hasBOM alone.
    marked.hasBOM = false;
    EXPECT_EQ(marked, utf8);
}

TEST_F(FileErrorTest, DescriptionsOfEveryKind)
{
    const struct {
        FileError error;
        const char *english;
    } cases[] = {
        {FileError::fileTooLarge(20),
         "This file is larger than 20 MB and was not opened. Brimvale is meant for everyday-sized text files."},
        {FileError::binaryFile(), "Looks like a binary file; not opened. This tool is for text files."},
        {FileError::decodeFailed(), "Could not decode this file with the selected encoding."},
        {FileError::encodeFailed(), "Failed to encode document."},
        {FileError::fromErrno(ENOENT, "/x"), "The file or folder doesn't exist."},
        {FileError::fromErrno(ENOTDIR, "/x"), "The file or folder doesn't exist."},
        {FileError::fromErrno(EACCES, "/x"), "You don't have permission to access this file."},
        {FileError::fromErrno(EPERM, "/x"), "You don't have permission to access this file."},
        {FileError::fromErrno(EROFS, "/x"), "The disk is read-only."},
        {FileError::fromErrno(ENOSPC, "/x"), "There isn't enough space on the disk."},
        {FileError::fromErrno(EDQUOT, "/x"), "There isn't enough space on the disk."},
        {FileError::fromErrno(EISDIR, "/x"), "This is a folder, not a file."},
        {FileError::fromErrno(EIO, "/x"), "The file could not be accessed (Input/output error)."},
        {FileError::notRegularFile("/x"),
         "This isn't a regular file (it may be a pipe or a device), so it was not opened."},
        {FileError::changedWhileReading("/x"), "The file changed while it was being read. Try again."},
    };
    // Several errno values share one sentence, such as ENOENT and ENOTDIR, and the "/x" path never
    // appears in the text.
    for (const auto &c : cases)
        EXPECT_EQ(c.error.errorDescription().toStdString(), c.english);
}

TEST_F(FileErrorTest, DescriptionFollowsTheLanguageAtTheTimeItIsAsked)
{
    // The same object is asked before and after the switch, so its text must be built on each
    // call; a string stored at construction would stay English.
    const FileError tooLarge = FileError::fileTooLarge(20);
    const QString english = tooLarge.errorDescription();
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(tooLarge.errorDescription(),
              QString::fromUtf8("Diese Datei ist größer als 20 MB und wurde nicht geöffnet. Brimvale ist für "
                                "Textdateien alltäglicher Größe gedacht."));
    EXPECT_EQ(FileError::fromErrno(EROFS, {}).errorDescription(),
              QStringLiteral("Der Datenträger ist schreibgeschützt."));
    EXPECT_NE(english, tooLarge.errorDescription());
}

TEST_F(FileErrorTest, OnlyTheCodecsOwnErrorsCarryItsDomain)
{
    EXPECT_EQ(FileError::decodeFailed().code, -2);
    EXPECT_EQ(FileError::encodeFailed().code, -1);
    EXPECT_EQ(FileError::decodeFailed().domain(), BuildSettings::errorDomain());
    EXPECT_EQ(FileError::encodeFailed().domain(), BuildSettings::errorDomain());
    // This classification is separate from the domain: decodeFailed carries the codec's domain yet
    // is not an encoding load error.
    EXPECT_TRUE(FileError::fileTooLarge(20).isEncodingLoadError());
    EXPECT_TRUE(FileError::binaryFile().isEncodingLoadError());
    EXPECT_FALSE(FileError::decodeFailed().isEncodingLoadError());
    EXPECT_FALSE(FileError::fromErrno(ENOENT, {}).isEncodingLoadError());
}
