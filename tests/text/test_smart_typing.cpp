/*
 * Drives the SmartTyping planners with texts that carry their caret or selection as marks.
 * MarkedText::parse takes the marks out, a Planner turns text and selection into an Action, and
 * outcome applies that and writes the marks back, so one string comparison checks text and
 * selection together. The tables run on whole texts; the slice tests at the end hand over only a
 * stretch of the document and check that the decisions and positions stay the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/MarkedTextSupport.h"
#include "text/SmartTyping.h"

using MarkedText::show;
using SmartTyping::Action;

namespace {

// The text and selection after an action, written like the inputs ("|" caret, «» selection).
QString outcome(const MarkedText::Parsed &input, const Action &action)
{
    // Keeps a key that is not handled apart from one that is handled without a change: Shift-Tab
    // on "a\nx|\nb" must give the same text back, not "<pass>".
    switch (action.kind) {
    case Action::Kind::PassThrough:
        return u"<pass>"_qs;
    case Action::Kind::MoveSelection:
        return MarkedText::mark(input.text, action.selection);
    case Action::Kind::Edit:
        return MarkedText::applied(input.text, action.edit);
    }
    return {};
}

// An empty optional means that the planner leaves the key to the ordinary editing.
Action asAction(const std::optional<TextEdit> &edit)
{
    return edit ? Action::apply(*edit) : Action::passThrough();
}

using Planner = std::function<Action(const TextSlice &, TextRange)>;

Planner typing(const char16_t *typed)
{
    // The lambda copies the pointer, not the characters, so the typed text must outlive the
    // planner, as string literals do. Capturing by reference would refer to a parameter that is
    // gone once typing returns.
    return [=](const TextSlice &s, TextRange r) { return SmartTyping::planTypedText(s, r, typed); };
}
const Planner backspace = [](const TextSlice &s, TextRange r) { return asAction(SmartTyping::planBackspace(s, r)); };
const Planner tab = [](const TextSlice &s, TextRange r) { return asAction(SmartTyping::planIndent(s, r)); };
// Needs no asAction, since planOutdent returns an Action itself: its result may differ from the
// input in the selection alone, as when "a«b\nc»d" becomes "«ab\ncd»".
const Planner backtab = [](const TextSlice &s, TextRange r) { return SmartTyping::planOutdent(s, r); };
const Planner enter = [](const TextSlice &s, TextRange r) { return asAction(SmartTyping::planSmartNewline(s, r)); };

struct TypingCase {
    const char *name;
    // Each case brings its own key, so a single test body serves them all.
    Planner planner;
    const char16_t *before; // "|" caret, «» selection
    const char16_t *after;  // "<pass>": the ordinary editing handles the key
};

void PrintTo(const TypingCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmartTypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(SmartTypingTest, DecidesTheEdit)
{
    const TypingCase &c = GetParam();
    const MarkedText::Parsed input = MarkedText::parse(c.before);
    // Here the slice is the whole text, so positions in the slice and in the document are the
    // same.
    EXPECT_EQ(show(outcome(input, c.planner(input.text, input.selection))), show(QString::fromUtf16(c.after)))
        << c.name;
}

std::string caseName(const ::testing::TestParamInfo<TypingCase> &info)
{
    // Names must also stay distinct within a suite once the other characters are replaced: "a lone
    // '1.' before a break" becomes "a_lone__1___before_a_break".
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Typing over a closer is decided before the count of backticks: "``|`" becomes "```|", while
// "``|" with no backtick after it passes, so that a third one stands alone. Only the characters
// directly before the caret count, which is why "`x`|" still pairs. A wrap keeps its marks inside
// the selection, so a second star on "«*word*»" makes it bold. A bracket is the exception: the
// word becomes the link's label and the caret moves into the empty parentheses.
INSTANTIATE_TEST_SUITE_P(
    PairsAndWraps, SmartTypingTest,
    ::testing::Values(TypingCase{"paren pairs", typing(u"("), u"a|b", u"a(|)b"},
                      TypingCase{"bracket pairs", typing(u"["), u"|", u"[|]"},
                      TypingCase{"brace pairs before a letter", typing(u"{"), u"|x", u"{|}x"},
                      TypingCase{"quote pairs at the end", typing(u"\""), u"ab|", u"ab\"|\""},
                      TypingCase{"backtick pairs", typing(u"`"), u"|", u"`|`"},
                      TypingCase{"second backtick types over", typing(u"`"), u"`|`", u"``|"},
                      TypingCase{"backtick after two stands alone", typing(u"`"), u"``|", u"<pass>"},
                      TypingCase{"backtick after two in a line", typing(u"`"), u"x\n``|y", u"<pass>"},
                      TypingCase{"backtick after one pairs", typing(u"`"), u"a`|", u"a``|`"},
                      TypingCase{"backtick after two types over a closer", typing(u"`"), u"``|`", u"```|"},
                      TypingCase{"backtick after a split pair pairs", typing(u"`"), u"`x`|", u"`x``|`"},
                      TypingCase{"closer typed over", typing(u")"), u"a(|)b", u"a()|b"},
                      TypingCase{"quote typed over", typing(u"\""), u"\"|\"", u"\"\"|"},
                      TypingCase{"closer before another character is typed", typing(u")"), u"(|x", u"<pass>"},
                      TypingCase{"closer at the end is typed", typing(u"]"), u"[|", u"<pass>"},
                      TypingCase{"other characters are typed", typing(u"a"), u"|", u"<pass>"},
                      TypingCase{"star at a caret is typed", typing(u"*"), u"|", u"<pass>"},
                      TypingCase{"more than one character is typed", typing(u"(("), u"|", u"<pass>"},
                      TypingCase{"emoji is typed", typing(u"\U0001F600"), u"«x»", u"<pass>"},
                      TypingCase{"tilde wraps in two", typing(u"~"), u"«word»", u"«~~word~~»"},
                      TypingCase{"bracket wraps into a link", typing(u"["), u"a «word» b", u"a [word](|) b"},
                      TypingCase{"underscore wraps", typing(u"_"), u"«word»", u"«_word_»"},
                      TypingCase{"star twice makes bold", typing(u"*"), u"«*word*»", u"«**word**»"},
                      TypingCase{"paren wraps", typing(u"("), u"«a\nb»", u"«(a\nb)»"},
                      TypingCase{"quote wraps", typing(u"\""), u"«w»", u"«\"w\"»"},
                      TypingCase{"backtick wraps", typing(u"`"), u"«w»", u"«`w`»"},
                      TypingCase{"brace wraps", typing(u"{"), u"«w»", u"«{w}»"},
                      TypingCase{"closer over a selection is typed", typing(u")"), u"«w»", u"<pass>"}),
    caseName);

// A pair goes only when the caret stands directly between an opener and its own closer: "a(|)b"
// loses both characters and the caret stays at position 1. Stars wrap a selection but never count
// as a pair here, and of "[|]{}" only the pair around the caret goes.
INSTANTIATE_TEST_SUITE_P(Backspace, SmartTypingTest,
                         ::testing::Values(TypingCase{"empty pair goes", backspace, u"a(|)b", u"a|b"},
                                           TypingCase{"quote pair goes", backspace, u"\"|\"", u"|"},
                                           TypingCase{"backtick pair goes", backspace, u"`|`", u"|"},
                                           TypingCase{"bracket and brace pairs go", backspace, u"[|]{}", u"|{}"},
                                           TypingCase{"brace pair goes", backspace, u"{|}", u"|"},
                                           TypingCase{"not a pair", backspace, u"(|x)", u"<pass>"},
                                           TypingCase{"stars are not a pair", backspace, u"*|*", u"<pass>"},
                                           TypingCase{"mismatched", backspace, u"(|]", u"<pass>"},
                                           TypingCase{"at the start", backspace, u"|()", u"<pass>"},
                                           TypingCase{"at the end", backspace, u"()|", u"<pass>"},
                                           TypingCase{"with a selection", backspace, u"(«»)x«y»", u"<pass>"}),
                         caseName);

// A selection is widened to whole lines with their breaks, but a line that it only reaches at its
// start is left alone: the "d" after "c\n»" stays outside. Shift-Tab takes at most two spaces or
// one tab from a line. The caret moves back by what was removed before it and stops at the line
// start: in "x\n |  y" it stands one space in, two go, and it ends at "x\n| y".
INSTANTIATE_TEST_SUITE_P(
    TabAndShiftTab, SmartTypingTest,
    ::testing::Values(TypingCase{"tab at a caret inserts two spaces", tab, u"a|b", u"a  |b"},
                      TypingCase{"tab over two lines with breaks", tab, u"«a\nb\n»", u"«  a\n  b\n»"},
                      TypingCase{"tab over part of two lines", tab, u"x\na«a\nb»b\ny", u"x\n«  aa\n  bb\n»y"},
                      TypingCase{"tab indents blank lines inside", tab, u"«a\n\nb»", u"«  a\n  \n  b»"},
                      TypingCase{"tab keeps carriage returns at line ends", tab, u"«a\r\nb»", u"«  a\r\n  b»"},
                      // A caret outdents its line and keeps its place in the text, selecting nothing.
                      TypingCase{"shift-tab takes two spaces", backtab, u"   |x", u" |x"},
                      TypingCase{"shift-tab takes one tab of two", backtab, u"\t\t|x", u"\t|x"},
                      TypingCase{"shift-tab takes one space", backtab, u" x|", u"x|"},
                      TypingCase{"shift-tab keeps the caret mid-line", backtab, u"a\n    in|dented\nb",
                                 u"a\n  in|dented\nb"},
                      TypingCase{"shift-tab inside the indent goes to the line start", backtab, u"x\n |  y", u"x\n| y"},
                      TypingCase{"shift-tab at a line start", backtab, u"|  y\nz", u"|y\nz"},
                      TypingCase{"shift-tab on the last line after a break", backtab, u"a\n  b|", u"a\nb|"},
                      TypingCase{"shift-tab keeps carriage returns", backtab, u"  a|\r\nb", u"a|\r\nb"},
                      TypingCase{"shift-tab leaves 'x', selects nothing", backtab, u"a\nx|\nb", u"a\nx|\nb"},
                      TypingCase{"shift-tab on an empty line", backtab, u"a\n|\nb", u"a\n|\nb"},
                      // A selection outdents every line it touches and selects the block.
                      TypingCase{"shift-tab over a block", backtab, u"«  a\n\tb\n\nc\n»d", u"«a\nb\n\nc\n»d"},
                      TypingCase{"shift-tab over part of two lines", backtab, u"x\n  a«a\n b»b\ny", u"x\n«aa\nbb\n»y"},
                      TypingCase{"shift-tab over a block with nothing to take", backtab, u"a«b\nc»d", u"«ab\ncd»"},
                      TypingCase{"shift-tab over a selection on one line", backtab, u"    «ab»", u"«  ab»"}),
    caseName);

// The whole line decides, not just the part before the caret, so Return before "- item" still adds
// a marker. Numbers are written afresh with one space after them: "01." is followed by "2.". One
// that cannot be read, being too large or in other digits, is followed by "2." as well, yet
// 9223372036854775807 must count on without overflowing a signed 64-bit integer. Return on an
// empty item removes the marker and adds no line. A lone "-" is such an item before a break, but
// not at the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Return, SmartTypingTest,
    ::testing::Values(
        TypingCase{"bullet continues with its indentation", enter, u"  - item|", u"  - item\n  - |"},
        TypingCase{"bullet keeps its marker and spacing", enter, u"*   item|", u"*   item\n*   |"},
        TypingCase{"number counts on", enter, u"3. step|", u"3. step\n4. |"},
        TypingCase{"number with a zero", enter, u"01. a|", u"01. a\n2. |"},
        TypingCase{"number spacing is one space", enter, u"\t9.   a|", u"\t9.   a\n\t10. |"},
        TypingCase{"number too large to read", enter, u"99999999999999999999. a|", u"99999999999999999999. a\n2. |"},
        TypingCase{"number in other digits", enter, u"\u0663. a|", u"\u0663. a\n2. |"},
        TypingCase{"largest number still counts on", enter, u"9223372036854775807. a|",
                   u"9223372036854775807. a\n9223372036854775808. |"},
        TypingCase{"task continues unchecked with a dash", enter, u"  * [x] done|", u"  * [x] done\n  - [ ] |"},
        TypingCase{"quote continues", enter, u"> quote|", u"> quote\n> |"},
        TypingCase{"whole line decides, caret mid-item", enter, u"- it|em", u"- it\n- |em"},
        TypingCase{"caret at the very start of an item", enter, u"|- item", u"\n- |- item"},
        TypingCase{"caret on the marker of a middle line", enter, u"a\n-| b\nc", u"a\n-\n- | b\nc"},
        TypingCase{"empty bullet in the middle is blanked", enter, u"- a\n- |\nb", u"- a\n|\nb"},
        TypingCase{"empty task is blanked", enter, u"- [ ] |\nb", u"|\nb"},
        TypingCase{"empty number is blanked", enter, u"7. |\n", u"|\n"},
        TypingCase{"empty quote is blanked", enter, u"> |\n", u"|\n"},
        TypingCase{"empty item on the last line", enter, u"x\n- |", u"x\n|\n"},
        TypingCase{"a lone dash before a break", enter, u"-|\nb", u"|\nb"},
        TypingCase{"a lone '1.' before a break", enter, u"1.|\nb", u"|\nb"},
        TypingCase{"a lone dash on the last line", enter, u"-|", u"<pass>"},
        TypingCase{"plain line", enter, u"text|", u"<pass>"},
        TypingCase{"dash without a space", enter, u"-item|", u"<pass>"},
        TypingCase{"a selection gets a plain break", enter, u"- «item»", u"<pass>"}),
    caseName);

// Typing, Backspace and Tab at a caret read only the selection and two characters either side: the
// view hands them no more, so each decides from that slice what it decides from the whole text.
TEST(SmartTypingSliceTest, TypingBackspaceAndTabAtACaretNeedOnlyTheCharactersNextToTheSelection)
{
    const struct {
        const char *name;
        Planner planner;
        const char16_t *text;
    } cases[] = {
        {"pair", typing(u"("), u"line one\nsome a|b text\nmore"},
        {"type over", typing(u")"), u"line one\n(a|) text\nmore"},
        {"third backtick", typing(u"`"), u"x\n``|\ny"},
        {"wrap", typing(u"*"), u"head\nsay «word» now\ntail"},
        {"link", typing(u"["), u"a «b» c"},
        {"plain letter", typing(u"q"), u"ab|cd"},
        {"backspace in a pair", backspace, u"one\nx(|)y\ntwo"},
        {"backspace elsewhere", backspace, u"one\nx(|y\ntwo"},
        {"tab at a caret", tab, u"- item\n  sub|item\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const MarkedText::Parsed input = MarkedText::parse(k.text);
        // Two characters are needed because of the third backtick: with only one of them in the
        // slice, "``|" would look like "a`|", which pairs. The bounds are clamped so that a caret
        // near either end stays within the text.
        const qsizetype start = std::max<qsizetype>(0, input.selection.location - 2);
        const qsizetype end = std::min<qsizetype>(input.text.size(), input.selection.end() + 2);
        // The second argument is the slice's place in the document, so the selection is passed on
        // unchanged in document positions. The slice is cut from a view of input.text, which has
        // to stay alive meanwhile.
        const TextSlice near(QStringView(input.text).mid(start, end - start), start);
        const Action whole = k.planner(input.text, input.selection);
        // Both actions are applied to the full text, so an edit placed relative to the slice would
        // show up. This compares the two decisions only; whether they are right is for the tables
        // above.
        EXPECT_EQ(outcome(input, k.planner(near, input.selection)), outcome(input, whole));
    }
}

TEST(SmartTypingSliceTest, ReturnReadsOnlyTheCaretsLine)
{
    // The window hands over the caret's line; the rest of the document is never looked at.
    const QString document = u"# Title\n\n12. twelve\nmore"_qs;
    const qsizetype start = document.indexOf(u"12.");
    const TextSlice line(QStringView(document).mid(start, 11), start);
    // The line starts at 9 and its 10 characters put the caret at 19. The inserted "\n13. " is 5
    // units long, so the caret ends at 24, which is start + 15.
    const auto edit = SmartTyping::planSmartNewline(line, {start + 10, 0});
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, (TextEdit{{start + 10, 0}, u"\n13. "_qs, {start + 15, 0}}));

    // Typing over a closer at the end of the slice, when that is the line break, still works.
    const TextSlice pairLine(QStringView(u"()\n"), 40);
    // With the slice starting at 40, ")" is at 41 and the break at 42. The closer is already
    // there, so the caret only steps over it and no edit is made.
    EXPECT_EQ(SmartTyping::planTypedText(pairLine, {41, 0}, u")"), Action::move({42, 0}));
    EXPECT_FALSE(SmartTyping::planBackspace(pairLine, {40, 0})); // the character before is not there
}

} // namespace
