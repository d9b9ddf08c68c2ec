// The window's frame: the view tree and its sizes, the toolbar, sidebar space, word wrap, zoom,
// the language refresh, the find bar's place, and postponed work driven by a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>

#include <utility>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/DelayedTask.h"
#include "platform/SegmentedControl.h"
#include "support/WindowAccess.h"

using TestSupport::findButtonOf;
using TestSupport::mainRowOf;
using TestSupport::modeControlOf;
using TestSupport::sidebarButtonOf;
using TestSupport::sidebarDividerOf;
using TestSupport::sidebarSpaceOf;
using TestSupport::sourcePaneOf;
using TestSupport::splitViewOf;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::toolbarOf;
using TestSupport::workAreaOf;

namespace {

// Looks the text up on each call, so an expected value is in the language set when the check runs,
// not the one set when the test began.
QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

// The language is one setting shared by the whole process, so it goes back to English on both
// sides of each test. Without the reset afterwards, the language test, which ends in Japanese,
// would leave that to whatever runs next in the same process.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }
};

TEST_F(WindowTest, ANewWindowHasItsViewsAndStartsInEditMode)
{
    EditorWindowController c;
    EXPECT_TRUE(c.page() && mainRowOf(c) && sidebarDividerOf(c) && sidebarSpaceOf(c) && workAreaOf(c) &&
                splitViewOf(c) && sourcePaneOf(c) && textViewOf(c) && statusBarOf(c) && modeControlOf(c) &&
                sidebarButtonOf(c) && findButtonOf(c));
    EXPECT_EQ(c.previewView(), nullptr); // the web engine starts only when the preview is first needed
    EXPECT_EQ(c.page()->objectName(), QLatin1String(EditorWindowController::frameAutosaveName));
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    EXPECT_FALSE(c.sidebarShown());
    EXPECT_TRUE(c.wordWrapEnabled());
    EXPECT_EQ(c.fontSize(), 14.0);
    EXPECT_TRUE(textViewOf(c)->wordWrap());
    // The page has this size without having been shown or resized.
    EXPECT_EQ(c.page()->size(), QSize(960, 660));
    EXPECT_EQ(modeControlOf(c)->selectedSegment(), 0);
    EXPECT_EQ(splitViewOf(c)->widget(0), sourcePaneOf(c));
    EXPECT_EQ(textViewOf(c)->font().styleHint(), QFont::Monospace);
    EXPECT_EQ(textViewOf(c)->insertionPointColor(), QColor::fromRgbF(0.90f, 0.27f, 0.23f));
    EXPECT_EQ(textViewOf(c)->cursorRect().top(), 26); // the inset above the text
    EXPECT_EQ(c.windowTitle(), t("untitled_doc"));
    // Before it is ever shown the text is laid out for a readable width, not the default sliver.
    EXPECT_GE(textViewOf(c)->viewport()->width(), 600);
}

TEST_F(WindowTest, ToolbarHasItsThreeItemsInOrderWithTooltips)
{
    EditorWindowController c;
    QList<QWidget *> items;
    // Actions without a widget and widgets without an object name are passed over, so only the
    // named items count towards the three and their order.
    for (QAction *action : toolbarOf(c)->actions())
        if (QWidget *w = toolbarOf(c)->widgetForAction(action); w && !w->objectName().isEmpty())
            items.append(w);
    // Stops the test here on a wrong count, because the lines below index the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], sidebarButtonOf(c));
    EXPECT_EQ(items[1], static_cast<QWidget *>(modeControlOf(c)));
    EXPECT_EQ(items[2], findButtonOf(c));
    EXPECT_EQ(sidebarButtonOf(c)->objectName(), QStringLiteral("SidebarItem"));
    EXPECT_EQ(sidebarButtonOf(c)->toolTip(), t("toggle_sidebar"));
    EXPECT_EQ(findButtonOf(c)->toolTip(), t("find"));
    EXPECT_FALSE(sidebarButtonOf(c)->icon().isNull());
    EXPECT_EQ(modeControlOf(c)->label(0), t("edit"));
    EXPECT_EQ(modeControlOf(c)->label(1), t("split"));
    EXPECT_EQ(modeControlOf(c)->label(2), t("preview"));
}

TEST_F(WindowTest, SidebarSpaceIs224WhileShownAndNothingWhileHidden)
{
    EditorWindowController c;
    sidebarButtonOf(c)->click();
    EXPECT_TRUE(c.sidebarShown());
    // The page is never shown in this test, so it reads the maximum width, which holds without a
    // layout pass. For the same reason it asks isHidden(): isVisible() would be false for every
    // child of an unshown window.
    EXPECT_EQ(sidebarSpaceOf(c)->maximumWidth(), 224);
    EXPECT_FALSE(sidebarDividerOf(c)->isHidden());
    EXPECT_EQ(sidebarDividerOf(c)->maximumWidth(), 1);
    c.setSidebarVisible(false);
    EXPECT_EQ(sidebarSpaceOf(c)->maximumWidth(), 0);
    EXPECT_TRUE(sidebarDividerOf(c)->isHidden());
}

TEST_F(WindowTest, ZoomStepsAndBounds)
{
    struct Step {
        double from;
        void (EditorWindowController::*command)();
        double to;
    };
    // Sizes lie on a grid of 1.5 around the default 14: 23 steps up give 48.5 and 3 steps down
    // give 9.5. The rows starting at those two ends expect the size to stay put, and the last row
    // expects a reset from 11 steps up to land on 14 exactly.
    const QList<Step> steps = {
        {14.0, &EditorWindowController::zoomIn, 15.5},   {47.0, &EditorWindowController::zoomIn, 48.5},
        {48.5, &EditorWindowController::zoomIn, 48.5},   {11.0, &EditorWindowController::zoomOut, 9.5},
        {9.5, &EditorWindowController::zoomOut, 9.5},    {14.0, &EditorWindowController::zoomOut, 12.5},
        {30.5, &EditorWindowController::resetZoom, 14.0}};
    EditorWindowController c;
    // Each starting size is reached the way a user reaches it: from the default, step by step.
    auto zoomTo = [&c](double size) {
        // Starting from the default keeps one row's result from shifting the next row's grid.
        c.resetZoom();
        // The step limit ends the loop when zooming stops at a bound before the size is reached.
        for (int step = 0; step < 64 && c.fontSize() < size; ++step)
            c.zoomIn();
        for (int step = 0; step < 64 && c.fontSize() > size; ++step)
            c.zoomOut();
        // Exact comparison works because multiples of 0.5 have exact binary values. A size off the
        // grid is reported as unreachable: asking for 15 goes up to 15.5, back down to 14, and
        // gives false.
        return c.fontSize() == size;
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.from);
        ASSERT_TRUE(zoomTo(s.from));
        (c.*s.command)();
        EXPECT_DOUBLE_EQ(c.fontSize(), s.to);
    }
    // The text view's font follows.
    c.resetZoom();
    // Compared as a ratio, so the check does not depend on how the view turns the window's size
    // into points. One step from 14 should enlarge the font about 1.107 times.
    const double base = textViewOf(c)->font().pointSizeF();
    c.zoomIn();
    EXPECT_NEAR(textViewOf(c)->font().pointSizeF() / base, 15.5 / 14.0, 0.01);
}

TEST_F(WindowTest, WordWrapTogglesAndComesBack)
{
    EditorWindowController c;
    c.toggleWordWrap();
    EXPECT_FALSE(c.wordWrapEnabled());
    EXPECT_FALSE(textViewOf(c)->wordWrap());
    // The scroll bar policy has to change along with wrapping: unwrapped lines can be wider than
    // the view, while wrapped text needs no sideways scrolling.
    EXPECT_EQ(textViewOf(c)->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    c.toggleWordWrap();
    EXPECT_TRUE(c.wordWrapEnabled());
    EXPECT_TRUE(textViewOf(c)->wordWrap());
    EXPECT_EQ(textViewOf(c)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(WindowTest, LanguageChangeRefreshesTheWindowsTexts)
{
    EditorWindowController c;
    // Gives the status bar a message other than the saved one, so the refresh has to keep the
    // document's state while changing its language.
    c.document().setModified(true);
    L10n::shared().setLanguage(AppLanguage::de);
    // No events are processed after the language is set, so the window must have refreshed before
    // setLanguage() returned.
    EXPECT_EQ(modeControlOf(c)->label(0), tr_(QStringLiteral("edit")));
    EXPECT_EQ(sidebarButtonOf(c)->toolTip(), tr_(QStringLiteral("toggle_sidebar")));
    EXPECT_EQ(findButtonOf(c)->toolTip(), tr_(QStringLiteral("find")));
    EXPECT_EQ(statusBarOf(c)->statusMessage(), tr_(QStringLiteral("status_modified")));
    EXPECT_EQ(c.windowTitle(), tr_(QStringLiteral("untitled_doc")));
    EXPECT_NE(sidebarButtonOf(c)->toolTip(), QStringLiteral("Toggle Sidebar")); // really translated
    c.document().setModified(false);
    L10n::shared().setLanguage(AppLanguage::ja);
    EXPECT_EQ(statusBarOf(c)->statusMessage(), tr_(QStringLiteral("status_saved")));
}

TEST_F(WindowTest, FindBarFloatsCentredAndAtMost620Wide)
{
    EditorWindowController c;
    struct Case {
        int area;
        QRect expected;
    };
    // The width is the area less 16 on each side, capped at 620, and the bar is centred: 400 gives
    // 368 at x 16, and 1000 gives 620 at x (1000 - 620) / 2 = 190. At 652 both rules meet, since
    // 652 - 32 is exactly 620.
    for (const Case &k : {Case{400, {16, 10, 368, 40}}, Case{1000, {190, 10, 620, 40}}, Case{652, {16, 10, 620, 40}}}) {
        SCOPED_TRACE(k.area);
        workAreaOf(c)->resize(k.area, 500);
        EXPECT_EQ(c.findBarGeometry(40), k.expected);
    }
}

TEST_F(WindowTest, SelectingASegmentSwitchesTheMode)
{
    EditorWindowController c;
    modeControlOf(c)->button(2)->click();
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::preview);
    EXPECT_TRUE(sourcePaneOf(c)->isHidden());
    // This change does not come from the control, so the check on its selected segment below shows
    // that the control follows the mode as well as setting it.
    c.togglePreview();
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    EXPECT_EQ(modeControlOf(c)->selectedSegment(), 0);
    EXPECT_FALSE(sourcePaneOf(c)->isHidden());
    modeControlOf(c)->button(1)->click();
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::split);
    EXPECT_EQ(modeControlOf(c)->selectedSegment(), 1);
}

TEST_F(WindowTest, SplitPutsTheDividerAtHalfButNoLessThan240)
{
    // Half of 400 is 200, so the minimum of 240 wins; half of 701 is rounded down to 350.
    for (const auto &[width, divider] : {std::pair{400, 240}, std::pair{1000, 500}, std::pair{701, 350}}) {
        SCOPED_TRACE(width);
        EditorWindowController c;
        c.page()->resize(width, 600);
        c.page()->show();
        QApplication::processEvents();
        // The expected dividers are worked out from the page's width, so they hold only if the
        // work area fills it.
        ASSERT_EQ(workAreaOf(c)->width(), width);
        c.setViewMode(EditorViewMode::split);
        ASSERT_NE(c.previewView(), nullptr);
        QApplication::processEvents(); // the divider is placed on the next turn of the event loop
        EXPECT_EQ(splitViewOf(c)->sizes().value(0), divider);
        // Leaving split before that turn leaves the panes alone.
        QWidget *web = c.previewView();
        c.setViewMode(EditorViewMode::edit);
        c.setViewMode(EditorViewMode::split);
        EXPECT_EQ(c.previewView(), web); // the same web view again
    }
}

TEST_F(WindowTest, HighlightingIsNoEdit)
{
    EditorWindowController c;
    textViewOf(c)->setString(QStringLiteral("# heading\nbody"));
    // Every line in bold, laid out again.
    textViewOf(c)->setLineFormats([](TextRange line) {
        QTextLayout::FormatRange bold;
        bold.start = int(line.location);
        bold.length = int(line.length);
        bold.format.setFontWeight(QFont::Bold);
        return QList<QTextLayout::FormatRange>{bold};
    });
    textViewOf(c)->updateLines(0, 1);
    // The formats must stay out of the document's modified state and undo history. As the text
    // came in through setString(), these checks also require that setting it counts as no edit.
    EXPECT_FALSE(c.document().isModified());
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

TEST_F(WindowTest, TheCaretIsDrawnInTheAccentRed)
{
    EditorWindowController c;
    textViewOf(c)->setString(QStringLiteral("caret"));
    c.page()->show();
    // A text view paints its caret only while it has the focus, and that needs an active window.
    QApplication::setActiveWindow(c.page());
    textViewOf(c)->setFocus();
    textViewOf(c)->setSelectedRange({2, 0});
    ASSERT_TRUE(textViewOf(c)->hasFocus());
    const QRect caret = textViewOf(c)->cursorRect();
    // The caret's rectangle is in viewport coordinates, so the viewport is grabbed rather than the
    // whole view.
    const QImage image = textViewOf(c)->viewport()->grab().toImage();
    const QColor pixel = image.pixelColor(caret.left(), caret.center().y());
    EXPECT_NEAR(pixel.redF(), 0.90, 0.02);
    EXPECT_NEAR(pixel.greenF(), 0.27, 0.02);
    EXPECT_NEAR(pixel.blueF(), 0.23, 0.02);
}

TEST(DelayedTask, ABurstRunsOnceAfterItAndCancelOrDestructionDropsIt)
{
    // Time moves only through advance(), so the test needs no real waiting.
    ManualTaskClock clock;
    int runs = 0;
    DelayedTask task;
    task.schedule(150, [&] { ++runs; });
    clock.advance(100);
    task.schedule(150, [&] { ++runs; }); // replaces the first
    // The clock now stands at 200: the first schedule would have run at 150, but the second moved
    // the time to 250, which the next advance of 50 reaches.
    clock.advance(100);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(task.isPending());
    clock.advance(50);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(task.isPending());

    task.schedule(10, [&] { ++runs; });
    task.cancel();
    clock.advance(1000);
    EXPECT_EQ(runs, 1);
    {
        DelayedTask shortLived;
        shortLived.schedule(10, [&] { ++runs; });
        // Exactly one, so the task cancelled above has left nothing waiting in the clock.
        EXPECT_EQ(clock.pendingCount(), 1);
    }
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(1000);
    EXPECT_EQ(runs, 1);

    // Work that schedules its own task again runs at its new time.
    task.schedule(5, [&] {
        ++runs;
        // Schedules on the task whose work is still running. The new work is due 5 after this run,
        // so the advance below performs only the outer one and leaves the inner one pending.
        task.schedule(5, [&] { ++runs; });
    });
    clock.advance(5);
    EXPECT_EQ(runs, 2);
    // Runs the pending work without moving the clock and returns true; with nothing left to run,
    // the second call returns false.
    EXPECT_TRUE(task.fireNow());
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(task.fireNow());
}

} // namespace
