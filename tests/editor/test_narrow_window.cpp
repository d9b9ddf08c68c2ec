// A window at its smallest size with the sidebar shown, in every language: the find bar's
// counter stays whole beside the search field, and the status bar keeps the document's state
// readable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "codec/TextFileEncoding.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "panels/StatusBarView.h"
#include "platform/DelayedTask.h"
#include "platform/PowerAssertion.h"
#include "services/PowerManager.h"
#include "services/TestSessionBus.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;

using TestSupport::statusBarOf;
using TestSupport::textViewOf;

namespace {

// Both parameterised tests run once per entry, so two tests and eight languages give sixteen
// cases. A language missing from this list is not checked.
const AppLanguage everyLanguage[] = {AppLanguage::en, AppLanguage::de,     AppLanguage::fr,     AppLanguage::es,
                                     AppLanguage::ja, AppLanguage::zhHans, AppLanguage::zhHant, AppLanguage::ko};

class NarrowWindowTest : public ::testing::TestWithParam<AppLanguage> {
protected:
    void SetUp() override
    {
        // The fixture's members are constructed before SetUp runs, so the window already exists
        // when the language changes. The checks on translated texts therefore also need the window
        // to relabel itself in place.
        L10n::shared().setLanguage(GetParam());
        c.page()->resize(600, 420);
        c.page()->show();
        c.setSidebarVisible(true);
        QString text;
        // Each line holds the word once, so a search for it has exactly 100 matches and the
        // counter a three-digit total.
        for (int n = 1; n <= 100; ++n)
            text += QStringLiteral("needle %1\n").arg(n);
        textViewOf(c)->setString(text);
        c.document().setModified(false);
    }
    // The language is shared by the whole process; without this, later tests would start in the
    // last one used here.
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }

    // Widths read before this can be stale. The first pass delivers pending events, activate()
    // makes the page's layout apply at once, and the second pass delivers what that caused.
    void settle()
    {
        QApplication::processEvents();
        c.page()->layout()->activate();
        QApplication::processEvents();
    }

    // Every control of the find bar's search row lies inside the row, none on another, and each
    // one but the search field shows its whole text.
    void expectSearchRowFits()
    {
        FindReplaceBarView *bar = findBarOf(c);
        QWidget *row = bar->searchField()->parentWidget();
        // geometry() is relative to a widget's parent, so these comparisons hold only while all
        // six controls are direct children of the row.
        const QList<QWidget *> controls = {bar->searchField(), bar->countLabel(),          bar->navSegment(),
                                           bar->caseButton(),  bar->toggleReplaceButton(), bar->doneButton()};
        for (int i = 0; i < controls.size(); ++i) {
            SCOPED_TRACE(controls[i]->objectName().toStdString());
            EXPECT_TRUE(row->rect().contains(controls[i]->geometry()))
                << controls[i]->x() << "+" << controls[i]->width();
            if (controls[i] != bar->searchField()) {
                EXPECT_GE(controls[i]->width(), controls[i]->sizeHint().width());
            }
            // Starting at i + 1 compares each pair once: 15 pairs for six controls.
            for (int j = i + 1; j < controls.size(); ++j) {
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[j]->objectName().toStdString();
            }
        }
        // Measured from the text itself, so a size hint smaller than the text cannot hide a
        // cut-off counter.
        EXPECT_GE(bar->countLabel()->width(),
                  bar->countLabel()->fontMetrics().horizontalAdvance(bar->countLabel()->text()));
        // The field is the one control allowed to shrink, so it gets a floor of its own.
        EXPECT_GE(bar->searchField()->width(), 48);
    }

    // Declared before the window, so the clock exists when the window is built and outlives it.
    ManualTaskClock clock;
    EditorWindowController c;
};

TEST_P(NarrowWindowTest, TheFindBarsCounterStaysWholeBesideTheField)
{
    c.showFindBar(false);
    findBarOf(c)->searchField()->setText(QStringLiteral("needle"));
    c.performSearch(QStringLiteral("needle"), false);
    // The search selects match 1 and fifty steps lead on to match 51.
    for (int i = 0; i < 50; ++i)
        c.performFindNext();
    settle();
    ASSERT_EQ(findBarOf(c)->countLabel()->text(), QStringLiteral("51 / 100"));
    expectSearchRowFits();
    // The longest counter: no results.
    findBarOf(c)->searchField()->setText(QStringLiteral("nowhere"));
    c.performSearch(QStringLiteral("nowhere"), false);
    settle();
    ASSERT_EQ(findBarOf(c)->countLabel()->text(), tr_(QStringLiteral("no_matches")));
    expectSearchRowFits();
    // Every control can still be told apart: a shortened one says what it is.
    EXPECT_FALSE(findBarOf(c)->toggleReplaceButton()->accessibleName().isEmpty());
    EXPECT_EQ(findBarOf(c)->doneButton()->accessibleName(), tr_(QStringLiteral("done")));
}

TEST_P(NarrowWindowTest, TheStatusBarKeepsTheDocumentsStateWhole)
{
    // Looked up by object name, so these strings must match the names the status bar gives its
    // children.
    QLabel *status = statusBarOf(c)->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QLabel *counts = statusBarOf(c)->findChild<QLabel *>(QStringLiteral("countLabel"));
    QWidget *cursor = statusBarOf(c)->findChild<QWidget *>(QStringLiteral("cursorButton"));
    // Keep-awake on, a long text selected whole and a long encoding: the bar as full as it gets.
    TestBus::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // The service has to be on the bus before the mode is turned on below.
    TestBus::ScreenSaverService screenSaver(bus.connect());
    PowerManager &power = PowerManager::shared();
    power.setAssertionService(std::make_unique<PowerAssertion>(bus.connect()));
    power.setMode(AwakeMode::indefinite());
    QLabel *awake = statusBarOf(c)->findChild<QLabel *>(QStringLiteral("awakeLabel"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !awake->text().isEmpty(); }));
    // 23 characters repeated 20,000 times make 460,000, all selected by the next line.
    textViewOf(c)->setString(QStringLiteral("a line of the document\n").repeated(20000));
    textViewOf(c)->setSelectedRange({0, textViewOf(c)->length()});
    TextFileEncoding encoding = TextFileEncoding::preset(QStringLiteral("UTF-16 LE"));
    encoding.lineEnding = LineEnding::crlf;
    statusBarOf(c)->updateEncoding(encoding);
    for (const char *key : {"status_saved", "status_modified"}) {
        SCOPED_TRACE(key);
        c.document().setModified(QByteArray(key) == "status_modified");
        settle();
        ASSERT_EQ(status->text(), tr_(QString::fromLatin1(key)));
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
        // The counts may be hidden, and then the cursor button is the neighbour. right() is x +
        // width - 1, so a label at 0, 100 wide, ends at 99 and the neighbour may start at 100.
        EXPECT_LT(status->geometry().right(), (counts->isVisible() ? counts : cursor)->geometry().left());
        if (counts->isVisible()) {
            EXPECT_GE(counts->width(), counts->sizeHint().width());
        }
        EXPECT_LT(awake->geometry().right(), (counts->isVisible() ? counts : cursor)->geometry().left());
    }
    // The manager is shared while the bus and service are locals, so the release must reach the
    // service before they are destroyed.
    power.setMode(AwakeMode::off());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return awake->text().isEmpty(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screenSaver.active.isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryLanguage, NarrowWindowTest, ::testing::ValuesIn(everyLanguage),
    [](const ::testing::TestParamInfo<AppLanguage> &info) {
        // GoogleTest does not accept hyphens in parameter names.
        return AppLanguages::rawValue(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

} // namespace
