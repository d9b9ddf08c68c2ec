/*
 * Drives a real SidebarView on screen and checks what it shows and which signals it raises. The
 * fixture builds a new sidebar, a recorder of its signals and a temporary folder; a test then
 * pushes in outline text, a folder, an active file or a filter, and reads back the table's model
 * and which parts are hidden. One table serves both tabs, so a row number means a heading or a
 * file depending on the active tab. Tests that set a folder by hand follow setCurrentFolder() with
 * reloadFolderFiles() before they read rows. The language is shared by the whole process, so it is
 * put back to English around the tests.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "l10n/L10n.h"
#include "panels/SidebarView.h"
#include "platform/SegmentedControl.h"
#include "support/TestSupport.h"

namespace {

// Hears the sidebar's reports as its window does: connected with itself as the receiver.
class Recorder : public QObject {
public:
    explicit Recorder(SidebarView *sidebar)
    {
        // The third argument ties the connection to this object's life: Qt cuts it when the
        // recorder is destroyed, so the lambda cannot run with a dead this.
        connect(sidebar, &SidebarView::headingSelected, this, [this](const OutlineHeading &h) { headings.append(h); });
        connect(sidebar, &SidebarView::fileSelected, this, [this](const QString &path) { files.append(path); });
        connect(sidebar, &SidebarView::openFolderRequested, this, [this] { ++openFolderRequests; });
        connect(sidebar, &SidebarView::createFileRequested, this,
                [this](const QString &folder) { createRequests.append(folder); });
    }

    QList<OutlineHeading> headings;
    QStringList files;
    int openFolderRequests = 0;
    QStringList createRequests;
};

// Which of the state views show: header and filter, table, empty label, open-folder button.
struct Shown {
    // The tests fill these by position, so {false, true, false, false} means the table alone is
    // showing.
    bool bars, table, empty, button;
    bool operator==(const Shown &) const = default;
    // GoogleTest finds this by argument lookup and uses it in failure messages; without it a
    // mismatch would print as raw bytes.
    friend void PrintTo(const Shown &s, std::ostream *out)
    {
        *out << "{bars " << s.bars << ", table " << s.table << ", empty " << s.empty << ", button " << s.button << "}";
    }
};

class SidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts compared below are the English ones.
        L10n::shared().setLanguage(AppLanguage::en);
        sidebar = std::make_unique<SidebarView>();
        sidebar->resize(224, 600);
        // The clicks need rows with a real place on screen, so the widget is shown and its first
        // events are handled before a test begins.
        sidebar->show();
        QApplication::processEvents();
        recorder = std::make_unique<Recorder>(sidebar.get());
        ASSERT_TRUE(temp.isValid());
    }
    // The language outlives the fixture, and a test that ends in German would otherwise pass it on
    // to the next one.
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }

    // Writes small files into the fixture's folder and returns its cleaned path, which the tests
    // compare with currentFolder() and use as the prefix of file paths. A second call adds to the
    // same folder.
    QString makeFiles(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            TestSupport::writeFile(QDir(temp.path()).filePath(name), "x");
        return QDir::cleanPath(temp.path());
    }

    QAbstractItemModel *model() const { return sidebar->tableView()->model(); }
    int rows() const { return model()->rowCount(); }
    QString rowText(int row) const { return model()->index(row, 0).data().toString(); }

    // A real click: press and release on the row, as a person does.
    void clickRow(int row)
    {
        // Lets a pending layout finish first, so that visualRect() gives the row's present place.
        QApplication::processEvents();
        QTableView *table = sidebar->tableView();
        const QPoint at = table->visualRect(model()->index(row, 0)).center();
        // The last two button arguments differ on purpose: the left button is held during the
        // press, and no button is held any more once it is released.
        QMouseEvent press(QEvent::MouseButtonPress, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // An item view takes its mouse input through the viewport, and visualRect() is in the
        // viewport's coordinates too.
        QApplication::sendEvent(table->viewport(), &press);
        QApplication::sendEvent(table->viewport(), &release);
    }

    // Reads isHidden(), the widget's own flag, so the answer does not depend on a parent being
    // visible. The header and the filter count as one: bars is true when neither is hidden and
    // both report a height of 22.
    Shown shown() const
    {
        return {!sidebar->folderHeader()->isHidden() && !sidebar->filterField()->isHidden() &&
                    sidebar->folderHeaderHeight() == 22 && sidebar->filterHeight() == 22,
                !sidebar->tablePane()->isHidden(), !sidebar->emptyLabel()->isHidden(),
                !sidebar->openFolderButton()->isHidden()};
    }

    // Members are destroyed from the last to the first: the recorder, then the sidebar, then the
    // folder on disk.
    QTemporaryDir temp;
    std::unique_ptr<SidebarView> sidebar;
    std::unique_ptr<Recorder> recorder;
};

} // namespace

TEST_F(SidebarTest, OutlineTabShowsHeadingsOrItsEmptyState)
{
    EXPECT_EQ(sidebar->activeTab(), SidebarTab::outline);
    EXPECT_EQ(shown(), (Shown{false, false, true, false}));
    EXPECT_EQ(sidebar->emptyLabel()->text(), "No headings yet");

    // The plain line gives no row, and a level 3 heading is listed without a level 2 above it.
    sidebar->updateOutline(u"# One\ntext\n### Three");
    EXPECT_EQ(shown(), (Shown{false, true, false, false}));
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(rowText(0), "One");
    EXPECT_EQ(rowText(1), "Three");

    sidebar->updateOutline(u"no headings left");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(shown(), (Shown{false, false, true, false}));
}

TEST_F(SidebarTest, FilesTabWithoutFolderOffersChooseFolder)
{
    // Segment 1 is the files tab and segment 0 the outline.
    sidebar->tabControl()->button(1)->click(); // the user's own click on the tab control
    EXPECT_EQ(sidebar->activeTab(), SidebarTab::files);
    EXPECT_EQ(shown(), (Shown{false, false, true, true}));
    EXPECT_EQ(sidebar->emptyLabel()->text(), "Open a folder to browse documents");
    EXPECT_EQ(sidebar->openFolderButton()->text(), QString::fromUtf8("Choose Folder…"));

    sidebar->openFolderButton()->click();
    EXPECT_EQ(recorder->openFolderRequests, 1);
    sidebar->newFileButton()->click(); // no folder yet: nothing to create a file in
    EXPECT_TRUE(recorder->createRequests.isEmpty());
}

TEST_F(SidebarTest, OutlineUpdatesInFilesTabAreNotShownUntilSwitchingBack)
{
    const QString folder = makeFiles({"a.md", "b.md", "c.txt"});
    sidebar->setCurrentFolder(folder);
    sidebar->reloadFolderFiles();
    // Here the tab is set by code, and the control has to follow; the test above goes the other
    // way, from the control to the tab.
    sidebar->setActiveTab(SidebarTab::files);
    EXPECT_EQ(sidebar->tabControl()->selectedSegment(), 1);
    // The text file is listed beside the two Markdown ones.
    EXPECT_EQ(rows(), 3);

    sidebar->updateOutline(u"# Only");
    EXPECT_EQ(rows(), 3); // still the files
    EXPECT_EQ(rowText(0), "a.md");
    sidebar->setActiveTab(SidebarTab::outline);
    EXPECT_EQ(sidebar->tabControl()->selectedSegment(), 0);
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(rowText(0), "Only");
}

TEST_F(SidebarTest, OpeningADocumentAdoptsItsFolderAndHighlightsIt)
{
    const QString folder = makeFiles({"b.md", "A.md", "notes.txt"});
    sidebar->setActiveTab(SidebarTab::files);
    // No folder is open yet, so the sidebar takes the one the document lies in and lists it
    // without a reload call.
    sidebar->setActiveFile(folder + "/b.md");
    EXPECT_EQ(sidebar->currentFolder(), folder);
    EXPECT_EQ(sidebar->folderLabel()->text(), QDir(folder).dirName());
    EXPECT_EQ(shown(), (Shown{true, true, false, false}));
    ASSERT_EQ(rows(), 3);
    // The order is A.md, b.md, notes.txt, so the open document b.md is row 1 and row 0 has to stay
    // unmarked.
    EXPECT_EQ(rowText(0), "A.md");
    EXPECT_FALSE(model()->index(0, 0).data(SidebarView::ActiveRole).toBool());
    EXPECT_TRUE(model()->index(1, 0).data(SidebarView::ActiveRole).toBool());

    // A document elsewhere does not move the open folder; the highlight just leaves the list.
    QTemporaryDir other;
    TestSupport::writeFile(other.filePath("far.md"), "x");
    sidebar->setActiveFile(other.filePath("far.md"));
    EXPECT_EQ(sidebar->currentFolder(), folder);
    for (int row = 0; row < rows(); ++row)
        EXPECT_FALSE(model()->index(row, 0).data(SidebarView::ActiveRole).toBool()) << row;
}

TEST_F(SidebarTest, FolderThatCannotBeListedShowsNoResultsWithItsName)
{
    sidebar->setActiveTab(SidebarTab::files);
    // Nothing creates "gone", so there is no such folder to list. The header still names it by the
    // last part of its path, and the button for choosing a folder stays hidden because one is set.
    sidebar->setCurrentFolder(temp.filePath("gone"));
    sidebar->reloadFolderFiles();
    EXPECT_EQ(sidebar->folderLabel()->text(), "gone");
    EXPECT_EQ(sidebar->emptyLabel()->text(), "No Results");
    EXPECT_EQ(shown(), (Shown{true, false, true, false}));
}

TEST_F(SidebarTest, FilterNarrowsTheListAndSurvivesReloads)
{
    const QString folder = makeFiles({"Readme", "thread.md", "notes.txt"});
    sidebar->setActiveTab(SidebarTab::files);
    sidebar->setCurrentFolder(folder);
    sidebar->reloadFolderFiles();
    // Outer spaces and letter case do not count: "read" is found in Readme and in thread.md, but
    // not in notes.txt.
    sidebar->filterField()->setText(" READ ");
    ASSERT_EQ(rows(), 2);
    // The .md file is expected ahead of Readme although T comes after R, so the order is not by
    // name alone.
    EXPECT_EQ(rowText(0), "thread.md");
    EXPECT_EQ(rowText(1), "Readme");

    // "already" contains "read" and "other" does not. The folder now has 3 + 2 = 5 files, and the
    // filter, still set, lets 2 + 1 = 3 through.
    makeFiles({"already.txt", "other.md"});
    sidebar->reloadFolderFiles();
    EXPECT_EQ(sidebar->allFiles().size(), 5);
    EXPECT_EQ(rows(), 3);

    sidebar->filterField()->setText("zzz");
    EXPECT_EQ(sidebar->emptyLabel()->text(), "No Results");
    EXPECT_EQ(shown(), (Shown{true, false, true, false}));
}

TEST_F(SidebarTest, ClicksReportTheRowOfTheTabShown)
{
    const QString folder = makeFiles({"a.md", "b.md"});
    sidebar->updateOutline(u"intro\n# First\r\n## Second");
    clickRow(1);
    ASSERT_EQ(recorder->headings.size(), 1);
    EXPECT_EQ(recorder->headings[0], (OutlineHeading{2, "Second", 2}));

    sidebar->setCurrentFolder(folder);
    sidebar->reloadFolderFiles();
    sidebar->setActiveTab(SidebarTab::files);
    // The same row number as before, which now has to report a file instead of a heading.
    clickRow(1);
    EXPECT_EQ(recorder->files, QStringList{folder + "/b.md"});
    sidebar->newFileButton()->click();
    EXPECT_EQ(recorder->createRequests, QStringList{folder});
}

TEST_F(SidebarTest, AGoneReceiverIsNeverCalled)
{
    sidebar->updateOutline(u"# Heading");
    recorder.reset();
    // The spies show that the signals are still raised, so the test does not pass merely because
    // nothing happened.
    QSignalSpy picked(sidebar.get(), &SidebarView::headingSelected);
    QSignalSpy openFolder(sidebar.get(), &SidebarView::openFolderRequested);
    clickRow(0);
    // The button is hidden on the outline tab, but click() works on any button that is enabled.
    sidebar->openFolderButton()->click(); // would crash on a dangling receiver
    EXPECT_EQ(picked.size(), 1);
    EXPECT_EQ(openFolder.size(), 1);
}

TEST_F(SidebarTest, FileRowsKnowMarkdownAndHaveTheirIcons)
{
    const QString folder = makeFiles({"a.MD", "b.markdown", "c.txt"});
    sidebar->setActiveTab(SidebarTab::files);
    sidebar->setCurrentFolder(folder);
    sidebar->reloadFolderFiles();
    ASSERT_EQ(rows(), 3);
    // The ending is matched without regard to case, so .MD counts, while .markdown does not.
    EXPECT_TRUE(model()->index(0, 0).data(SidebarView::MarkdownRole).toBool());
    EXPECT_FALSE(model()->index(1, 0).data(SidebarView::MarkdownRole).toBool());
    EXPECT_FALSE(model()->index(2, 0).data(SidebarView::MarkdownRole).toBool());
    // The fallback icons for desktops whose theme has none.
    for (const char *icon :
         {":/icons/sidebar-doc-text.svg", ":/icons/sidebar-doc-richtext.svg", ":/icons/sidebar-doc-new.svg"})
        EXPECT_FALSE(QIcon(QString::fromLatin1(icon)).pixmap(14, 14).isNull()) << icon;
    EXPECT_FALSE(sidebar->newFileButton()->icon().isNull());
}

TEST_F(SidebarTest, LanguageChangeRelabelsEverything)
{
    // The sidebar already exists, so its texts have to follow the change without being built anew.
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(sidebar->tabControl()->label(0), tr_("sidebar_outline"));
    EXPECT_EQ(sidebar->tabControl()->label(1), tr_("sidebar_files"));
    // The comparisons with tr_() would also hold if both sides had stayed English; this one shows
    // that the language really changed.
    EXPECT_NE(sidebar->tabControl()->label(1), "Files");
    EXPECT_EQ(sidebar->emptyLabel()->text(), tr_("sidebar_no_headings"));
    EXPECT_EQ(sidebar->filterField()->placeholderText(), tr_("sidebar_filter_placeholder"));
    EXPECT_EQ(sidebar->openFolderButton()->text(), tr_("sidebar_open_folder_btn"));
    EXPECT_EQ(sidebar->newFileButton()->toolTip(), tr_("sidebar_new_file"));
}
