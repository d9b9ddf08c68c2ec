// The window's side of navigation: the status bar's counts and cursor from the editor's blocks,
// the Go to Line prompt with a scripted answer, the jump, and the bar's buttons reaching the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "services/PowerManager.h"
#include "services/TestSessionBus.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::statusBarOf;
using TestSupport::textViewOf;

namespace {

// Drives whole editor windows and reads back what the status bar shows about caret, selection,
// line ending, encoding and keep-awake state. A test builds a window, usually loads bytes through
// a real file in a temporary directory, then acts through the text view, the window's own methods
// or the bar's buttons and signals. The helpers find the bar's widgets by object name and return
// their text, so the expectations compare what a user would read. Prompts are answered by scripted
// alerts, which have to be queued before the action that opens the prompt. Positions are UTF-16
// offsets into the view's text, where a break is one unit whatever the file uses.
class NavigationWindowTest : public ::testing::Test {
protected:
    // The expected strings are English literals and the language setting is shared by the whole
    // process, so it is set before each test.
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }

    // The label is looked up by object name and used unchecked: renaming it in the status bar
    // makes these tests crash on a null pointer instead of failing an expectation.
    QString counts(const EditorWindowController &c) const
    {
        return statusBarOf(c)->findChild<QLabel *>(QStringLiteral("countLabel"))->text();
    }
    QToolButton *button(const EditorWindowController &c, const char *name) const
    {
        return statusBarOf(c)->findChild<QToolButton *>(QLatin1String(name));
    }
    QString cursor(const EditorWindowController &c) const { return button(c, "cursorButton")->text(); }

    // A document of its own on disk, loaded through the window.
    void load(EditorWindowController &c, const QByteArray &bytes, const char *name = "notes.md")
    {
        // Loading the same name twice in a test overwrites the first file. The ASSERT below leaves
        // only this helper, so a failed load is reported but the calling test carries on.
        const QString path = dir.filePath(QLatin1String(name));
        TestSupport::writeFile(path, bytes);
        ASSERT_TRUE(c.loadFile(path));
    }

    // The 1-based line of the caret, from the view itself.
    int caretLine(const EditorWindowController &c) const
    {
        // lineAt() counts from 0, the status bar and the prompt from 1.
        return int(textViewOf(c)->snapshot().lineAt(textViewOf(c)->cursorPosition()) + 1);
    }

    // Belongs to the fixture, so it outlives the windows that test bodies create and their files
    // stay on disk while they are open.
    QTemporaryDir dir;
};

TEST_F(NavigationWindowTest, EmptyWindowShowsNothingCountedAndTheFirstLine)
{
    EditorWindowController c;
    EXPECT_EQ(counts(c), "0 Chars");
    EXPECT_EQ(cursor(c), "Ln 1, Col 1");
}

TEST_F(NavigationWindowTest, CaretAndSelectionFollowTheView)
{
    EditorWindowController c;
    // Ten UTF-16 units: "ab" and its break 3, "cd" and its break 3, the tab 1, the emoji 2, the
    // "x" 1.
    load(c, "ab\ncd\n\t\xF0\x9F\x98\x80x");
    EXPECT_EQ(counts(c), "10 Chars");
    struct Case {
        TextRange selection;
        const char *cursor;
        const char *counts;
    };
    // Columns are UTF-16 units from the line's start, plus one. The third line starts at 6, so
    // position 9 is column 4: the tab counts one column, not its width on screen, and the emoji
    // two.
    const Case cases[] = {
        {{5, 0}, "Ln 2, Col 3", "10 Chars"},
        {{3, 0}, "Ln 2, Col 1", "10 Chars"},
        {{9, 0}, "Ln 3, Col 4", "10 Chars"},              // after a tab and an emoji
        {{1, 5}, "Ln 1, Col 2", "Selected 5 / 10 Chars"}, // the selection's start
        {{10, 0}, "Ln 3, Col 5", "10 Chars"},
    };
    for (const Case &k : cases) {
        textViewOf(c)->setSelectedRange(k.selection);
        EXPECT_EQ(cursor(c), k.cursor) << k.selection.location;
        EXPECT_EQ(counts(c), k.counts) << k.selection.location;
    }
}

TEST_F(NavigationWindowTest, CrLfDocumentCountsTwoPerBreak)
{
    EditorWindowController c;
    // Eight bytes in the file, six units in the view, since each CR LF becomes one "\n" there.
    // Selecting {0, 3} therefore takes three units, and its one break adds the fourth counted
    // character.
    load(c, "a\r\nb\r\ncd");
    ASSERT_EQ(c.document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_EQ(counts(c), "8 Chars");         // what the file holds
    textViewOf(c)->setSelectedRange({0, 3}); // "a", a break, "b"
    EXPECT_EQ(counts(c), "Selected 4 / 8 Chars");
    textViewOf(c)->setSelectedRange({2, 0}); // before "b"
    EXPECT_EQ(cursor(c), "Ln 2, Col 1");
}

TEST_F(NavigationWindowTest, ProtectedDocumentCountsItsExactText)
{
    // U+2029 keeps the document read-only; it is no line break for the cursor position.
    EditorWindowController c;
    // The literal is split because "c" and "d" are hex digits: written in one piece, the \xA9
    // escape would swallow them.
    load(c, "ab\xE2\x80\xA9"
            "cd\r\nef");
    ASSERT_TRUE(c.isProtectedView());
    EXPECT_EQ(counts(c), "9 Chars"); // CR LF document: its one break counts two
    textViewOf(c)->setSelectedRange({6, 0});
    EXPECT_EQ(cursor(c), "Ln 2, Col 1");
    // "cd" and the break: three units in the view, four in the count.
    textViewOf(c)->setSelectedRange({3, 3});
    EXPECT_EQ(cursor(c), "Ln 1, Col 4");
    EXPECT_EQ(counts(c), "Selected 4 / 9 Chars");

    // A long line is laid out in pieces, editable; the cursor still counts the text's own lines.
    const qsizetype longLength = 205000;
    // Loaded into the window that was just protected, so this also shows that protection does not
    // outlast the document that needed it.
    load(c, "first\n" + QByteArray(longLength, 'x') + "\nlast", "long.txt");
    ASSERT_FALSE(c.isProtectedView());
    // "first" and its break take 6 units, so this is the end of the long line: column 205001. One
    // unit further is past the break, at the start of "last".
    textViewOf(c)->setSelectedRange({6 + longLength, 0});
    EXPECT_EQ(cursor(c), QStringLiteral("Ln 2, Col %1").arg(longLength + 1));
    textViewOf(c)->setSelectedRange({6 + longLength + 1, 0});
    EXPECT_EQ(cursor(c), "Ln 3, Col 1");
}

// The counts follow the document's line ending however it changes, without the caret moving:
// picking an encoding for an untitled document takes the preset whole, its "\n" included.
TEST_F(NavigationWindowTest, CountsFollowTheLineEndingOfAnUntitledEncodingChoice)
{
    EditorWindowController c;
    QTest::keyClicks(textViewOf(c), QStringLiteral("a"));
    QTest::keyClick(textViewOf(c), Qt::Key_Return);
    QTest::keyClicks(textViewOf(c), QStringLiteral("b"));
    QTest::keyClick(textViewOf(c), Qt::Key_Return);
    QTest::keyClicks(textViewOf(c), QStringLiteral("c"));
    ASSERT_EQ(textViewOf(c)->string(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(counts(c), "5 Chars");
    // Two breaks, so switching to CR LF takes the count from 5 to 7 and switching back returns it
    // to 5, with the text and the caret untouched.
    emit statusBarOf(c)->lineEndingToggleRequested();
    EXPECT_EQ(button(c, "eolButton")->text(), "CRLF");
    EXPECT_EQ(counts(c), "7 Chars");
    emit statusBarOf(c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("UTF-8")));
    EXPECT_EQ(c.document().fileEncoding().lineEnding, LineEnding::lf);
    EXPECT_EQ(button(c, "eolButton")->text(), "LF");
    EXPECT_EQ(counts(c), "5 Chars");
    EXPECT_EQ(cursor(c), "Ln 3, Col 2");
}

// A load is one change of the text, whatever the views make of it on the way in.
TEST_F(NavigationWindowTest, ALoadIsOneTextChange)
{
    EditorWindowController c;
    // Attached before the load, so a change reported for an intermediate state on the way in would
    // be counted too.
    QSignalSpy changes(&c.document(), &Document::textChanged);
    load(c, "one\ntwo\n");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(counts(c), "8 Chars");
    changes.clear();
    emit statusBarOf(c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("Latin-1")));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(NavigationWindowTest, SelectAllWithTheCaretAtTheEndCountsTheSelection)
{
    EditorWindowController c;
    load(c, "one\ntwo");
    // The caret is put at the end first, so that selecting everything has to refresh the counts
    // through the selection, not through a caret that travels there.
    textViewOf(c)->setSelectedRange({7, 0});
    textViewOf(c)->selectAll();
    EXPECT_EQ(counts(c), "Selected 7 / 7 Chars");
    EXPECT_EQ(cursor(c), "Ln 1, Col 1");
}

TEST_F(NavigationWindowTest, SelectionChangeAloneMarksNothingModified)
{
    EditorWindowController c;
    load(c, "one\ntwo\n");
    ASSERT_FALSE(c.document().isModified());
    textViewOf(c)->setSelectedRange({4, 3});
    EXPECT_FALSE(c.document().isModified());
    EXPECT_EQ(statusBarOf(c)->statusMessage(), "Saved");
    EXPECT_EQ(counts(c), "Selected 3 / 8 Chars");
}

TEST_F(NavigationWindowTest, TypingUpdatesTheCountsAtOnce)
{
    EditorWindowController c;
    load(c, "ab\n");
    textViewOf(c)->setSelectedRange({3, 0});
    // No events are processed between the typing and the checks, so the bar has to be updated
    // within the edit itself.
    textViewOf(c)->insertTyped(QStringLiteral("xyz"));
    EXPECT_TRUE(c.document().isModified());
    EXPECT_EQ(counts(c), "6 Chars");
    EXPECT_EQ(cursor(c), "Ln 2, Col 4");
}

TEST_F(NavigationWindowTest, GoToLineAcceptsOnlyUsableNumbers)
{
    QByteArray tenLines;
    // The tenth line gets no break; with one, the text would have an empty eleventh line and both
    // the range shown and the clamping of 999 would change.
    for (int i = 1; i <= 10; ++i)
        tenLines += "line " + QByteArray::number(i) + (i < 10 ? "\n" : "");
    EditorWindowController c;
    load(c, tenLines);

    struct Case {
        int response;
        const char *typed;
        int line; // where the caret is afterwards (it starts on line 3)
    };
    const Case cases[] = {
        {Alert::firstButton, " 7 ", 7}, {Alert::firstButton, "+7", 7}, {Alert::firstButton, "999", 10},
        {Alert::firstButton, "1", 1},   {Alert::firstButton, "0", 3},  {Alert::firstButton, "-2", 3},
        {Alert::firstButton, "abc", 3}, {Alert::firstButton, "", 3},   {Alert::secondButton, "7", 3},
    };
    for (const Case &k : cases) {
        textViewOf(c)->setSelectedRange({textViewOf(c)->snapshot().lineStart(2), 0});
        // A new script each round, so that shown holds this round's prompt alone.
        ScriptedAlerts alerts;
        alerts.push(k.response, QString::fromLatin1(k.typed));
        c.showGoToLinePrompt();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(caretLine(c), k.line) << '"' << k.typed << '"';
        EXPECT_EQ(textViewOf(c)->cursorPosition(), textViewOf(c)->snapshot().lineStart(k.line - 1));
        EXPECT_EQ(textViewOf(c)->selectedRange().length, 0);

        const Alert &prompt = alerts.shown[0];
        EXPECT_EQ(prompt.messageText, "Go to Line");
        EXPECT_EQ(prompt.informativeText, "Line number (1 \u2013 10):");
        EXPECT_EQ(prompt.buttons, QStringList({"Go", "Cancel"}));
        EXPECT_EQ(prompt.textFieldPlaceholder, "1");
    }
    EXPECT_FALSE(c.document().isModified());
}

TEST_F(NavigationWindowTest, PromptCountsTheLinesOfTheText)
{
    // The first element spells out the pair type for the braced ones after it. A final break opens
    // one more, empty line, so "a\n" has two, and an empty text still has one.
    for (const auto &[bytes, shown] : {std::pair<QByteArray, const char *>{"a\r\nb\r\nc", "Line number (1 \u2013 3):"},
                                       {"a\n", "Line number (1 \u2013 2):"},
                                       {"", "Line number (1 \u2013 1):"}}) {
        EditorWindowController c;
        // The empty case uses the window as it opens, with no file behind it.
        if (!bytes.isEmpty())
            load(c, bytes);
        ScriptedAlerts alerts({Alert::secondButton});
        c.showGoToLinePrompt();
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].informativeText, shown);
    }
}

TEST_F(NavigationWindowTest, JumpPastTheEndLandsOnTheEmptyLastLine)
{
    EditorWindowController c;
    load(c, "one\ntwo\n");
    // jumpToLine() counts from 0, unlike the prompt: 1 is the second line, at offset 4. Index 50
    // is clamped to the empty line after the final break, at offset 8.
    c.jumpToLine(1);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{4, 0}));
    c.jumpToLine(50);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{8, 0}));
    EXPECT_EQ(cursor(c), "Ln 3, Col 1");
}

TEST_F(NavigationWindowTest, GoToLineFromThePreviewShowsTheSourceFirst)
{
    EditorWindowController c;
    load(c, "# One\n\n# Two\n");
    c.setViewMode(EditorViewMode::preview);
    ScriptedAlerts alerts;
    alerts.push(Alert::firstButton, QStringLiteral("3"));
    c.showGoToLinePrompt();
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    EXPECT_EQ(caretLine(c), 3);

    c.setViewMode(EditorViewMode::preview);
    c.jumpToLine(0); // an outline heading clicked while only the preview shows
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    EXPECT_EQ(caretLine(c), 1);
}

TEST_F(NavigationWindowTest, StatusBarButtonsReachTheWindow)
{
    EditorWindowController c;
    load(c, "a\nb\n");
    button(c, "wrapButton")->click();
    EXPECT_FALSE(c.wordWrapEnabled());
    EXPECT_EQ(button(c, "wrapButton")->text(), "No Wrap");
    button(c, "wrapButton")->click();
    EXPECT_TRUE(c.wordWrapEnabled());
    EXPECT_EQ(button(c, "wrapButton")->text(), "Wrap");

    button(c, "eolButton")->click();
    EXPECT_EQ(c.document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_EQ(button(c, "eolButton")->text(), "CRLF");
    EXPECT_EQ(counts(c), "6 Chars"); // each break now writes two

    ScriptedAlerts alerts;
    // The click opens the prompt and takes its answer before it returns, so the answer must be
    // queued first.
    alerts.push(Alert::firstButton, QStringLiteral("2"));
    button(c, "cursorButton")->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Go to Line");
    EXPECT_EQ(cursor(c), "Ln 2, Col 1");
}

TEST_F(NavigationWindowTest, NewWindowShowsKeepAwakeAtOnce)
{
    TestBus::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    TestBus::ScreenSaverService screenSaver(bus.connect());
    PowerManager &power = PowerManager::shared();
    power.setAssertionService(std::make_unique<PowerAssertion>(bus.connect()));
    power.setMode(AwakeMode::indefinite());
    // The assertion is taken over the bus and arrives later. Waiting for it means the window below
    // is created with the mode already settled, and must show it without any change being
    // signalled.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return power.holdsAssertion(); }));

    EditorWindowController c;
    EXPECT_EQ(statusBarOf(c)->findChild<QLabel *>(QStringLiteral("awakeLabel"))->text(), "Awake: Always Awake");
    // The manager is shared by the process, so switching it off also keeps the mode from reaching
    // later tests.
    power.setMode(AwakeMode::off());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return statusBarOf(c)->findChild<QLabel *>(QStringLiteral("awakeLabel"))->text().isEmpty(); }));
}

TEST_F(NavigationWindowTest, EncodingMenuChoicesReachTheWindow)
{
    EditorWindowController c;
    load(c, "a\nb\n");
    // Items are picked by their index in the menu's actions, where separators count as well, so
    // adding or moving an entry shifts the numbers used below.
    auto choose = [&](int item) {
        button(c, "encodingButton")->click();
        auto *menu = statusBarOf(c)->findChild<QMenu *>(QStringLiteral("encodingMenu"));
        ASSERT_NE(menu, nullptr);
        menu->actions()[item]->trigger();
    };
    choose(3); // reopen: GB18030
    EXPECT_EQ(c.document().fileEncoding().name, "GB18030");
    // Reopening reads the same file another way and leaves nothing to save; converting changes
    // what a save would write, so it marks the document modified.
    EXPECT_FALSE(c.document().isModified());
    choose(20); // convert: Latin-1
    EXPECT_EQ(c.document().fileEncoding().name, "Latin-1");
    EXPECT_EQ(button(c, "encodingButton")->text(), "Latin-1");
    EXPECT_TRUE(c.document().isModified());
}

} // namespace
