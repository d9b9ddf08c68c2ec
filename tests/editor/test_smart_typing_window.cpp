// The typing aids in a real window, driven by key events: each aid lands as one undo step with
// its selection, and text typed while an input method composes is left alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "panels/FindReplaceBarView.h"
#include "platform/Alert.h"
#include "support/MarkedTextSupport.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;

using TestSupport::textViewOf;

using MarkedText::show;

namespace {

// Drives the editor's text view with synthetic key and input method events and checks the text,
// the selection and the undo stack afterwards. Expected states are marked strings, where "|" is
// the caret and "«…»" a selection: load() parses one into the view and current() turns the view's
// state back into one for comparison. The parameterized test runs a table of such before and after
// pairs, while the tests below it cover what a table row can't hold, such as saving, composing and
// a read-only view.
QString current(const MarkdownTextView &view)
{
    return MarkedText::mark(view.string(), view.selectedRange());
}

void load(EditorWindowController &c, QStringView marked)
{
    const MarkedText::Parsed input = MarkedText::parse(marked);
    textViewOf(c)->setString(input.text);
    textViewOf(c)->setSelectedRange(input.selection);
    c.document().setModified(false);
}

void undo(EditorWindowController &c, int times = 1)
{
    // Undo goes through Ctrl+Z on the view, not a call on the document, so the key binding is
    // exercised as well.
    for (int i = 0; i < times; ++i)
        QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier);
}

// A key as the keyboard sends it: a character typed, or a named key with modifiers.
struct Key {
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // A null character marks a named key. send() branches on it, so `key` and `modifiers` count
    // only when this is null.
    QChar typed;
};
Key typed(char16_t c)
{
    return {Qt::Key_unknown, Qt::NoModifier, QChar(c)};
}
Key press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {key, modifiers, QChar()};
}

void send(MarkdownTextView *view, const Key &key)
{
    if (!key.typed.isNull()) {
        // The character travels only in the event's text and the key code is 0, so a handler has
        // to go by the text to notice it.
        QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(key.typed));
        QApplication::sendEvent(view, &event);
        return;
    }
    QTest::keyClick(view, key.key, key.modifiers);
}

// A question of the platform's input method to the focused view, as it asks it.
QVariant askedByInputMethod(QWidget *view, Qt::InputMethodQuery query)
{
    QInputMethodQueryEvent event(query);
    QApplication::sendEvent(view, &event);
    return event.value(query);
}

struct TypingCase {
    const char *name;
    std::vector<Key> keys;
    const char16_t *before;
    const char16_t *after;
    int undoSteps;       // Ctrl+Z presses that bring back `before`
    bool ownEdit = true; // false: the view's ordinary editing, whose undo leaves only a caret
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a failing
// parameter, where it would otherwise dump raw bytes.
void PrintTo(const TypingCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmartTypingWindowTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(SmartTypingWindowTest, LandsAndUndoesWithItsSelection)
{
    const TypingCase &k = GetParam();
    EditorWindowController c;
    load(c, QString::fromUtf16(k.before));
    for (const Key &key : k.keys)
        send(textViewOf(c), key);
    EXPECT_EQ(show(current(*textViewOf(c))), show(QString::fromUtf16(k.after)));
    undo(c, k.undoSteps);
    if (k.ownEdit)
        EXPECT_EQ(show(current(*textViewOf(c))), show(QString::fromUtf16(k.before)));
    else
        EXPECT_EQ(show(textViewOf(c)->string()), show(MarkedText::parse(QString::fromUtf16(k.before)).text));
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SmartTypingWindowTest,
    ::testing::Values(
        TypingCase{"pair", {typed(u'(')}, u"a|b", u"a(|)b", 1},
        TypingCase{"pair then type over", {typed(u'('), typed(u')')}, u"a|b", u"a()|b", 1},
        TypingCase{"three backticks are three", {typed(u'`'), typed(u'`'), typed(u'`')}, u"|", u"```|", 2},
        TypingCase{"quote pair at the end", {typed(u'"')}, u"x|", u"x\"|\"", 1},
        TypingCase{"bracket makes a link", {typed(u'[')}, u"«word»", u"[word](|)", 1},
        TypingCase{"two stars make bold", {typed(u'*'), typed(u'*')}, u"«word»", u"«**word**»", 2},
        TypingCase{"tilde", {typed(u'~')}, u"«w»", u"«~~w~~»", 1},
        TypingCase{"backspace in a pair", {press(Qt::Key_Backspace)}, u"(|)", u"|", 1},
        TypingCase{"tab at a caret", {press(Qt::Key_Tab)}, u"a|b", u"a  |b", 1},
        TypingCase{"tab on a block", {press(Qt::Key_Tab)}, u"«a\nb\n»c", u"«  a\n  b\n»c", 1},
        TypingCase{"shift-tab", {press(Qt::Key_Backtab, Qt::ShiftModifier)}, u"   |x", u" |x", 1},
        TypingCase{
            "shift-tab on a block", {press(Qt::Key_Backtab, Qt::ShiftModifier)}, u"«  a\n b\n»c", u"«a\nb\n»c", 1},
        // Shift+Tab at a caret selects nothing, so the next key typed adds to the line.
        TypingCase{"shift-tab then typing",
                   {press(Qt::Key_Backtab, Qt::ShiftModifier), typed(u' '), typed(u'm')},
                   u"    indented line\nnext|",
                   u"    indented line\nnext m|",
                   3},
        TypingCase{"shift-tab on an indented line then typing",
                   {press(Qt::Key_Backtab, Qt::ShiftModifier), typed(u' '), typed(u'm')},
                   u"    indented line|\nnext",
                   u"  indented line m|\nnext",
                   3},
        TypingCase{"return continues a bullet", {press(Qt::Key_Return)}, u"  - item|", u"  - item\n  - |", 1},
        TypingCase{"return counts on", {press(Qt::Key_Return)}, u"3. step|", u"3. step\n4. |", 1},
        TypingCase{"return ends a list", {press(Qt::Key_Return)}, u"- a\n- |\nb", u"- a\n|\nb", 1},
        TypingCase{
            "return on the last empty item", {press(Qt::Key_Enter, Qt::KeypadModifier)}, u"> a\n> |", u"> a\n|\n", 1},
        TypingCase{"return on plain text", {press(Qt::Key_Return)}, u"text|", u"text\n|", 1, false},
        TypingCase{"return over a selection", {press(Qt::Key_Return)}, u"- «item»", u"- \n|", 1, false},
        TypingCase{"shift-return is a line break", {press(Qt::Key_Return, Qt::ShiftModifier)}, u"- a|", u"- a\n|", 1}));

// A code fence typed by hand, key by key, is saved exactly as typed, before it is closed too.
TEST(SmartTypingWindow, ACodeFenceTypedByHandIsSavedAsTyped)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fence.md"));
    TestSupport::writeFile(file, "");
    // Declared before the controller, so it is destroyed after it and still in place while the
    // window is torn down.
    ScriptedAlerts alerts;
    EditorWindowController c(file);
    // A line break goes out as the Return key, so list continuation and the other Return handling
    // get their chance to interfere.
    auto type = [&](const QString &text) {
        for (const QChar ch : text)
            send(textViewOf(c), ch == u'\n' ? press(Qt::Key_Return) : typed(ch.unicode()));
    };
    type(u"```\ncode"_qs);
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"```\ncode|"_qs));
    c.saveDocument();
    // Comparing exact bytes rules out a closing fence added on Return and a line break added at
    // the end of the file on saving.
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("```\ncode"));
    type(u"\n```"_qs);
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"```\ncode\n```|"_qs));
    c.saveDocument();
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("```\ncode\n```"));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// In a line far longer than any list item the aids at the caret still pair and type over, and
// Return is a plain line break: the bullet at the start of such a line is not continued.
TEST(SmartTypingWindow, AVeryLongLineKeepsItsPairsAndGetsPlainBreaks)
{
    EditorWindowController c;
    const QString line = u"- "_qs + QString(200'000, u'x');
    textViewOf(c)->setString(line);
    textViewOf(c)->setSelectedRange({line.size(), 0});
    send(textViewOf(c), typed(u'('));
    EXPECT_EQ(textViewOf(c)->string(), line + u"()"_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{line.size() + 1, 0}));
    QTest::keyClick(textViewOf(c), Qt::Key_Return);
    EXPECT_EQ(textViewOf(c)->string(), line + u"(\n)"_qs);
    send(textViewOf(c), typed(u')'));
    EXPECT_EQ(textViewOf(c)->string(), line + u"(\n)"_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{line.size() + 3, 0}));
}

TEST(SmartTypingWindow, F5InsertsTheDateAndShortcutsStayShortcuts)
{
    EditorWindowController c;
    load(c, u"|");
    QTest::keyClick(textViewOf(c), Qt::Key_F5);
    // The inserted text depends on the clock, so only its length is checked.
    EXPECT_EQ(textViewOf(c)->string().size(), 16);
    QTest::keyClick(textViewOf(c), Qt::Key_F5, Qt::ShiftModifier); // not the date key
    EXPECT_EQ(textViewOf(c)->string().size(), 16);
    // A single Ctrl+Z empties the view, so the date went in as one step.
    undo(c);
    EXPECT_EQ(textViewOf(c)->string(), QString());

    // With a modifier a bracket is no typing: nothing is paired.
    QTest::keyClick(textViewOf(c), Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(textViewOf(c)->string(), QString());
}

TEST(SmartTypingWindow, EscapeClosesTheFindBar)
{
    EditorWindowController c;
    c.page()->show();
    c.showFindBar(false);
    ASSERT_TRUE(findBarOf(c) && findBarOf(c)->isShown());
    QTest::keyClick(textViewOf(c), Qt::Key_Escape);
    EXPECT_FALSE(findBarOf(c)->isShown());
}

TEST(SmartTypingWindow, TypedTextWhileComposingIsNeverPairedOrWrapped)
{
    EditorWindowController c;
    load(c, u"«word»");
    // Preedit text without a commit string puts the view in the middle of a composition.
    QInputMethodEvent composing(u"ka"_qs, {});
    QApplication::sendEvent(textViewOf(c), &composing);
    send(textViewOf(c), typed(u'('));
    send(textViewOf(c), typed(u'*'));
    EXPECT_FALSE(textViewOf(c)->string().contains(u')'));
    EXPECT_FALSE(textViewOf(c)->string().contains(u"*word*"));

    // With no preedit text and only a commit string, this event ends the composition and delivers
    // "(" as its result.
    QInputMethodEvent commit;
    commit.setCommitString(u"("_qs);
    QApplication::sendEvent(textViewOf(c), &commit);
    EXPECT_FALSE(textViewOf(c)->string().contains(u')')); // the input method's own text is left as it is
}

// An input method's text, as a Japanese one sends it: the reading shows at the caret while it is
// composed (not yet part of the text, the aids quiet), the chosen words go in as typing when
// committed, and the aids act again on the keys after that.
TEST(SmartTypingWindow, AnInputMethodComposesAtTheCaretAndCommitsAsTyping)
{
    EditorWindowController c;
    c.page()->show();
    MarkdownTextView *view = textViewOf(c);
    load(c, u"a|b");
    QSignalSpy changed(view, &MarkdownTextView::textDidChange);

    QInputMethodEvent composing(u"かんじ"_qs, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 3, 1)});
    QApplication::sendEvent(view, &composing);
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->string(), u"ab"_qs);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(c.document().isModified());
    // What the input method asks of the view while it composes: the text around the caret and
    // where the caret is.
    EXPECT_EQ(askedByInputMethod(view, Qt::ImSurroundingText).toString(), u"ab"_qs);
    EXPECT_EQ(askedByInputMethod(view, Qt::ImCursorPosition).toInt(), 1);
    EXPECT_TRUE(askedByInputMethod(view, Qt::ImEnabled).toBool());
    EXPECT_TRUE(askedByInputMethod(view, Qt::ImCursorRectangle).toRect().isValid());
    // A bracket key the input method lets through while composing is not paired.
    send(view, typed(u'['));
    EXPECT_FALSE(view->string().contains(u"[]"_qs));

    QInputMethodEvent commit;
    commit.setCommitString(u"漢字"_qs);
    QApplication::sendEvent(view, &commit);
    EXPECT_FALSE(view->hasMarkedText());
    const QString afterCommit = view->string();
    EXPECT_TRUE(afterCommit.contains(u"漢字"_qs));
    EXPECT_TRUE(afterCommit.endsWith(u"漢字b"_qs)) << show(afterCommit);
    EXPECT_GE(changed.size(), 1);
    EXPECT_TRUE(c.document().isModified());
    EXPECT_EQ(view->selectedRange(), (TextRange{afterCommit.size() - 1, 0}));

    // Composition over: a bracket typed now is paired again.
    send(view, typed(u'('));
    EXPECT_EQ(show(current(*view)), show(afterCommit.chopped(1) + u"(|)b"_qs));
}

// Committed text replaces the selection like typed text; a composition given up leaves the text
// as it was.
TEST(SmartTypingWindow, ACommitReplacesTheSelectionAndACancelledCompositionLeavesNoTrace)
{
    EditorWindowController c;
    MarkdownTextView *view = textViewOf(c);
    load(c, u"x «word» y");
    QInputMethodEvent composing(u"ご"_qs, {});
    QApplication::sendEvent(view, &composing);
    QInputMethodEvent cancelled;
    QApplication::sendEvent(view, &cancelled);
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->string(), u"x word y"_qs);
    EXPECT_FALSE(view->isUndoAvailable());

    QInputMethodEvent commit;
    commit.setCommitString(u"語"_qs);
    QApplication::sendEvent(view, &commit);
    EXPECT_EQ(show(current(*view)), show(u"x 語| y"_qs));
    undo(c);
    EXPECT_EQ(view->string(), u"x word y"_qs);
}

TEST(SmartTypingWindow, ReadOnlyDocumentIsNeitherPairedNorMovedOver)
{
    EditorWindowController c;
    textViewOf(c)->setProtectedString(u"()"_qs);
    textViewOf(c)->setSelectedRange({1, 0});
    send(textViewOf(c), typed(u')'));
    QTest::keyClick(textViewOf(c), Qt::Key_Tab);
    QTest::keyClick(textViewOf(c), Qt::Key_Backspace);
    EXPECT_EQ(textViewOf(c)->string(), u"()"_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{1, 0}));
}

} // namespace
