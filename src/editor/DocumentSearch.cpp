// Search and replace over the document, and the floating find bar.
#include "editor/DocumentSearch.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>
#include <optional>

#include "document/Document.h"
#include "editor/DocumentView.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "text/SearchEngine.h"

namespace {

constexpr int searchRefreshDelayMs = 150;
constexpr qsizetype longestSeed = 99;

// The selection seeds the search field when it is a short piece of one line.
std::optional<QString> seedFromSelection(const DocumentView &view)
{
    const TextRange selection = view.selectedRange();
    if (selection.length < 1 || selection.length > longestSeed)
        return std::nullopt;
    const QString selected = view.substring(selection);
    if (selected.contains(QLatin1Char('\n')) || selected.contains(QLatin1Char('\r')))
        return std::nullopt;
    return selected;
}

// Whether a stored match still holds the needle in the text as it is now. Reads only the match
// and a little around it (what decides whether it starts or ends inside a composed letter).
bool isStillMatch(const DocumentView &view, TextRange match, const QString &needle, bool caseSensitive)
{
    const qsizetype length = view.length();
    if (!SearchEngine::liesInside(match, length))
        return false;
    const qsizetype start = std::max<qsizetype>(0, match.location - 1);
    const qsizetype end = std::min(length, match.end() + 64);
    const QString around = view.substring({start, end - start});
    return SearchEngine::isMatchAt(around, {match.location - start, match.length}, needle, caseSensitive);
}

// Scrolls the view so that `range` shows, leaving the selection exactly as it was (the search
// only moves the view).
void scrollIntoView(MarkdownTextView &view, TextRange range)
{
    const qsizetype length = view.length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length);
    const QTextCursor saved = view.textCursor();
    QTextCursor target(view.document());
    target.setPosition(int(view.viewPosition(end)));
    target.setPosition(int(view.viewPosition(start)), QTextCursor::KeepAnchor);
    {
        const QSignalBlocker blocker(view);
        view.setTextCursor(target);
        view.ensureCursorVisible();
        const int vertical = view.verticalScrollBar()->value();
        const int horizontal = view.horizontalScrollBar()->value();
        view.setTextCursor(saved);
        view.verticalScrollBar()->setValue(vertical);
        view.horizontalScrollBar()->setValue(horizontal);
    }
    view.viewport()->update();
}

} // namespace

DocumentSearch::DocumentSearch(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_textView(m_context.textView), m_barParent(m_context.barParent)
{
}

DocumentSearch::~DocumentSearch()
{
    m_pendingRefresh.cancel();
}

FindReplaceBarView *DocumentSearch::ensureBar()
{
    if (!m_bar && m_barParent) {
        // The bar is a child of the page: it and its connections go with the window.
        m_bar = new FindReplaceBarView(m_barParent);
        connect(m_bar, &FindReplaceBarView::heightChanged, this, &DocumentSearch::barNeedsPlacing);
        connect(m_bar, &FindReplaceBarView::searchRequested, this, &DocumentSearch::search);
        connect(m_bar, &FindReplaceBarView::stepRequested, this, &DocumentSearch::selectMatch);
        connect(m_bar, &FindReplaceBarView::replaceRequested, this, &DocumentSearch::replaceCurrentMatch);
        connect(m_bar, &FindReplaceBarView::replaceAllRequested, this, &DocumentSearch::replaceAllMatches);
        connect(m_bar, &FindReplaceBarView::closeRequested, this, &DocumentSearch::hideBar);
    }
    return m_bar;
}

FindReplaceBarView *DocumentSearch::bar() const
{
    return m_bar;
}

bool DocumentSearch::isBarShown() const
{
    return m_bar && m_bar->isShown();
}

void DocumentSearch::search(const QString &needle, bool caseSensitive)
{
    m_needle = needle;
    m_caseSensitive = caseSensitive;
    if (m_bar)
        m_bar->setCaseSensitive(caseSensitive); // the bar shows what was searched with
    m_pendingRefresh.cancel();                  // this search is the fresher one
    clearHighlights();
    m_matches.clear();
    m_currentIndex = -1;
    if (needle.isEmpty() || !m_textView) {
        if (m_bar)
            m_bar->updateMatchStatus(0, 0);
        return;
    }
    DocumentView *view = m_context.shownView();
    // A claim of its own, dropped at once: the copy stays only while a postponed pass holds one.
    m_matches = SearchEngine::findAll(m_context.document->claimText().text(), needle, caseSensitive);
    if (m_matches.isEmpty()) {
        if (m_bar)
            m_bar->updateMatchStatus(0, 0);
        return;
    }
    m_currentIndex = SearchEngine::currentMatchIndex(m_matches, view->selectedRange().location);
    applyHighlightsAndFocus();
}

void DocumentSearch::findNext()
{
    stepToMatch(SearchEngine::nextIndex);
}

void DocumentSearch::findPrevious()
{
    stepToMatch(SearchEngine::previousIndex);
}

void DocumentSearch::stepToMatch(qsizetype (*step)(qsizetype current, qsizetype count))
{
    if (!isBarShown()) {
        showBar(false);
        return;
    }
    if (m_matches.isEmpty()) {
        m_bar->playNoMatchShake();
        return;
    }
    m_currentIndex = step(m_currentIndex, m_matches.size());
    applyHighlightsAndFocus();
}

void DocumentSearch::selectMatch(qsizetype index)
{
    if (index < 0 || index >= m_matches.size())
        return;
    m_currentIndex = index;
    applyHighlightsAndFocus();
}

void DocumentSearch::applyHighlightsAndFocus()
{
    clearHighlights();
    if (!m_textView || m_currentIndex < 0 || m_currentIndex >= m_matches.size())
        return;
    DocumentView *view = m_context.shownView();
    view->setSearchHighlights(m_matches, m_currentIndex);
    // A range kept from before an edit may reach past the text: this scrolls to what is left.
    if (view == static_cast<DocumentView *>(m_textView.data()))
        scrollIntoView(*m_textView, m_matches.at(m_currentIndex));
    else
        view->scrollRangeToVisible(m_matches.at(m_currentIndex));
    if (m_bar)
        m_bar->updateMatchStatus(m_currentIndex + 1, m_matches.size());
}

void DocumentSearch::clearHighlights()
{
    if (m_textView)
        m_textView->clearSearchHighlights();
    if (DocumentView *reading = m_context.readingView())
        reading->clearSearchHighlights();
}

void DocumentSearch::forgetMatches()
{
    clearHighlights();
    m_matches.clear();
    m_currentIndex = -1;
}

void DocumentSearch::replaceCurrentMatch(const QString &replacement)
{
    if (!m_textView || m_currentIndex < 0 || m_currentIndex >= m_matches.size()) {
        if (m_bar)
            m_bar->playNoMatchShake();
        return;
    }
    // The stored ranges are those of the last search; after an edit not yet searched again (or
    // a reload) they may point at other text, which must never be replaced.
    TextRange match = m_matches.at(m_currentIndex);
    if (!isStillMatch(*m_context.shownView(), match, m_needle, m_caseSensitive)) {
        search(m_needle, m_caseSensitive);
        if (m_currentIndex < 0) {
            if (m_bar)
                m_bar->playNoMatchShake();
            return;
        }
        match = m_matches.at(m_currentIndex);
    }
    const std::optional<TextEdit> edit = SearchEngine::replaceOne(m_textView->length(), match, replacement);
    if (!edit || !m_textView->applyEdit(*edit))
        return;
    search(m_needle, m_caseSensitive);
    if (m_bar)
        m_bar->flashStatus(tr_(QStringLiteral("replaced_one_done")));
}

void DocumentSearch::replaceAllMatches(const QString &replacement)
{
    if (m_matches.isEmpty() || !m_textView)
        return;
    // What is replaced are the matches of the text as it is now: the same as the stored ones,
    // unless an edit or a reload came after the last search.
    const QString text = m_context.document->text();
    const QList<TextRange> matches = SearchEngine::findAll(text, m_needle, m_caseSensitive);
    const std::optional<TextEdit> edit =
        SearchEngine::replaceAll(text, matches, replacement, m_textView->selectedRange());
    if (!edit) {
        search(m_needle, m_caseSensitive);
        return;
    }
    if (!m_textView->applyEdit(*edit))
        return;
    search(m_needle, m_caseSensitive);
    if (m_bar)
        m_bar->flashStatus(tr_(QStringLiteral("replaced_all_done")));
}

void DocumentSearch::scheduleRefresh()
{
    if (!isBarShown() || m_needle.isEmpty())
        return;
    QPointer<DocumentSearch> self(this);
    // The waiting search holds a claim on the text, shared with the other passes that wait.
    m_pendingRefresh.schedule(searchRefreshDelayMs, [self, claim = m_context.document->claimText()] {
        if (self && self->isBarShown())
            self->search(self->m_needle, self->m_caseSensitive);
    });
}

void DocumentSearch::textReplaced()
{
    m_pendingRefresh.cancel();
    if (isBarShown()) {
        search(m_needle, m_caseSensitive);
        return;
    }
    forgetMatches();
}

void DocumentSearch::showBar(bool showReplace)
{
    FindReplaceBarView *bar = ensureBar();
    if (!bar)
        return;
    emit barNeedsPlacing();
    if (!bar->isShown()) {
        bar->present(true);
        bar->setReplaceVisible(showReplace, false);
        if (m_textView)
            m_textView->setFindBarShown(true);
    } else if (showReplace && !bar->isReplaceVisible()) {
        bar->setReplaceVisible(true, true);
    }
    if (m_textView) {
        if (const std::optional<QString> seed = seedFromSelection(*m_context.shownView()))
            bar->setNeedle(*seed);
    }
    if (showReplace)
        bar->focusReplaceField();
    else
        bar->focusSearchField();
    search(bar->needle(), m_caseSensitive);
}

void DocumentSearch::hideBar()
{
    if (!isBarShown())
        return;
    m_pendingRefresh.cancel();
    if (m_bar->isReplaceVisible())
        m_bar->collapseReplaceRow();
    forgetMatches();
    if (m_textView)
        m_textView->setFindBarShown(false);
    emit barClosed();
    m_bar->dismiss(true);
}
