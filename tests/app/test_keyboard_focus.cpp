// Where the keys go: the document in front takes them in its text view (or, with the preview
// alone shown, in the preview) whenever it comes to the front, and gets them back after anything
// that held them for a while: the find bar, an alert or prompt, the sidebar, the toolbar, a
// language switch, another window. Real windows of the shell on real files; clicks and keys are
// real events sent to the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "app/TabHostWindow.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "platform/FilePanels.h"
#include "platform/SegmentedControl.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;
using TestSupport::sidebarOf;

using TestSupport::findButtonOf;
using TestSupport::modeControlOf;
using TestSupport::sidebarButtonOf;
using TestSupport::textViewOf;
using TestSupport::waitUntil;

namespace {

class KeyboardFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        QFile::remove(RecentDocuments::defaultFilePath());
        for (const char *name : {"a.md", "b.md", "c.md"})
            TestSupport::writeFile(path(name), QByteArray("# ") + name + "\nsecond line\n");
        delegate = std::make_unique<AppDelegate>();
        delegate->quitApplication = [] {};
        delegate->checkForUpdatesAtLaunch = false;
    }
    void TearDown() override
    {
        delegate.reset();
        L10n::shared().setLanguage(AppLanguage::en);
    }

    QString path(const char *name) const { return work.filePath(QString::fromUtf8(name)); }
    QList<EditorWindowController *> controllers() const { return delegate->windowControllers(); }
    EditorWindowController *named(const QString &name) const
    {
        for (EditorWindowController *controller : controllers())
            if (controller->displayName() == name)
                return controller;
        return nullptr;
    }

    // The window becomes the active one, as the window manager makes it; nothing else is done to
    // it, so whatever takes the keys is the program's own doing.
    static void activate(QWidget *window)
    {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }, 5000));
    }
    // True once the keys are in `controller`'s text view.
    static bool keysInText(EditorWindowController *controller)
    {
        return controller && waitUntil([controller] { return QApplication::focusWidget() == textViewOf(*controller); });
    }
    static std::string keysAt()
    {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return "nowhere";
        return std::string(focus->metaObject()->className()) + " " + focus->objectName().toStdString();
    }
    static void click(QWidget *widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    }

    QTemporaryDir work;
    ScriptedFilePanels panels;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(KeyboardFocusTest, TheDocumentThatComesToTheFrontTakesTheKeys)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *a = named(QStringLiteral("a.md"));
    EXPECT_TRUE(keysInText(a)) << "after the start: " << keysAt();

    delegate->newTab();
    EditorWindowController *untitled = host->currentController();
    ASSERT_NE(untitled, a);
    EXPECT_TRUE(keysInText(untitled)) << "after New Tab: " << keysAt();

    delegate->openFileInTab(path("b.md"), nullptr); // as a second start hands it over
    EditorWindowController *b = named(QStringLiteral("b.md"));
    ASSERT_EQ(host->currentController(), b);
    EXPECT_TRUE(keysInText(b)) << "after a file was routed to a new tab: " << keysAt();

    // A click on a tab, then the tab widget's own key from inside the text.
    QTabBar *bar = host->tabWidget()->tabBar();
    click(bar, bar->tabRect(host->indexOf(a)).center());
    ASSERT_EQ(host->currentController(), a);
    EXPECT_TRUE(keysInText(a)) << "after a click on a tab: " << keysAt();
    QTest::keyClick(textViewOf(*a), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(host->currentController(), untitled);
    EXPECT_TRUE(keysInText(untitled)) << "after Ctrl+Tab: " << keysAt();

    // An open file asked for again comes to the front of its window.
    delegate->openFileInTab(path("a.md"), nullptr);
    ASSERT_EQ(host->currentController(), a);
    EXPECT_TRUE(keysInText(a)) << "after an open file was asked for again: " << keysAt();

    // A tab moved to a window of its own, and back.
    delegate->moveTabToNewWindow(b);
    TabHostWindow *other = delegate->hostOf(b);
    ASSERT_NE(other, host);
    activate(other);
    EXPECT_TRUE(keysInText(b)) << "after the tab moved to a window of its own: " << keysAt();
    EXPECT_EQ(host->focusWidget(), textViewOf(*a)) << "the window left keeps its document's keys";
    delegate->moveTabToWindow(b, host);
    activate(host);
    EXPECT_TRUE(keysInText(b)) << "after the tab moved back: " << keysAt();

    delegate->newDocument();
    EditorWindowController *fresh = controllers().last();
    activate(delegate->hostOf(fresh));
    EXPECT_TRUE(keysInText(fresh)) << "after New: " << keysAt();
}

TEST_F(KeyboardFocusTest, TheReusedEmptyWindowAndAWindowActivatedAgainGiveTheKeysToTheText)
{
    delegate->applicationDidFinishLaunching();
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *only = controllers().first();
    ASSERT_TRUE(keysInText(only)) << keysAt();

    // The find bar holds the keys when the file arrives in the empty window.
    only->showFindBar(false);
    ASSERT_EQ(QApplication::focusWidget(), findBarOf(*only)->searchField());
    delegate->applicationOpenFiles({path("a.md")});
    ASSERT_EQ(controllers(), QList<EditorWindowController *>{only});
    EXPECT_TRUE(keysInText(only)) << "after a file came to the reused window: " << keysAt();

    // Another program was in front meanwhile, and the keys were nowhere in the window.
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    activate(&elsewhere);
    if (QWidget *focus = host->focusWidget())
        focus->clearFocus();
    activate(host);
    EXPECT_TRUE(keysInText(only)) << "after the window was activated again: " << keysAt();

    // The keys were in the find field when another program came to the front: they stay there.
    only->showFindBar(false);
    activate(&elsewhere);
    activate(host);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == findBarOf(*only)->searchField(); })) << keysAt();

    // A language switch is chosen in the menus, which hold the keys at that moment.
    only->hideFindBar();
    textViewOf(*only)->clearFocus();
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_TRUE(keysInText(only)) << "after a language switch: " << keysAt();
}

TEST_F(KeyboardFocusTest, TheFindBarTheToolbarAndTheModesLeaveTheKeysInTheDocument)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *a = controllers().first();
    ASSERT_TRUE(keysInText(a)) << keysAt();

    // Escape in the search field and a click on Done close the bar; the text takes the keys.
    click(findButtonOf(*a));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == findBarOf(*a)->searchField(); })) << keysAt();
    QTest::keyClicks(findBarOf(*a)->searchField(), QStringLiteral("line"));
    QTest::keyClick(findBarOf(*a)->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(keysInText(a)) << "after Escape closed the find bar: " << keysAt();
    a->showFindBar(false); // Find in the menu, or Ctrl+F
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == findBarOf(*a)->searchField(); })) << keysAt();
    click(findBarOf(*a)->doneButton());
    EXPECT_TRUE(keysInText(a)) << "after Done closed the find bar: " << keysAt();

    // A click on a toolbar button or on the mode segments never keeps the keys.
    click(sidebarButtonOf(*a));
    EXPECT_TRUE(keysInText(a)) << "after a click on the sidebar button: " << keysAt();
    click(modeControlOf(*a)->button(int(EditorViewMode::split)));
    ASSERT_EQ(a->currentViewMode(), EditorViewMode::split);
    EXPECT_TRUE(keysInText(a)) << "after a click on Split: " << keysAt();
    click(modeControlOf(*a)->button(int(EditorViewMode::preview)));
    ASSERT_EQ(a->currentViewMode(), EditorViewMode::preview);
    ASSERT_NE(a->previewView(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == a->previewView() || a->previewView()->isAncestorOf(focus));
    })) << "the preview alone shown takes the keys: "
        << keysAt();
    click(modeControlOf(*a)->button(int(EditorViewMode::edit)));
    ASSERT_EQ(a->currentViewMode(), EditorViewMode::edit);
    EXPECT_TRUE(keysInText(a)) << "after a click on Edit: " << keysAt();
    for (QWidget *button : {static_cast<QWidget *>(sidebarButtonOf(*a)), static_cast<QWidget *>(findButtonOf(*a)),
                            static_cast<QWidget *>(modeControlOf(*a)->button(0))})
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

TEST_F(KeyboardFocusTest, APromptAnsweredOrCancelledGivesTheKeysBackToTheText)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *a = controllers().first();
    ASSERT_TRUE(keysInText(a)) << keysAt();

    // Go to Line answered with keys in its field, then cancelled with Escape: the real dialog.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        textViewOf(*a)->setSelectedRange({0, 0});
        bool seen = false;
        QTimer::singleShot(0, host, [&] {
            ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
            QWidget *dialog = QApplication::activeModalWidget();
            auto *field = dialog->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            seen = true;
            if (answered) {
                QTest::keyClicks(field, QStringLiteral("2"));
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                QTest::keyClick(field, Qt::Key_Escape);
            }
        });
        a->showGoToLinePrompt();
        ASSERT_TRUE(seen);
        // The window below the prompt is activated again by the window manager.
        EXPECT_EQ(host->focusWidget(), textViewOf(*a));
        activate(host);
        EXPECT_TRUE(keysInText(a)) << "after Go to Line: " << keysAt();
        EXPECT_EQ(textViewOf(*a)->selectedRange(), (TextRange{answered ? 7 : 0, 0}));
    }
}

TEST_F(KeyboardFocusTest, LeavingTheSidebarGivesTheKeysBackToTheText)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *a = controllers().first();
    a->openFolder(work.path());
    SidebarView *sidebar = sidebarOf(*a);
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sidebar->filteredFiles().size() == 3; })) << sidebar->filteredFiles().size();

    // Escape in the filter first empties it, then leaves it.
    click(sidebar->filterField());
    ASSERT_EQ(QApplication::focusWidget(), sidebar->filterField());
    QTest::keyClicks(sidebar->filterField(), QStringLiteral("b"));
    QTest::keyClick(sidebar->filterField(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), sidebar->filterField());
    EXPECT_TRUE(sidebar->filterField()->text().isEmpty());
    QTest::keyClick(sidebar->filterField(), Qt::Key_Escape);
    EXPECT_TRUE(keysInText(a)) << "after Escape left the filter: " << keysAt();

    // A file picked in the list opens in the window, and its text takes the keys.
    QTableView *table = sidebar->tableView();
    int row = -1;
    for (int i = 0; i < table->model()->rowCount(); ++i)
        if (table->model()->index(i, 0).data().toString() == QStringLiteral("b.md"))
            row = i;
    ASSERT_GE(row, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return a->document().filePath() == path("b.md"); }));
    EXPECT_TRUE(keysInText(a)) << "after a file was picked in the sidebar: " << keysAt();
}

// The sidebar by keys alone: F9 shows it and gives it the keys, the arrows move in the outline,
// Return jumps to the heading, Escape goes back to the text; in the files, Tab reaches the new-file
// button and the filter, and F6 / Shift+F6 walk text, sidebar, find bar and status bar.
TEST_F(KeyboardFocusTest, TheSidebarAndThePanesAreReachedByKeys)
{
    TestSupport::writeFile(path("a.md"), "# One\ntext\n## Two\nmore\n");
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(host);
    EditorWindowController *a = controllers().first();
    ASSERT_TRUE(keysInText(a)) << keysAt();
    a->setSidebarVisible(false); // F9 shows a hidden sidebar
    a->focusDocumentView();
    ASSERT_TRUE(keysInText(a)) << keysAt();

    QTest::keyClick(textViewOf(*a), Qt::Key_F9);
    ASSERT_TRUE(a->sidebarShown());
    SidebarView *sidebar = sidebarOf(*a);
    ASSERT_NE(sidebar, nullptr);
    QTableView *table = sidebar->tableView();
    ASSERT_TRUE(waitUntil([&] { return sidebar->headings().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; })) << keysAt();
    EXPECT_EQ(table->currentIndex().row(), 0);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(keysInText(a)) << "after Return on a heading: " << keysAt();
    EXPECT_EQ(textViewOf(*a)->snapshot().lineAt(textViewOf(*a)->cursorPosition()), 2);

    QTest::keyClick(textViewOf(*a), Qt::Key_F9);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; })) << keysAt();
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_TRUE(keysInText(a)) << "after Escape in the outline: " << keysAt();
    EXPECT_EQ(a->document().text(), QStringLiteral("# One\ntext\n## Two\nmore\n")); // nothing typed or indented

    // F6 from the text to the sidebar, then the find bar (once shown), the status bar, the text.
    a->showFindBar(false);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == findBarOf(*a)->searchField(); }));
    a->focusDocumentView();
    ASSERT_TRUE(keysInText(a));
    QStringList walked;
    auto part = [&] {
        QWidget *focus = QApplication::focusWidget();
        if (focus == textViewOf(*a))
            return QStringLiteral("text");
        if (sidebar->isAncestorOf(focus))
            return QStringLiteral("sidebar");
        if (findBarOf(*a)->isAncestorOf(focus))
            return QStringLiteral("find");
        if (focus && focus->objectName() == QStringLiteral("cursorButton"))
            return QStringLiteral("status");
        return QStringLiteral("elsewhere");
    };
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        walked << part();
    }
    EXPECT_EQ(walked, (QStringList{"sidebar", "find", "status", "text"}));
    walked.clear();
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        walked << part();
    }
    EXPECT_EQ(walked, (QStringList{"status", "find"}));
    a->hideFindBar();

    // The files: Tab walks the segments, the new-file button, the filter and the list.
    a->openFolder(work.path());
    ASSERT_TRUE(waitUntil([&] { return sidebar->filteredFiles().size() == 3; }));
    a->focusSidebar();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; })) << keysAt();
    QList<QWidget *> reached;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        reached << QApplication::focusWidget();
    }
    EXPECT_TRUE(reached.contains(sidebar->filterField())) << keysAt();
    EXPECT_TRUE(reached.contains(sidebar->newFileButton())) << keysAt();
    // Down then Return opens the file below the current one; its text takes the keys.
    a->focusSidebar();
    const int current = table->currentIndex().row();
    QTest::keyClick(table, Qt::Key_Down);
    const QString chosen = table->currentIndex().data().toString();
    ASSERT_NE(table->currentIndex().row(), current);
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return a->document().filePath() == path(chosen.toUtf8().constData()); }))
        << chosen.toStdString();
    EXPECT_TRUE(keysInText(a)) << "after Return on a file: " << keysAt();
}

} // namespace
