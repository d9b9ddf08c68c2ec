// Navigation and statistics: the status bar's counts and cursor position, Go to Line.
#include <algorithm>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/WordCounter.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/Preferences.h"
#include "text/TextNavigation.h"

// Where the lines of a protected document start, found once per text: such a document is
// never typed into, but its caret moves, and a scan of up to 20 MB per move would be felt.
struct EditorWindowController::ProtectedLines {
    explicit ProtectedLines(const QString &text) : text(text), index(text) {}
    const QString text; // shares the document's buffer, so the buffer identifies the text
    const TextNavigation::LineIndex index;
};

const TextNavigation::LineIndex &EditorWindowController::protectedLines(const QString &text)
{
    if (m_protectedLines &&
        (m_protectedLines->text.constData() != text.constData() || m_protectedLines->text.size() != text.size()))
        m_protectedLines.reset();
    if (!m_protectedLines)
        m_protectedLines = std::make_shared<const ProtectedLines>(text);
    return m_protectedLines->index;
}

void EditorWindowController::updateStats()
{
    if (!textView || !statusBar)
        return;
    const bool crlf = m_document->fileEncoding().lineEnding == LineEnding::crlf;
    if (textView->isProtected()) {
        // Read-only, with characters (U+2029) that the counts take as breaks of their own where the
        // buffer's lines do not: the text is asked (only a caret move gets here; nothing is typed
        // into such a document, so the text and its line index are those of the load).
        const QString text = m_document->text();
        const TextRange selection = textView->selectedRange();
        const TextNavigation::Counts counts =
            TextNavigation::counts(text, selection, lineBreakCharacters(m_document->fileEncoding().lineEnding));
        statusBar->updateCounts(counts.charCount, counts.selectedCount);
        const TextNavigation::LineColumn caret = protectedLines(text).at(selection.location);
        statusBar->updateCursor(caret.line, caret.column);
        updateWordCount();
        return;
    }

    // Every line break of the editor's text is a line of the buffer, so the counts and the
    // caret's line come from its line index: no scan of the text on a keystroke.
    const TextSnapshot snapshot = m_document->snapshot();
    const TextRange selection = textView->selectedRange();
    const qsizetype length = snapshot.length();
    const qsizetype start = std::min(selection.location, length);
    const qsizetype end = std::min(selection.end(), length);
    const qsizetype startLine = snapshot.lineAt(start);
    qsizetype charCount = length;
    qsizetype selectedCount = end - start;
    if (crlf) {
        charCount += snapshot.lineCount() - 1;
        if (selectedCount > 0)
            selectedCount += snapshot.lineAt(end) - startLine;
    }
    statusBar->updateCounts(charCount, selectedCount);
    statusBar->updateCursor(startLine + 1, start - snapshot.lineStart(startLine) + 1);
    updateWordCount();
}

bool EditorWindowController::countsWords()
{
    return Preferences::shared().value(QLatin1String(countUnitSettingsKey)).toString() == QLatin1String("words");
}

void EditorWindowController::followCountUnit()
{
    if (!statusBar)
        return;
    const bool words = countsWords();
    statusBar->setCountUnit(words ? StatusBarView::CountUnit::words : StatusBarView::CountUnit::characters);
    m_wordCountShown = false; // counted afresh when words are shown again
    if (!words) {
        if (m_wordCounter)
            m_wordCounter->cancel();
        return;
    }
    updateWordCount();
}

void EditorWindowController::updateWordCount()
{
    if (!statusBar || statusBar->countUnit() != StatusBarView::CountUnit::words)
        return;
    DocumentView *view = documentView();
    if (!view)
        return;
    if (!m_wordCounter) {
        m_wordCounter = new WordCounter([this] { return m_document->snapshot(); }, this);
        connect(m_wordCounter, &WordCounter::counted, statusBar, &StatusBarView::updateWordCounts);
    }
    // The buffer's revision tells an edit from a move of the caret.
    const TextSnapshot snapshot = m_document->snapshot();
    const bool textChanged = !m_wordCountShown || snapshot.revision() != m_wordCountRevision;
    m_wordCountShown = true;
    m_wordCountRevision = snapshot.revision();
    m_wordCounter->request(snapshot.length(), view->selectedRange(), textChanged);
}

void EditorWindowController::showGoToLinePrompt()
{
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    const qsizetype lineCount = TextNavigation::goToLineCount(m_document->text());

    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = tr_(QStringLiteral("goto_line_title"));
    alert.informativeText =
        tr_(QStringLiteral("goto_line_prompt")).replace(QStringLiteral("%d"), QString::number(lineCount));
    alert.textField = QString();
    alert.textFieldPlaceholder = QStringLiteral("1");
    alert.buttons = {tr_(QStringLiteral("goto_action")), tr_(QStringLiteral("cancel"))};
    if (alert.runModal(page()) != Alert::firstButton || !alert.textField)
        return;
    // Anything that is not a line number closes the prompt without a word; numbers past the end
    // land on the last line.
    if (const std::optional<qint64> line = TextNavigation::parseLineNumber(*alert.textField))
        jumpToLine(qsizetype(*line - 1));
}

void EditorWindowController::jumpToLine(qsizetype lineIndex)
{
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    if (!textView)
        return;
    DocumentView *view = documentView();
    const TextRange line = TextNavigation::lineRangeForJump(m_document->text(), lineIndex);
    view->setSelectedRange({line.location, 0});
    view->scrollRangeToVisible(line);
    // Scrolling a range into view can leave that range selected; the jump puts only the caret.
    if (view->selectedRange() != TextRange{line.location, 0})
        view->setSelectedRange({line.location, 0});
    view->documentWidget()->setFocus(Qt::OtherFocusReason);
}

void EditorWindowController::statusBarDidToggleWordWrap()
{
    toggleWordWrap();
}

void EditorWindowController::statusBarDidRequestGoToLine()
{
    showGoToLinePrompt();
}

void EditorWindowController::notifyStatusBarOfWordWrap()
{
    if (statusBar)
        statusBar->updateWordWrap(isWordWrapEnabled);
}
