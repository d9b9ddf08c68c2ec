#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

#include "editor/EditorViewMode.h"
#include "platform/DelayedTask.h"

class Document;
class DocumentView;
class MarkdownTextView;
class QPrinter;
class QSplitter;
class QWidget;

// A window's live preview: the web view (made on first need, beside the source in the splitter),
// its refresh once typing pauses, the one print of it at a time, and its scroll position, which
// follows the view that shows the document while both are shown. The engine's module is loaded
// the first time a view is made. Main thread only.
//
// The engine costs nothing while no preview shows: once no window has shown one for a while (a
// minute, at once when memory is short), every window's web view goes and the engine ends its
// page processes and profile; the next preview starts it again, scrolled where the last one was.
class DocumentPreview : public QObject {
    Q_OBJECT
public:
    // What the preview follows, from its window.
    struct Context {
        Document *document = nullptr;
        MarkdownTextView *textView = nullptr;
        std::function<DocumentView *()> shownView; // whose scrolling the preview follows
        QSplitter *splitView = nullptr;            // the web view goes beside the source here
        std::function<EditorViewMode()> viewMode;
    };
    explicit DocumentPreview(Context context, QObject *parent = nullptr);
    ~DocumentPreview() override;

    // The web view; null until first needed, and where the engine's module cannot be loaded.
    QWidget *view() const;
    QWidget *ensureView();

    // The preview rendered from the text, at once; once typing pauses (not while only the
    // source shows).
    void refreshNow();
    void scheduleRefresh();
    const DelayedTask &pendingRefresh() const { return m_pendingRefresh; }
    DelayedTask &pendingRefresh() { return m_pendingRefresh; }

    // The preview scrolled to where the source is (while both show).
    void syncScroll();

    // Printing the page as shown: possible once there is a view and an engine; one print at a
    // time, laid out by the engine after print() returns.
    bool canPrint() const;
    bool isPrinting() const;
    void print(QPrinter &printer);
    // The window goes: a preview the engine still prints leaves it and goes once it is printed.
    void releaseWhilePrinting();

    // How long no window may show a preview before the engine ends: a minute. The environment
    // variable BRIMVALE_PREVIEW_IDLE_SECONDS sets another delay (a hook for trials and benchmarks).
    static int engineIdleDelayMs();
    // While this window's preview waits to end, memory is looked at this often.
    static constexpr int memoryCheckMs = 5000;
    // Whether the system's memory report (the text of /proc/meminfo) tells memory is short: less
    // than a tenth of it available. A report without those figures tells nothing.
    static bool memoryIsShort(const QByteArray &meminfo);
    // What memoryIsShort() reads: /proc/meminfo, unless a test hands in its own (empty: the default).
    static void setMemoryReport(std::function<QByteArray()> report);
    // This window's wait before the engine may end, pending from when its preview was hidden.
    const DelayedTask &pendingEngineEnd() const { return m_engineEnd; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setShown(bool shown);
    void checkMemory();
    // Ends the engine when no window shows a preview and no other window is still waiting
    // (`memoryShort`: whatever the others wait for).
    static void endEngineIfIdle(bool memoryShort);
    // The web view goes, its scroll position kept for the next one.
    void dropView();

    Context m_context;
    QPointer<MarkdownTextView> m_textView;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_view;     // a child of the splitter: it goes with the page
    QPointer<QWidget> m_printing; // the preview being printed
    DelayedTask m_pendingRefresh;
    DelayedTask m_engineEnd;
    DelayedTask m_memoryCheck;
    bool m_shown = false;
    QVariant m_hiddenPlace;  // where the page was scrolled to as it was hidden
    QVariant m_restorePlace; // of the view that went, for the next one
};
