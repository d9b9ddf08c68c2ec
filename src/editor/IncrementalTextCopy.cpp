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

void IncrementalTextCopy::start(Done done)
{
    const bool running = isRunning();
    m_done = std::move(done);
    if (running || !m_view)
        return;
    m_slices.clear();
    m_copied = 0;
    m_lastIndex = m_lastStart = 0;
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
    m_slices.clear();
    m_copied = 0;
    m_lastIndex = m_lastStart = 0;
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
    qsizetype end = std::min(length, m_copied + sliceLength);
    if (end > m_copied) {
        QString slice = m_view->substring({m_copied, end - m_copied});
        // The low half of a pair goes with its high half.
        if (end < length && !slice.isEmpty() && slice.back().isHighSurrogate()) {
            slice += m_view->substring({end, 1});
            ++end;
        }
        m_slices.append(std::move(slice));
    }
    m_copied = end;
    if (m_copied < length)
        return false;
    qsizetype copiedLength = 0;
    for (const QString &slice : std::as_const(m_slices))
        copiedLength += slice.size();
    if (copiedLength != length) {
        // A change reported in a way the copy could not follow: start over rather than be wrong.
        m_slices.clear();
        m_copied = 0;
        m_lastIndex = m_lastStart = 0;
        return false;
    }
    QObject::disconnect(m_watch);
    m_task.cancel();
    Done done = std::exchange(m_done, nullptr);
    QStringList slices = std::exchange(m_slices, QStringList());
    m_copied = 0;
    done(std::move(slices));
    return true;
}

void IncrementalTextCopy::contentsChanged(int position, int removed, int added)
{
    // What changes beyond the copied part is read when its turn comes.
    if (position >= m_copied || !m_view)
        return;
    // Typing goes on where it was: the search starts from the slice the last change was in (its
    // start stays right, as only changes in it or before it move it), or from the first one for a
    // change before that.
    qsizetype index = 0;
    qsizetype start = 0;
    if (m_lastIndex < m_slices.size() && position >= m_lastStart) {
        index = m_lastIndex;
        start = m_lastStart;
    }
    while (index + 1 < m_slices.size() && position >= start + m_slices.at(index).size())
        start += m_slices.at(index++).size();
    m_lastIndex = index;
    m_lastStart = start;
    QString &slice = m_slices[index];
    if (position + removed <= start + slice.size()) {
        // Within one copied slice: that slice takes the same change.
        slice.replace(position - start, removed, m_view->substring({position, added}));
        m_copied += added - removed;
    } else {
        // Across the end of a slice: the copy keeps what is still the same and goes on from there.
        slice.truncate(position - start);
        m_slices.resize(index + 1);
        m_copied = position;
    }
}
