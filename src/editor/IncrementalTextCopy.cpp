#include "editor/IncrementalTextCopy.h"

#include <QTextDocument>

#include <algorithm>
#include <utility>

#include "editor/MarkdownTextView.h"

IncrementalTextCopy::IncrementalTextCopy(MarkdownTextView *view) : m_view(view) {}

IncrementalTextCopy::~IncrementalTextCopy()
{
    cancel();
}

void IncrementalTextCopy::start(std::function<void(QString)> done)
{
    const bool running = isRunning();
    m_done = std::move(done);
    if (running || !m_view)
        return;
    m_copy.clear();
    m_copy.reserve(m_view->length() + 1024);
    m_copied = 0;
    m_watch =
        QObject::connect(m_view->document(), &QTextDocument::contentsChange, m_view,
                         [this](int position, int removed, int added) { contentsChanged(position, removed, added); });
    scheduleStep();
}

void IncrementalTextCopy::cancel()
{
    m_task.cancel();
    QObject::disconnect(m_watch);
    m_done = nullptr;
    m_copy = QString();
    m_copied = 0;
}

void IncrementalTextCopy::scheduleStep()
{
    m_task.schedule(0, [this] {
        if (!step())
            scheduleStep();
    });
}

bool IncrementalTextCopy::step()
{
    if (!isRunning())
        return true;
    if (!m_view) {
        cancel();
        return true;
    }
    const qsizetype length = m_view->length();
    const qsizetype end = std::min(length, m_copied + sliceLength);
    if (end > m_copied)
        m_copy += m_view->substring({m_copied, end - m_copied});
    m_copied = end;
    if (m_copied < length)
        return false;
    if (m_copy.size() != length) {
        // A change reported in a way the copy could not follow: start over rather than be wrong.
        m_copy.clear();
        m_copied = 0;
        return false;
    }
    QObject::disconnect(m_watch);
    m_task.cancel();
    std::function<void(QString)> done = std::exchange(m_done, nullptr);
    QString text = std::exchange(m_copy, QString());
    m_copied = 0;
    done(std::move(text));
    return true;
}

void IncrementalTextCopy::contentsChanged(int position, int removed, int added)
{
    // What changes beyond the copied part is read when its turn comes.
    if (position >= m_copied || !m_view)
        return;
    if (position + removed <= m_copied) {
        // Wholly inside the copied part: the copy takes the same change.
        m_copy.replace(position, removed, m_view->substring({position, added}));
        m_copied += added - removed;
    } else {
        // Across its end: the copy keeps what is still the same and goes on from there.
        m_copy.truncate(position);
        m_copied = position;
    }
}
