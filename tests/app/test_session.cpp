// The last session: two windows and four tabs quit and opened again by a new shell with their
// carets, scroll positions, view modes and sidebars; files given at the start open beside them;
// what is not part of a session (untitled documents, files gone) and turning it off. Then the
// file itself: what it keeps and how a damaged one is read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "app/Session.h"
#include "app/TabHostWindow.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::textViewOf;

namespace {

// Each test plays several starts of the program inside one process: the delegate is one running
// shell, and the temporary folder, the session file in it and the settings are what passes from
// one shell to the next.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        // Both keys live in QSettings, which outlasts a delegate and a test. Without the removal,
        // a test that turns reopening off or zooms would change what the next one starts with.
        QSettings().remove(QLatin1String(Session::restoreSettingsKey));
        QSettings().remove(QStringLiteral("newDocument"));
        QByteArray longText;
        // The 400 lines make about 18,300 characters per file with its heading, enough for a
        // scroll position beyond 5000 to exist.
        for (int i = 1; i <= 400; ++i)
            longText += "Line " + QByteArray::number(i) + " of a document long enough to scroll.\n";
        for (const char *name : {"a.md", "b.md", "c.txt", "d.md"})
            TestSupport::writeFile(path(name), QByteArray("# ") + name + "\n\n" + longText);
        // Creates the shell without launching it. Each test calls applicationDidFinishLaunching
        // itself, with the files it wants opened.
        start();
    }
    void TearDown() override
    {
        // The delegate goes first, so that whatever it may write to the settings while it is
        // destroyed is removed as well.
        delegate.reset();
        QSettings().remove(QLatin1String(Session::restoreSettingsKey));
        QSettings().remove(QStringLiteral("newDocument"));
    }

    // A new shell, as a new start of the program makes it.
    void start()
    {
        // The assignment builds the new delegate before it deletes an old one, so callers reset
        // the pointer first; otherwise two shells would exist side by side for a moment.
        delegate = std::make_unique<AppDelegate>();
        // Quitting only counts here. The test process has to live on to start the next shell.
        delegate->quitApplication = [this] { ++quitCount; };
        delegate->checkForUpdatesAtLaunch = false;
        // Set before the launch, so that the session is read from and written to the test's own
        // folder and not the user's.
        delegate->sessionPath = sessionFile();
    }
    // Quit, as the Quit command does, and start again with `files`.
    void quitAndStart(const QStringList &files = {})
    {
        delegate->terminate();
        // Fails when the quit left a window open, for instance because a question was answered
        // with Cancel. ASSERT returns from this helper only, so the test itself goes on, still
        // with the old shell.
        ASSERT_TRUE(delegate->windowControllers().isEmpty());
        delegate.reset();
        // Events still queued from the old shell are handled before the new one exists.
        QCoreApplication::processEvents();
        start();
        delegate->applicationDidFinishLaunching(files);
        QCoreApplication::processEvents();
    }

    QString path(const char *name) const { return work.filePath(QString::fromUtf8(name)); }
    // SetUp doesn't create the "state" folder, so writing the session has to.
    QString sessionFile() const { return work.filePath(QStringLiteral("state/session.json")); }
    // Gives the first tab with that name in any window, or null. The pointers belong to the
    // running shell: after quitAndStart they must be looked up again.
    EditorWindowController *controllerOf(const char *name) const
    {
        for (EditorWindowController *controller : delegate->windowControllers())
            if (controller->displayName() == QLatin1String(name))
                return controller;
        return nullptr;
    }
    static QStringList tabNames(const TabHostWindow *host)
    {
        QStringList names;
        for (EditorWindowController *controller : host->controllers())
            names << controller->displayName();
        return names;
    }
    // One list of tab names per window, so that a single comparison covers the number of windows,
    // their order and the order of the tabs. It doesn't tell which tab is in front; tests check
    // that apart.
    QList<QStringList> layout() const
    {
        QList<QStringList> windows;
        for (const TabHostWindow *host : delegate->hostWindows())
            windows << tabNames(host);
        return windows;
    }

    // Two windows: a.md, b.md and c.txt in the first, d.md moved to a second.
    void openTwoWindowsOfFourTabs()
    {
        delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt"), path("d.md")});
        delegate->moveTabToNewWindow(controllerOf("d.md"));
        ASSERT_EQ(layout(), (QList<QStringList>{{"a.md", "b.md", "c.txt"}, {"d.md"}}));
    }

    static void type(EditorWindowController *controller, const QString &text)
    {
        textViewOf(*controller)->setFocus();
        textViewOf(*controller)->insertTyped(text);
        // A document that isn't modified raises no question at the quit, and the scripted answer
        // would then go unused.
        ASSERT_TRUE(controller->document().isModified());
    }

    QTemporaryDir work;
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
    std::unique_ptr<AppDelegate> delegate;
    int quitCount = 0;
};

// The four tabs get different states on purpose, so a value restored to the wrong tab shows up.
TEST_F(SessionTest, TwoWindowsOfFourTabsComeBackWithTheirCaretsScrollModesAndSidebars)
{
    openTwoWindowsOfFourTabs();
    EditorWindowController *a = controllerOf("a.md");
    EditorWindowController *b = controllerOf("b.md");
    EditorWindowController *c = controllerOf("c.txt");
    EditorWindowController *d = controllerOf("d.md");
    delegate->hostOf(a)->resize(900, 500);
    delegate->hostOf(a)->setCurrentController(b);
    // The new size and the change of tab take effect before the scroll bar is used: setValue is
    // limited to the bar's range, which depends on the laid-out text.
    QCoreApplication::processEvents();

    textViewOf(*a)->setSelectedRange({120, 0});
    textViewOf(*b)->setSelectedRange({500, 25});
    textViewOf(*b)->verticalScrollBar()->setValue(150); // scrolled well past the caret
    QCoreApplication::processEvents();
    // Read back instead of written as a number, since the text at the top depends on font and
    // width. The check for more than 5000 makes sure that the view really moved.
    const qsizetype bTop = b->viewState().topPosition;
    ASSERT_GT(bTop, 5000);
    c->setViewMode(EditorViewMode::split);
    c->toggleWordWrap();
    c->zoomIn();
    d->setSidebarVisible(true, SidebarTab::outline);
    d->setViewMode(EditorViewMode::preview);
    QDir(work.path()).mkdir(QStringLiteral("project"));
    TestSupport::writeFile(path("project/inside.md"), "inside\n");
    a->openFolder(path("project")); // the Files tab of a's sidebar lists the project
    textViewOf(*d)->setSelectedRange({33, 4});

    quitAndStart();

    EXPECT_EQ(layout(), (QList<QStringList>{{"a.md", "b.md", "c.txt"}, {"d.md"}}));
    EXPECT_EQ(delegate->windowControllers().size(), 4); // no untitled window beside them
    // The old pointers died with the first shell.
    a = controllerOf("a.md");
    b = controllerOf("b.md");
    c = controllerOf("c.txt");
    d = controllerOf("d.md");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(delegate->hostOf(b)->currentController(), b);
    EXPECT_EQ(textViewOf(*a)->selectedRange(), (TextRange{120, 0}));
    EXPECT_EQ(textViewOf(*b)->selectedRange(), (TextRange{500, 25}));
    EXPECT_EQ(textViewOf(*d)->selectedRange(), (TextRange{33, 4}));
    // The scroll position may settle later than the selections, which are checked at once, so it
    // is polled until it matches exactly.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return b->viewState().topPosition == bTop; }, 5000))
        << b->viewState().topPosition << " instead of " << bTop;
    EXPECT_EQ(a->currentViewMode(), EditorViewMode::edit);
    EXPECT_EQ(c->currentViewMode(), EditorViewMode::split);
    EXPECT_FALSE(c->wordWrapEnabled());
    EXPECT_EQ(c->fontSize(), EditorWindowController::defaultFontSize + 1.5);
    // Wrap was turned off in c only. That also becomes the choice for new documents, but a tab
    // that comes back must keep its own value over it. The same goes for c's hidden sidebar,
    // though d's was shown.
    EXPECT_TRUE(a->wordWrapEnabled());
    EXPECT_EQ(d->currentViewMode(), EditorViewMode::preview);
    EXPECT_TRUE(d->sidebarShown());
    EXPECT_FALSE(c->sidebarShown());
    EXPECT_TRUE(a->sidebarShown());
    EXPECT_EQ(a->viewState().sidebarTab, SidebarTab::files);
    EXPECT_EQ(a->viewState().sidebarFolder, path("project"));
    EXPECT_EQ(d->viewState().sidebarTab, SidebarTab::outline);
    // The session was taken: a start after a crash finds none.
    EXPECT_FALSE(QFile::exists(sessionFile()));
}

TEST_F(SessionTest, FilesGivenAtTheStartOpenBesideTheSession)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    // c.txt joins the window of the session as a third tab. a.md is already open from the session,
    // so it comes forward and isn't opened twice.
    quitAndStart({path("c.txt"), path("a.md")});
    EXPECT_EQ(layout(), (QList<QStringList>{{"a.md", "b.md", "c.txt"}}));
    EXPECT_EQ(delegate->activeController()->displayName(), "a.md"); // the last one given comes forward
}

TEST_F(SessionTest, TheQuitQuestionsLeaveTheTabsInFrontAsTheUserHadThem)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    type(controllerOf("a.md"), QStringLiteral("edited "));
    // c.txt is in front when the quit begins, so the session must name it, not a.md, which the
    // question shows in between.
    delegate->hostWindows().first()->setCurrentController(controllerOf("c.txt"));
    alerts.push(Alert::secondButton); // Don't Save: the question brings a.md forward first
    quitAndStart();
    EXPECT_EQ(layout(), (QList<QStringList>{{"a.md", "b.md", "c.txt"}}));
    EXPECT_EQ(delegate->hostWindows().first()->currentController(), controllerOf("c.txt"));
    EXPECT_FALSE(controllerOf("a.md")->document().isModified()); // what is on disk, as the user chose
}

TEST_F(SessionTest, UntitledDocumentsAndFilesGoneAreNoPartOfIt)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    delegate->newTab();
    textViewOf(*delegate->activeController())->insertTyped(QStringLiteral("never saved"));
    // One answer is enough: only the untitled document is modified, and the answer must be queued
    // before the quit asks.
    alerts.push(Alert::secondButton); // Don't Save
    // Its tab is still open when the shell quits; the file is gone by then.
    QFile::remove(path("b.md"));
    quitAndStart();
    EXPECT_EQ(layout(), (QList<QStringList>{{"a.md", "c.txt"}}));

    // Nothing left to open: the start shows its untitled window.
    QFile::remove(path("a.md"));
    QFile::remove(path("c.txt"));
    quitAndStart();
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EXPECT_FALSE(delegate->windowControllers().first()->document().filePath());
}

TEST_F(SessionTest, ClosingTheLastWindowKeepsItsTabsForTheNextStart)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("d.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    host->close();
    QCoreApplication::processEvents();
    // Closing the last window asks for the quit by itself, once. quitAndStart isn't used here, as
    // it would call terminate on top of that.
    ASSERT_EQ(quitCount, 1);
    delegate.reset();
    start();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(layout(), (QList<QStringList>{{"a.md", "d.md"}}));
}

TEST_F(SessionTest, TurnedOffTheNextStartIsAFreshOne)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    // Found by its object name, which doesn't depend on the language of the menu.
    QAction *item = delegate->hostWindows().first()->findChild<QAction *>(QStringLiteral("toggleReopenLastSession"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked()); // on by default
    item->trigger();
    EXPECT_FALSE(Session::reopensAtStart());
    // A missing key would read as false too; the line before and the new start below show that the
    // choice took effect.
    EXPECT_FALSE(QSettings().value(QLatin1String(Session::restoreSettingsKey)).toBool());
    quitAndStart();
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EXPECT_FALSE(delegate->windowControllers().first()->document().filePath());
    // The new shell's menu item shows the stored choice, not the default.
    EXPECT_FALSE(
        delegate->hostWindows().first()->findChild<QAction *>(QStringLiteral("toggleReopenLastSession"))->isChecked());
}

TEST_F(SessionTest, NewDocumentsStartWithTheLastChoiceOfZoomWrapModeAndSidebar)
{
    delegate->applicationDidFinishLaunching();
    EditorWindowController *first = delegate->activeController();
    first->toggleWordWrap();
    first->zoomIn();
    first->zoomIn();
    first->toggleSidebarAction();
    first->setViewMode(EditorViewMode::split);
    delegate->newTab();
    EditorWindowController *second = delegate->activeController();
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->wordWrapEnabled());
    // Two steps of 1.5 each.
    EXPECT_EQ(second->fontSize(), EditorWindowController::defaultFontSize + 3);
    EXPECT_TRUE(second->sidebarShown());
    EXPECT_EQ(second->currentViewMode(), EditorViewMode::split);
    // Kept for the next start as well, also for a file opened then.
    quitAndStart({path("a.md")});
    EditorWindowController *later = controllerOf("a.md");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->wordWrapEnabled());
    EXPECT_EQ(later->fontSize(), EditorWindowController::defaultFontSize + 3);
}

// The real program: started with three files, ended as the desktop ends it (which quits as the Quit
// command does), started again without files.
TEST_F(SessionTest, TheProgramQuitAndStartedAgainReopensItsTabs)
{
    const QString userSession = Session::defaultPath(); // in the test's own state folder
    QFile::remove(userSession);
    const QString stateFile = work.filePath(QStringLiteral("windows.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    auto run = [&](const QStringList &arguments, bool wantSession) {
        // Otherwise the second run could pass on the list that the first one left behind.
        QFile::remove(stateFile);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BRIMVALE_BINARY), arguments);
        EXPECT_TRUE(program.waitForStarted());
        const bool opened = TestSupport::waitUntil(
            [&] {
                // Also stops waiting when the program ends early. The check below then fails with
                // its error output, without the full 30 seconds going by.
                return TestSupport::readFile(stateFile) == "a.md|b.md|c.txt\n" || program.state() != QProcess::Running;
            },
            30000);
        EXPECT_TRUE(opened && program.state() == QProcess::Running)
            << TestSupport::readFile(stateFile).toStdString() << program.readAllStandardError().toStdString();
        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        // Checked after the program has ended, since the session is written at the quit.
        EXPECT_EQ(QFile::exists(userSession), wantSession);
    };
    run({path("a.md"), path("b.md"), path("c.txt")}, true);
    run({}, true); // the session came back, and this quit kept it again
    QFile::remove(userSession);
}

TEST(SessionFileTest, WritesOnlyForTheUserAndReadsBackWhatItWrote)
{
    QTemporaryDir dir;
    // Neither of the two folders exists yet; write has to create them.
    const QString file = dir.filePath(QStringLiteral("state/Brimvale/session.json"));
    Session::State state;
    Session::Window window;
    window.tabs.append({QStringLiteral("/tmp/a.md"), {}});
    // The first tab keeps its defaults and this one differs from them, so that the comparison
    // covers both cases.
    Session::Tab second{QStringLiteral("/tmp/b.md"), {}};
    second.view.selection = {10, 5};
    second.view.topPosition = 300;
    second.view.choices = {17.0, false, 2, true};
    second.view.sidebarTab = SidebarTab::files;
    second.view.sidebarFolder = QStringLiteral("/tmp");
    window.tabs.append(second);
    window.current = 1;
    window.frame = QRect(40, 50, 800, 600);
    state.windows = {window, window};
    state.front = 1;
    ASSERT_TRUE(Session::write(state, file));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // take reads the file and removes it, which is why a second call finds nothing.
    EXPECT_EQ(Session::take(file), state);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(Session::take(file));
}

TEST(SessionFileTest, ADamagedOrForeignFileGivesNothingAndBadValuesAreMadeSafe)
{
    // In turn: empty, no JSON, an array where an object is expected, another version, and windows
    // that are no list. Each gives no state at all, not an empty one.
    for (const char *bytes : {"", "not json", "[]", "{\"version\": 2, \"windows\": []}", "{\"windows\": 3}"})
        EXPECT_FALSE(Session::parse(bytes)) << bytes;
    // Here the file as a whole is readable and only single values are bad, so the good rest
    // survives. The window without tabs and the tab with a relative path are dropped, which leaves
    // one window with one tab.
    const std::optional<Session::State> state = Session::parse(R"({"version": 1, "front": 9, "windows": [
        {"tabs": [], "current": 0},
        {"tabs": [{"path": "relative.md"}, {"path": "/x/a.md", "selectionStart": -4, "fontSize": 400,
                   "mode": "bogus"}], "current": 7, "frame": [0, 0, -5, 10]}]})");
    ASSERT_TRUE(state);
    ASSERT_EQ(state->windows.size(), 1);
    const Session::Window &window = state->windows.first();
    ASSERT_EQ(window.tabs.size(), 1);
    EXPECT_EQ(window.tabs.first().path, "/x/a.md");
    // The start of -4 becomes 0, the size of 400 is cut to 48, and the unknown mode falls back to
    // 0.
    EXPECT_EQ(window.tabs.first().view.selection, (TextRange{0, 0}));
    EXPECT_EQ(window.tabs.first().view.choices.fontSize, 48.0);
    EXPECT_EQ(window.tabs.first().view.choices.viewMode, 0);
    // 7 pointed past the tabs, as 9 did past the windows. With one of each left, 0 is the only
    // valid index.
    EXPECT_EQ(window.current, 0);
    EXPECT_TRUE(window.frame.isEmpty());
    EXPECT_EQ(state->front, 0);
}

} // namespace
