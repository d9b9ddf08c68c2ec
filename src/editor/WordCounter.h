#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/DelayedTask.h"
#include "text/TextBuffer.h"
#include "text/TextRange.h"

// The status bar's word count of one window. A short document is counted at once, on every
// change, since that costs less than a frame; a long one is counted on a worker thread a moment
// after the typing stops, from a snapshot of its text (taking one copies nothing; the worker reads
// it), and a newer count cancels the older one. The bar keeps showing the last count until the
// next one arrives.
class WordCounter : public QObject {
    Q_OBJECT
public:
    // Up to this length, in code units, a text is counted where it is asked for.
    static constexpr qsizetype countAtOnceLength = 1 << 15;
    // How long after the last change a long text is counted.
    static constexpr int settleMs = 300;

    // The window's text as it is now.
    using TextSource = std::function<TextSnapshot()>;

    explicit WordCounter(TextSource source, QObject *parent = nullptr);
    ~WordCounter() override;

    // The text (of `length` units) or the selection changed: count again. `textChanged` false
    // means only the selection moved, so the whole count that was last given still holds.
    void request(qsizetype length, TextRange selection, bool textChanged);
    // Drops the count that is pending or under way (the count is no longer shown).
    void cancel();
    bool isCounting() const { return m_running != nullptr || m_settle.isPending(); }

signals:
    // The words of the text and of the selection; -1 for a number that is still being counted.
    void counted(qsizetype words, qsizetype selectedWords);

private:
    void countInBackground(TextRange selection);

    TextSource m_source;
    DelayedTask m_settle;
    std::shared_ptr<std::atomic<bool>> m_running; // the cancel flag of the count under way
    quint64 m_generation = 0;
    bool m_wholeKnown = false; // the last whole count given is that of the current text
};
