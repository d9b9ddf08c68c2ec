// A window whose file another program changes: reloaded in place when unedited, a notice with
// Reload and Keep Mine when edited, a status when the file is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>

#include <memory>

#include "document/DiskWatch.h"
#include "document/Document.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using namespace TestSupport;

namespace {

// Only key presses are sent, straight to the view, so each character is handled before the next
// one. Qt's key codes for letters are those of the capitals, hence `toUpper()`; the text to insert
// travels separately and keeps its case.
void typeAtEnd(MarkdownTextView *view, const QString &text)
{
    // An empty selection at the very end, so typing appends and replaces nothing.
    view->setSelectedRange({view->length(), 0});
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(view, &press);
    }
}

class DiskChangesWindowTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    QString make(const QByteArray &bytes)
    {
        const QString file = dir.filePath(QStringLiteral("notes.md"));
        writeFile(file, bytes);
        return file;
    }
    // Waits up to five seconds of real time for the watch to notice the change, then moves the
    // manual clock past the settling delay instead of sleeping through it. The result is taken
    // before the clock moves and is false when no change was noticed, so callers assert it.
    bool settle(EditorWindowController &c)
    {
        const bool arrived = waitUntil([&] { return c.diskWatch().isSettling(); }, 5000);
        clock.advance(DiskWatch::settleMs);
        return arrived;
    }
    static QWidget *notice(const EditorWindowController &c) { return viewOnPage<QWidget>(c, "diskChangeNotice"); }
    QTemporaryDir dir;
    // A fixture member, so it exists before the controller a test creates and outlives it.
    ManualTaskClock clock;
};

} // namespace

TEST_F(DiskChangesWindowTest, AnUneditedDocumentIsReloadedWithItsCaretKept)
{
    const QString file = make("one\ntwo\nthree\n");
    EditorWindowController c(file);
    // "one" and its line break take offsets 0 to 3, so 5 lies between "t" and "w". The line added
    // on disk comes after it, so the same offset still marks the same place.
    textViewOf(c)->setSelectedRange({5, 0}); // in "two"
    writeFile(file, "one\ntwo\nthree\nfour\n");
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(c.document().text(), QStringLiteral("one\ntwo\nthree\nfour\n"));
    EXPECT_EQ(textViewOf(c)->cursorPosition(), 5);
    EXPECT_FALSE(c.document().isModified());
    EXPECT_EQ(statusBarOf(c)->statusMessage(), tr_(QStringLiteral("disk_reloaded")));
    EXPECT_TRUE(notice(c)->isHidden());
}

TEST_F(DiskChangesWindowTest, EditsAreNeverLostAndTheNoticeOffersBothWays)
{
    const QString file = make("one\n");
    EditorWindowController c(file);
    typeAtEnd(textViewOf(c), QStringLiteral("mine"));
    ASSERT_TRUE(c.document().isModified());
    writeFile(file, "theirs\n");
    ASSERT_TRUE(settle(c));
    // The caret stood at offset 4, after the line break, so the typed text forms a second line
    // without a break of its own.
    EXPECT_EQ(c.document().text(), QStringLiteral("one\nmine"));
    ASSERT_FALSE(notice(c)->isHidden());

    // Keep Mine: the edits stay, the notice goes, and the save asks nothing about that change.
    viewOnPage<QPushButton>(c, "diskKeepMineButton")->click();
    EXPECT_TRUE(notice(c)->isHidden());
    EXPECT_EQ(c.document().text(), QStringLiteral("one\nmine"));
    c.saveDocument();
    EXPECT_EQ(readFile(file), QByteArray("one\nmine"));

    // A save over the change (after the question) leaves nothing to choose.
    writeFile(file, "theirs\n");
    // The save left the document unmodified, and an unedited one would be reloaded without a
    // notice. Typing before `settle` makes it edited by the time the change is acted on.
    typeAtEnd(textViewOf(c), QStringLiteral("?"));
    ASSERT_TRUE(settle(c));
    ASSERT_FALSE(notice(c)->isHidden());
    // Called on the document rather than the window, to check the kind of result it returns.
    ASSERT_EQ(c.document().saveDocument().kind, Document::SaveResult::Kind::written); // "overwrite": yes
    EXPECT_TRUE(notice(c)->isHidden());

    // Reload: the file's text, not modified.
    writeFile(file, "theirs again\n");
    // The text is now "one", a line break and "mine?!"; the reload drops all of it.
    typeAtEnd(textViewOf(c), QStringLiteral("!"));
    ASSERT_TRUE(settle(c));
    ASSERT_FALSE(notice(c)->isHidden());
    viewOnPage<QPushButton>(c, "diskReloadButton")->click();
    EXPECT_TRUE(notice(c)->isHidden());
    EXPECT_EQ(c.document().text(), QStringLiteral("theirs again\n"));
    EXPECT_FALSE(c.document().isModified());
}

TEST_F(DiskChangesWindowTest, ADeletedFileIsSaidAndTheTextStays)
{
    const QString file = make("kept\n");
    EditorWindowController c(file);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(settle(c));
    EXPECT_EQ(statusBarOf(c)->statusMessage(), tr_(QStringLiteral("disk_removed")));
    // Nothing was typed: the removal alone marks the document modified, as its text is no longer
    // in the file.
    EXPECT_TRUE(c.document().isModified());
    EXPECT_EQ(c.document().text(), QStringLiteral("kept\n"));
}
