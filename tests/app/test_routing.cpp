// The shell's routing of files and folders, its tabs and windows, and quitting, with real
// document windows on real files; alerts and panels answered by a script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "app/TabHostWindow.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "platform/DelayedTask.h"
#include "platform/FilePanels.h"
#include "platform/TerminationSignals.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::textViewOf;

namespace {

// Runs the application delegate in-process against real files in a temporary folder. A test
// launches it with the files it chooses, drives it through the calls the system or a menu would
// make, then reads back controllers, host windows, tab order, alerts and the bytes on disk.
// Answers to alerts and panels are queued before the action that asks, because the question is
// answered while that action is still running. SetUp builds the delegate but does not launch it,
// so each test decides how the program starts. The end of the program is only counted in
// quitCount, which lets a test go on after a quit.
class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare some messages as literal English text, such as the title of the failed
        // open.
        L10n::shared().setLanguage(AppLanguage::en);
        // The recent-files list lies in the program's default place, outside the temporary folder,
        // so entries of an earlier test would otherwise show up in the exact comparisons of
        // paths().
        QFile::remove(RecentDocuments::defaultFilePath());
        // Each file holds its own name as a heading, "# a.md" and a newline for a.md. Text typed
        // later goes in front of it, so a byte comparison tells a saved file from an untouched
        // one.
        for (const char *name : {"a.md", "b.md", "c.txt", "d.md"})
            TestSupport::writeFile(path(name), QByteArray("# ") + name + "\n");
        QDir(work.path()).mkdir(QStringLiteral("folder"));
        TestSupport::writeFile(path("folder/inside.md"), "inside\n");
        delegate = std::make_unique<AppDelegate>();
        // Replaces the real exit, which would end the test process. Closing the last window and
        // the Quit command both arrive here.
        delegate->quitApplication = [this] { ++quitCount; };
        delegate->checkForUpdatesAtLaunch = false;
    }
    // The delegate goes first, while the scripts and the folder its documents lie in still exist.
    void TearDown() override { delegate.reset(); }

    // Only builds the path; the file need not exist, which the missing-file test relies on.
    QString path(const char *name) const { return work.filePath(QString::fromUtf8(name)); }
    // Asks the delegate afresh on each call. The newest document comes last here wherever its tab
    // stands, so tests use last() for the one just opened and the host's indexOf() for its place
    // among the tabs.
    QList<EditorWindowController *> controllers() const { return delegate->windowControllers(); }

    // The host of `controller` becomes the key window, as a click on it would make it.
    void activate(EditorWindowController *controller)
    {
        // An ASSERT that fails in this helper returns from the helper only, and the calling test
        // runs on.
        TabHostWindow *host = delegate->hostOf(controller);
        ASSERT_NE(host, nullptr);
        host->setCurrentController(controller);
        host->show();
        host->activateWindow();
        // Sets Qt's notion of the active window directly, since a window system may ignore or
        // delay the request above.
        QApplication::setActiveWindow(host);
        // Routing depends on which window is active, so the helper does not return before the
        // change has taken effect, or five seconds have passed.
        ASSERT_TRUE(TestSupport::waitUntil([host] { return QApplication::activeWindow() == host; }, 5000));
    }

    // Names in the tab order of the host, which can differ from the order of controllers().
    QStringList tabNames(TabHostWindow *host) const
    {
        QStringList names;
        for (EditorWindowController *controller : host->controllers())
            names << controller->displayName();
        return names;
    }

    // Goes through the view's typing path rather than setting the document's text, so the document
    // becomes modified as it does for a user. In a freshly opened file the text lands at the
    // start: "x" turns "# a.md" into "x# a.md".
    static void type(EditorWindowController *controller, const QString &text)
    {
        textViewOf(*controller)->setFocus();
        textViewOf(*controller)->insertTyped(text);
        ASSERT_TRUE(controller->document().isModified());
    }

    // Declared first and therefore destroyed last: the folder outlives everything that has files
    // open in it.
    QTemporaryDir work;
    // Pushed answers are used up in order, while `shown` keeps growing through a test, so later
    // checks count from its earlier size.
    ScriptedAlerts alerts;
    // Each panel takes one entry from its list of answers; an open panel that finds none left
    // behaves as dismissed.
    ScriptedFilePanels panels;
    std::unique_ptr<AppDelegate> delegate;
    int quitCount = 0;
};

TEST_F(RoutingTest, LaunchWithoutFilesShowsOneUntitledWindowThatTheFirstFileReuses)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(controllers().size(), 1);
    // Kept to compare identity below: the file must load into this very controller, not into a new
    // one that replaces it.
    EditorWindowController *untitled = controllers().first();
    EXPECT_FALSE(untitled->document().filePath());
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    EXPECT_TRUE(delegate->hostWindows().first()->isVisible());

    delegate->applicationOpenFiles({path("a.md")});
    ASSERT_EQ(controllers().size(), 1);
    EXPECT_EQ(controllers().first(), untitled);
    EXPECT_EQ(untitled->document().filePath(), path("a.md"));
    EXPECT_EQ(delegate->recentDocuments().paths(), QStringList{path("a.md")});
}

// The untitled window is only for a start without files, so two files give two controllers and no
// third, both in one host.
TEST_F(RoutingTest, LaunchWithFilesShowsOnlyThoseFiles)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    ASSERT_EQ(controllers().size(), 2);
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    EXPECT_EQ(tabNames(delegate->hostWindows().first()), (QStringList{"a.md", "b.md"}));
}

TEST_F(RoutingTest, AnOpenFileIsBroughtForwardWhateverItsSpelling)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    EditorWindowController *a = controllers().first();
    // The last file of the launch is in front, so bringing a.md forward is a change that can be
    // seen.
    ASSERT_EQ(host->currentController(), controllers().last());

    // Covers a spelling that cleaning up the path text cannot resolve; the link has to be followed
    // to find the same file.
    QFile::link(path("a.md"), path("link-to-a.md"));
    for (const QString &spelling : {work.path() + "/folder/../a.md", work.path() + "/./a.md", path("link-to-a.md")}) {
        // Puts b.md in front again, otherwise the second and third rounds would pass without any
        // switch.
        host->setCurrentController(controllers().last());
        delegate->openFileInTab(spelling, nullptr);
        EXPECT_EQ(controllers().size(), 2) << spelling.toStdString();
        EXPECT_EQ(host->currentController(), a) << spelling.toStdString();
    }
    // Recorded again each time, so it stays at the top of the recent files.
    EXPECT_EQ(delegate->recentDocuments().paths().first(), path("link-to-a.md"));
}

TEST_F(RoutingTest, NothingIsReusedBesideTwoUntitledOrAnEditedOne)
{
    delegate->applicationDidFinishLaunching();
    delegate->newDocument();
    ASSERT_EQ(controllers().size(), 2);
    // With two empty untitled windows there is no single one to take over, so the file becomes a
    // third document.
    delegate->openFileInTab(path("a.md"), nullptr);
    EXPECT_EQ(controllers().size(), 3);
    EXPECT_FALSE(controllers()[0]->document().filePath());
    EXPECT_FALSE(controllers()[1]->document().filePath());

    // One untitled window that has been typed in keeps its text; the file gets a tab beside it.
    delegate = std::make_unique<AppDelegate>();
    // The hook belongs to the delegate object, so the new one needs it set again.
    delegate->quitApplication = [this] { ++quitCount; };
    delegate->applicationDidFinishLaunching();
    EditorWindowController *edited = controllers().first();
    type(edited, QStringLiteral("draft"));
    // The file goes to the active window, so the edited one must be active for the new tab to
    // appear beside it.
    activate(edited);
    delegate->openFileInTab(path("b.md"), nullptr);
    ASSERT_EQ(controllers().size(), 2);
    EXPECT_EQ(edited->document().text(), QStringLiteral("draft"));
    EXPECT_EQ(tabNames(delegate->hostOf(edited)), (QStringList{edited->displayName(), "b.md"}));
}

TEST_F(RoutingTest, NewTabGoesRightAfterTheCurrentTabAndNewAtTheEnd)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    TabHostWindow *host = delegate->hostWindows().first();
    EditorWindowController *a = controllers()[0];
    // Both commands place their tab relative to the active window, and a.md at index 0 makes
    // "right after" index 1.
    activate(a);

    delegate->newTab();
    ASSERT_EQ(controllers().size(), 4);
    // The newest controller, although its tab stands second.
    EditorWindowController *tab = controllers().last();
    EXPECT_EQ(host->indexOf(tab), 1);
    EXPECT_EQ(host->currentController(), tab);

    activate(a);
    delegate->newDocument();
    EditorWindowController *document = controllers().last();
    // Five tabs by now, three files and two new ones, so the end is index 4.
    EXPECT_EQ(host->indexOf(document), host->count() - 1);
    EXPECT_EQ(delegate->hostWindows().size(), 1);

    // A file opened while the first tab is key lands right after it.
    activate(a);
    // Goes in at index 1 and pushes the tab made by newTab() on to index 2.
    delegate->applicationOpenFiles({path("d.md")});
    EXPECT_EQ(host->indexOf(controllers().last()), 1);
    EXPECT_EQ(controllers().last()->displayName(), QStringLiteral("d.md"));
}

TEST_F(RoutingTest, OpenPanelSelectionBecomesTabsInItsOrder)
{
    delegate->applicationDidFinishLaunching();
    activate(controllers().first());
    // The outer list has one entry for each panel, the inner one the files picked in it. The order
    // is deliberately not alphabetical, so sorting would be noticed.
    panels.openAnswers = {{path("c.txt"), path("a.md"), path("b.md")}};
    delegate->openDocument();
    ASSERT_EQ(panels.openRequests.size(), 1);
    const OpenPanelRequest &request = panels.openRequests.first();
    EXPECT_TRUE(request.allowsMultipleSelection);
    EXPECT_FALSE(request.canChooseDirectories);
    // The count together with the first and last entry notices an extension that is dropped or
    // added by accident, without repeating the list here.
    EXPECT_EQ(request.allowedExtensions.size(), 65);
    EXPECT_EQ(request.allowedExtensions.first(), QStringLiteral("md"));
    EXPECT_EQ(request.allowedExtensions.last(), QStringLiteral("bib"));
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    // The first file took the untitled window's place; the others follow it in order.
    EXPECT_EQ(tabNames(delegate->hostWindows().first()), (QStringList{"c.txt", "a.md", "b.md"}));

    // A dismissed panel changes nothing.
    delegate->openDocument();
    // The only answer was used by the first panel, so this panel and the one before it are both
    // dismissed and the three tabs remain.
    delegate->openFolderDocument();
    EXPECT_EQ(controllers().size(), 3);
}

TEST_F(RoutingTest, ABinaryFilePickedFromEveryFileGetsTheBinaryRefusal)
{
    // The panel shows every file first (README has no extension); a binary one picked anyway is
    // the loader's to refuse, with its message, and the file is left as it is.
    delegate->applicationDidFinishLaunching({path("a.md")});
    activate(controllers().first());
    // The length is given because the data contains zero bytes: built from the literal alone, the
    // array would end at the first of them, after 8 bytes. All 16 are wanted: 8, then three zeros,
    // the carriage return and four letters.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    TestSupport::writeFile(path("README"), "Read me\n");
    TestSupport::writeFile(path("photo.bin"), png);
    // One entry for each call of openDocument(): the binary file first, README for the second.
    panels.openAnswers = {{path("photo.bin")}, {path("README")}};
    delegate->openDocument();
    ASSERT_EQ(panels.openRequests.size(), 1);
    EXPECT_EQ(panels.openRequests.first().allowedName, tr_(QStringLiteral("text_documents")));
    ASSERT_EQ(alerts.shown.size(), 1);
    // Both texts are joined so that the check does not depend on which of them carries the
    // refusal.
    const QString said = alerts.shown.first().messageText + u'\n' + alerts.shown.first().informativeText;
    EXPECT_TRUE(said.contains(tr_(QStringLiteral("binary_refused")))) << said.toStdString();
    EXPECT_EQ(TestSupport::readFile(path("photo.bin")), png);

    // The second answer: a file without an extension opens when its content is text.
    delegate->openDocument();
    EXPECT_TRUE(tabNames(delegate->hostWindows().first()).contains(QStringLiteral("README")));
}

TEST_F(RoutingTest, FoldersGoToTheActiveWindowsSidebarOrANewWindow)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *a = controllers().first();
    activate(a);
    // A folder is no document, so it opens in the sidebar of the active window and the number of
    // controllers stays at one.
    delegate->applicationOpenFiles({path("folder")});
    EXPECT_EQ(controllers().size(), 1);
    EXPECT_TRUE(a->sidebarShown());

    // With no document window key (a dialog is), the folder gets a window of its own.
    QDialog dialog;
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &dialog; }, 5000));
    // The active window is the dialog, which hosts no documents. This is the state that sends the
    // next folder to a new window.
    EXPECT_EQ(delegate->activeController(), nullptr);
    delegate->applicationOpenFiles({path("folder")});
    ASSERT_EQ(controllers().size(), 2);
    EXPECT_FALSE(controllers().last()->document().filePath());
    EXPECT_TRUE(controllers().last()->sidebarShown());

    // The Open Folder panel asks for one folder.
    dialog.close();
    // Without this the folder from the panel would have no active document window to go to, and
    // the count below would become three.
    activate(a);
    panels.openAnswers = {{path("folder")}};
    delegate->openFolderDocument();
    ASSERT_EQ(panels.openRequests.size(), 1);
    EXPECT_TRUE(panels.openRequests.first().canChooseDirectories);
    EXPECT_FALSE(panels.openRequests.first().canChooseFiles);
    EXPECT_EQ(controllers().size(), 2);
}

TEST_F(RoutingTest, AMissingFileStillGetsATabThatSaysWhy)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    delegate->applicationOpenFiles({path("gone.md")});
    // The tab stays although nothing could be loaded into it.
    EXPECT_EQ(controllers().size(), 2);
    // A lower bound only, so the test does not fix how many alerts a failed load shows.
    EXPECT_GE(alerts.shown.size(), 1); // the load failure is reported by the document
}

TEST_F(RoutingTest, QuitWithoutEditsAsksNothing)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    // Calls the question alone, without the closing and quitting that terminate() adds.
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(RoutingTest, QuitAsksInWindowOrderAndACancelStopsIt)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    for (EditorWindowController *controller : controllers())
        type(controller, QStringLiteral("edit "));
    // Two answers for three edited documents: the cancel at b.md must end the round before c.txt
    // is reached.
    alerts.push(Alert::firstButton); // a.md: save
    alerts.push(Alert::thirdButton); // b.md: cancel
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_TRUE(alerts.shown[0].messageText.contains(QStringLiteral("a.md")));
    EXPECT_TRUE(alerts.shown[1].messageText.contains(QStringLiteral("b.md")));
    EXPECT_FALSE(controllers()[0]->document().isModified()); // the save stands
    // The save happened before the cancel and is not undone by it.
    EXPECT_EQ(TestSupport::readFile(path("a.md")), QByteArray("edit # a.md\n"));
    EXPECT_TRUE(controllers()[1]->document().isModified());
    EXPECT_TRUE(controllers()[2]->document().isModified());
    EXPECT_EQ(controllers().size(), 3);

    // A later quit asks afresh about what is still modified; "don't save" lets it end.
    alerts.push(Alert::secondButton);
    // Two answers suffice, for b.md and c.txt; a.md was saved in the first round and is no longer
    // modified.
    alerts.push(Alert::secondButton);
    EXPECT_TRUE(delegate->applicationShouldTerminate());
    // The two alerts of the first round are still in the list, so this round's are at index 2 and
    // 3.
    ASSERT_EQ(alerts.shown.size(), 4);
    EXPECT_TRUE(alerts.shown[2].messageText.contains(QStringLiteral("b.md")));
    EXPECT_TRUE(alerts.shown[3].messageText.contains(QStringLiteral("c.txt")));
    EXPECT_EQ(TestSupport::readFile(path("b.md")), QByteArray("# b.md\n"));
}

TEST_F(RoutingTest, QuitStopsWhenTheSaveOfAnUntitledDocumentIsCancelled)
{
    delegate->applicationDidFinishLaunching();
    type(controllers().first(), QStringLiteral("unsaved"));
    alerts.push(Alert::firstButton);
    // An empty answer stands for a dismissed save panel. The document has no path, so choosing to
    // save leads there, and without a path the save cannot finish.
    panels.saveAnswers = {std::nullopt};
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_EQ(panels.saveRequests.size(), 1);
    EXPECT_TRUE(controllers().first()->document().isModified());

    // The Quit command itself: nothing closes, the program keeps running.
    alerts.push(Alert::thirdButton);
    // The whole command this time: it calls quitApplication only when every question has been
    // answered in favour of ending.
    delegate->terminate();
    EXPECT_EQ(quitCount, 0);
    EXPECT_EQ(controllers().size(), 1);
}

TEST_F(RoutingTest, FilesHandedOverDuringAQuestionWaitForTheAnswer)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    type(controllers().first(), QStringLiteral("x"));
    // Minus one can be no real count, so the check below also fails if the question was never
    // asked.
    qsizetype countDuringQuestion = -1;
    // Takes the place of the queued answers, because this test has to act while the question is
    // open.
    Alert::setResponder([&](Alert &) {
        delegate->receiveHandedOverFiles({path("b.md")});
        // Gives a postponed open the chance to run in the middle of the question; the count taken
        // next shows that it was held back.
        QCoreApplication::processEvents();
        countDuringQuestion = controllers().size();
        return int(Alert::thirdButton);
    });
    EXPECT_FALSE(delegate->applicationShouldTerminate());
    EXPECT_EQ(countDuringQuestion, 1);
    // The waiting files open from the event loop after the answer, not inside the call that asked.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controllers().size() == 2; }, 5000));
    EXPECT_EQ(controllers().last()->displayName(), QStringLiteral("b.md"));
}

TEST_F(RoutingTest, QuitEndsTheProgramOnceEverythingIsAnswered)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    type(controllers().first(), QStringLiteral("x"));
    alerts.push(Alert::secondButton);
    delegate->terminate();
    EXPECT_EQ(quitCount, 1);
    // After a quit that goes through, the documents are closed as well, not just the hook called.
    EXPECT_TRUE(controllers().isEmpty());
    EXPECT_EQ(TestSupport::readFile(path("a.md")), QByteArray("# a.md\n"));
}

TEST_F(RoutingTest, SessionEndAsksLikeQuitAndNeverDropsWorkSilently)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EXPECT_TRUE(delegate->commitData(false)); // nothing to lose
    type(controllers().first(), QStringLiteral("x"));
    // The argument tells whether questions are allowed. With unsaved text and no permission to
    // ask, the only answer that loses nothing is false.
    EXPECT_FALSE(delegate->commitData(false)); // may not ask: the session waits
    EXPECT_TRUE(alerts.shown.isEmpty());
    alerts.push(Alert::thirdButton);
    // Now it may ask, but the user cancels, which holds the session back just as it stops a quit.
    EXPECT_FALSE(delegate->commitData(true));
    alerts.push(Alert::firstButton);
    EXPECT_TRUE(delegate->commitData(true));
    EXPECT_EQ(TestSupport::readFile(path("a.md")), QByteArray("x# a.md\n"));
}

TEST_F(RoutingTest, ASignalToEndTheProgramAsksLikeQuit)
{
    {
        // Lives in a block of its own, so that its end, and the return of the usual signal
        // handling, can be checked afterwards.
        TerminationSignals endSignals;
        QObject::connect(&endSignals, &TerminationSignals::terminationRequested, delegate.get(),
                         [this] { delegate->terminationRequested(); });
        delegate->applicationDidFinishLaunching({path("a.md")});
        type(controllers().first(), QStringLiteral("x"));

        alerts.push(Alert::thirdButton); // Cancel: the program goes on, the edit kept
        ::raise(SIGTERM);
        // The question does not come up inside raise(): the signal is passed on through the event
        // loop, which has to run first.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.shown.size() == 1; }, 5000));
        EXPECT_EQ(quitCount, 0);
        ASSERT_EQ(controllers().size(), 1);
        EXPECT_TRUE(controllers().first()->document().isModified());

        alerts.push(Alert::firstButton); // Save, then the program ends
        ::raise(SIGINT);
        // The other signal takes the same path; this time the answer lets the program end.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return quitCount == 1; }, 5000));
        EXPECT_EQ(TestSupport::readFile(path("a.md")), QByteArray("x# a.md\n"));
    }
    // Once it is gone, the signals have their usual effect again.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // With no new action given, sigaction only reads the current one, so the check itself changes
    // nothing.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(RoutingTest, ClosingTabsAndWindowsAsksEachEditedDocument)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    TabHostWindow *host = delegate->hostWindows().first();
    EditorWindowController *a = controllers()[0];
    EditorWindowController *b = controllers()[1];
    type(b, QStringLiteral("keep me "));

    // A tab without edits closes at once.
    EXPECT_TRUE(delegate->closeTab(a));
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(tabNames(host), (QStringList{"b.md", "c.txt"}));

    // The window's close button: b.md answers "cancel", so b.md and c.txt both stay.
    alerts.push(Alert::thirdButton);
    EXPECT_FALSE(host->close());
    // One alert only: b.md is the single edited document, and its cancel refuses the close for the
    // whole window.
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(tabNames(host), (QStringList{"b.md", "c.txt"}));
    EXPECT_TRUE(b->document().isModified());
    EXPECT_EQ(quitCount, 0);

    // Now "don't save": every tab goes, and with the last window the program ends.
    alerts.push(Alert::secondButton);
    EXPECT_TRUE(host->close());
    // From here the checks go through the delegate, because the host has left its list and must
    // not be used any more.
    EXPECT_TRUE(controllers().isEmpty());
    EXPECT_TRUE(delegate->hostWindows().isEmpty());
    EXPECT_EQ(quitCount, 1);
    EXPECT_EQ(TestSupport::readFile(path("b.md")), QByteArray("# b.md\n"));
}

TEST_F(RoutingTest, TheTabCloseButtonAsksAndACancelKeepsTheTab)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    type(controllers()[0], QStringLiteral("x"));
    alerts.push(Alert::thirdButton);
    // The signal the tab's close button sends, with the index of the tab.
    emit host->tabWidget()->tabCloseRequested(0);
    EXPECT_EQ(host->count(), 2);
    alerts.push(Alert::secondButton);
    // Index 0 is still a.md, since the cancel left the tabs as they were.
    emit host->tabWidget()->tabCloseRequested(0);
    EXPECT_EQ(tabNames(host), QStringList{"b.md"});
}

TEST_F(RoutingTest, TabsMoveToAWindowOfTheirOwnAndMergeBack)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md"), path("c.txt")});
    TabHostWindow *first = delegate->hostWindows().first();
    // isHidden() looks at the bar's own state, so the result does not depend on whether the window
    // is on screen.
    EXPECT_FALSE(first->tabWidget()->tabBar()->isHidden());
    EditorWindowController *b = controllers()[1];
    delegate->moveTabToNewWindow(b);
    ASSERT_EQ(delegate->hostWindows().size(), 2);
    TabHostWindow *second = delegate->hostOf(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(tabNames(first), (QStringList{"a.md", "c.txt"}));
    EXPECT_EQ(tabNames(second), QStringList{"b.md"});
    EXPECT_TRUE(second->tabWidget()->tabBar()->isHidden()); // one tab: no tab bar
    EXPECT_TRUE(second->windowTitle().startsWith(QStringLiteral("b.md \u2014 ")));
    EXPECT_EQ(controllers().size(), 3); // moving is no closing

    // A window's only tab has nowhere to move to.
    delegate->moveTabToNewWindow(b);
    EXPECT_EQ(delegate->hostWindows().size(), 2);

    // The active window is the one that receives the others' tabs. They are appended, so b.md ends
    // up after c.txt and not back in its old place.
    activate(controllers()[0]);
    delegate->mergeAllWindows();
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    EXPECT_EQ(tabNames(delegate->hostWindows().first()), (QStringList{"a.md", "c.txt", "b.md"}));
    // The window emptied by the merge goes away, but that is not the last window closing.
    EXPECT_EQ(quitCount, 0);
}

TEST_F(RoutingTest, ATabDraggedOffTheTabBarGetsAWindowOfItsOwn)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    activate(controllers().first());
    QTabBar *bar = host->tabWidget()->tabBar();
    // The tab positions used next mean something only once the bar is shown and laid out.
    ASSERT_TRUE(bar->isVisible());
    const QPoint onB = bar->tabRect(1).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, onB);
    QTest::mouseMove(bar, onB + QPoint(0, 10)); // a small wobble stays in the tab bar
    EXPECT_EQ(delegate->hostWindows().size(), 1);
    // 200 pixels below the middle of the tab is well outside the bar, where 10 pixels were not.
    QTest::mouseMove(bar, onB + QPoint(0, 200));
    // The new window may come only after the move has been handled, so the button is kept down
    // until it is there.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->hostWindows().size() == 2; }, 5000));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, onB + QPoint(0, 200));
    EXPECT_EQ(tabNames(host), QStringList{"a.md"});
    EXPECT_EQ(tabNames(delegate->hostWindows().last()), QStringList{"b.md"});
}

TEST_F(RoutingTest, TheTabShowsTheEditedMarkerAndTheWindowTheDocumentsTitle)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    EditorWindowController *a = controllers()[0];
    // No icon means no unsaved edits.
    EXPECT_TRUE(host->tabWidget()->tabIcon(0).isNull());
    EXPECT_EQ(host->tabWidget()->tabToolTip(0), a->tabToolTip());
    // a.md is in the background here, as b.md was opened last: its marker must not depend on being
    // the current tab.
    type(a, QStringLiteral("x"));
    EXPECT_FALSE(host->tabWidget()->tabIcon(0).isNull());
    host->setCurrentController(a);
    EXPECT_EQ(host->windowTitle(), a->windowTitle());
    EXPECT_TRUE(host->windowTitle().startsWith(QStringLiteral("a.md \u2014 ")));
    // The title carries no edited mark of its own: the tab shows it.
    EXPECT_FALSE(host->windowTitle().contains(u'*'));
}

TEST_F(RoutingTest, AOneTabWindowsTitleCarriesTheUnsavedMarkOffTheMac)
{
    // With one document the tab bar and its marker are hidden: the title says it instead.
    delegate->applicationDidFinishLaunching({path("a.md")});
    TabHostWindow *host = delegate->hostWindows().first();
    ASSERT_EQ(host->count(), 1);
    EditorWindowController *a = controllers()[0];
    EXPECT_EQ(host->windowTitle(), a->windowTitle());
    type(a, QStringLiteral("x"));
#ifdef Q_OS_MACOS
    EXPECT_EQ(host->windowTitle(), a->windowTitle());
#else
    // The star is added by the host window; the controller's own title stays free of it, which is
    // why the two are compared this way.
    EXPECT_EQ(host->windowTitle(), u'*' + a->windowTitle());
#endif
    // The document has a path, so this saves without a panel, and the title must lose the star
    // again.
    a->saveDocument();
    EXPECT_FALSE(a->document().isModified());
    EXPECT_EQ(host->windowTitle(), a->windowTitle());
}

TEST_F(RoutingTest, WindowsKeepTheirSizeLimitsAndTheSavedFrame)
{
    // A frame saved by an earlier test or run would replace the default size that is checked
    // first.
    QSettings().remove(QLatin1String(TabHostWindow::frameSettingsKey));
    delegate->applicationDidFinishLaunching();
    TabHostWindow *host = delegate->hostWindows().first();
    EXPECT_EQ(host->minimumSize(), QSize(600, 420));
    EXPECT_EQ(host->size(), QSize(960, 660));
    {
        // Moving and resizing write the frame once the window rests, not at every step.
        ManualTaskClock clock;
        host->setGeometry(QRect(30, 40, 690, 490));
        // A second change before the delay is over. Only this last frame may be written, as "x y
        // width height": 40 50 700 500.
        host->setGeometry(QRect(40, 50, 700, 500));
        EXPECT_FALSE(QSettings().contains(QLatin1String(TabHostWindow::frameSettingsKey)));
        // Moves the test's clock by exactly the delay, so the postponed save runs without real
        // waiting.
        clock.advance(TabHostWindow::frameSaveDelayMs);
        EXPECT_EQ(QSettings().value(QLatin1String(TabHostWindow::frameSettingsKey)).toString(),
                  QStringLiteral("40 50 700 500"));
    }
    EXPECT_EQ(TabHostWindow::initialFrame(), QRect(40, 50, 700, 500));
    // A frame too small or off every screen is not taken as it is.
    QSettings().setValue(QLatin1String(TabHostWindow::frameSettingsKey), QStringLiteral("40 50 100 100"));
    // 100 by 100 is raised to the minimum size of a window.
    EXPECT_EQ(TabHostWindow::initialFrame().size(), QSize(600, 420));
    QSettings().setValue(QLatin1String(TabHostWindow::frameSettingsKey), QStringLiteral("90000 90000 800 600"));
    // No part of this frame is on a screen, so its size is dropped too and the default is used.
    EXPECT_EQ(TabHostWindow::initialFrame().size(), QSize(960, 660));
    // A frame half off its screen (saved on a larger or moved display) comes back wholly on it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QSettings().setValue(QLatin1String(TabHostWindow::frameSettingsKey),
                         QStringLiteral("%1 %2 800 600").arg(area.left() - 78).arg(area.top() + 10));
    // The saved frame began 78 pixels left of the usable area. It is moved right by those 78 and
    // keeps its size and its distance of 10 from the top.
    EXPECT_EQ(TabHostWindow::initialFrame(), QRect(area.left(), area.top() + 10, 800, 600));
    // Settings outlast the test, so the last frame is not left behind for others.
    QSettings().remove(QLatin1String(TabHostWindow::frameSettingsKey));
}

TEST_F(RoutingTest, ASecondStartWithoutFilesBringsAWindowBack)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    delegate->hostWindows().first()->showMinimized();
    delegate->reopenFromSecondStart();
    EXPECT_EQ(controllers().size(), 2); // nothing was showing: a fresh window, like the dock's reopen
    // The window made by the first call is showing now, so it is brought forward and no third
    // document appears.
    delegate->reopenFromSecondStart();
    EXPECT_EQ(controllers().size(), 2);
}

} // namespace

// A name that is not UTF-8 (caf\xe9.md) reads as text with U+FFFD, which is the name of another
// file (caf\xef\xbf\xbd.md) that may well exist: refused with its message, the other file neither
// opened nor written, however the name came (a start's command line, a second start, a drop).
TEST_F(RoutingTest, ANameThatIsNotUtf8IsRefusedAndItsTwinNeverOpened)
{
    // U+FFFD is a valid character and is written to disk as the bytes ef bf bd, so this file
    // really exists under the text that the unreadable name turns into.
    const QString twin = work.filePath(QStringLiteral("caf\uFFFD.md"));
    TestSupport::writeFile(twin, "# the other file\n");
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(controllers().size(), 1);
    // Hides the fixture's member of the same name, so the counts below are of this script, with
    // one answer for each of the two refusals.
    ScriptedAlerts alerts({Alert::firstButton, Alert::firstButton});
    // Passes the text form of the name, which is also the exact path of the existing twin; opening
    // it by that text would succeed.
    delegate->refuseNames({twin});
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Failed to Open File"));
    EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("caf\uFFFD.md")))
        << alerts.shown[0].informativeText.toStdString();
    for (EditorWindowController *controller : controllers())
        EXPECT_FALSE(controller->document().filePath().has_value());

    // Dropped on the window: its address spells the bytes.
    EditorWindowController *window = controllers().first();
    QMimeData dropped;
    // The address is put together from percent-encoded bytes, with the slashes of the folder kept.
    // %E9 is a single byte that is not valid UTF-8, and going through a QString path would already
    // have lost it.
    dropped.setUrls(
        {QUrl(QStringLiteral("file://") + QString::fromLatin1(QFile::encodeName(work.path()).toPercentEncoding("/")) +
                  QStringLiteral("/caf%E9.md"),
              QUrl::StrictMode)});
    ASSERT_TRUE(dropped.urls().first().isLocalFile());
    // A drop is preceded by a drag entering the widget, so both events are sent in that order.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->page(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->page(), &drop);
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_TRUE(alerts.shown[1].informativeText.contains(QStringLiteral("caf\uFFFD.md")));
    for (EditorWindowController *controller : controllers())
        EXPECT_FALSE(controller->document().filePath().has_value());
    // Compares the bytes as well, because the twin must be neither shown in a window nor written
    // to.
    EXPECT_EQ(TestSupport::readFile(twin), QByteArray("# the other file\n"));
}
