/*
 * Checks the Markdown commands by planning an edit and applying it to a small text, with no editor
 * window involved. A row of the command table writes its text with the selection marked inside it;
 * MarkedText::parse separates the two, the row's planner returns an optional TextEdit, and
 * MarkedText::applied turns that edit back into marked text to compare with the row's expectation.
 * An empty optional means that the command has nothing to change. The remaining tests call the
 * planners with plain positions to pin down slices, ranges outside the text, insertion, the date
 * stamp and the extent of whole lines.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <functional>

#include "support/MarkedTextSupport.h"
#include "text/MarkdownCommands.h"

namespace MC = MarkdownCommands;
using MarkedText::show;

namespace {

using Planner = std::function<std::optional<TextEdit>(const TextSlice &, TextRange)>;

// The lambda copies the two views, not the characters they point to. The planners built here are
// namespace constants that run long after this call has returned, so the markers passed in must
// live as long as the program.
Planner wrap(QStringView prefix, QStringView suffix)
{
    return [=](const TextSlice &s, TextRange r) { return MC::planWrap(s, r, prefix, suffix); };
}
Planner linePrefix(QStringView prefix)
{
    return [=](const TextSlice &s, TextRange r) { return MC::planLinePrefixToggle(s, r, prefix); };
}
const Planner bold = wrap(MC::boldMarker, MC::boldMarker);
const Planner italic = wrap(MC::italicMarker, MC::italicMarker);
const Planner strike = wrap(MC::strikethroughMarker, MC::strikethroughMarker);
const Planner code = wrap(MC::inlineCodeMarker, MC::inlineCodeMarker);
// The line feeds belong to the markers: a bare caret ends up on an empty line between two fences,
// and unwrapping takes the line feeds away together with the fences.
const Planner codeBlock = wrap(MC::codeBlockPrefix, MC::codeBlockSuffix);
const Planner link = [](const TextSlice &s, TextRange r) { return MC::planLink(s, r); };
const Planner task = linePrefix(MC::taskPrefix);
const Planner bullet = linePrefix(MC::bulletPrefix);
const Planner number = linePrefix(MC::numberPrefix);
const Planner quote = linePrefix(MC::quotePrefix);

struct CommandCase {
    const char *name;
    Planner planner;
    const char16_t *before; // "|" caret, «» selection
    const char16_t *after;  // nullptr: the command changes nothing
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase; without it a failing row would be printed as raw bytes.
void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, EditsTextAndSelection)
{
    const CommandCase &c = GetParam();
    const MarkedText::Parsed input = MarkedText::parse(c.before);
    const std::optional<TextEdit> edit = c.planner(input.text, input.selection);
    if (!c.after) {
        // The message is built only when the expectation fails, which is when edit holds a value,
        // so this dereference never meets an empty optional.
        EXPECT_FALSE(edit.has_value()) << c.name << ": " << show(MarkedText::applied(input.text, *edit));
        return;
    }
    // Ends the row here when no edit came back, because the next line dereferences it.
    ASSERT_TRUE(edit.has_value()) << c.name;
    EXPECT_EQ(show(MarkedText::applied(input.text, *edit)), show(QString::fromUtf16(c.after))) << c.name;
}

// To unwrap, both markers must fit into the selection side by side: «**» holds two italic stars
// and shrinks to a caret, while «*» is too short to be opener and closer at once and is wrapped to
// ***. Line commands look for their prefix after the indentation but insert it before. The bullet
// command therefore takes "- " off "- [ ] x" and leaves "[ ] x", whereas the task command does not
// find its whole prefix in "- x" and puts it in front.
INSTANTIATE_TEST_SUITE_P(
    Examples, CommandTest,
    ::testing::Values(
        // Wrap and unwrap.
        CommandCase{"bold at a caret", bold, u"a|b", u"a**|**b"},
        CommandCase{"bold over a word", bold, u"«word»", u"«**word**»"},
        CommandCase{"bold again unwraps", bold, u"«**word**»", u"«word»"},
        CommandCase{"bold inside a line", bold, u"see «word» here", u"see «**word**» here"},
        CommandCase{"italic under bold removes one star", italic, u"«**word**»", u"«*word*»"},
        CommandCase{"italic on a single star wraps it", italic, u"«*»", u"«***»"},
        CommandCase{"italic on two stars unwraps to nothing", italic, u"x«**»y", u"x|y"},
        CommandCase{"unwrap looks only inside the selection", bold, u"**«word»**", u"**«**word**»**"},
        CommandCase{"strikethrough", strike, u"«gone»", u"«~~gone~~»"},
        CommandCase{"inline code unwraps", code, u"«`x`»", u"«x»"},
        CommandCase{"code block at a caret", codeBlock, u"|", u"```\n|\n```"},
        CommandCase{"code block around lines", codeBlock, u"«a\nb»", u"«```\na\nb\n```»"},
        CommandCase{"code block fences removed", codeBlock, u"«```\ncode\n```»", u"«code»"},
        CommandCase{"code block needs both fences", codeBlock, u"«```\ncode»", u"«```\n```\ncode\n```»"},
        CommandCase{"surrogate pair kept whole", bold, u"«\U0001F600»", u"«**\U0001F600**»"},
        // Links.
        CommandCase{"link at a caret", link, u"go |now", u"go [|](https://)now"},
        CommandCase{"link over a word selects the address", link, u"«site»", u"[site](«https://»)"},
        CommandCase{"link over a link wraps again", link, u"«[a](b)»", u"[[a](b)](«https://»)"},
        // Line prefixes.
        CommandCase{"bullet added, selection moves along", bullet, u"it|em", u"- it|em"},
        CommandCase{"bullet added before indentation", bullet, u"  it«e»m", u"-   it«e»m"},
        CommandCase{"bullet removed, indentation kept", bullet, u"  - it|em", u"  it|em"},
        CommandCase{"bullet: only the trimmed form, nothing removed", bullet, u"-it|em", nullptr},
        CommandCase{"bullet removes only the first marker", bullet, u"- a - |b", u"a - |b"},
        CommandCase{"bullet on a task line removes the dash", bullet, u"|- [ ] x", u"|[ ] x"},
        CommandCase{"task on a bullet line adds a box", task, u"- |x", u"- [ ] - |x"},
        CommandCase{"task removed", task, u"- [ ] do|ne", u"do|ne"},
        CommandCase{"number never renumbers", number, u"2. st|ep", u"1. 2. st|ep"},
        CommandCase{"number removed", number, u"1. st|ep", u"st|ep"},
        CommandCase{"quote removed", quote, u"> q|", u"q|"},
        CommandCase{"quote: '>q' only carries the trimmed form", quote, u">q|", nullptr},
        CommandCase{"only the first line of a selection", bullet, u"«a\nb\nc»", u"- «a\nb\nc»"},
        CommandCase{"the line where the selection starts", bullet, u"a\nb«b\nc»\nd", u"a\n- b«b\nc»\nd"},
        CommandCase{"a middle line keeps its neighbours", bullet, u"a\n- b|\nc", u"a\nb|\nc"},
        CommandCase{"caret on the empty last line", bullet, u"a\n|", u"a\n- |"},
        CommandCase{"selection over the removed marker", bullet, u"«- a»b", u"«a»b"},
        CommandCase{"ideographic space counts as indentation", bullet, u"\u3000- x|", u"\u3000x|"},
        CommandCase{"line breaks after a carriage return", bullet, u"a\r\nb|", u"a\r\n- b|"}),
    [](const ::testing::TestParamInfo<CommandCase> &info) {
        std::string name;
        // GoogleTest takes only letters, digits and underscores in a test name. Names must stay
        // distinct after the replacement, so two cases may not differ in punctuation alone. The
        // cast is needed because std::isalnum is undefined for a negative char.
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(MarkdownCommandsTest, SliceOfOneLinePlansInDocumentPositions)
{
    // The window hands over only the lines around the selection; positions stay the document's.
    const QString document = u"zero\none\ntwo"_qs;
    const TextSlice line(QStringView(document).mid(5, 4), 5); // "one\n"
    const auto added = MC::planLinePrefixToggle(line, {6, 1}, MC::bulletPrefix);
    ASSERT_TRUE(added);
    // The line starts at 5, so the prefix goes in there and replaces nothing; the selection moves
    // from 6 to 8 by the two characters of "- ".
    EXPECT_EQ(*added, (TextEdit{{5, 0}, u"- "_qs, {8, 1}}));

    const auto wrapped = MC::planWrap(line, {5, 3}, MC::boldMarker, MC::boldMarker);
    ASSERT_TRUE(wrapped);
    // The new selection covers the markers too, 2 + 3 + 2 = 7 characters, which is what lets the
    // same command unwrap them the next time.
    EXPECT_EQ(*wrapped, (TextEdit{{5, 3}, u"**one**"_qs, {5, 7}}));
}

TEST(MarkdownCommandsTest, SelectionOutsideTheTextPlansNothing)
{
    // The text ends at 3. A caret may stand there, but {2, 5} reaches 7, {3, 1} reaches 4, and the
    // other two start outside; such ranges are refused, not cut to fit.
    const QString text = u"abc"_qs;
    EXPECT_FALSE(MC::planWrap(text, {2, 5}, MC::boldMarker, MC::boldMarker));
    EXPECT_FALSE(MC::planLink(text, {-1, 0}));
    EXPECT_FALSE(MC::planLinePrefixToggle(text, {4, 0}, MC::bulletPrefix));
    EXPECT_FALSE(MC::planInsertion(text, {3, 1}, u"x"_qs));
}

TEST(MarkdownCommandsTest, InsertionReplacesSelectionAndPutsCaretAfter)
{
    const MarkedText::Parsed input = MarkedText::parse(u"a«bc»d");
    // The 14 inserted characters go in unchanged, carriage return and trailing tab included, so
    // the caret lands at 1 + 14 = 15.
    const auto edit = MC::planInsertion(input.text, input.selection, u"line\r\nbreaks \t"_qs);
    ASSERT_TRUE(edit);
    EXPECT_EQ(show(MarkedText::applied(input.text, *edit)), show(u"aline\r\nbreaks \t|d"_qs));
}

TEST(MarkdownCommandsTest, DateStampIsSixteenCharactersOfLocalTime)
{
    const QDateTime afternoon(QDate(2025, 3, 7), QTime(14, 5));
    EXPECT_EQ(MC::dateTimeStamp(afternoon), u"2025-03-07 14:05"_qs);
    EXPECT_EQ(MC::dateTimeStamp(QDateTime(QDate(999, 1, 2), QTime(0, 0))), u"0999-01-02 00:00"_qs);
    // An instant given in another zone is shown on the local clock.
    const QDateTime utc(QDate(2025, 6, 1), QTime(23, 59), QTimeZone::utc());
    // The expectation is converted with toLocalTime as well, so the test holds in whatever time
    // zone the machine is set to.
    EXPECT_EQ(MC::dateTimeStamp(utc), utc.toLocalTime().toString(u"yyyy-MM-dd HH:mm"));
    EXPECT_EQ(MC::dateTimeStamp(QDateTime::currentDateTime()).size(), 16);
}

struct LineRangeCase {
    const char16_t *text;
    TextRange range;
    TextRange expected;
};

class LineRangeTest : public ::testing::TestWithParam<LineRangeCase> {};

TEST_P(LineRangeTest, TakesWholeLinesWithTheirBreaks)
{
    const LineRangeCase &c = GetParam();
    EXPECT_EQ(MC::lineRange(QString::fromUtf16(c.text), c.range), c.expected)
        << show(QString::fromUtf16(c.text)) << " @" << c.range.location << "+" << c.range.length;
}

// A caret right after a break belongs to the line that starts there, as {3, 0} in the second row.
// The end of a longer range is treated differently: {0, 4} stops right after the second break and
// does not draw in "c", which needs {0, 5}.
INSTANTIATE_TEST_SUITE_P(Texts, LineRangeTest,
                         ::testing::Values(LineRangeCase{u"ab\ncd", {1, 0}, {0, 3}},
                                           LineRangeCase{u"ab\ncd", {3, 0}, {3, 2}},
                                           LineRangeCase{u"ab\ncd", {2, 0}, {0, 3}},  // on the break
                                           LineRangeCase{u"a\nb\nc", {0, 4}, {0, 4}}, // ends after a break
                                           LineRangeCase{u"a\nb\nc", {0, 5}, {0, 5}},
                                           LineRangeCase{u"a\r\nb", {1, 0}, {0, 3}},   // CR LF is one break
                                           LineRangeCase{u"a\r\nb", {2, 0}, {0, 3}},   // between CR and LF
                                           LineRangeCase{u"a\u2028b", {2, 0}, {2, 1}}, // line separator
                                           LineRangeCase{u"a\n", {2, 0}, {2, 0}},      // empty last line
                                           LineRangeCase{u"", {0, 0}, {0, 0}}));

} // namespace
