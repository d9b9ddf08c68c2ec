#pragma once

#include <QObject>
#include <QPointer>

#include "editor/BufferFollower.h"
#include "platform/DelayedTask.h"

class Document;
class MarkdownTextView;
class MarkdownTintHighlighter;

// The light tint of the Markdown source in a window's text view: one pass over a snapshot of the
// whole text once typing pauses (and at once after a load or a change of look), shown as the
// view's line formats, which are never saved, never undone and never mark the document modified.
// A change of theme tints again at once. Main thread only.
class DocumentTint : public QObject {
    Q_OBJECT
public:
    struct Context {
        Document *document = nullptr;
        MarkdownTextView *textView = nullptr; // its buffer is set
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
    // The tint of the view, made on the first pass (a child of the view, so it goes with it).
    MarkdownTintHighlighter *tint();

    Context m_context;
    QPointer<MarkdownTextView> m_textView;
    QPointer<MarkdownTintHighlighter> m_tint;
    BufferFollower m_follower;
    DelayedTask m_pendingRefresh;
};
