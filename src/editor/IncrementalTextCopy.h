#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/DelayedTask.h"

class MarkdownTextView;

// A copy of a text view's whole text taken a slice at a time on the main thread, so that copying
// a large document never holds up a keystroke for more than a slice. Edits made while the copy is
// under way are carried into the part already copied (the rest is read as it is when its turn
// comes), so the finished copy is the text as it stands when the last slice is taken. The copy is
// kept as its slices, in order, and handed over so: an edit carried into the copy moves only what
// follows it in its own slice, and joining them is left to whoever needs the text in one piece
// (the recovery writer, on its own thread). No slice ends between the two halves of a pair of
// surrogates that stood together when it was taken.
class IncrementalTextCopy {
public:
    // A fifth of a millisecond of copying: a keystroke that arrives meanwhile waits no longer, and
    // one that shares its frame with a slice is hardly slower.
    static constexpr qsizetype sliceLength = 16 * 1024;

    explicit IncrementalTextCopy(MarkdownTextView *view);
    ~IncrementalTextCopy();
    IncrementalTextCopy(const IncrementalTextCopy &) = delete;
    IncrementalTextCopy &operator=(const IncrementalTextCopy &) = delete;

    // Starts a copy (one under way goes on, and tells `done` instead); `done` gets the text, in
    // its slices.
    using Done = std::function<void(QStringList)>;
    void start(Done done);
    void cancel();
    bool isRunning() const { return bool(m_done); }
    // Copies one slice now; true when that finished the copy (and `done` was told).
    bool step();

private:
    void contentsChanged(int position, int removed, int added);
    void scheduleStep();

    QPointer<MarkdownTextView> m_view;
    QStringList m_slices;
    qsizetype m_copied = 0;    // the text before this is in m_slices, as it stands now
    qsizetype m_lastIndex = 0; // the slice the last change fell in, and where it starts
    qsizetype m_lastStart = 0;
    Done m_done;
    QMetaObject::Connection m_watch;
    DelayedTask m_task;
};
