// Search and replace in a real window: the find bar, the painted matches, replacing as one undo
// step, the refresh after typing, and the seeding of the search field.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "codec/TextFileEncoding.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/SearchHighlights.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;
using TestSupport::statusBarOf;

using TestSupport::textViewOf;

// Runs search and replace against a real window controller and compares the places that must
// agree: the controller's match list, the counter in the find bar and the highlights held by the
// text view. A test loads text with a caret or selection, opens the bar with a needle, then acts
// through the controller, the bar's signals or key events. Loading comes before searching, because
// the caret decides which match becomes current. Postponed work waits for a manual clock, so the
// tests step over a delay to the millisecond instead of sleeping. The reload test at the end
// builds its own window for each case, since it needs a file on disk.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class SearchWindowTest : public ::testing::Test {
protected:
    // The counter is compared with English literals, so the language is fixed first. The page gets
    // a fixed size and is shown, because later tests grab its pixels and compare its geometry.
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        c.page()->resize(960, 660);
        c.page()->show();
    }

    // The selection is given in offsets of the new text, so it follows setString. The modified
    // flag is cleared last, so that a later check of it speaks about the test's own steps and not
    // about the loading.
    void load(const QString &text, TextRange selection = {})
    {
        textViewOf(c)->setString(text);
        textViewOf(c)->setSelectedRange(selection);
        c.document().setModified(false);
    }

    // The bar has to be shown before findBarOf is used on it: until the first showFindBar there is
    // none. QLineEdit::setText does not emit textEdited, so the search is started here explicitly
    // instead of relying on the field.
    void openWith(const QString &needle, bool showReplace = false)
    {
        c.showFindBar(showReplace);
        findBarOf(c)->searchField()->setText(needle);
        c.performSearch(needle, findBarOf(c)->isCaseSensitive());
    }

    // Undo goes through the view's own Ctrl+Z handling, as for a user, and then posted events are
    // processed before the text is compared. One call is one undo step, which is what the replace
    // tests count on.
    void undo()
    {
        QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    QString counter() const { return findBarOf(c)->countLabel()->text(); }

    ManualTaskClock clock; // before the window, so its postponed work waits for the clock
    // Members are destroyed in reverse order, so the window goes first and the clock it was built
    // with outlives it.
    EditorWindowController c;
};

TEST_F(SearchWindowTest, SearchPaintsAndCountsFromTheCaretWithoutMovingIt)
{
    load("one a two a three a", {8, 0});
    openWith("a");
    // The three single letters stand at offsets 4, 10 and 18. With the caret at 8 the match at 4
    // is passed over and the one at 10 is current: index 1 in the list, shown as 2 because the
    // counter counts from one.
    EXPECT_EQ(c.searchMatches(), (QList<TextRange>{{4, 1}, {10, 1}, {18, 1}}));
    EXPECT_EQ(c.currentMatchIndex(), 1); // the first at or after the caret
    EXPECT_EQ(counter(), "2 / 3");
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{8, 0}));
    EXPECT_EQ(textViewOf(c)->searchHighlights().matches().size(), 3);
    EXPECT_EQ(textViewOf(c)->searchHighlights().current(), 1);
    // The painting is no edit: no undo step, no change of the text or the modified flag.
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
    EXPECT_FALSE(c.document().isModified());
    textViewOf(c)->setSelectedRange({4, 0}); // a caret right at a match start stays a caret
    c.performSearch("a", false);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{4, 0}));

    load("a a", {3, 0}); // the caret after the last match: match 1 is current
    c.performSearch("a", false);
    // The matches start at 0 and 2, so none starts at or after the caret at 3 and the choice wraps
    // to index 0.
    EXPECT_EQ(counter(), "1 / 2");
}

// The share of the pixels of `rect` in `image` that satisfy `test`.
template <class Test> double share(const QImage &image, const QRectF &rect, Test &&test)
{
    int hits = 0;
    int all = 0;
    // The rectangle has fractional edges, so it is widened to whole pixels, then cut to the image
    // so that pixelColor is not asked for a point outside it.
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    // QRect::right and bottom name the last pixel inside the rectangle, hence the <= in both
    // loops.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x, ++all)
            hits += test(image.pixelColor(x, y));
    // An empty rectangle, or one wholly outside the image, has no pixels to divide by and counts
    // as 0.
    return all ? double(hits) / all : 0;
}

TEST_F(SearchWindowTest, MatchesArePaintedAndTheCurrentOneStandsOut)
{
    load("first match here, second match there", {0, 0});
    openWith("match");
    // The text fits on one line, so a match has a single rectangle and the first is enough.
    // value(0) gives an empty rectangle if the view reports none, where at(0) would assert.
    const auto rectOf = [&](qsizetype index) {
        const TextRange m = c.searchMatches().at(index);
        const QList<QRectF> rects = textViewOf(c)->rangeRects(m);
        return rects.value(0);
    };
    // The two colour tests cannot both hold for a pixel: this one needs green below 140, the next
    // needs it above 200. White fails the second as well, because its blue is not 30 below its
    // red.
    const auto reddish = [](const QColor &p) { return p.red() > 180 && p.green() < 140 && p.blue() < 140; };
    const auto yellowish = [](const QColor &p) { return p.red() > 220 && p.blue() < p.red() - 30 && p.green() > 200; };
    QImage painted = textViewOf(c)->viewport()->grab().toImage();
    // The letters and their smoothed edges cover part of the background, so less than half of the
    // pixels have to show the colour.
    EXPECT_GT(share(painted, rectOf(0), reddish), 0.4);
    EXPECT_GT(share(painted, rectOf(1), yellowish), 0.4);
    EXPECT_EQ(share(painted, rectOf(1), reddish), 0.0);

    // Stepping swaps the roles: the second match takes the colour of the current one and the first
    // falls back to the colour of the rest.
    c.performFindNext();
    painted = textViewOf(c)->viewport()->grab().toImage();
    EXPECT_GT(share(painted, rectOf(1), reddish), 0.4);
    EXPECT_GT(share(painted, rectOf(0), yellowish), 0.4);

    // Taken before the bar closes: closing empties the match list, and rectOf looks its range up
    // there.
    const QRectF first = rectOf(0);
    c.hideFindBar();
    painted = textViewOf(c)->viewport()->grab().toImage();
    EXPECT_EQ(share(painted, first, reddish), 0.0);
    EXPECT_EQ(share(painted, first, yellowish), 0.0);
    EXPECT_EQ(textViewOf(c)->string(), "first match here, second match there");
}

TEST_F(SearchWindowTest, NextAndPreviousWrapAndShakeWithoutMatches)
{
    load("x x x");
    openWith("x");
    // The caret is at 0, so the first match is current. Going back from it wraps to the third, and
    // the step forward wraps to the first again.
    c.performFindPrevious();
    EXPECT_EQ(counter(), "3 / 3");
    c.performFindNext();
    EXPECT_EQ(counter(), "1 / 3");

    findBarOf(c)->searchField()->setText("nothing");
    c.performSearch("nothing", false);
    EXPECT_EQ(counter(), "No Results");
    c.performFindNext();
    // Checked directly after the call, while the animation that step started is still under way.
    EXPECT_EQ(findBarOf(c)->shakeAnimation()->state(), QAbstractAnimation::Running);
}

TEST_F(SearchWindowTest, FindNextWhileHiddenOpensTheBarAndSearches)
{
    load("abc abc");
    // Showing and hiding the bar once creates it, so that the field can be filled while it is
    // hidden.
    c.showFindBar(false);
    findBarOf(c)->searchField()->setText("abc");
    c.hideFindBar();
    c.performFindNext();
    EXPECT_TRUE(findBarOf(c)->isShown());
    EXPECT_EQ(c.searchMatches().size(), 2);
    // The call that opens the bar finds the first match and does not step past it as well;
    // otherwise the counter would read 2 / 2.
    EXPECT_EQ(counter(), "1 / 2");
}

TEST_F(SearchWindowTest, ReplaceOneIsOneUndoStepAndMovesOn)
{
    load("cat cat cat");
    openWith("cat", true);
    findBarOf(c)->onNavSegmentClicked(1); // the second match
    emit findBarOf(c)->replaceRequested("dog");
    EXPECT_EQ(textViewOf(c)->string(), "cat dog cat");
    EXPECT_EQ(counter(), "Replaced");
    EXPECT_EQ(c.currentMatchIndex(), 1); // the match after the replaced one
    clock.advance(FindReplaceBarView::flashMs);
    // The message gives way to the count once flashMs has passed on the clock. "cat dog cat" holds
    // two matches, at 0 and 8, and the one at 8, third before the replacement, is now the second.
    EXPECT_EQ(counter(), "2 / 2");
    undo();
    EXPECT_EQ(textViewOf(c)->string(), "cat cat cat");
}

TEST_F(SearchWindowTest, ReplaceAllIsOneUndoStepThenNoResults)
{
    load("a a a");
    openWith("a", true);
    // Connected after the text is loaded, so the count covers the replacement alone. Three
    // replaced letters must reach the view as one change, which is also why a single undo brings
    // them all back.
    int changes = 0;
    QObject::connect(textViewOf(c), &MarkdownTextView::textDidChange, [&] { ++changes; });
    emit findBarOf(c)->replaceAllRequested("b");
    EXPECT_EQ(textViewOf(c)->string(), "b b b");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(counter(), "Replaced All");
    clock.advance(FindReplaceBarView::flashMs);
    // The needle is searched again in the new text, and "b b b" has no "a" left.
    EXPECT_EQ(counter(), "No Results");
    EXPECT_TRUE(c.document().isModified());
    undo();
    EXPECT_EQ(textViewOf(c)->string(), "a a a");
}

TEST_F(SearchWindowTest, ReplacementContainingTheNeedleFindsTheNewOccurrences)
{
    load("a-a");
    openWith("a", true);
    // Each of the two letters is replaced once, and the inserted text is not replaced in turn. The
    // fresh search then finds two matches in each "aa", four in all.
    emit findBarOf(c)->replaceAllRequested("aa");
    EXPECT_EQ(textViewOf(c)->string(), "aa-aa");
    EXPECT_EQ(c.searchMatches().size(), 4);
}

TEST_F(SearchWindowTest, ReplaceWithoutMatches)
{
    load("abc");
    openWith("zzz", true);
    // Replace All comes before the single replace, because the latter starts the shake and the
    // animation would no longer be stopped.
    emit findBarOf(c)->replaceAllRequested("y"); // nothing at all: no shake, no message
    EXPECT_EQ(findBarOf(c)->shakeAnimation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(counter(), "No Results");
    emit findBarOf(c)->replaceRequested("y");
    EXPECT_EQ(findBarOf(c)->shakeAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(textViewOf(c)->string(), "abc");
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

TEST_F(SearchWindowTest, AnEditRefreshesTheMatchesOnlyWhileTheBarShowsANeedle)
{
    load("ab ab");
    openWith("ab");
    textViewOf(c)->setSelectedRange({0, 0});
    QTest::keyClicks(textViewOf(c), "ab ");
    EXPECT_EQ(c.searchMatches().size(), 2); // the old ranges until the pause
    // The pause is 150 ms: at 149 the old two ranges still stand, and one more millisecond brings
    // the search over "ab ab ab" with three.
    clock.advance(149);
    EXPECT_EQ(c.searchMatches().size(), 2);
    clock.advance(1);
    EXPECT_EQ(c.searchMatches().size(), 3);

    // Closing the bar drops the matches, and typing with it closed must not schedule a search,
    // however far the clock moves.
    c.hideFindBar();
    QTest::keyClicks(textViewOf(c), "ab ");
    clock.advance(1000);
    EXPECT_TRUE(c.searchMatches().isEmpty());
    EXPECT_FALSE(c.isRefreshPending(PostponedRefresh::search));

    c.showFindBar(false);
    findBarOf(c)->searchField()->setText("");
    c.performSearch("", false); // an empty needle is stored and stops the refresh
    QTest::keyClicks(textViewOf(c), "ab ");
    EXPECT_FALSE(c.isRefreshPending(PostponedRefresh::search));
}

TEST_F(SearchWindowTest, StaleRangesAfterAnEditAreNeverReplacedBlindly)
{
    load("xx needle");
    openWith("needle", true);
    EXPECT_EQ(c.searchMatches(), (QList<TextRange>{{3, 6}}));
    // An edit the refresh has not seen yet: the stored range now covers "eedle" + nothing.
    textViewOf(c)->applyEdit(TextEdit{{0, 1}, QString(), {0, 0}});
    emit findBarOf(c)->replaceRequested("pin");
    // The needle now starts at 2 and is replaced whole. Had the stored range {3, 6} been used, the
    // "n" before it would have stayed and the text would read "x npin".
    EXPECT_EQ(textViewOf(c)->string(), "x pin");

    load("needle");
    c.performSearch("needle", false);
    textViewOf(c)->setString("ne");      // a reload: the stored range lies past the text
    emit findBarOf(c)->stepRequested(0); // painting and scrolling cope
    emit findBarOf(c)->replaceAllRequested("pin");
    EXPECT_EQ(textViewOf(c)->string(), "ne");
    EXPECT_EQ(counter(), "No Results");
}

TEST_F(SearchWindowTest, AProtectedDocumentIsSearchedButNeverChanged)
{
    // Shown in pieces: the match straddles a piece break the view inserted.
    const qsizetype at = MarkdownTextView::pieceLength - 2;
    // The needle starts two characters before the piece length, so "ne" ends one piece and "edle"
    // begins the next.
    const QString text = QString(at, QLatin1Char('-')) + "needle" + QString(30, QLatin1Char('-'));
    textViewOf(c)->setProtectedString(text);
    openWith("needle", true);
    // The range is in offsets of the document's own text: it is six long, so the break inserted
    // for display is not counted.
    EXPECT_EQ(c.searchMatches(), (QList<TextRange>{{at, 6}}));
    EXPECT_EQ(counter(), "1 / 1");
    const QList<QRectF> rects = textViewOf(c)->rangeRects({at, 6});
    EXPECT_EQ(rects.size(), 2); // one piece on each side of the break
    // Both ways of replacing are tried, and neither may touch the text or the modified flag.
    emit findBarOf(c)->replaceAllRequested("pin");
    emit findBarOf(c)->replaceRequested("pin");
    EXPECT_EQ(textViewOf(c)->string(), text);
    EXPECT_FALSE(c.document().isModified());
}

TEST_F(SearchWindowTest, ClosingAndReopeningKeepsTheNeedleAndTheCaseOption)
{
    load("Word word");
    openWith("word");
    // The click searches again by itself: with case respected, "Word" drops out and one match is
    // left.
    findBarOf(c)->caseButton()->click();
    EXPECT_EQ(c.searchMatches().size(), 1);
    // Closing clears what is shown, the matches and highlights, but keeps what was asked, the
    // needle and the case option. Reopening searches with them without another call.
    c.hideFindBar();
    EXPECT_FALSE(findBarOf(c)->isShown());
    EXPECT_TRUE(c.searchMatches().isEmpty());
    EXPECT_TRUE(textViewOf(c)->searchHighlights().isEmpty());
    EXPECT_EQ(c.currentSearchNeedle(), "word");
    c.showFindBar(false);
    EXPECT_EQ(findBarOf(c)->searchField()->text(), "word");
    EXPECT_TRUE(c.isSearchCaseSensitive());
    EXPECT_EQ(c.searchMatches().size(), 1);
}

TEST_F(SearchWindowTest, OpeningInPreviewModeSwitchesToEdit)
{
    load("text");
    c.setViewMode(EditorViewMode::preview);
    c.showFindBar(false);
    EXPECT_EQ(c.currentViewMode(), EditorViewMode::edit);
    EXPECT_TRUE(findBarOf(c)->isShown());
    c.setViewMode(EditorViewMode::preview); // and going to the preview closes the bar
    EXPECT_FALSE(findBarOf(c)->isShown());
}

TEST_F(SearchWindowTest, ASelectionSeedsTheFieldOnlyWhenShortAndOnOneLine)
{
    struct Case {
        QString text;
        TextRange selection;
        QString expected;
    };
    // One hundred characters on one line test the limit from both sides: a selection of 99 seeds
    // the field and one of 100 leaves it alone. In the other cases {1, 3} takes in the line break
    // of "ab\ncd", {0, 2} stops before it, and {1, 0} is a bare caret that seeds nothing.
    const QString line100(100, QLatin1Char('q'));
    for (const Case &k :
         {Case{line100, {0, 99}, QString(99, QLatin1Char('q'))}, Case{line100, {0, 100}, "before"},
          Case{"ab\ncd", {1, 3}, "before"}, Case{"ab\ncd", {0, 2}, "ab"}, Case{"abc", {1, 0}, "before"}}) {
        // In the first round there is no bar yet, so it is shown and hidden once below to create
        // it. In every round it ends up hidden with "before" in the field, since seeding happens
        // on opening.
        findBarOf(c) ? c.hideFindBar() : void();
        if (findBarOf(c))
            findBarOf(c)->searchField()->setText("before");
        else {
            c.showFindBar(false);
            findBarOf(c)->searchField()->setText("before");
            c.hideFindBar();
        }
        load(k.text, k.selection);
        c.showFindBar(false);
        EXPECT_EQ(findBarOf(c)->searchField()->text(), k.expected) << k.selection.length;
        // The field's text also becomes the needle on opening, whether it was seeded or left from
        // before.
        EXPECT_EQ(c.currentSearchNeedle(), k.expected);
    }
}

TEST_F(SearchWindowTest, FocusGoesToTheFieldTheMenuItemAsksFor)
{
    load("abc");
    c.showFindBar(true);
    // focusWidget on the page names the child that last took the focus in it, so the check does
    // not depend on the window being active.
    EXPECT_EQ(c.page()->focusWidget(), findBarOf(c)->replaceField());
    EXPECT_TRUE(findBarOf(c)->isReplaceVisible());
    c.hideFindBar();
    EXPECT_FALSE(findBarOf(c)->isReplaceVisible());
    EXPECT_EQ(findBarOf(c)->capsuleHeight(), 46);
    EXPECT_EQ(c.page()->focusWidget(), textViewOf(c));
    findBarOf(c)->searchField()->setText("abc");
    c.showFindBar(false);
    EXPECT_EQ(c.page()->focusWidget(), findBarOf(c)->searchField());
    // The old needle is selected, so the first key typed replaces it.
    EXPECT_EQ(findBarOf(c)->searchField()->selectedText(), "abc");
    EXPECT_FALSE(findBarOf(c)->isReplaceVisible());
}

TEST_F(SearchWindowTest, TheCapsuleSitsWhereTheWindowPlacesTheBar)
{
    load("abc");
    c.showFindBar(false);
    // The bar moves while it is being presented, so its place is compared once the animation has
    // stopped.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return findBarOf(c)->presentAnimation()->state() == QAbstractAnimation::Stopped; }));
    // The capsule's geometry is relative to the bar; adding the bar's position makes it comparable
    // with the rectangle the window computes. 46 is the capsule's height without the replace row.
    const QRect capsule = findBarOf(c)->capsule()->geometry().translated(findBarOf(c)->pos());
    EXPECT_EQ(capsule, c.findBarGeometry(46));
}

} // namespace

// A reload from disk or a reopen in another encoding replaces the text whole: the counter and the
// painted matches belong to the new text at once, whether it still holds the needle or not.
TEST(SearchAfterReplacedText, TheCounterAndHighlightsFollowAReloadOrAReopen)
{
    L10n::shared().setLanguage(AppLanguage::en);
    // Declared before the windows made in the loop, and never advanced: whatever the checks see
    // was done at once and not by a postponed refresh.
    ManualTaskClock clock;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("many.txt"));
    QByteArray hundred;
    for (int n = 1; n <= 100; ++n)
        hundred += "needle " + QByteArray::number(n) + "\n";
    const struct {
        bool reopen; // in Latin-1, else Reload from Disk
        QByteArray onDisk;
        const char *counter;
        qsizetype painted;
    } cases[] = {
        {false, "a", "No Results", 0},
        {true, "a", "No Results", 0},
        {false, "needle needle", "1 / 2", 2},
        {true, "needle needle", "1 / 2", 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.onDisk.toStdString() + (k.reopen ? " reopened" : " reloaded"));
        TestSupport::writeFile(file, hundred);
        EditorWindowController c(file);
        c.page()->show();
        c.showFindBar(false);
        findBarOf(c)->searchField()->setText(QStringLiteral("needle"));
        c.performSearch(QStringLiteral("needle"), false);
        // Fifty steps from the first of a hundred matches lead to number 51. That index lies past
        // the end of both new texts' match lists, so a leftover one could not go unnoticed.
        for (int i = 0; i < 50; ++i)
            c.performFindNext();
        ASSERT_EQ(findBarOf(c)->countLabel()->text(), QStringLiteral("51 / 100"));
        TestSupport::writeFile(file, k.onDisk);
        if (k.reopen)
            emit statusBarOf(c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("Latin-1")));
        else
            c.reloadFromDisk();
        // The bytes are plain ASCII, so reading them as Latin-1 or with the detected encoding
        // gives the same text and one table serves both ways.
        ASSERT_EQ(textViewOf(c)->string(), QString::fromLatin1(k.onDisk));
        EXPECT_EQ(findBarOf(c)->countLabel()->text(), QString::fromLatin1(k.counter));
        EXPECT_EQ(c.searchMatches().size(), k.painted);
        EXPECT_EQ(textViewOf(c)->searchHighlights().matches().size(), k.painted);
        // The view must hold the same ranges as the controller, not just as many.
        EXPECT_EQ(textViewOf(c)->searchHighlights().matches(), c.searchMatches());
        EXPECT_FALSE(c.isRefreshPending(PostponedRefresh::search));
    }
}
