// The editor's one rule for line breaks: CR LF and a lone CR each become one LF.
#include <gtest/gtest.h>

#include "text/TextLines.h"

TEST(LineBreaks, EveryBreakBecomesOneLineFeed)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u""_qs, u""_qs},
        {u"no breaks"_qs, u"no breaks"_qs},
        {u"a\nb\n"_qs, u"a\nb\n"_qs},
        {u"a\r\nb\r\n"_qs, u"a\nb\n"_qs},
        {u"a\rb\r"_qs, u"a\nb\n"_qs},
        {u"\r\r\n\n\r"_qs, u"\n\n\n\n"_qs}, // CR, CR LF, LF, CR
        {u"a\n\rb"_qs, u"a\n\nb"_qs},       // LF CR is two breaks
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextLines::withLineFeeds(c.in), c.out) << c.in.toStdString();
}

TEST(LineBreaks, ATextWithoutCarriageReturnsKeepsItsBuffer)
{
    const QString text = QStringLiteral("line\n").repeated(1000);
    EXPECT_EQ(TextLines::withLineFeeds(text).constData(), text.constData());
}

// A document's paragraph separators become line feeds wherever they stand: the text is taken
// eight characters at a time, so every length and position around those groups is tried, among
// characters that differ from a separator in one byte (U+2028, U+2129, U+1029, U+2000, U+0029).
TEST(LineBreaks, ParagraphSeparatorsBecomeLineFeedsAnywhere)
{
    const char16_t neighbours[] = {0x2028, 0x2129, 0x1029, 0x2000, 0x0029, u'x'};
    for (qsizetype length = 0; length <= 35; ++length) {
        QString plain(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i)
            plain[i] = QChar(neighbours[i % std::size(neighbours)]);
        EXPECT_EQ(TextLines::paragraphSeparatorsToLineFeeds(plain), plain);
        for (qsizetype at = 0; at < length; ++at) {
            for (const bool everySeventh : {false, true}) {
                QString text = plain;
                QString expected = plain;
                for (qsizetype i = at; i < length; i += everySeventh ? 7 : length) {
                    text[i] = QChar(0x2029);
                    expected[i] = u'\n';
                }
                EXPECT_EQ(TextLines::paragraphSeparatorsToLineFeeds(text), expected) << length << " " << at;
                EXPECT_TRUE(text.contains(QChar(0x2029))); // the caller's copy stays as it was
            }
        }
    }
}
