// The Markdown commands in a real window: each lands as one undo step with its selection, and
// one Ctrl+Z brings back the text and the selection from before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "support/MarkedTextSupport.h"
#include "support/WindowAccess.h"

using TestSupport::textViewOf;

using MarkedText::show;

namespace {

// Joins the text and the selection in one marked string, so a single comparison checks both. In
// the cases below « and » enclose a selection and | stands for a bare caret.
QString current(const MarkdownTextView &view)
{
    return MarkedText::mark(view.string(), view.selectedRange());
}

// Undoes what `current` does: the marks are parsed out, and the plain text and the selection are
// set separately. The text goes in first, because the selection's positions count in the new text.
void load(EditorWindowController &c, const char16_t *marked)
{
    const MarkedText::Parsed input = MarkedText::parse(marked);
    textViewOf(c)->setString(input.text);
    textViewOf(c)->setSelectedRange(input.selection);
    // Cleared last, so that a modified document afterwards can only be the work of the command
    // under test.
    c.document().setModified(false);
}

// Goes through the key handling of the view, unlike a direct call of its `undo()`. Events still
// queued are run before returning, so the checks that follow see the settled state.
void undo(EditorWindowController &c)
{
    QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

// One row of the table: `before` is loaded, `command` is run, and `after` is the text and
// selection expected. Undoing must lead back to `before` exactly.
struct WindowCommandCase {
    const char *name;
    std::function<void(EditorWindowController &)> command;
    const char16_t *before;
    const char16_t *after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case's name instead of its raw bytes.
void PrintTo(const WindowCommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class WindowCommandTest : public ::testing::TestWithParam<WindowCommandCase> {};

TEST_P(WindowCommandTest, IsOneUndoStepWithItsSelection)
{
    const WindowCommandCase &k = GetParam();
    EditorWindowController c;
    textViewOf(c)->setFocus();
    load(c, k.before);
    k.command(c);
    EXPECT_EQ(show(current(*textViewOf(c))), show(QString::fromUtf16(k.after)));
    EXPECT_TRUE(c.document().isModified());
    undo(c);
    EXPECT_EQ(show(current(*textViewOf(c))), show(QString::fromUtf16(k.before)));
    // Nothing left to undo after one Ctrl+Z shows that the command made a single step, and that
    // loading the text left none of its own.
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

// Some results are easy to misjudge. Italic on bold text replaces the markers, so `**w**` becomes
// `*w*` and not `***w***`. Numbering a line that starts with "2. " puts "1. " in front of it. A
// bullet on three selected lines marks only the first, and the selection moves right by two.
// Taking a bullet off keeps the indent, so the caret goes from 6 to 4.
INSTANTIATE_TEST_SUITE_P(
    Commands, WindowCommandTest,
    ::testing::Values(
        WindowCommandCase{"bold", [](EditorWindowController &c) { c.toggleBold(); }, u"a «word» b", u"a «**word**» b"},
        WindowCommandCase{"bold at a caret", [](EditorWindowController &c) { c.toggleBold(); }, u"a|b", u"a**|**b"},
        WindowCommandCase{"unbold", [](EditorWindowController &c) { c.toggleBold(); }, u"«**w**»", u"«w»"},
        WindowCommandCase{"italic", [](EditorWindowController &c) { c.toggleItalic(); }, u"«**w**»", u"«*w*»"},
        WindowCommandCase{"strikethrough", [](EditorWindowController &c) { c.toggleStrikethrough(); }, u"«w»",
                          u"«~~w~~»"},
        WindowCommandCase{"inline code", [](EditorWindowController &c) { c.toggleInlineCode(); }, u"x|", u"x`|`"},
        WindowCommandCase{"code block", [](EditorWindowController &c) { c.insertCodeBlock(); }, u"a\n|\nb",
                          u"a\n```\n|\n```\nb"},
        WindowCommandCase{"link", [](EditorWindowController &c) { c.insertLink(); }, u"see «site»",
                          u"see [site](«https://»)"},
        WindowCommandCase{"task", [](EditorWindowController &c) { c.toggleTaskList(); }, u"a\nb|c", u"a\n- [ ] b|c"},
        WindowCommandCase{"bullet on three lines", [](EditorWindowController &c) { c.toggleBulletList(); },
                          u"«a\nb\nc»", u"- «a\nb\nc»"},
        WindowCommandCase{"bullet off", [](EditorWindowController &c) { c.toggleBulletList(); }, u"  - it|em",
                          u"  it|em"},
        WindowCommandCase{"number", [](EditorWindowController &c) { c.toggleNumberList(); }, u"2. s|", u"1. 2. s|"},
        WindowCommandCase{"quote", [](EditorWindowController &c) { c.toggleBlockquote(); }, u"q|", u"> q|"},
        WindowCommandCase{"wrap with other markers", [](EditorWindowController &c) { c.applyMarkdownWrap("<", ">"); },
                          u"«x»", u"«<x>»"},
        WindowCommandCase{"prefix of another kind", [](EditorWindowController &c) { c.toggleLinePrefix("+ "); }, u"|x",
                          u"+ |x"}));

TEST(WindowCommands, DateStampReplacesTheSelectionAsOneStep)
{
    EditorWindowController c;
    textViewOf(c)->setFocus();
    load(c, u"at «now» ok");
    // The time is read on both sides of the command, since the minute may turn while it runs; the
    // stamp has to match one of the two readings.
    const QString before = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm");
    c.insertDateTime();
    const QString after = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm");
    const QString text = textViewOf(c)->string();
    // "at " takes 3 characters and the stamp 16, so the caret is expected at 3 + 16 = 19, just
    // behind the stamp.
    const QString stamp = text.mid(3, 16);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp.toStdString();
    EXPECT_EQ(text, u"at "_qs + stamp + u" ok"_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{19, 0}));
    undo(c);
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"at «now» ok"_qs));
}

TEST(WindowCommands, PasteAsPlainTextTakesOnlyThePlainText)
{
    EditorWindowController c;
    textViewOf(c)->setFocus();
    load(c, u"a«b»c");
    // The clipboard takes ownership in `setMimeData`, so the test must not delete this object.
    auto *mime = new QMimeData;
    mime->setHtml(u"<b>rich</b>"_qs);
    mime->setText(u"one\r\ntwo  "_qs);
    QGuiApplication::clipboard()->setMimeData(mime);
    c.pasteAsPlainText();
    // The CR LF arrives as one line feed and the two trailing spaces stay: 9 characters put in at
    // 1 leave the caret at 10.
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"aone\ntwo  |c"_qs));
    undo(c);
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"a«b»c"_qs));

    QGuiApplication::clipboard()->clear();
    c.pasteAsPlainText(); // nothing to paste: nothing changes
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"a«b»c"_qs));
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

TEST(WindowCommands, RefusedEditChangesNothing)
{
    EditorWindowController c;
    // The protected text refuses edits. The commands tried below cover inline markers, line
    // prefixes and a link, and a refusal must leave text, selection and modified flag alone.
    textViewOf(c)->setProtectedString(u"read only **text**"_qs);
    textViewOf(c)->setSelectedRange({0, 4});
    c.document().setModified(false);
    c.toggleBold();
    c.toggleBulletList();
    c.insertLink();
    EXPECT_EQ(textViewOf(c)->string(), u"read only **text**"_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{0, 4}));
    EXPECT_FALSE(c.document().isModified());
}

TEST(WindowCommands, RedoBringsBackTheSelectionAfter)
{
    EditorWindowController c;
    textViewOf(c)->setFocus();
    load(c, u"«w»");
    c.toggleBold();
    undo(c);
    QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // Redo must select all five characters of `**w**`, not the single `w` that was selected after
    // the undo.
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"«**w**»"_qs));
}

} // namespace

namespace {

TEST(WindowCommands, UndoFromTheMenuRestoresTheSelectionBeforeTheNextKey)
{
    EditorWindowController c;
    load(c, u"a «w» b");
    c.toggleBold();
    textViewOf(c)->undo(); // as the Edit menu does it, without a key press
    // No events are processed between the undo and this key, so the selection must be back as soon
    // as `undo()` returns. The x then replaces the selected w; with the selection lost, the w
    // would still be there.
    QTest::keyClicks(textViewOf(c), u"x"_qs);
    EXPECT_EQ(show(current(*textViewOf(c))), show(u"a x| b"_qs));
}

} // namespace

namespace {

TEST(WindowCommands, DateAndPlainPasteLeaveThePreviewForTheSource)
{
    EditorWindowController c;
    load(c, u"|");
    c.setViewMode(EditorViewMode::preview);
    c.insertDateTime();
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    // The text was empty, so its whole length is that of the stamp.
    EXPECT_EQ(textViewOf(c)->string().size(), 16);

    QGuiApplication::clipboard()->clear();
    c.setViewMode(EditorViewMode::preview);
    c.pasteAsPlainText(); // switches even with nothing to paste
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);

    c.setViewMode(EditorViewMode::preview);
    c.toggleBold(); // the other commands edit the hidden text and stay in the preview
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::preview);
    // The caret stands behind the stamp, so bold with nothing selected adds its two pairs of
    // asterisks at the end of the text.
    EXPECT_TRUE(textViewOf(c)->string().endsWith(u"****"));
}

} // namespace
