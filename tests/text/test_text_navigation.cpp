/*
 * Pins down the caret, line and count arithmetic of TextNavigation with literal texts and expected
 * numbers. Two line rules are in play: lineAndColumn and LineIndex break only at CR, LF and CR LF,
 * while goToLineCount and lineRangeForJump also break at separators such as U+2028 and U+0085.
 * Offsets and lengths are UTF-16 code units, so an emoji takes two. Lines and columns are reported
 * from 1, but lineRangeForJump takes a zero-based line.
 */
#include <gtest/gtest.h>

#include <QString>

#include <ostream>

#include "text/TextNavigation.h"

namespace TextNavigation {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of the
// type it prints; in the anonymous namespace below it would not be found.
void PrintTo(const LineColumn &value, std::ostream *out)
{
    *out << "line " << value.line << ", column " << value.column;
}
void PrintTo(const Counts &value, std::ostream *out)
{
    *out << value.charCount << " chars, " << value.selectedCount << " selected";
}
} // namespace TextNavigation

using TextNavigation::Counts;
using TextNavigation::LineColumn;

namespace {

struct LineColumnCase {
    const char16_t *text;
    // Caret offset in UTF-16 units. It may lie outside the text, as the cases with 99 and -4 do.
    qsizetype at;
    LineColumn expected;
};

class LineAndColumnTest : public ::testing::TestWithParam<LineColumnCase> {};

TEST_P(LineAndColumnTest, CountsBreaksBeforeTheCaret)
{
    const LineColumnCase &c = GetParam();
    EXPECT_EQ(TextNavigation::lineAndColumn(c.at, QString::fromUtf16(c.text)), c.expected)
        << QString::fromUtf16(c.text).toStdString() << " at " << c.at;
}

INSTANTIATE_TEST_SUITE_P(Texts, LineAndColumnTest,
                         ::testing::Values(LineColumnCase{u"", 0, {1, 1}},           // empty document
                                           LineColumnCase{u"ab\ncd", 5, {2, 3}},     // caret at the end
                                           LineColumnCase{u"ab\ncd", 3, {2, 1}},     // right after the line feed
                                           LineColumnCase{u"ab\ncd", 2, {1, 3}},     // right before it
                                           LineColumnCase{u"a\r\nb", 3, {2, 1}},     // CR LF is one break
                                           LineColumnCase{u"a\r\n\r\nb", 5, {3, 1}}, // two CR LF pairs
                                           LineColumnCase{u"a\rb\nc", 5, {3, 2}},    // lone CR and lone LF
                                           LineColumnCase{u"a\r\nb", 2, {2, 1}},     // between CR and LF: the CR counts
                                           LineColumnCase{u"\t\U0001F600x", 3, {1, 4}}, // tab 1 + emoji 2
                                           LineColumnCase{
                                               u"a\u2028b\u2029c\u0085d", 7, {1, 8}}, // other separators do not count
                                           LineColumnCase{u"ab", 99, {1, 3}},         // clamped to the text
                                           LineColumnCase{u"ab", -4, {1, 1}}));

// LineIndex is built once per text and then queried, so it must give the same answer as the direct
// scan, including at offsets inside a CR LF or a surrogate pair.
TEST(LineIndex, AgreesWithTheScanAtEveryPosition)
{
    for (const char16_t *sample : {u"", u"abc", u"a\r\nb\rc\n\nd", u"\r\n\r\n", u"x\r", u"\u2028\n\U0001F600\r\n"}) {
        const QString text = QString::fromUtf16(sample);
        const TextNavigation::LineIndex index(text);
        // Starts one before the text and ends one past its end, so that clamping is compared as
        // well.
        for (qsizetype at = -1; at <= text.size() + 1; ++at)
            EXPECT_EQ(index.at(at), TextNavigation::lineAndColumn(at, text)) << text.toStdString() << " at " << at;
    }
}

// Vertical tab and form feed count as line ends here, though TextLines::forEachLine does not split
// at them.
TEST(GoToLineCount, CountsEveryKindOfLineEnd)
{
    struct Case {
        const char16_t *text;
        qsizetype lines;
    };
    const Case cases[] = {
        {u"", 1},
        {u"a", 1},
        {u"a\n", 2},
        {u"a\r\nb\r\nc", 3},
        {u"a\rb", 2},
        {u"\r\n\r\n", 3},
        {u"a\vb\fc", 3},
        {u"a\u0085b", 2},
        {u"a\u2028b\u2029c", 3},
        {u"\n\r", 3}, // LF then CR are two breaks, not one pair
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextNavigation::goToLineCount(QString::fromUtf16(c.text)), c.lines)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(ParseLineNumber, AcceptsOnlyPositiveDecimalNumbers)
{
    struct Case {
        const char *input;
        std::optional<qint64> value;
    };
    // The accepted range runs from 1 to the largest qint64. Surrounding whitespace, one plus sign
    // and leading zeros are tolerated; anything else around or between the digits rejects the
    // whole input.
    const Case cases[] = {
        {"7", 7},
        {"+7", 7},
        {" 7 ", 7},
        {"\t12\n", 12},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"-2", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"9223372036854775808", std::nullopt}, // too large to parse
        {"99999999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"7a", std::nullopt},
        {"1 2", std::nullopt},
        {"+-3", std::nullopt},
        {"3.0", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextNavigation::parseLineNumber(QString::fromUtf8(c.input)), c.value) << '"' << c.input << '"';
    // Digits of other scripts are not line numbers.
    EXPECT_EQ(TextNavigation::parseLineNumber(QStringLiteral("\uFF17")), std::nullopt);
}

TEST(JumpToLine, LandsOnTheStartOfTheLineAndClampsToTheLast)
{
    QString tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines += QStringLiteral("line %1\n").arg(i).left(i == 10 ? 7 : 99);
    tenLines.chop(1); // no break after line 10
    ASSERT_EQ(TextNavigation::goToLineCount(tenLines), 10);
    // Nine lines of 7 units, break included, come before the last one, so this is 63.
    const qsizetype lastStart = tenLines.lastIndexOf(u'\n') + 1;

    EXPECT_EQ(TextNavigation::lineRangeForJump(tenLines, 0), (TextRange{0, 7}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(tenLines, 1), (TextRange{7, 7}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(tenLines, 9).location, lastStart);
    EXPECT_EQ(TextNavigation::lineRangeForJump(tenLines, 998).location, lastStart); // 999 typed
    // This is the zero-based index for the largest number parseLineNumber accepts, so clamping has
    // to hold at the very top of the range.
    EXPECT_EQ(TextNavigation::lineRangeForJump(tenLines, 9223372036854775806LL).location, lastStart);
}

TEST(JumpToLine, FollowsTheLineRuleOfTheText)
{
    // CR LF is one terminator; U+2028 and U+0085 end lines too; a final break leaves an empty last line.
    const QString text = QStringLiteral("a\r\nb\u2028c\u0085d\n");
    // Each length includes the terminator, so CR LF adds 2 and U+2028 adds 1. Every range
    // therefore starts where the one before it ended.
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 0), (TextRange{0, 3}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 1), (TextRange{3, 2}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 2), (TextRange{5, 2}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 3), (TextRange{7, 2}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 4), (TextRange{9, 0}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(text, 50), (TextRange{9, 0}));
    EXPECT_EQ(TextNavigation::lineRangeForJump(u"", 3), (TextRange{0, 0}));
}

TEST(StatusCounts, CountBreaksAsTheDocumentWritesThem)
{
    const QString text = QStringLiteral("ab\ncd\nef"); // the editor holds "\n" only
    // The third argument is the line break to count with; each "\n" in the text is charged at its
    // length. Two breaks turn 8 units into 10 under CR LF.
    EXPECT_EQ(TextNavigation::counts(text, {0, 0}, u"\n"), (Counts{8, 0}));
    EXPECT_EQ(TextNavigation::counts(text, {0, 0}, u"\r\n"), (Counts{10, 0}));
    EXPECT_EQ(TextNavigation::counts(text, {1, 3}, u"\n"), (Counts{8, 3}));
    EXPECT_EQ(TextNavigation::counts(text, {1, 3}, u"\r\n"), (Counts{10, 4}));  // one break selected
    EXPECT_EQ(TextNavigation::counts(text, {1, 5}, u"\r\n"), (Counts{10, 7}));  // two
    // From offset 1 only 7 units remain, and the two breaks among them add one each, giving 9.
    EXPECT_EQ(TextNavigation::counts(text, {1, 99}, u"\r\n"), (Counts{10, 9})); // selection clamped
    EXPECT_EQ(TextNavigation::counts(u"", {0, 0}, u"\r\n"), (Counts{0, 0}));
    EXPECT_EQ(TextNavigation::counts(u"\U0001F600", {0, 2}, u"\n"), (Counts{2, 2}));
}

} // namespace
