/*
 * Drives a FindReplaceBarView by key presses, clicks and direct calls, and checks both what it
 * shows and what it asks of its window. The bar emits a signal for each request;
 * RecordingController notes it, and for a step it also reports the new match back through
 * updateMatchStatus, which closes the loop the bar steps from. Tests that step must therefore keep
 * the controller's match numbers and the bar's status in agreement. Expected texts are English,
 * which SetUp selects on the shared L10n before it builds the bar.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "support/TestSupport.h"

namespace {

// A window stand-in that hears the bar as the real one does (connected with itself as the
// receiver), holds matches like it and reports the current one back to the bar.
class RecordingController : public QObject {
public:
    // Each connection names this object as its receiver, so Qt drops them all when the controller
    // is destroyed. The test with the vanished window depends on that.
    void listen(FindReplaceBarView *bar)
    {
        connect(bar, &FindReplaceBarView::searchRequested, this, [this](const QString &needle, bool caseSensitive) {
            searches.append({needle, caseSensitive});
        });
        connect(bar, &FindReplaceBarView::replaceRequested, this,
                [this](const QString &replacement) { replacedOne.append(replacement); });
        connect(bar, &FindReplaceBarView::replaceAllRequested, this,
                [this](const QString &replacement) { replacedAll.append(replacement); });
        // Only counts the request. The bar isn't dismissed in answer, so a test can go on using it
        // afterwards.
        connect(bar, &FindReplaceBarView::closeRequested, this, [this] { ++hideCalls; });
        connect(bar, &FindReplaceBarView::stepRequested, this, [this, bar](qsizetype index) {
            currentIndex = index;
            ++applyCalls;
            // The signal's index counts from 0 and the status from 1: stepping to index 2 of 3
            // matches reports "3 / 3". Without this report the bar would take its next step from
            // the old position.
            bar->updateMatchStatus(index + 1, matchCount);
        });
    }

    QList<std::pair<QString, bool>> searches;
    QStringList replacedOne;
    QStringList replacedAll;
    int hideCalls = 0;
    int applyCalls = 0;
    qsizetype matchCount = 0;
    // Minus one stands for no current match.
    qsizetype currentIndex = -1;
};

// Gives each test a new bar in a shown host widget, with the controller already listening.
class FindBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        host.resize(800, 400);
        bar = new FindReplaceBarView(&host);
        bar->setGeometry(0, 0, 620, bar->height());
        controller.listen(bar);
        // Shown so that visibility, layout and focus behave as in a real window.
        host.show();
    }

    // Delivers the key straight to the widget and returns once it is handled, so results can be
    // checked on the next line. The target needs no focus.
    void press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    }

    QColor counterColor() const { return bar->countLabel()->palette().color(QPalette::WindowText); }

    // Members are destroyed in reverse order: the controller goes first and its connections with
    // it, then the host deletes the bar, its child. The bar must not be deleted by hand.
    QWidget host;
    FindReplaceBarView *bar = nullptr;
    RecordingController controller;
};

TEST_F(FindBarTest, CounterTextsAndColours)
{
    bar->updateMatchStatus(0, 0);
    EXPECT_EQ(bar->countLabel()->text(), "");
    bar->updateMatchStatus(2, 5); // still blank: nothing typed
    EXPECT_EQ(bar->countLabel()->text(), "");

    bar->searchField()->setText("x");
    bar->updateMatchStatus(2, 5);
    EXPECT_EQ(bar->countLabel()->text(), "2 / 5");
    EXPECT_EQ(counterColor(), bar->secondaryColor());
    // The same call with zero matches blanked the counter above; now that the field holds text, it
    // means a failed search and says so in its own colour.
    bar->updateMatchStatus(0, 0);
    EXPECT_EQ(bar->countLabel()->text(), "No Results");
    EXPECT_EQ(counterColor(), FindReplaceBarView::noMatchColor());
}

TEST_F(FindBarTest, TheReplaceFieldKeepsTheSearchFieldsWidth)
{
    bar->present(false);
    bar->setReplaceVisible(true, false);
    bar->searchField()->setText("x");
    bar->updateMatchStatus(1, 2);
    // Lets the pending layout run, as the widths read next would otherwise be out of date.
    QApplication::processEvents();
    const int before = bar->searchField()->width();
    bar->flashStatus("A much longer flash message"); // the counter grows, the field gives way
    QApplication::processEvents();
    // Makes sure that the flash did squeeze the search field; otherwise the equal widths below
    // would prove little.
    EXPECT_LT(bar->searchField()->width(), before);
    EXPECT_EQ(bar->replaceField()->width(), bar->searchField()->width());
}

TEST_F(FindBarTest, ANarrowBarShortensTheReplaceToggleThenDoneAndKeepsTheCounterBesideTheField)
{
    bar->present(false);
    bar->searchField()->setText("x");
    bar->updateMatchStatus(51, 100);
    // The toggle's full text, against which a null entry in the table below is compared.
    const QString toggle = tr_("replace_one") + QStringLiteral(" \u25BE");
    // Widths of the bar, wide to narrow and back; the field shrinks first, then the toggle keeps
    // its arrow alone, then Done its cross.
    const struct {
        int width;
        const char *toggle; // null: its words and arrow
        const char *done;   // null: its word
    } cases[] = {{620, nullptr, nullptr},
                 {470, nullptr, nullptr},
                 {410, "\u25BE", nullptr},
                 {330, "\u25BE", "\u00D7"},
                 {620, nullptr, nullptr}};
    // The last width repeats the first: the shortened texts must come back when the bar grows, and
    // not only give way when it shrinks.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.width);
        bar->setGeometry(0, 0, k.width, bar->height());
        QApplication::processEvents();
        EXPECT_EQ(bar->toggleReplaceButton()->text(), k.toggle ? QString::fromUtf8(k.toggle) : toggle);
        EXPECT_EQ(bar->doneButton()->text(), k.done ? QString::fromUtf8(k.done) : tr_("done"));
        // The tooltip carries the words only while the button has lost them.
        EXPECT_EQ(bar->toggleReplaceButton()->toolTip(), k.toggle ? tr_("replace_one") : QString());
        EXPECT_LT(bar->searchField()->geometry().right(), bar->countLabel()->geometry().left());
        // The counter must keep room for its whole text; the space is taken from the field and the
        // buttons.
        EXPECT_GE(bar->countLabel()->width(), bar->countLabel()->fontMetrics().horizontalAdvance("51 / 100"));
        EXPECT_LE(bar->doneButton()->geometry().right(), bar->doneButton()->parentWidget()->width());
    }
}

TEST_F(FindBarTest, FlashShowsForItsTimeAndRestartsOnANewFlash)
{
    // Made before the first flash, so that the flash's time passes through advance() and the test
    // needn't wait.
    ManualTaskClock clock;
    bar->searchField()->setText("a");
    bar->updateMatchStatus(1, 3);
    bar->flashStatus("Replaced");
    EXPECT_EQ(bar->countLabel()->text(), "Replaced");
    EXPECT_EQ(counterColor(), bar->accentColor());
    clock.advance(1000);
    // This status must not cut the flash short, yet it must be kept: "2 / 3" is what appears once
    // the flash ends.
    bar->updateMatchStatus(2, 3); // the search after a replacement reports while the flash shows
    bar->flashStatus("Replaced All");
    clock.advance(1100); // 2.1 s after the first flash, 1.1 s after the second
    // The first flash's timer would have run out by now. If the second flash had not replaced it,
    // the text would already be gone.
    EXPECT_EQ(bar->countLabel()->text(), "Replaced All");
    // That makes 1200 ms since the second flash, and the counter returns to the stored status in
    // its normal colour.
    clock.advance(100);
    EXPECT_EQ(bar->countLabel()->text(), "2 / 3");
    EXPECT_EQ(counterColor(), bar->secondaryColor());
}

TEST_F(FindBarTest, ReturnAndShiftReturnStepWithWrapAround)
{
    controller.matchCount = 3;
    // Index 0 agrees with the "match 1 of 3" reported below; the bar steps from the reported
    // position.
    controller.currentIndex = 0;
    bar->searchField()->setText("x");
    // Forgets any search caused by filling the field, so that the check for no searches below
    // covers the key presses alone.
    controller.searches.clear();
    bar->updateMatchStatus(1, 3); // what the window reports after its search
    press(bar->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(controller.currentIndex, 2); // from match 1 back to the last
    // Wraps the other way, from the last match, index 2, to the first.
    press(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(controller.currentIndex, 0);
    // Key_Enter is the keypad's key and has to step just as Key_Return does.
    press(bar->searchField(), Qt::Key_Enter);
    EXPECT_EQ(controller.currentIndex, 1);
    EXPECT_EQ(controller.applyCalls, 3);
    EXPECT_TRUE(controller.searches.isEmpty()); // stepping never searches again

    controller.matchCount = 0;
    bar->updateMatchStatus(0, 0);
    press(bar->searchField(), Qt::Key_Return);
    // With no matches there is nothing to step to, so no request goes out and the count stays at
    // 3.
    EXPECT_EQ(controller.applyCalls, 3);
    EXPECT_EQ(bar->shakeAnimation()->state(), QAbstractAnimation::Stopped); // no shake from the bar
}

TEST_F(FindBarTest, ReturnInTheReplaceFieldReplacesOneOrAll)
{
    bar->setReplaceVisible(true, false);
    bar->replaceField()->setText("new");
    // Plain Return replaces one match. Alt or Control with it replaces all, which is why "new" is
    // recorded once in one list and twice in the other.
    press(bar->replaceField(), Qt::Key_Return);
    press(bar->replaceField(), Qt::Key_Return, Qt::AltModifier);
    press(bar->replaceField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(controller.replacedOne, QStringList{"new"});
    EXPECT_EQ(controller.replacedAll, (QStringList{"new", "new"}));
}

TEST_F(FindBarTest, TypingSearchesAtOnceWithTheCaseOption)
{
    bar->searchField()->setFocus();
    bar->searchField()->insert("ab"); // user input: one change per call
    ASSERT_FALSE(controller.searches.isEmpty());
    EXPECT_EQ(controller.searches.last(), std::make_pair(QString("ab"), false));
    // Toggling the option searches again for the same text, without further typing.
    bar->caseButton()->click();
    EXPECT_TRUE(bar->isCaseSensitive());
    EXPECT_EQ(controller.searches.last(), std::make_pair(QString("ab"), true));
    const auto before = controller.searches.size();
    bar->replaceField()->insert("x"); // the replace field never searches
    EXPECT_EQ(controller.searches.size(), before);
}

TEST_F(FindBarTest, TabReachesTheReplaceFieldOnlyWhileItShows)
{
    bar->present(false);
    bar->searchField()->setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(bar->searchField(), &tab);
    // Asks the host for its focus widget, not the application, so the check doesn't depend on the
    // test window being the active one.
    EXPECT_NE(host.focusWidget(), bar->replaceField());

    bar->setReplaceVisible(true, false);
    bar->searchField()->setFocus();
    press(bar->searchField(), Qt::Key_Tab);
    EXPECT_EQ(host.focusWidget(), bar->replaceField());
    // Shift+Tab reaches a widget as Key_Backtab, not as Key_Tab with Shift.
    press(bar->replaceField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(host.focusWidget(), bar->searchField());
    press(bar->searchField(), Qt::Key_Down);
    EXPECT_EQ(host.focusWidget(), bar->replaceField());
    press(bar->replaceField(), Qt::Key_Up);
    EXPECT_EQ(host.focusWidget(), bar->searchField());
}

TEST_F(FindBarTest, EscapeInEitherFieldClosesWithoutClearing)
{
    bar->searchField()->setText("keep");
    // Nothing dismisses the bar between the two presses, so each field's Escape is counted by
    // itself. The text stays for the next time the bar opens.
    press(bar->searchField(), Qt::Key_Escape);
    press(bar->replaceField(), Qt::Key_Escape);
    EXPECT_EQ(controller.hideCalls, 2);
    EXPECT_EQ(bar->searchField()->text(), "keep");
}

TEST_F(FindBarTest, ShowingTheReplaceRowTwiceAnimatesOnceAndChangesNothingTheSecondTime)
{
    int starts = 0;
    // Counts only changes to the running state; the animation's end also emits this signal but
    // adds nothing.
    QObject::connect(bar->replaceRowAnimation(), &QAbstractAnimation::stateChanged,
                     [&](QAbstractAnimation::State state) { starts += state == QAbstractAnimation::Running; });
    const int collapsed = bar->height();
    bar->setReplaceVisible(true, true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(host.focusWidget(), bar->replaceField());
    EXPECT_EQ(bar->toggleReplaceButton()->text(), QStringLiteral("Replace \u25B4"));

    // Moves the focus away first, so that a second call that took it back to the replace field
    // would be noticed.
    bar->searchField()->setFocus();
    bar->setReplaceVisible(true, true);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(host.focusWidget(), bar->searchField()); // not even the focus moves

    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return bar->replaceRowAnimation()->state() == QAbstractAnimation::Stopped; }));
    // The open capsule is 84 high and the collapsed one 46; the difference of 38 is also what the
    // whole bar gains.
    EXPECT_EQ(bar->capsuleHeight(), 84);
    EXPECT_EQ(bar->height(), collapsed + 38);
    bar->collapseReplaceRow();
    // Checked without waiting: collapseReplaceRow takes effect at once, with no animation to run
    // out.
    EXPECT_EQ(bar->capsuleHeight(), 46);
    EXPECT_FALSE(bar->isReplaceVisible());
    EXPECT_EQ(bar->toggleReplaceButton()->text(), QStringLiteral("Replace \u25BE"));
}

TEST_F(FindBarTest, DismissWhileDismissedCallsTheCompletionAtOnce)
{
    int completions = 0;
    // The bar was never presented here. Even with animation asked for, the completion runs before
    // dismiss returns, so a caller waiting on it isn't left hanging.
    bar->dismiss(true, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(FindBarTest, PresentDuringTheFadeKeepsTheBar)
{
    bar->present(false);
    int completions = 0;
    bar->dismiss(true, [&] { ++completions; });
    // isShown() turns false as soon as the fade starts, while isVisible() stays true until it
    // ends.
    EXPECT_FALSE(bar->isShown());
    EXPECT_TRUE(bar->isVisible()); // still fading
    bar->present(true);
    // Presenting again settles the interrupted dismissal at once: its completion has run by the
    // time present returns, although the bar stays.
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return bar->presentAnimation()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_DOUBLE_EQ(bar->capsuleOpacity(), 1.0);

    bar->dismiss(true, [&] { ++completions; });
    // Reaching exactly 2 also shows that the first completion isn't called a second time.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return completions == 2; }));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_DOUBLE_EQ(bar->capsuleOffset(), 0.0); // reset for the next present
}

TEST_F(FindBarTest, WithoutItsWindowEveryActionDoesNothing)
{
    auto *orphan = new FindReplaceBarView(&host);
    {
        // Lives only to the end of this block, so its connections to the bar are cut before any
        // action below.
        RecordingController gone;
        gone.listen(orphan);
    }
    // The spies listen through connections of their own. They show that the bar still emits its
    // requests, which simply reach no window.
    QSignalSpy replaced(orphan, &FindReplaceBarView::replaceRequested);
    QSignalSpy closed(orphan, &FindReplaceBarView::closeRequested);
    orphan->searchField()->insert("x");
    orphan->updateMatchStatus(1, 2);
    orphan->onReplace();
    orphan->onReplaceAll();
    orphan->onClose();
    orphan->onNavSegmentClicked(1); // would reach the gone receiver's step
    press(orphan->replaceField(), Qt::Key_Return);
    // One comes from onReplace and one from Return in the replace field; onReplaceAll emits a
    // different signal.
    EXPECT_EQ(replaced.size(), 2);
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(FindBarTest, LanguageChangeRereadsEveryText)
{
    bar->searchField()->setText("x");
    // Text with zero matches puts a translated message in the counter; a blank or a number would
    // look the same in each language.
    bar->updateMatchStatus(0, 0);
    // Nothing is called on the bar itself: it has to follow the shared instance's change by
    // itself.
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(bar->searchField()->placeholderText(), tr_("find_placeholder"));
    EXPECT_EQ(bar->replaceField()->placeholderText(), tr_("replace_placeholder"));
    EXPECT_EQ(bar->doneButton()->text(), tr_("done"));
    EXPECT_EQ(bar->replaceButton()->text(), tr_("replace_one"));
    EXPECT_EQ(bar->replaceAllButton()->text(), tr_("replace_all"));
    EXPECT_EQ(bar->toggleReplaceButton()->text(), tr_("replace_one") + QStringLiteral(" \u25BE"));
    EXPECT_EQ(bar->caseButton()->toolTip(), tr_("match_case"));
    EXPECT_EQ(bar->previousButton()->toolTip(), tr_("previous_match"));
    EXPECT_EQ(bar->nextButton()->toolTip(), tr_("next_match"));
    EXPECT_EQ(bar->countLabel()->text(), tr_("no_matches"));
    // Rules out that both sides of the comparisons above are still English.
    EXPECT_NE(bar->doneButton()->text(), "Done");
    // The fixed tooltips stay.
    EXPECT_EQ(bar->doneButton()->toolTip(), "Esc");
    EXPECT_EQ(bar->replaceButton()->toolTip(), "Enter");
    EXPECT_EQ(bar->replaceAllButton()->toolTip(), QStringLiteral("\u2325Enter"));
    L10n::shared().setLanguage(AppLanguage::en);
}

} // namespace
