#include "editor/WordCounter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "text/WordCount.h"

WordCounter::WordCounter(TextSource source, QObject *parent) : QObject(parent), m_source(std::move(source)) {}

WordCounter::~WordCounter()
{
    cancel();
}

void WordCounter::cancel()
{
    m_settle.cancel();
    if (m_running)
        m_running->store(true);
    m_running.reset();
    ++m_generation;
    m_wholeKnown = false;
}

void WordCounter::request(qsizetype length, TextRange selection, bool textChanged)
{
    if (length <= countAtOnceLength) {
        cancel();
        const QString text = m_source().toString();
        emit counted(WordCount::countWords(text), WordCount::countWordsIn(text, selection));
        m_wholeKnown = true;
        return;
    }
    if (textChanged)
        m_wholeKnown = false;
    // A short selection of a long text is counted at once; a long one waits with the whole.
    const bool selectionNow = selection.length <= countAtOnceLength;
    const qsizetype selectedWords =
        selection.length <= 0 ? 0 : (selectionNow ? WordCount::countWords(m_source().text(selection)) : -1);
    if (m_wholeKnown && selectionNow) {
        emit counted(-1, selectedWords); // the whole count on show holds
        return;
    }
    emit counted(-1, selectedWords);
    m_settle.schedule(settleMs,
                      [this, selection, selectionNow] { countInBackground(selectionNow ? TextRange{} : selection); });
}

void WordCounter::countInBackground(TextRange selection)
{
    if (m_running)
        m_running->store(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_running = cancelled;
    const quint64 generation = ++m_generation;
    // The state of the text now, read on the worker's thread: nothing is copied while the window
    // waits.
    const TextSnapshot snapshot = m_source();
    QPointer<WordCounter> self(this);
    QThreadPool::globalInstance()->start([self, snapshot, selection, cancelled, generation] {
        QString text;
        text.reserve(snapshot.length());
        snapshot.forEachPiece({0, snapshot.length()}, [&text, &cancelled](QStringView piece, qsizetype) {
            text.append(piece);
            return !cancelled->load();
        });
        const qsizetype words = WordCount::countWords(text, *cancelled);
        const qsizetype selectedWords =
            words < 0 || selection.length <= 0 ? -1 : WordCount::countWordsIn(text, selection);
        if (words < 0)
            return;
        // Back on the main thread, where the window lives; a count that a newer one replaced,
        // or whose window has gone, is dropped there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, words, selectedWords, generation] {
                if (!self || self->m_generation != generation)
                    return;
                self->m_running.reset();
                self->m_wholeKnown = true;
                emit self->counted(words, selectedWords);
            },
            Qt::QueuedConnection);
    });
}
