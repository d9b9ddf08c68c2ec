// Search and replace over the document, and the floating find bar.
#include "editor/DocumentSearch.h"

#include <QPointer>

#include <algorithm>
#include <optional>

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
// only moves the view). A range kept from before an edit may reach past the text: what is left of
// it shows.
void scrollIntoView(MarkdownTextView &view, TextRange range)
{
    const qsizetype length = view.length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length);
    view.scrollRangeToVisible({start, end - start});
}

} // namespace

DocumentSearch::DocumentSearch(Context context, QObject *parent)
    : QObject(parent), m_textView(context.textView), m_barParent(context.barParent)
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
        // Undo and Redo from the bar's buttons act on the text, whose edits they are.
        connect(m_bar, &FindReplaceBarView::textUndoRequested, this, [this] {
            if (m_textView && !m_textView->isReadOnly())
                m_textView->undo();
        });
        connect(m_bar, &FindReplaceBarView::textRedoRequested, this, [this] {
            if (m_textView && !m_textView->isReadOnly())
                m_textView->redo();
        });
        connect(m_bar, &FindReplaceBarView::wholeWordsToggled, this, &DocumentSearch::setWholeWords);
        connect(m_bar, &FindReplaceBarView::regularExpressionToggled, this, &DocumentSearch::setRegularExpression);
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
    if (m_bar) {
        m_bar->setCaseSensitive(caseSensitive); // the bar shows what was searched with
        m_bar->setWholeWords(m_wholeWords);
        m_bar->setRegularExpression(m_regularExpression);
    }
    m_pendingRefresh.cancel(); // this search is the fresher one
    clearHighlights();
    m_matches.clear();
    m_currentIndex = -1;
    if (needle.isEmpty() || !m_textView) {
        if (m_bar)
            m_bar->updateMatchStatus(0, 0);
        return;
    }
    const QString text = currentText();
    if (m_wholeWords || m_regularExpression) {
        const SearchEngine::SearchResult result = SearchEngine::search(text, needle, searchOptions());
        if (result.problem != SearchEngine::SearchProblem::none) {
            showSearchProblem(int(result.problem), result.patternError, result.errorOffset);
            return;
        }
        m_matches = result.matches;
    } else {
        m_matches = SearchEngine::findAll(text, needle, caseSensitive);
    }
    if (m_matches.isEmpty()) {
        if (m_bar)
            m_bar->updateMatchStatus(0, 0);
        return;
    }
    m_currentIndex = SearchEngine::currentMatchIndex(m_matches, m_textView->selectedRange().location);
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
    m_textView->setSearchHighlights(m_matches, m_currentIndex);
    scrollIntoView(*m_textView, m_matches.at(m_currentIndex));
    if (m_bar)
        m_bar->updateMatchStatus(m_currentIndex + 1, m_matches.size());
}

void DocumentSearch::clearHighlights()
{
    if (m_textView)
        m_textView->clearSearchHighlights();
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
    if (m_wholeWords || m_regularExpression) {
        replaceCurrentMatchWithOptions(replacement);
        return;
    }
    // The stored ranges are those of the last search; after an edit not yet searched again (or
    // a reload) they may point at other text, which must never be replaced.
    TextRange match = m_matches.at(m_currentIndex);
    if (!isStillMatch(*m_textView, match, m_needle, m_caseSensitive)) {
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
    const QString text = currentText();
    std::optional<TextEdit> edit;
    if (m_wholeWords || m_regularExpression) {
        const SearchEngine::ReplaceResult result =
            SearchEngine::replaceAll(text, m_needle, searchOptions(), replacement, m_textView->selectedRange());
        if (result.problem != SearchEngine::SearchProblem::none) {
            showSearchProblem(int(result.problem), 0, -1); // a pattern that compiled, or the bar says so already
            return;
        }
        edit = result.edit;
    } else {
        const QList<TextRange> matches = SearchEngine::findAll(text, m_needle, m_caseSensitive);
        edit = SearchEngine::replaceAll(text, matches, replacement, m_textView->selectedRange());
    }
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
    m_pendingRefresh.schedule(searchRefreshDelayMs, [self] {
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
        if (const std::optional<QString> seed = seedFromSelection(*m_textView))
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
    forgetText(); // the text is held only while the bar shows
    if (m_textView)
        m_textView->setFindBarShown(false);
    emit barClosed();
    m_bar->dismiss(true);
}

// ---- Whole words and regular expressions

SearchEngine::SearchOptions DocumentSearch::searchOptions() const
{
    return {m_caseSensitive, m_wholeWords, m_regularExpression};
}

QString DocumentSearch::currentText()
{
    const TextSnapshot snapshot = m_textView->snapshot();
    if (m_heldRevision == snapshot.revision())
        return m_heldText;
    QString text = snapshot.toString();
    if (isBarShown()) {
        m_heldText = text; // shared, not copied
        m_heldRevision = snapshot.revision();
    } else {
        forgetText();
    }
    return text;
}

void DocumentSearch::forgetText()
{
    m_heldText = QString();
    m_heldRevision.reset();
}

void DocumentSearch::setWholeWords(bool wholeWords)
{
    m_wholeWords = wholeWords;
    if (m_bar)
        m_bar->setWholeWords(wholeWords);
    if (isBarShown())
        search(m_bar->needle(), m_caseSensitive);
}

void DocumentSearch::setRegularExpression(bool regularExpression)
{
    m_regularExpression = regularExpression;
    if (m_bar)
        m_bar->setRegularExpression(regularExpression);
    if (isBarShown())
        search(m_bar->needle(), m_caseSensitive);
}

namespace {

// Why a pattern does not compile, in the user's words.
QString patternErrorText(int patternError)
{
    switch (SearchEngine::patternMistake(patternError)) {
    case SearchEngine::PatternMistake::unmatchedParenthesis:
        return tr_(QStringLiteral("regex_unmatched_paren"));
    case SearchEngine::PatternMistake::badSet:
        return tr_(QStringLiteral("regex_bad_set"));
    case SearchEngine::PatternMistake::badEscape:
        return tr_(QStringLiteral("regex_bad_escape"));
    case SearchEngine::PatternMistake::badRepetition:
        return tr_(QStringLiteral("regex_bad_repeat"));
    case SearchEngine::PatternMistake::other:
        break;
    }
    return tr_(QStringLiteral("regex_invalid"));
}

} // namespace

void DocumentSearch::showSearchProblem(int problem, int patternError, qsizetype errorOffset)
{
    // A replacement that names a missing group leaves the search as it is: the user mends the
    // replacement and goes on.
    if (SearchEngine::SearchProblem(problem) != SearchEngine::SearchProblem::missingGroup) {
        forgetMatches();
    }
    if (!m_bar)
        return;
    QString message;
    QString detail;
    switch (SearchEngine::SearchProblem(problem)) {
    case SearchEngine::SearchProblem::invalidPattern:
        message = patternErrorText(patternError);
        detail = message;
        // ICU names where it noticed the mistake; one that it noticed at the end is shown on the
        // last character.
        if (errorOffset >= 0 && !m_needle.isEmpty())
            detail += QStringLiteral(" (") +
                      tr_(QStringLiteral("regex_error_at"))
                          .replace(QStringLiteral("%d"),
                                   QString::number(std::clamp<qsizetype>(errorOffset + 1, 1, m_needle.size()))) +
                      u')';
        break;
    case SearchEngine::SearchProblem::tooSlow:
        message = tr_(QStringLiteral("regex_too_slow"));
        detail = tr_(QStringLiteral("regex_too_slow_detail"));
        break;
    case SearchEngine::SearchProblem::missingGroup:
        message = tr_(QStringLiteral("regex_missing_group"));
        break;
    case SearchEngine::SearchProblem::none:
        return;
    }
    m_bar->showSearchProblem(message, detail);
    m_bar->playNoMatchShake();
}

void DocumentSearch::replaceCurrentMatchWithOptions(const QString &replacement)
{
    // The regular expression's groups (and a whole word's edges) depend on the text around the
    // match, so the check and the replacement read the whole text as it is now.
    const QString text = currentText();
    const SearchEngine::SearchOptions options = searchOptions();
    SearchEngine::ReplaceResult result =
        SearchEngine::replaceOne(text, m_matches.at(m_currentIndex), m_needle, options, replacement);
    if (!result.edit && result.problem == SearchEngine::SearchProblem::none) {
        // The stored match is no longer one (an edit came after the search): search again and
        // replace the match that is current then.
        search(m_needle, m_caseSensitive);
        if (m_currentIndex < 0) {
            if (m_bar && m_matches.isEmpty())
                m_bar->playNoMatchShake();
            return;
        }
        result = SearchEngine::replaceOne(text, m_matches.at(m_currentIndex), m_needle, options, replacement);
    }
    if (result.problem != SearchEngine::SearchProblem::none) {
        showSearchProblem(int(result.problem), 0, -1);
        return;
    }
    if (!result.edit || !m_textView->applyEdit(*result.edit))
        return;
    search(m_needle, m_caseSensitive);
    if (m_bar)
        m_bar->flashStatus(tr_(QStringLiteral("replaced_one_done")));
}
