// Search and replace over the document, and the floating find bar.
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>
#include <optional>

#include "editor/EditorWindowController.h"
#include "editor/LineIndexedTextView.h"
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

QWidget *EditorWindowController::findBarWidget() const
{
    return findBar;
}

bool EditorWindowController::isFindBarShown() const
{
    return findBar && findBar->isShown();
}

void EditorWindowController::performSearch(const QString &needle, bool caseSensitive)
{
    m_currentSearchNeedle = needle;
    m_isSearchCaseSensitive = caseSensitive;
    if (findBar) {
        findBar->setCaseSensitive(caseSensitive); // the bar shows what was searched with
        findBar->setWholeWords(m_isSearchWholeWords);
        findBar->setRegularExpression(m_isSearchRegularExpression);
    }
    pendingSearchWork.cancel(); // this search is the fresher one
    clearSearchHighlights();
    m_searchMatches.clear();
    m_currentMatchIndex = -1;
    if (needle.isEmpty() || !textView) {
        if (findBar)
            findBar->updateMatchStatus(0, 0);
        return;
    }
    DocumentView *view = documentView();
    if (m_isSearchWholeWords || m_isSearchRegularExpression) {
        const SearchEngine::SearchResult result = SearchEngine::search(sharedText(), needle, searchOptions());
        if (result.problem != SearchEngine::SearchProblem::none) {
            showSearchProblem(int(result.problem), result.patternError, result.errorOffset);
            return;
        }
        m_searchMatches = result.matches;
    } else {
        m_searchMatches = SearchEngine::findAll(sharedText(), needle, caseSensitive);
    }
    if (m_searchMatches.isEmpty()) {
        if (findBar)
            findBar->updateMatchStatus(0, 0);
        return;
    }
    m_currentMatchIndex = SearchEngine::currentMatchIndex(m_searchMatches, view->selectedRange().location);
    applyHighlightsAndFocus();
}

void EditorWindowController::performFindNext()
{
    stepToMatch(SearchEngine::nextIndex);
}

void EditorWindowController::performFindPrevious()
{
    stepToMatch(SearchEngine::previousIndex);
}

void EditorWindowController::stepToMatch(qsizetype (*step)(qsizetype current, qsizetype count))
{
    if (!isFindBarShown()) {
        showFindBar(false);
        return;
    }
    if (m_searchMatches.isEmpty()) {
        findBar->playNoMatchShake();
        return;
    }
    m_currentMatchIndex = step(m_currentMatchIndex, m_searchMatches.size());
    applyHighlightsAndFocus();
}

void EditorWindowController::selectMatch(qsizetype index)
{
    if (index < 0 || index >= m_searchMatches.size())
        return;
    m_currentMatchIndex = index;
    applyHighlightsAndFocus();
}

void EditorWindowController::applyHighlightsAndFocus()
{
    clearSearchHighlights();
    if (!textView || m_currentMatchIndex < 0 || m_currentMatchIndex >= m_searchMatches.size())
        return;
    DocumentView *view = documentView();
    view->setSearchHighlights(m_searchMatches, m_currentMatchIndex);
    // A range kept from before an edit may reach past the text: this scrolls to what is left.
    if (view == textView)
        scrollIntoView(*textView, m_searchMatches.at(m_currentMatchIndex));
    else
        view->scrollRangeToVisible(m_searchMatches.at(m_currentMatchIndex));
    if (findBar)
        findBar->updateMatchStatus(m_currentMatchIndex + 1, m_searchMatches.size());
}

void EditorWindowController::clearSearchHighlights()
{
    if (textView)
        textView->clearSearchHighlights();
    if (linesView)
        linesView->clearSearchHighlights();
}

void EditorWindowController::replaceCurrentMatch(const QString &replacement)
{
    if (!textView || m_currentMatchIndex < 0 || m_currentMatchIndex >= m_searchMatches.size()) {
        if (findBar)
            findBar->playNoMatchShake();
        return;
    }
    if (m_isSearchWholeWords || m_isSearchRegularExpression) {
        replaceCurrentMatchWithOptions(replacement);
        return;
    }
    // The stored ranges are those of the last search; after an edit not yet searched again (or
    // a reload) they may point at other text, which must never be replaced.
    TextRange match = m_searchMatches.at(m_currentMatchIndex);
    if (!isStillMatch(*documentView(), match, m_currentSearchNeedle, m_isSearchCaseSensitive)) {
        performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
        if (m_currentMatchIndex < 0) {
            if (findBar)
                findBar->playNoMatchShake();
            return;
        }
        match = m_searchMatches.at(m_currentMatchIndex);
    }
    const std::optional<TextEdit> edit = SearchEngine::replaceOne(textView->length(), match, replacement);
    if (!edit || !textView->applyEdit(*edit))
        return;
    performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
    if (findBar)
        findBar->flashStatus(tr_(QStringLiteral("replaced_one_done")));
}

void EditorWindowController::replaceAllMatches(const QString &replacement)
{
    if (m_searchMatches.isEmpty() || !textView)
        return;
    // What is replaced are the matches of the text as it is now: the same as the stored ones,
    // unless an edit or a reload came after the last search.
    const QString text = m_document->text();
    std::optional<TextEdit> edit;
    if (m_isSearchWholeWords || m_isSearchRegularExpression) {
        const SearchEngine::ReplaceResult result = SearchEngine::replaceAll(
            text, m_currentSearchNeedle, searchOptions(), replacement, textView->selectedRange());
        if (result.problem != SearchEngine::SearchProblem::none) {
            showSearchProblem(int(result.problem), 0, -1); // a pattern that compiled, or the bar says so already
            return;
        }
        edit = result.edit;
    } else {
        const QList<TextRange> matches = SearchEngine::findAll(text, m_currentSearchNeedle, m_isSearchCaseSensitive);
        edit = SearchEngine::replaceAll(text, matches, replacement, textView->selectedRange());
    }
    if (!edit) {
        performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
        return;
    }
    if (!textView->applyEdit(*edit))
        return;
    performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
    if (findBar)
        findBar->flashStatus(tr_(QStringLiteral("replaced_all_done")));
}

void EditorWindowController::scheduleSearchRefresh()
{
    if (!isFindBarShown() || m_currentSearchNeedle.isEmpty())
        return;
    QPointer<EditorWindowController> self(this);
    pendingSearchWork.schedule(searchRefreshDelayMs, [self, claim = m_document->claimText()] {
        if (self && self->isFindBarShown())
            self->performSearch(self->m_currentSearchNeedle, self->m_isSearchCaseSensitive);
    });
}

void EditorWindowController::searchReplacedText()
{
    pendingSearchWork.cancel();
    if (isFindBarShown()) {
        performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
        return;
    }
    clearSearchHighlights();
    m_searchMatches.clear();
    m_currentMatchIndex = -1;
}

void EditorWindowController::showFindBar(bool showReplace)
{
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    if (!findBar && workAreaView) {
        // The bar is a child of the page: it and its connections go with the window.
        findBar = new FindReplaceBarView(workAreaView);
        connect(findBar, &FindReplaceBarView::heightChanged, this, &EditorWindowController::layoutFindBar);
        connect(findBar, &FindReplaceBarView::searchRequested, this, &EditorWindowController::performSearch);
        connect(findBar, &FindReplaceBarView::stepRequested, this, &EditorWindowController::selectMatch);
        connect(findBar, &FindReplaceBarView::replaceRequested, this, &EditorWindowController::replaceCurrentMatch);
        connect(findBar, &FindReplaceBarView::replaceAllRequested, this, &EditorWindowController::replaceAllMatches);
        connect(findBar, &FindReplaceBarView::closeRequested, this, &EditorWindowController::hideFindBar);
        connect(findBar, &FindReplaceBarView::wholeWordsToggled, this, &EditorWindowController::setSearchWholeWords);
        connect(findBar, &FindReplaceBarView::regularExpressionToggled, this,
                &EditorWindowController::setSearchRegularExpression);
    }
    if (!findBar)
        return;
    layoutFindBar();
    if (!findBar->isShown()) {
        findBar->present(true);
        findBar->setReplaceVisible(showReplace, false);
        if (textView)
            textView->setFindBarShown(true);
    } else if (showReplace && !findBar->isReplaceVisible()) {
        findBar->setReplaceVisible(true, true);
    }
    if (textView) {
        if (const std::optional<QString> seed = seedFromSelection(*documentView()))
            findBar->setNeedle(*seed);
    }
    if (showReplace)
        findBar->focusReplaceField();
    else
        findBar->focusSearchField();
    performSearch(findBar->needle(), m_isSearchCaseSensitive);
}

void EditorWindowController::hideFindBar()
{
    if (!isFindBarShown())
        return;
    pendingSearchWork.cancel();
    if (findBar->isReplaceVisible())
        findBar->collapseReplaceRow();
    clearSearchHighlights();
    m_searchMatches.clear();
    m_currentMatchIndex = -1;
    if (textView)
        textView->setFindBarShown(false);
    focusDocumentView();
    findBar->dismiss(true);
}

// ---- Whole words and regular expressions

SearchEngine::SearchOptions EditorWindowController::searchOptions() const
{
    return {m_isSearchCaseSensitive, m_isSearchWholeWords, m_isSearchRegularExpression};
}

void EditorWindowController::setSearchWholeWords(bool wholeWords)
{
    m_isSearchWholeWords = wholeWords;
    if (findBar)
        findBar->setWholeWords(wholeWords);
    if (isFindBarShown())
        performSearch(findBar->needle(), m_isSearchCaseSensitive);
}

void EditorWindowController::setSearchRegularExpression(bool regularExpression)
{
    m_isSearchRegularExpression = regularExpression;
    if (findBar)
        findBar->setRegularExpression(regularExpression);
    if (isFindBarShown())
        performSearch(findBar->needle(), m_isSearchCaseSensitive);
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

void EditorWindowController::showSearchProblem(int problem, int patternError, qsizetype errorOffset)
{
    // A replacement that names a missing group leaves the search as it is: the user mends the
    // replacement and goes on.
    if (SearchEngine::SearchProblem(problem) != SearchEngine::SearchProblem::missingGroup) {
        clearSearchHighlights();
        m_searchMatches.clear();
        m_currentMatchIndex = -1;
    }
    if (!findBar)
        return;
    QString message;
    QString detail;
    switch (SearchEngine::SearchProblem(problem)) {
    case SearchEngine::SearchProblem::invalidPattern:
        message = patternErrorText(patternError);
        detail = message;
        // ICU names where it noticed the mistake; one that it noticed at the end is shown on the
        // last character.
        if (errorOffset >= 0 && !m_currentSearchNeedle.isEmpty())
            detail +=
                QStringLiteral(" (") +
                tr_(QStringLiteral("regex_error_at"))
                    .replace(QStringLiteral("%d"),
                             QString::number(std::clamp<qsizetype>(errorOffset + 1, 1, m_currentSearchNeedle.size()))) +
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
    findBar->showSearchProblem(message, detail);
    findBar->playNoMatchShake();
}

void EditorWindowController::replaceCurrentMatchWithOptions(const QString &replacement)
{
    // The regular expression's groups (and a whole word's edges) depend on the text around the
    // match, so the check and the replacement read the whole text as it is now.
    const QString text = m_document->text();
    const SearchEngine::SearchOptions options = searchOptions();
    SearchEngine::ReplaceResult result = SearchEngine::replaceOne(text, m_searchMatches.at(m_currentMatchIndex),
                                                                  m_currentSearchNeedle, options, replacement);
    if (!result.edit && result.problem == SearchEngine::SearchProblem::none) {
        // The stored match is no longer one (an edit came after the search): search again and
        // replace the match that is current then.
        performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
        if (m_currentMatchIndex < 0) {
            if (findBar && m_searchMatches.isEmpty())
                findBar->playNoMatchShake();
            return;
        }
        result = SearchEngine::replaceOne(text, m_searchMatches.at(m_currentMatchIndex), m_currentSearchNeedle, options,
                                          replacement);
    }
    if (result.problem != SearchEngine::SearchProblem::none) {
        showSearchProblem(int(result.problem), 0, -1);
        return;
    }
    if (!result.edit || !textView->applyEdit(*result.edit))
        return;
    performSearch(m_currentSearchNeedle, m_isSearchCaseSensitive);
    if (findBar)
        findBar->flashStatus(tr_(QStringLiteral("replaced_one_done")));
}
