// The Find menu's commands; the search itself and its bar are DocumentSearch's.
#include "editor/DocumentSearch.h"
#include "editor/EditorWindowController.h"

void EditorWindowController::performSearch(const QString &needle, bool caseSensitive)
{
    // Forwards without a null test, so m_search has to be set up before this or the calls below
    // run; cycleKeyPanes does test it. The view mode stays as it is here, unlike in showFindBar.
    m_search->search(needle, caseSensitive);
}

void EditorWindowController::performFindNext()
{
    m_search->findNext();
}

void EditorWindowController::performFindPrevious()
{
    m_search->findPrevious();
}

void EditorWindowController::showFindBar(bool showReplace)
{
    // The bar searches the source: a window showing the preview alone shows the source again.
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    // Comes after the mode switch, so the bar is asked for once the window has left preview mode.
    m_search->showBar(showReplace);
}

void EditorWindowController::hideFindBar()
{
    // The mode is not put back here: a window that showFindBar took out of preview stays in edit
    // mode.
    m_search->hideBar();
}

const QList<TextRange> &EditorWindowController::searchMatches() const
{
    // A reference into m_search, not a copy, so it must not outlive that object.
    return m_search->matches();
}

qsizetype EditorWindowController::currentMatchIndex() const
{
    return m_search->currentIndex();
}

const QString &EditorWindowController::currentSearchNeedle() const
{
    return m_search->needle();
}

bool EditorWindowController::isSearchCaseSensitive() const
{
    return m_search->isCaseSensitive();
}

bool EditorWindowController::isSearchWholeWords() const
{
    return m_search->isWholeWords();
}

bool EditorWindowController::isSearchRegularExpression() const
{
    return m_search->isRegularExpression();
}

void EditorWindowController::setSearchWholeWords(bool wholeWords)
{
    m_search->setWholeWords(wholeWords);
}

void EditorWindowController::setSearchRegularExpression(bool regularExpression)
{
    m_search->setRegularExpression(regularExpression);
}
