// What a session keeps of a window (the view state of its document) and the view choices new
// documents start with.
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "editor/DocumentSidebar.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "panels/SidebarView.h"
#include "platform/Preferences.h"

namespace {

constexpr const char *fontSizeKey = "newDocument/fontSize";
constexpr const char *wordWrapKey = "newDocument/wordWrap";
constexpr const char *viewModeKey = "newDocument/viewMode";
constexpr const char *sidebarKey = "newDocument/sidebarVisible";

// Puts `position` of the text at the top of the text view's viewport, leaving the selection as it
// is: scrolled to the end first, the view then moves up just far enough to show it.
void scrollToTop(MarkdownTextView &view, qsizetype position)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
    view.scrollRangeToVisible({position, 0});
}

// Waits for the text view's first frame at its size (a tab behind another has none until it is
// first shown; the view brings its caret into view as it paints that frame), then scrolls once and
// goes.
class TopPositionRestorer : public QObject {
public:
    TopPositionRestorer(MarkdownTextView *view, qsizetype position)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_position(position)
    {
        m_viewport->installEventFilter(this);
        m_viewport->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the viewport's own events are read, by type first: while the view is being taken
        // down its viewport still has events, and the view is no longer a whole one.
        if (watched != m_viewport || event->type() != QEvent::Paint)
            return false;
        if (m_view->isVisible() && m_viewport->height() > 0)
            QTimer::singleShot(0, this, [this] { apply(); });
        return false;
    }

private:
    void apply()
    {
        if (m_done)
            return;
        m_done = true;
        m_viewport->removeEventFilter(this);
        scrollToTop(*m_view, m_position);
        deleteLater();
    }

    MarkdownTextView *m_view;
    QWidget *m_viewport;
    qsizetype m_position;
    bool m_done = false;
};

} // namespace

EditorViewState EditorWindowController::viewState() const
{
    EditorViewState state;
    state.choices = {currentFontSize, isWordWrapEnabled, int(viewMode), sidebarShown()};
    if (const SidebarView *sidebar = m_sidebar ? m_sidebar->view() : nullptr) {
        state.sidebarTab = sidebar->activeTab();
        state.sidebarFolder = sidebar->currentFolder();
    }
    if (const DocumentView *view = documentView())
        state.selection = view->selectedRange();
    if (textView)
        state.topPosition = textView->positionAt(QPointF(0, 0));
    return state;
}

void EditorWindowController::applyViewChoices(const EditorViewChoices &choices)
{
    const bool wasApplying = m_applyingViewState;
    m_applyingViewState = true;
    setZoomFontSize(choices.fontSize);
    if (choices.wordWrap != isWordWrapEnabled)
        toggleWordWrap();
    const auto mode = EditorViewMode(std::clamp(choices.viewMode, 0, 2));
    if (mode != viewMode)
        setViewMode(mode);
    if (choices.sidebarVisible != sidebarShown())
        setSidebarVisible(choices.sidebarVisible);
    m_applyingViewState = wasApplying;
}

void EditorWindowController::restoreViewState(const EditorViewState &state)
{
    m_applyingViewState = true;
    applyViewChoices(state.choices);
    // A folder that is gone is left out: the sidebar lists what the document's own place gives.
    if (!state.sidebarFolder.isEmpty() && QFileInfo(state.sidebarFolder).isDir()) {
        openFolder(state.sidebarFolder);
        if (!state.choices.sidebarVisible)
            setSidebarVisible(false);
    }
    if (state.choices.sidebarVisible)
        setSidebarVisible(true, state.sidebarTab);
    m_applyingViewState = false;
    DocumentView *view = documentView();
    if (!view)
        return;
    const qsizetype length = view->length();
    const qsizetype start = std::clamp<qsizetype>(state.selection.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(state.selection.end(), start, length);
    view->setSelectedRange({start, end - start});
    if (textView && view == textView)
        new TopPositionRestorer(textView, std::clamp<qsizetype>(state.topPosition, 0, length));
    else
        view->scrollRangeToVisible({start, end - start});
}

void EditorWindowController::setZoomFontSize(double size)
{
    const double clamped = std::clamp(size, 10.0, 48.0);
    if (clamped == currentFontSize)
        return;
    currentFontSize = clamped;
    applyEditorTypography();
    applySubtleMarkdownHighlighting();
    rememberViewChoices();
}

EditorViewChoices EditorWindowController::lastViewChoices()
{
    const Preferences &preferences = Preferences::shared();
    EditorViewChoices choices;
    bool ok = false;
    const double size = preferences.value(QLatin1String(fontSizeKey)).toDouble(&ok);
    if (ok && size >= 10 && size <= 48)
        choices.fontSize = size;
    choices.wordWrap = preferences.boolValue(QLatin1String(wordWrapKey), true);
    const int mode = preferences.value(QLatin1String(viewModeKey)).toInt(&ok);
    if (ok && mode >= 0 && mode <= 2)
        choices.viewMode = mode;
    choices.sidebarVisible = preferences.boolValue(QLatin1String(sidebarKey), false);
    return choices;
}

void EditorWindowController::rememberViewChoices()
{
    if (!m_remembersViewChoices || m_applyingViewState)
        return;
    Preferences &preferences = Preferences::shared();
    preferences.setValue(QLatin1String(fontSizeKey), currentFontSize);
    preferences.setValue(QLatin1String(wordWrapKey), isWordWrapEnabled);
    preferences.setValue(QLatin1String(viewModeKey), int(viewMode));
    preferences.setValue(QLatin1String(sidebarKey), sidebarShown());
}
