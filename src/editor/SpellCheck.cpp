#include "editor/SpellCheck.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <limits>

#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "text/LanguageGuess.h"
#include "text/SpellingScope.h"

namespace {

// The marks kept around the lines on screen: as many lines again above and below.
constexpr qsizetype keptMarksMargin = 400;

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
    m_follower.follow(view->buffer(), [this](const TextChange &change) { textChanged(change); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule(0); });
    connect(view, &MarkdownTextView::textReplaced, this, [this] {
        m_validStates = 1;
        m_typingLine = -1;
        m_marks.clear();
        // A new text may be in another language: its opening tells, at the next check.
        m_guessOwed = true;
        schedule(0);
    });
    connect(view, &MarkdownTextView::selectionDidChange, this, [this] {
        // The caret left the line being typed: its last word is checked too.
        if (m_typingLine < 0 || !m_view || m_view->buffer().lineAt(m_view->cursorPosition()) == m_typingLine)
            return;
        forgetMarks(m_typingLine);
        m_typingLine = -1;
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
        m_view->setSpellingMarks(nullptr);
    // The view's buffer lives at least as long as the view.
    m_follower.stop(!m_view.isNull());
}

void SpellCheck::showMarks()
{
    if (!m_view)
        return;
    if (!m_enabled) {
        m_view->setSpellingMarks(nullptr);
    } else {
        QPointer<SpellCheck> self(this);
        m_view->setSpellingMarks([self](qsizetype line, TextRange range) {
            std::vector<TextRange> marks;
            const LineMarks *kept = self ? self->marksOf(line) : nullptr;
            if (!kept || kept->generation != self->m_generation)
                return marks;
            marks.reserve(kept->misspelled.size());
            for (const TextRange &word : kept->misspelled)
                marks.push_back({range.location + word.location, word.length});
            return marks;
        });
    }
    m_view->viewport()->update();
}

void SpellCheck::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!m_view)
        return;
    showMarks();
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
        m_view->viewport()->update(); // the marks of the generation before show no more
        schedule(0);
    }
    emit marksChanged();
}

void SpellCheck::textChanged(const TextChange &change)
{
    if (!m_view)
        return;
    const TextBuffer &buffer = m_view->buffer();
    // The lines the change touched lose their marks; those below it move with it. Lines put in
    // at the start of a line (a paste of whole lines) leave that line as it was: it moves too.
    const qsizetype lastAfter = buffer.lineAt(change.position + change.added);
    const qsizetype lastBefore = lastAfter - change.lineDelta;
    const bool linesPutInFront = change.removed == 0 && change.lineDelta > 0 &&
                                 buffer.lineStart(change.firstLine) == change.position &&
                                 buffer.lineStart(lastAfter) == change.position + change.added;
    const qsizetype firstMoved = linesPutInFront ? change.firstLine : lastBefore + 1;
    std::vector<LineMarks> kept;
    kept.reserve(m_marks.size());
    for (LineMarks &marks : m_marks) {
        if (marks.line >= change.firstLine && marks.line < firstMoved)
            continue;
        if (marks.line >= firstMoved)
            marks.line += change.lineDelta;
        kept.push_back(std::move(marks));
    }
    m_marks = std::move(kept);
    // The states of the lines below the change may differ now (a fence opened, say).
    m_validStates = std::min(m_validStates, change.firstLine / stateStride + 1);
    m_typingLine = lastAfter;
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

QString SpellCheck::lineText(qsizetype line) const
{
    TextRange range = m_view->buffer().lineRange(line);
    // What decides the state below a line stands at its start.
    range.length = std::min(range.length, longestCheckedLine);
    return m_view->buffer().text(range);
}

bool SpellCheck::extendStates(qsizetype line, const QElapsedTimer &clock, bool untilDone)
{
    if (!m_markdown)
        return true; // plain text: every line is prose, whatever stands above it
    const qsizetype wanted = line / stateStride;
    if (qsizetype(m_states.size()) <= wanted)
        m_states.resize(size_t(wanted) + 1);
    const qsizetype lineCount = m_view->buffer().lineCount();
    while (m_validStates <= wanted) {
        // From the last state kept to the next one down.
        const qsizetype from = (m_validStates - 1) * stateStride;
        m_states[size_t(m_validStates)] =
            carryDown(from, std::min(from + stateStride, lineCount), m_states[size_t(m_validStates - 1)]);
        ++m_validStates;
        if (!untilDone && clock.elapsed() >= sliceMs)
            return m_validStates > wanted;
    }
    return true;
}

SpellingScope::LineState SpellCheck::stateAbove(qsizetype line) const
{
    if (!m_markdown)
        return {};
    return carryDown(line / stateStride * stateStride, line, m_states[size_t(line / stateStride)]);
}

SpellingScope::LineState SpellCheck::carryDown(qsizetype from, qsizetype to, SpellingScope::LineState state) const
{
    if (from >= to)
        return state;
    const TextBuffer &buffer = m_view->buffer();
    const qsizetype start = buffer.lineStart(from);
    const qsizetype end = buffer.lineRange(to - 1).end();
    // Ordinary lines are read in one piece of text, very long ones one by one (their start only).
    if (end - start > 1024 * 1024) {
        for (qsizetype at = from; at < to; ++at)
            state = SpellingScope::stateAfter(lineText(at), state, true);
        return state;
    }
    const QString span = buffer.text({start, end - start});
    qsizetype lineStart = 0;
    for (qsizetype at = from; at < to; ++at) {
        qsizetype lineEnd = span.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = span.size();
        state = SpellingScope::stateAfter(QStringView(span).mid(lineStart, lineEnd - lineStart), state, true);
        lineStart = lineEnd + 1;
    }
    return state;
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

std::vector<TextRange> SpellCheck::checkLine(qsizetype line, const QString &text, const SpellingScope::LineState &above)
{
    std::vector<TextRange> misspelled;
    if (text.size() >= longestCheckedLine)
        return misspelled;
    const bool typingHere = line == m_typingLine;
    const qsizetype caret = m_view->cursorPosition() - m_view->buffer().lineStart(line);
    for (const TextRange &word : SpellingScope::lineWords(text, above, m_markdown)) {
        // The word the caret touches while it is typed is judged once it is done.
        if (typingHere && caret >= word.location && caret <= word.end())
            continue;
        if (!isCorrect(text.mid(word.location, word.length)))
            misspelled.push_back(word);
    }
    return misspelled;
}

const SpellCheck::LineMarks *SpellCheck::marksOf(qsizetype line) const
{
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), line,
                               [](const LineMarks &marks, qsizetype at) { return marks.line < at; });
    return it != m_marks.end() && it->line == line ? &*it : nullptr;
}

std::vector<SpellCheck::LineMarks>::iterator SpellCheck::findMarks(qsizetype line)
{
    return std::lower_bound(m_marks.begin(), m_marks.end(), line,
                            [](const LineMarks &marks, qsizetype at) { return marks.line < at; });
}

void SpellCheck::forgetMarks(qsizetype line)
{
    if (auto it = findMarks(line); it != m_marks.end() && it->line == line)
        m_marks.erase(it);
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
    const auto [first, last] = m_view->visibleLineRange();
    bool changed = false;
    qsizetype changedFrom = std::numeric_limits<qsizetype>::max();
    qsizetype changedTo = -1;
    bool finished = true;
    if (last >= first && extendStates(first, clock, untilDone)) {
        SpellingScope::LineState above = stateAbove(first);
        for (qsizetype line = first; line <= last; ++line) {
            const QString text = lineText(line);
            const SpellingScope::LineState below =
                m_markdown ? SpellingScope::stateAfter(text, above, true) : SpellingScope::LineState{};
            auto it = findMarks(line);
            const bool fresh =
                it != m_marks.end() && it->line == line && it->generation == m_generation && it->above == above;
            if (!fresh) {
                LineMarks marks{line, m_generation, above, checkLine(line, text, above)};
                if (it != m_marks.end() && it->line == line)
                    *it = std::move(marks);
                else
                    m_marks.insert(it, std::move(marks));
                changed = true;
                changedFrom = std::min(changedFrom, line);
                changedTo = std::max(changedTo, line);
                if (!untilDone && clock.elapsed() >= sliceMs) {
                    finished = line >= last;
                    break;
                }
            }
            above = below;
        }
        // Marks far from the screen go: scrolled back, those lines are checked again.
        const qsizetype keepFrom = first - keptMarksMargin, keepTo = last + keptMarksMargin;
        std::erase_if(m_marks, [&](const LineMarks &marks) { return marks.line < keepFrom || marks.line > keepTo; });
    } else if (last >= first) {
        finished = false;
    }
    if (changed) {
        repaintLines(changedFrom, changedTo); // only the lines whose marks were made again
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

void SpellCheck::repaintLines(qsizetype first, qsizetype last)
{
    // The marks are painted over the lines as laid out: the rows are painted again, not laid out.
    const TextBuffer &buffer = m_view->buffer();
    const qsizetype start = buffer.lineStart(first);
    QRectF area;
    for (const QRectF &row : m_view->rangeRects({start, buffer.lineRange(last).end() - start}))
        area |= row;
    if (area.isEmpty())
        return;
    // The waves reach a little below their row.
    m_view->viewport()->update(QRect(0, int(area.top()) - 2, m_view->viewport()->width(), int(area.height()) + 6));
}

std::optional<TextRange> SpellCheck::misspelledAt(qsizetype position) const
{
    if (!m_view || !m_enabled)
        return std::nullopt;
    const qsizetype line = m_view->buffer().lineAt(position);
    const LineMarks *marks = marksOf(line);
    if (!marks || marks->generation != m_generation)
        return std::nullopt;
    const qsizetype start = m_view->buffer().lineStart(line);
    const qsizetype offset = position - start;
    for (const TextRange &word : marks->misspelled)
        if (offset >= word.location && offset <= word.end())
            return TextRange{start + word.location, word.length};
    return std::nullopt;
}

std::vector<TextRange> SpellCheck::marked() const
{
    std::vector<TextRange> all;
    if (!m_view || !m_enabled)
        return all;
    for (const LineMarks &marks : m_marks) {
        if (marks.generation != m_generation)
            continue;
        const qsizetype start = m_view->buffer().lineStart(marks.line);
        for (const TextRange &word : marks.misspelled)
            all.push_back({start + word.location, word.length});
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
