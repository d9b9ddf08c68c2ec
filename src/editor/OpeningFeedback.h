#pragma once

#include <QPointer>
#include <QString>

class StatusBarView;

// What a person sees while a file opens that takes long enough to notice (a tenth of a second
// and more): the busy cursor over the program's windows and, in a window already on screen, its
// status bar saying which file is opening. The file is read and laid out on the main thread, so
// both go up before that work starts, judged by the file's size, and are painted at once. They go
// when the object does, or earlier with end() (before an alert about the file, which waits for a
// person and should not wait under a busy cursor).
class OpeningFeedback {
public:
    // Opening takes about a tenth of a second from this size on (about 10 MB a second to read,
    // decode and lay out ordinary text).
    static constexpr qint64 noticeableBytes = 1000 * 1000;
    static bool isNoticeable(qint64 fileBytes) { return fileBytes >= noticeableBytes; }

    // `statusBar`: the status bar of a window on screen, or nullptr when there is none.
    OpeningFeedback(const QString &path, StatusBarView *statusBar);
    ~OpeningFeedback();
    void end();

    OpeningFeedback(const OpeningFeedback &) = delete;
    OpeningFeedback &operator=(const OpeningFeedback &) = delete;

private:
    bool m_cursorShown = false;
    QPointer<StatusBarView> m_statusBar;
    QString m_message;         // what the bar says while the file opens
    QString m_previousMessage; // what it said before, given back unless the load said something since
};
