#pragma once

#include <QObject>
#include <QPointer>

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

private:
    Context m_context;
    QPointer<MarkdownTextView> m_textView;
    QPointer<QSplitter> m_splitView;
    QPointer<QWidget> m_view;     // a child of the splitter: it goes with the page
    QPointer<QWidget> m_printing; // the preview being printed
    DelayedTask m_pendingRefresh;
};
