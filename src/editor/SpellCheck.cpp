#include "editor/SpellCheck.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <limits>

#include "editor/MarkdownTextView.h"
#include "editor/SpellingMarks.h"
#include "l10n/L10n.h"
#include "text/LanguageGuess.h"
#include "text/SpellingScope.h"

namespace {

SpellingMarks *marksOf(const QTextBlock &block)
{
    return dynamic_cast<SpellingMarks *>(block.userData());
}

// A watcher of the viewport's size: more lines may show.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject *parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_resized();
        return false;
    }

private:
    std::function<void()> m_resized;
};

} // namespace

SpellCheck::SpellCheck(MarkdownTextView *view, SpellDictionaries &dictionaries, QObject *parent)
    : QObject(parent), m_view(view), m_dictionaries(dictionaries)
{
    m_states.resize(1);
    connect(view->document(), &QTextDocument::contentsChange, this, &SpellCheck::contentsChanged);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule(0); });
    connect(view, &MarkdownTextView::textReplaced, this, [this] {
        m_validStates = 1;
        m_typingBlock = -1;
        // A new text may be in another language: its opening tells, at the next check.
        m_guessOwed = true;
        schedule(0);
    });
    connect(view, &MarkdownTextView::selectionDidChange, this, [this] {
        // The caret left the line being typed: its last word is checked too.
        if (m_typingBlock < 0 || !m_view || m_view->textCursor().blockNumber() == m_typingBlock)
            return;
        if (SpellingMarks *marks = marksOf(m_view->document()->findBlockByNumber(m_typingBlock)))
            marks->revision = -1;
        m_typingBlock = -1;
        schedule(0);
    });
    connect(view, &MarkdownTextView::contextMenuAboutToShow, this, &SpellCheck::addContextItems);
    connect(&dictionaries, &SpellDictionaries::personalListChanged, this, [this](const QString &tag) {
        if (SpellDictionaries::Dictionary *current = dictionary(); current && current->tag() == tag)
            invalidate();
    });
    view->viewport()->installEventFilter(new ResizeWatcher(this, [this] { schedule(0); }));
}

SpellCheck::~SpellCheck()
{
    if (m_view)
        m_view->setSpellingGeneration(0);
}

void SpellCheck::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!m_view)
        return;
    m_view->setSpellingGeneration(enabled ? m_generation : 0);
    if (enabled)
        schedule(0);
    else
        m_pending.cancel();
}

void SpellCheck::setMarkdown(bool markdown)
{
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    m_validStates = 1;
    invalidate();
}

void SpellCheck::setSources(std::function<bool()> isMarkdown, std::function<QString()> interfaceLanguage)
{
    m_isMarkdown = std::move(isMarkdown);
    m_interfaceLanguage = std::move(interfaceLanguage);
}

void SpellCheck::setChosenLanguage(const QString &language)
{
    if (language == m_chosen)
        return;
    const QString before = this->language();
    m_chosen = language;
    if (this->language() != before)
        invalidate();
}

void SpellCheck::setFallbackLanguage(const QString &language)
{
    const QString before = this->language();
    m_fallback = language;
    if (this->language() != before)
        invalidate();
}

void SpellCheck::guessLanguage(QStringView text)
{
    const QString before = language();
    m_guessed = LanguageGuess::guess(text, m_dictionaries.languages());
    if (language() != before)
        invalidate();
}

QString SpellCheck::language() const
{
    if (!m_chosen.isEmpty())
        return m_chosen;
    if (!m_guessed.isEmpty())
        return m_guessed;
    return m_fallback;
}

bool SpellCheck::hasDictionary()
{
    return dictionary() != nullptr;
}

SpellDictionaries::Dictionary *SpellCheck::dictionary()
{
    const QString wanted = language();
    return wanted.isEmpty() ? nullptr : m_dictionaries.dictionary(wanted);
}

void SpellCheck::invalidate()
{
    m_known.clear();
    // 0 stands for "no marks": the generations run from 1.
    if (++m_generation == 0)
        m_generation = 1;
    if (m_view && m_enabled) {
        m_view->setSpellingGeneration(m_generation);
        schedule(0);
    }
    emit marksChanged();
}

void SpellCheck::contentsChanged(int position, int, int)
{
    if (!m_view)
        return;
    const QTextBlock changed = m_view->document()->findBlock(position);
    // The states of the lines below the change may differ now (a fence opened, say).
    m_validStates = std::min(m_validStates, std::max(1, changed.blockNumber() + 1));
    m_typingBlock = m_view->textCursor().blockNumber();
    // A new document tells its language once enough of it is written.
    if (m_guessed.isEmpty() && m_chosen.isEmpty())
        m_guessOwed = true;
    if (m_enabled)
        schedule(typingPauseMs);
}

void SpellCheck::schedule(int delayMs)
{
    if (!m_enabled || !m_view)
        return;
    // Typing waits for its pause (each key puts the check off again); a scroll, a new text or a
    // change of language asks at once, unless typing is under way.
    if (delayMs == 0 && m_pending.isPending() && m_pending.delayMs() > 0)
        return;
    if (!m_started)
        delayMs = std::max(delayMs, startDelayMs);
    QPointer<SpellCheck> self(this);
    m_pending.schedule(delayMs, [self] {
        if (self)
            self->runSlice(false);
    });
}

void SpellCheck::checkNow()
{
    m_pending.cancel();
    runSlice(true);
}

bool SpellCheck::extendStates(int blockNumber, const QElapsedTimer &clock, bool untilDone)
{
    if (!m_markdown) {
        // Plain text: every line is prose, whatever stands above it.
        if (int(m_states.size()) <= blockNumber)
            m_states.resize(size_t(blockNumber) + 1);
        m_validStates = std::max(m_validStates, blockNumber + 1);
        return true;
    }
    if (m_validStates > blockNumber)
        return true;
    if (int(m_states.size()) <= blockNumber)
        m_states.resize(size_t(blockNumber) + 1);
    QTextBlock block = m_view->document()->findBlockByNumber(m_validStates - 1);
    int done = 0;
    while (block.isValid() && m_validStates <= blockNumber) {
        const int number = block.blockNumber();
        m_states[size_t(number) + 1] = SpellingScope::stateAfter(block.text(), m_states[size_t(number)], true);
        m_validStates = number + 2;
        block = block.next();
        // Looking at the clock costs more than a line: every 64 lines.
        if (!untilDone && (++done & 63) == 0 && clock.elapsed() >= sliceMs)
            return m_validStates > blockNumber;
    }
    return m_validStates > blockNumber;
}

bool SpellCheck::isFresh(const QTextBlock &block) const
{
    const SpellingMarks *marks = marksOf(block);
    return marks && marks->revision == block.revision() && marks->generation == m_generation &&
           marks->above == m_states[size_t(block.blockNumber())];
}

bool SpellCheck::isCorrect(const QString &word)
{
    if (m_ignored.contains(word))
        return true;
    if (auto known = m_known.constFind(word); known != m_known.constEnd())
        return *known;
    SpellDictionaries::Dictionary *dict = dictionary();
    const bool correct = !dict || dict->isCorrect(word);
    if (m_known.size() > 50000)
        m_known.clear(); // a bound on what a long session keeps
    m_known.insert(word, correct);
    return correct;
}

void SpellCheck::checkBlock(QTextBlock &block)
{
    const QString text = block.text();
    const SpellingScope::LineState &above = m_states[size_t(block.blockNumber())];
    std::vector<TextRange> misspelled;
    const bool typingHere = block.blockNumber() == m_typingBlock;
    const qsizetype caret = m_view->textCursor().position() - block.position();
    for (const TextRange &word : SpellingScope::lineWords(text, above, m_markdown)) {
        // The word the caret touches while it is typed is judged once it is done.
        if (typingHere && caret >= word.location && caret <= word.end())
            continue;
        if (!isCorrect(text.mid(word.location, word.length)))
            misspelled.push_back(word);
    }
    SpellingMarks *marks = marksOf(block);
    if (!marks) {
        marks = new SpellingMarks;
        block.setUserData(marks);
    }
    marks->revision = block.revision();
    marks->generation = m_generation;
    marks->above = above;
    marks->misspelled = std::move(misspelled);
}

void SpellCheck::runSlice(bool untilDone)
{
    m_sliceQueued = false;
    m_started = true;
    if (m_isMarkdown)
        setMarkdown(m_isMarkdown());
    if (m_interfaceLanguage)
        setFallbackLanguage(m_interfaceLanguage());
    if (m_guessOwed && m_enabled && m_view && !m_view->isProtected()) {
        m_guessOwed = false;
        guessLanguage(m_view->substring({0, 20000}));
    }
    if (!m_enabled || !m_view || m_view->isProtected() || !dictionary())
        return;
    QElapsedTimer clock;
    clock.start();
    const auto [first, last] = m_view->visibleBlockRange();
    bool changed = false;
    int changedFrom = std::numeric_limits<int>::max();
    int changedTo = -1;
    bool finished = true;
    if (last >= first && extendStates(last, clock, untilDone)) {
        QTextBlock block = m_view->document()->findBlockByNumber(first);
        for (; block.isValid() && block.blockNumber() <= last; block = block.next()) {
            if (isFresh(block))
                continue;
            checkBlock(block);
            changed = true;
            changedFrom = std::min(changedFrom, block.blockNumber());
            changedTo = std::max(changedTo, block.blockNumber());
            if (!untilDone && clock.elapsed() >= sliceMs) {
                finished = block.blockNumber() >= last;
                break;
            }
        }
    } else if (last >= first) {
        finished = false;
    }
    if (changed) {
        m_view->updateBlocks(changedFrom, changedTo); // only the lines whose marks were made again
        emit marksChanged();
    }
    if (!finished) {
        // The rest in the next turn of the event loop, after whatever waits there (a frame, a key).
        m_sliceQueued = true;
        QPointer<SpellCheck> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->m_sliceQueued)
                    self->runSlice(false);
            },
            Qt::QueuedConnection);
    }
}

std::optional<TextRange> SpellCheck::misspelledAt(qsizetype position) const
{
    if (!m_view || !m_enabled)
        return std::nullopt;
    const QTextBlock block = m_view->document()->findBlock(int(m_view->viewPosition(position)));
    const SpellingMarks *marks = marksOf(block);
    if (!marks || marks->generation != m_generation || marks->revision != block.revision())
        return std::nullopt;
    const qsizetype offset = position - block.position();
    for (const TextRange &word : marks->misspelled)
        if (offset >= word.location && offset <= word.end())
            return TextRange{block.position() + word.location, word.length};
    return std::nullopt;
}

std::vector<TextRange> SpellCheck::marked() const
{
    std::vector<TextRange> all;
    if (!m_view || !m_enabled)
        return all;
    for (QTextBlock block = m_view->document()->begin(); block.isValid(); block = block.next()) {
        const SpellingMarks *marks = marksOf(block);
        if (!marks || marks->generation != m_generation || marks->revision != block.revision())
            continue;
        for (const TextRange &word : marks->misspelled)
            all.push_back({block.position() + word.location, word.length});
    }
    return all;
}

void SpellCheck::addContextItems(QMenu *menu, qsizetype position)
{
    const std::optional<TextRange> word = misspelledAt(position);
    SpellDictionaries::Dictionary *dict = dictionary();
    if (!word || !dict || !m_view)
        return;
    const QString text = m_view->substring(*word);
    QAction *before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    QList<QAction *> items;
    const QStringList suggestions = dict->suggestions(text);
    QPointer<SpellCheck> self(this);
    for (const QString &suggestion : suggestions) {
        auto *item = new QAction(suggestion, menu);
        item->setObjectName(QStringLiteral("spellingSuggestion"));
        // The menu reads the text literally: an ampersand is not an access key here.
        item->setText(QString(suggestion).replace(u'&', QStringLiteral("&&")));
        connect(item, &QAction::triggered, this, [self, range = *word, suggestion] {
            if (self)
                self->replaceWord(range, suggestion);
        });
        items.append(item);
    }
    if (suggestions.isEmpty()) {
        auto *none = new QAction(tr_(QStringLiteral("spelling_no_suggestions")), menu);
        none->setObjectName(QStringLiteral("spellingNoSuggestions"));
        none->setEnabled(false);
        items.append(none);
    }
    auto *separator = new QAction(menu);
    separator->setSeparator(true);
    auto *add = new QAction(tr_(QStringLiteral("spelling_add_to_dictionary")), menu);
    add->setObjectName(QStringLiteral("spellingAddToDictionary"));
    connect(add, &QAction::triggered, this, [self, text] {
        if (self)
            self->addToDictionary(text);
    });
    auto *ignore = new QAction(tr_(QStringLiteral("spelling_ignore_all")), menu);
    ignore->setObjectName(QStringLiteral("spellingIgnoreAll"));
    connect(ignore, &QAction::triggered, this, [self, text] {
        if (self)
            self->ignoreAll(text);
    });
    items << separator << add << ignore;
    if (before) {
        auto *end = new QAction(menu);
        end->setSeparator(true);
        items.append(end);
    }
    menu->insertActions(before, items);
}

void SpellCheck::replaceWord(TextRange word, const QString &replacement)
{
    if (!m_view || m_view->substring(word).isEmpty())
        return;
    // One edit of the view: one undo step, reported like typing.
    m_view->applyEdit({word, replacement, {word.location + replacement.size(), 0}});
}

void SpellCheck::addToDictionary(const QString &word)
{
    if (SpellDictionaries::Dictionary *dict = dictionary())
        m_dictionaries.addToPersonalList(*dict, word); // every window of the language checks again
}

void SpellCheck::ignoreAll(const QString &word)
{
    m_ignored.insert(word);
    invalidate();
}
