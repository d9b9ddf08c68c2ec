// The window's side of the sidebar over real files: the folder it adopts, the postponed outline,
// heading and file clicks, Open Folder and the new-file prompt.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "editor/DocumentRouter.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/DelayedTask.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"
#include "text/TextLines.h"

using TestSupport::sidebarOf;

using TestSupport::readFile;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

// Checks how the window and its sidebar work together on real files in a temporary folder. A test
// writes files, opens a window on one of them or on none, shows the sidebar and then clicks its
// rows and buttons. The outcome is read from the document, the sidebar and the disk, or from this
// router, which records requests for a tab instead of opening one. Alerts and file panels are
// answered from scripts, and an answer must be queued before the click that asks for it.
struct RecordingRouter : DocumentRouter {
    QList<QPair<QString, EditorWindowController *>> tabs;
    void openFiles(const QStringList &, EditorWindowController *) override {}
    void openFileInTab(const QString &path, EditorWindowController *preferred) override
    {
        tabs.append({path, preferred});
    }
    void addTabbedWindow(EditorWindowController *, EditorWindowController *) override {}
    QList<EditorWindowController *> windowControllers() const override { return {}; }
};

// Leaves the order of the paths as it is, so that an index into the names is also an index into
// the paths.
QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &path : paths)
        out.append(QFileInfo(path).fileName());
    return out;
}

class SidebarControllerTest : public ::testing::Test {
protected:
    // The router is set for the whole controller class, not for one window, so it must be in place
    // before a test opens its first window.
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
        // The folder sits inside a private one, so that what appears beside it ("..") is ours
        // alone to check, whatever other programs do in the shared temporary folder.
        folder = QDir::cleanPath(dir.path() + QStringLiteral("/docs"));
        ASSERT_TRUE(QDir().mkpath(folder));
        EditorWindowController::setRouter(&router);
    }
    // The router belongs to the fixture and goes with it, so the class must not keep a pointer to
    // it after the test.
    void TearDown() override { EditorWindowController::setRouter(nullptr); }

    // The path is built from the cleaned folder, so tests can compare it as a string with what the
    // window reports.
    QString make(const QString &name, const QByteArray &bytes)
    {
        writeFile(folder + u'/' + name, bytes);
        return folder + u'/' + name;
    }
    // Without a file the window starts with an empty document and no folder. Events are processed
    // after showing, so that the layout is done before a test clicks. The caller owns the window
    // and drops it at the end of the test body, before TearDown takes the router away.
    std::unique_ptr<EditorWindowController> open(const std::optional<QString> &file)
    {
        auto controller = std::make_unique<EditorWindowController>(file);
        controller->page()->resize(960, 660);
        controller->page()->show();
        QApplication::processEvents();
        return controller;
    }

    // A real click on a row of the sidebar's table.
    static void clickRow(SidebarView *sidebar, int row)
    {
        // A row's rectangle is right once pending layout and model changes are through, so events
        // are processed before it is asked for.
        QApplication::processEvents();
        QTableView *table = sidebar->tableView();
        // A fatal assertion leaves this helper alone and the calling test goes on. It also keeps
        // visualRect from being asked about a row that does not exist.
        ASSERT_LT(row, table->model()->rowCount());
        const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
        const QPoint global = table->viewport()->mapToGlobal(at);
        // The events go to the viewport, where an item view takes its mouse input. On the press
        // the left button is among those held down; on the release it no longer is.
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &press);
        QApplication::sendEvent(table->viewport(), &release);
    }
    // Gives -1 for a name that is not listed. The index fits the table while the files tab is
    // shown, since its rows are the filtered files.
    static int rowOf(SidebarView *sidebar, const QString &name)
    {
        return int(names(sidebar->filteredFiles()).indexOf(name));
    }

    QTemporaryDir dir;
    QString folder;
    RecordingRouter router;
    // Stands in for real alerts, which would wait for a user: pushed answers are used up by the
    // prompts, and what was shown is kept for the checks.
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
};

TEST_F(SidebarControllerTest, ShowingTheSidebarAdoptsTheDocumentsFolder)
{
    const QString notes = make("notes.md", "# Plan\n\ntext\n## Steps\n");
    make("other.txt", "x");
    make("image.png", "x");
    auto c = open(notes);
    c->setSidebarVisible(true, SidebarTab::files);
    SidebarView *sidebar = sidebarOf(*c);
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(sidebar->currentFolder(), folder);
    // The picture in the same folder is left out; the list holds the two text files.
    EXPECT_EQ(names(sidebar->allFiles()), (QStringList{"notes.md", "other.txt"}));
    EXPECT_EQ(QDir::cleanPath(sidebar->activeFilePath()), notes);
    ASSERT_EQ(sidebar->headings().size(), 2);
    // Level 2, the title without its marks, and the line counted from zero: the heading follows "#
    // Plan", an empty line and "text", so its line is 3.
    EXPECT_EQ(sidebar->headings()[1], (OutlineHeading{2, "Steps", 3}));

    c->setSidebarVisible(false);
    EXPECT_FALSE(sidebar->isVisible());
    // The hidden sidebar comes back as the same object, this time on the outline, where the table
    // has a row for each heading.
    c->setSidebarVisible(true, SidebarTab::outline);
    EXPECT_EQ(sidebar->activeTab(), SidebarTab::outline);
    EXPECT_EQ(sidebar->tableView()->model()->rowCount(), 2);
}

TEST_F(SidebarControllerTest, OutlineFollowsTypingAfterAPauseOnlyWhileShown)
{
    // Declared before the window, so that the postponed outline waits for this clock.
    ManualTaskClock clock;
    auto c = open(std::nullopt);
    c->setSidebarVisible(true);
    textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("# First\n"), {8, 0}});
    clock.advance(200);
    // Inserted at 8, right after the eight characters of "# First" and its break. Coming 200 ms
    // after the first edit, it starts the wait over.
    textViewOf(*c)->applyEdit(TextEdit{{8, 0}, QStringLiteral("## Second\n"), {18, 0}});
    clock.advance(219); // the second edit postponed the refresh again
    EXPECT_TRUE(sidebarOf(*c)->headings().isEmpty());
    // The pause is 220 ms from the last edit. At 219 the outline is still empty although 419 ms
    // have passed since the first edit; one more millisecond fills it with both headings at once.
    clock.advance(1);
    EXPECT_EQ(sidebarOf(*c)->headings(), (QList<OutlineHeading>{{1, "First", 0}, {2, "Second", 1}}));

    c->setSidebarVisible(false);
    textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("# Zero\n"), {7, 0}});
    // With the sidebar hidden nothing is scheduled at all, so its two headings stay as they were,
    // however long the clock runs.
    EXPECT_FALSE(c->isRefreshPending(PostponedRefresh::outline));
    clock.advance(1000);
    EXPECT_EQ(sidebarOf(*c)->headings().size(), 2);
    c->setSidebarVisible(true); // showing it again brings the outline up to date at once
    EXPECT_EQ(sidebarOf(*c)->headings().size(), 3);
}

TEST_F(SidebarControllerTest, HeadingClickPutsTheCursorOnItsLine)
{
    // CR LF, a lone CR, a form feed and a line separator: every break kind the editor knows.
    const QString file =
        make("breaks.md", QString::fromUtf16(u"intro\r\n\r\n# Third\r\nx\ry\fz\u2028w\n## Last ##\n").toUtf8());
    auto c = open(file);
    // Starting in the preview makes the first click show that it switches to editing; at the
    // second click the window is already there.
    c->setViewMode(EditorViewMode::preview);
    c->setSidebarVisible(true, SidebarTab::outline);
    const QList<OutlineHeading> headings = sidebarOf(*c)->headings();
    ASSERT_EQ(headings.size(), 2);
    EXPECT_EQ(headings[0].lineIndex, 2);
    // The heading lines are expected with a bare line feed, since the document's text no longer
    // holds the CR LF of the file. The closing marks of the second belong to the line, though not
    // to its title.
    const QStringList headingLines{"# Third\n", "## Last ##\n"};
    for (int row = 0; row < headings.size(); ++row) {
        // The caret goes back to the start first, so that its new place can come from nothing but
        // the click.
        textViewOf(*c)->setSelectedRange({0, 0});
        clickRow(sidebarOf(*c), row);
        EXPECT_EQ(c->currentViewMode(), EditorViewMode::edit);
        const TextRange caret = textViewOf(*c)->selectedRange();
        EXPECT_EQ(caret.length, 0);
        // The second heading lies behind a CR, a form feed and a line separator. If the outline
        // and the editor disagreed on one of these breaks, the caret would land on another line.
        EXPECT_TRUE(c->document().text().mid(caret.location).startsWith(headingLines[row]))
            << headings[row].title.toStdString();
        // The heading text must follow the caret and a break must come before it, which together
        // put the caret at the start of the line. At offset 0 there is no character before to look
        // at.
        EXPECT_TRUE(caret.location == 0 ||
                    TextLines::isBreakCharacter(c->document().text()[caret.location - 1].unicode()));
    }
}

TEST_F(SidebarControllerTest, FileClicksLoadInPlaceOrOpenATab)
{
    const QString shown = make("a.md", "first");
    const QString other = make("b.md", "second");
    auto c = open(shown);
    c->setSidebarVisible(true, SidebarTab::files);
    SidebarView *sidebar = sidebarOf(*c);

    // The file on disk now differs from the document, so a click that loaded it again would show
    // up in the text.
    writeFile(shown, "changed on disk");
    clickRow(sidebar, rowOf(sidebar, "a.md")); // the file already shown: nothing happens
    EXPECT_EQ(c->document().text(), "first");
    EXPECT_TRUE(router.tabs.isEmpty());

    clickRow(sidebar, rowOf(sidebar, "b.md")); // unmodified: replaced in place
    EXPECT_EQ(c->document().filePath(), other);
    EXPECT_EQ(c->document().text(), "second");
    EXPECT_EQ(QDir::cleanPath(sidebar->activeFilePath()), other);
    EXPECT_TRUE(router.tabs.isEmpty());

    // The document must count as modified from here on, because that decides between replacing it
    // in place and asking for a tab.
    textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("edit "), {5, 0}});
    ASSERT_TRUE(c->document().isModified());
    clickRow(sidebar, rowOf(sidebar, "a.md")); // modified: the edits stay, the file gets a tab
    EXPECT_EQ(c->document().filePath(), other);
    EXPECT_EQ(c->document().text(), "edit second");
    ASSERT_EQ(router.tabs.size(), 1);
    EXPECT_EQ(router.tabs[0].first, shown);
    // The window that was clicked in is passed along, so the router knows which one the tab should
    // join.
    EXPECT_EQ(router.tabs[0].second, c.get());
}

TEST_F(SidebarControllerTest, NewFileNameMakesAMarkdownFileInTheFolder)
{
    auto c = open(make("start.md", "x"));
    c->setSidebarVisible(true, SidebarTab::files);
    // The spaces and the line break around the name are trimmed, and a name without an ending gets
    // .md, so the file is journal.md.
    alerts.push(Alert::firstButton, QStringLiteral("  journal \n"));
    sidebarOf(*c)->newFileButton()->click();

    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "New Document");
    EXPECT_EQ(alerts.shown[0].informativeText, "File name:");
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"OK", "Cancel"}));
    const QString journal = folder + "/journal.md";
    ASSERT_TRUE(QFileInfo(journal).isFile());
    // The new file is empty. It is then opened in this window and listed in the sidebar without a
    // further reload.
    EXPECT_EQ(QFileInfo(journal).size(), 0);
    EXPECT_EQ(c->document().filePath(), journal);
    EXPECT_TRUE(sidebarOf(*c)->allFiles().contains(journal));
}

TEST_F(SidebarControllerTest, NewFileWithAnExistingNameOpensItUnchanged)
{
    const QString existing = make("notes.txt", "keep me");
    auto c = open(make("start.md", "x"));
    c->setSidebarVisible(true, SidebarTab::files);
    // A name that has an ending keeps it: notes.txt does not become notes.txt.md, and so the
    // existing file is met. Its content must survive on disk and be what the window shows.
    alerts.push(Alert::firstButton, QStringLiteral("notes.txt"));
    sidebarOf(*c)->newFileButton()->click();
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_EQ(c->document().filePath(), existing);
    EXPECT_EQ(c->document().text(), "keep me");
}

TEST_F(SidebarControllerTest, NamesThatAreNoFileNameInTheFolderDoNothing)
{
    // The subfolder exists, so "sub/x" would be a path that could be written; it must be refused
    // because it leads out of the folder itself.
    QDir(folder).mkdir("sub");
    const QString start = make("start.md", "x");
    auto c = open(start);
    c->setSidebarVisible(true, SidebarTab::files);
    // Both listings are taken after the window is open and include hidden entries, so a stray file
    // of whatever name in the folder or beside it would show as a difference.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList parentBefore = QDir(folder + "/..").entryList(QDir::AllEntries | QDir::Hidden);
    for (const char *name : {"a/b", "sub/x", "/tmp/abs", "..", ".", "../escape", "", "   "}) {
        alerts.push(Alert::firstButton, QString::fromUtf8(name));
        sidebarOf(*c)->newFileButton()->click();
    }
    // A good name with the second button, Cancel, must create nothing either: the button counts,
    // not the text.
    alerts.push(Alert::secondButton, QStringLiteral("cancelled"));
    sidebarOf(*c)->newFileButton()->click();

    // Eight refused names and the cancelled one make nine prompts. A refusal is silent: a further
    // alert about a bad name would raise the number.
    EXPECT_EQ(alerts.shown.size(), 9);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(QDir(folder + "/..").entryList(QDir::AllEntries | QDir::Hidden), parentBefore);
    EXPECT_TRUE(QDir(folder + "/sub").isEmpty());
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs.md"));
    EXPECT_EQ(c->document().filePath(), start);
}

TEST_F(SidebarControllerTest, ChooseFolderOpensTheChosenFolderInThisWindow)
{
    QTemporaryDir chosen;
    writeFile(chosen.filePath("inside.md"), "x");
    // A window without a file has no folder to adopt, and so the button for opening one is there
    // to click.
    auto c = open(std::nullopt);
    c->setSidebarVisible(true, SidebarTab::files);
    ASSERT_FALSE(sidebarOf(*c)->openFolderButton()->isHidden());
    panels.openAnswers.append(QStringList{chosen.path()});
    sidebarOf(*c)->openFolderButton()->click();

    ASSERT_EQ(panels.openRequests.size(), 1);
    // The panel is asked for folders and not for files, and its answer becomes the sidebar's
    // folder in the same window.
    EXPECT_TRUE(panels.openRequests[0].canChooseDirectories);
    EXPECT_FALSE(panels.openRequests[0].canChooseFiles);
    EXPECT_EQ(panels.openRequests[0].title, QStringLiteral("Open Folder"));
    EXPECT_EQ(sidebarOf(*c)->currentFolder(), QDir::cleanPath(chosen.path()));
    EXPECT_EQ(names(sidebarOf(*c)->filteredFiles()), QStringList{"inside.md"});
    EXPECT_TRUE(c->sidebarShown());
    EXPECT_EQ(sidebarOf(*c)->activeTab(), SidebarTab::files);

    panels.openAnswers.append(QStringList{}); // dismissed: the folder stays
    // The folder is cleared and the list reloaded to get back to the state without one. The empty
    // answer queued above must then leave it that way.
    sidebarOf(*c)->setCurrentFolder(QString());
    sidebarOf(*c)->reloadFolderFiles();
    sidebarOf(*c)->openFolderButton()->click();
    EXPECT_TRUE(sidebarOf(*c)->currentFolder().isEmpty());
}

} // namespace
