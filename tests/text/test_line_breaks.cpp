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
