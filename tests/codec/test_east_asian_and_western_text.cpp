// Which encoding real text of each East Asian language gets when GB 18030 could decode its bytes
// too, and how the single-byte fallback reads the bytes 0x80-0x9F. Every file read must also be
// written back byte for byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unicode/ucnv.h>

#include "codec/EncodingHelper.h"
#include "support/TestSupport.h"

namespace {

QByteArray encoded(const QString &text, const char *converterName)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(converterName, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    const int32_t length =
        ucnv_fromUChars(converter, out.data(), int32_t(out.size()), reinterpret_cast<const UChar *>(text.utf16()),
                        int32_t(text.size()), &status);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(status)) << converterName;
    out.resize(U_SUCCESS(status) ? length : 0);
    return out;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EastAsianTextTest : public ::testing::Test {
protected:
    // Loads the bytes from a file, expects `name`, and saves the text back in what was found:
    // the file must be unchanged.
    void expectReadAndWrittenBack(const QByteArray &bytes, const char *name, const QString &text = {})
    {
        const QString path = dir.filePath(QStringLiteral("text.txt"));
        TestSupport::writeFile(path, bytes);
        const Outcome<LoadedText> loaded = EncodingHelper::load(path);
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded.value().encodingInfo.name.toStdString(), name);
        if (!text.isNull()) {
            EXPECT_EQ(loaded.value().content, text);
        }
        EXPECT_TRUE(loaded.value().savesBackExactly);
        const Outcome<TextFileEncoding> saved =
            EncodingHelper::save(loaded.value().content, path, loaded.value().encodingInfo);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved.value(), loaded.value().encodingInfo);
        EXPECT_EQ(readBytes(path), bytes);
    }

    QTemporaryDir dir;
};

struct TextCase {
    const char *what;
    const char16_t *text;
    const char *converter;
    const char *expected; // the preset's name
};

} // namespace

TEST_F(EastAsianTextTest, EachLanguageGetsItsOwnEncoding)
{
    const TextCase cases[] = {
        {"Japanese sentence", u"日本語のテキストです。\n", "Shift_JIS", "Shift-JIS"},
        {"Japanese note in Markdown",
         u"# 会議のメモ\n\n- 来週の月曜日に資料を送ります。\n- 質問があれば連絡してください。\n", "Shift_JIS",
         "Shift-JIS"},
        {"Japanese message", u"ファイルを保存できませんでした: 書き込み権限がありません\n", "Shift_JIS", "Shift-JIS"},
        {"Korean sentence", u"한국어 텍스트입니다.\n", "EUC-KR", "EUC-KR"},
        {"Korean note in Markdown", u"## 회의 기록\n\n다음 주 월요일에 자료를 보내 드리겠습니다.\n", "EUC-KR",
         "EUC-KR"},
        {"Korean message", u"파일을 열 수 없습니다. 권한을 확인하십시오.\n", "EUC-KR", "EUC-KR"},
        {"Traditional Chinese sentence", u"這是一個繁體中文的文字檔案。\n", "Big5", "Big5"},
        {"Traditional Chinese note", u"# 會議記錄\n\n我們下週一會把資料寄給你，請確認後回覆。\n", "Big5", "Big5"},
        {"Traditional Chinese message", u"無法儲存檔案：沒有寫入權限。\n", "Big5", "Big5"},
        {"Simplified Chinese sentence", u"这是一个简体中文的文本文件。\n", "GB18030", "GB18030"},
        {"Simplified Chinese note", u"# 会议记录\n\n我们下周一会把资料发给你，请确认后回复。\n", "GB18030", "GB18030"},
        // Too little to tell: the file reads as it always did.
        {"two characters of Chinese", u"中文", "GB18030", "GB18030"},
        {"a short Chinese label", u"编辑栏\n", "GB18030", "GB18030"},
        {"a Chinese place name", u"巴厘\n", "GB18030", "GB18030"},
        {"Chinese among English", u"Release notes (发布说明) for version 2\n", "GB18030", "GB18030"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromUtf16(c.text);
        expectReadAndWrittenBack(encoded(text, c.converter), c.expected, text);
    }
}

TEST_F(EastAsianTextTest, TheTextsOfThePythonCodecTestsReadInTheirEncodings)
{
    // The sample texts Python ships for its East Asian codecs: real prose of each language,
    // written by others, where a Python test suite is installed.
    QStringList folders;
    const auto look = [&folders](const QString &lib) {
        for (const QString &python : QDir(lib).entryList({QStringLiteral("python3*")}, QDir::Dirs)) {
            const QString place = lib + u'/' + python + QStringLiteral("/test/cjkencodings");
            if (QFileInfo::exists(place + QStringLiteral("/shift_jis.txt")))
                folders << place;
        }
    };
    look(QStringLiteral("/usr/lib"));
    const QString pyenv = QDir::homePath() + QStringLiteral("/.pyenv/versions");
    for (const QString &version : QDir(pyenv).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        look(pyenv + u'/' + version + QStringLiteral("/lib"));
    if (folders.isEmpty())
        GTEST_SKIP() << "no Python test suite with its East Asian codec texts is installed";
    const std::pair<const char *, const char *> expected[] = {
        {"shift_jis.txt", "Shift-JIS"}, {"euc_kr.txt", "EUC-KR"},  {"big5.txt", "Big5"},
        {"gb18030.txt", "GB18030"},     {"gb2312.txt", "GB18030"}, {"gbk.txt", "GB18030"},
    };
    for (const auto &[file, name] : expected) {
        SCOPED_TRACE(file);
        const QByteArray bytes = readBytes(folders.first() + u'/' + QLatin1String(file));
        ASSERT_FALSE(bytes.isEmpty());
        expectReadAndWrittenBack(bytes, name);
    }
}

TEST_F(EastAsianTextTest, WindowsQuotesAndTheEuroAreReadAndEveryByteComesBack)
{
    // Bytes 0x80-0x9F are what makes a file Windows-1252 rather than Latin-1.
    expectReadAndWrittenBack(QByteArray("Caf\xE9 5 \x80 \x96 \x93q\x94\n"), "Windows-1252",
                             QString::fromUtf16(u"Café 5 € – “q”\n"));
    expectReadAndWrittenBack(QByteArray("\x93quoted\x94 \x85\n"), "Windows-1252", QString::fromUtf16(u"“quoted” …\n"));
    expectReadAndWrittenBack(QByteArray("Caf\xE9 na\xEFve \xA9 2024\n"), "Latin-1",
                             QString::fromUtf16(u"Café naïve © 2024\n"));

    // All 256 byte values, after enough text that the zero byte lies beyond the binary test. The
    // CR stands before the LF: a lone CR is a line break, which a save writes as the file's own.
    QByteArray all(8192, 'a');
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r')
            all.append(byte == '\n' ? "\r\n" : QByteArray(1, char(byte)));
    }
    expectReadAndWrittenBack(all, "Windows-1252");
    const Outcome<LoadedText> loaded = EncodingHelper::decodeBytes(all);
    ASSERT_TRUE(loaded.ok());
    const QString high = loaded.value().content.mid(8192 + 0x80, 0x20); // the CR moved, none went
    EXPECT_EQ(high, QString::fromUtf16(u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"));
    EXPECT_EQ(loaded.value().content.mid(8192 + 0xA0), QString::fromLatin1(all.mid(8192 + 0xA0)));
}

TEST_F(EastAsianTextTest, AWindowsFileThatNeedsUTF8KeepsTheMeaningOfItsCharacters)
{
    const QString path = dir.filePath(QStringLiteral("quotes.txt"));
    // Nothing but ASCII and bytes 0x80-0x9F, which Shift_JIS and EUC-KR decode too, as controls.
    TestSupport::writeFile(path, QByteArray("5 \x80 \x96 \x93q\x94\n"));
    const Outcome<LoadedText> loaded = EncodingHelper::load(path);
    ASSERT_TRUE(loaded.ok());
    const Outcome<TextFileEncoding> saved =
        EncodingHelper::save(loaded.value().content + QStringLiteral("Ω"), path, loaded.value().encodingInfo);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value().name, QStringLiteral("UTF-8"));
    EXPECT_EQ(readBytes(path), QString::fromUtf16(u"5 € – “q”\nΩ").toUtf8());
}

TEST_F(EastAsianTextTest, Big5AndWindows1252AreAmongTheEncodingsOnOffer)
{
    const QByteArray big5 = encoded(QString::fromUtf16(u"中文"), "Big5");
    const Outcome<LoadedText> forced =
        EncodingHelper::decodeBytes(big5, TextFileEncoding::preset(QStringLiteral("Big5")));
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(forced.value().content, QString::fromUtf16(u"中文"));
    const Outcome<LoadedText> western =
        EncodingHelper::decodeBytes("\x80", TextFileEncoding::preset(QStringLiteral("Windows-1252")));
    ASSERT_TRUE(western.ok());
    EXPECT_EQ(western.value().content, QString::fromUtf16(u"€"));
}
