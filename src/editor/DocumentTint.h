#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "platform/DelayedTask.h"

class Document;
class DocumentView;
class MarkdownTextView;
class MarkdownTintHighlighter;

// The light tint of the Markdown source in a window's text view: one pass over the whole text
// once typing pauses (and at once after a load or a change of look), shown as formats of the
// view that are never saved, never undone and never mark the document modified. A change of
// theme tints again at once. Main thread only.
class DocumentTint : public QObject {
    Q_OBJECT
public:
    struct Context {
        Document *document = nullptr;
        MarkdownTextView *textView = nullptr;
        std::function<DocumentView *()> shownView; // the reading view paints no tint
    };
    explicit DocumentTint(Context context, QObject *parent = nullptr);
    ~DocumentTint() override;

    void applyNow();
    void scheduleRefresh();
    const DelayedTask &pendingRefresh() const { return m_pendingRefresh; }
    DelayedTask &pendingRefresh() { return m_pendingRefresh; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tint of the view's document: the one made for it before (a child of the document, so
    // it goes with it), or a new one.
    MarkdownTintHighlighter *tint();

    Context m_context;
    QPointer<MarkdownTextView> m_textView;
    QPointer<MarkdownTintHighlighter> m_tint;
    DelayedTask m_pendingRefresh;
};
