#include "text/TextBuffer.h"

#include <QtAlgorithms>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<quint64> nextRevision{1};

std::vector<qsizetype> lineStartsOf(QStringView text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    return starts;
}

qsizetype lineFeedsIn(QStringView text)
{
    return text.count(u'\n');
}

} // namespace

// ---- The snapshot's state: for now one flat string and its line starts.

struct TextSnapshot::State {
    QString text;
    std::vector<qsizetype> lineStarts{0};
    quint64 revision = nextRevision++;
};

TextSnapshot::TextSnapshot() : m_state(std::make_shared<const State>()) {}

TextSnapshot::TextSnapshot(std::shared_ptr<const State> state) : m_state(std::move(state)) {}

qsizetype TextSnapshot::length() const
{
    return m_state->text.size();
}

qsizetype TextSnapshot::lineCount() const
{
    return qsizetype(m_state->lineStarts.size());
}

qsizetype TextSnapshot::lineStart(qsizetype line) const
{
    return m_state->lineStarts[size_t(std::clamp<qsizetype>(line, 0, lineCount() - 1))];
}

TextRange TextSnapshot::lineRange(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    const qsizetype start = lineStart(line);
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : length();
    return {start, end - start};
}

qsizetype TextSnapshot::lineAt(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, length());
    const auto &starts = m_state->lineStarts;
    return qsizetype(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
}

QChar TextSnapshot::at(qsizetype position) const
{
    return m_state->text.at(position);
}

QString TextSnapshot::text(TextRange range) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length());
    return m_state->text.mid(start, end - start);
}

QString TextSnapshot::toString() const
{
    return m_state->text;
}

void TextSnapshot::forEachPiece(TextRange range, const std::function<bool(QStringView, qsizetype)> &visit) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length());
    if (end > start)
        visit(QStringView(m_state->text).mid(start, end - start), start);
}

quint64 TextSnapshot::revision() const
{
    return m_state->revision;
}

// ---- The undo history

namespace {

// One change as the history keeps it: enough to make it and to take it back.
struct RecordedChange {
    qsizetype position = 0;
    QString removed;
    QString added;
};

// What a typing step is made of, so that the next typed edit knows whether it goes on with it.
enum class TypingRun { none, inserting, removing, backspacing, deleting };

struct Step {
    std::vector<RecordedChange> changes;
    TextRange selectionBefore;
    TextRange selectionAfter;
};

bool isSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

struct TextBuffer::History {
    std::vector<Step> undo;
    std::vector<Step> redo;
    // The typing step under way (the last of `undo`), if any, and where it goes on.
    TypingRun typing = TypingRun::none;
    qsizetype typingPosition = 0; // inserting: where the last typed text ends; removing: where it was
    bool typedSpaceLast = false;
    // The group under way.
    int groupDepth = 0;
    Step group;
    std::optional<std::pair<TextRange, TextRange>> nextSelections;
    // The number of steps in `undo` at the clean point; -1 when no state reachable is clean.
    qsizetype cleanDepth = 0;

    void pushStep(Step step)
    {
        if (cleanDepth > qsizetype(undo.size()))
            cleanDepth = -1; // the clean state was among the steps undone, which go now
        redo.clear();
        undo.push_back(std::move(step));
    }
};

TextBuffer::TextBuffer(QString text) : m_history(std::make_unique<History>())
{
    auto state = std::make_shared<TextSnapshot::State>();
    state->lineStarts = lineStartsOf(text);
    state->text = std::move(text);
    m_current = TextSnapshot(std::move(state));
}

TextBuffer::~TextBuffer() = default;

namespace {

void notify(const std::vector<std::pair<int, TextBuffer::ChangeListener>> &listeners, const TextChange &change)
{
    // A copy: a listener may add or remove listeners.
    const auto called = listeners;
    for (const auto &entry : called)
        entry.second(change);
}

} // namespace

void TextBuffer::setText(QString text)
{
    const qsizetype oldLength = length();
    const qsizetype oldLines = lineCount();
    auto state = std::make_shared<TextSnapshot::State>();
    state->lineStarts = lineStartsOf(text);
    state->text = std::move(text);
    m_current = TextSnapshot(std::move(state));
    *m_history = History();
    m_history->cleanDepth = -1;
    TextChange change;
    change.position = 0;
    change.removed = oldLength;
    change.added = length();
    change.firstLine = 0;
    change.lineDelta = lineCount() - oldLines;
    notify(m_listeners, change);
}

namespace {

// Makes one change on `current`, returning the change as reported.
TextChange applyChange(TextSnapshot &current, qsizetype position, qsizetype removed, QStringView added,
                       const std::function<TextSnapshot(QString)> &make)
{
    TextChange change;
    change.position = position;
    change.removed = removed;
    change.added = added.size();
    change.firstLine = current.lineAt(position);
    change.lineDelta = lineFeedsIn(added) - lineFeedsIn(current.text({position, removed}));
    QString text = current.toString();
    text.replace(position, removed, added.toString());
    current = make(std::move(text));
    return change;
}

} // namespace

TextChange TextBuffer::replace(TextRange range, QStringView replacement, EditKind kind)
{
    const qsizetype position = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), position, length());
    const qsizetype removedLength = end - position;
    if (removedLength == 0 && replacement.isEmpty())
        return {position, 0, 0, lineAt(position), 0};

    RecordedChange recorded{position, text({position, removedLength}), replacement.toString()};
    auto make = [](QString text) {
        auto state = std::make_shared<TextSnapshot::State>();
        state->lineStarts = lineStartsOf(text);
        state->text = std::move(text);
        return TextSnapshot(std::move(state));
    };
    History &h = *m_history;
    const TextChange change = applyChange(m_current, position, removedLength, replacement, make);

    if (h.groupDepth > 0) {
        h.group.changes.push_back(std::move(recorded));
    } else {
        const auto selections = h.nextSelections;
        h.nextSelections.reset();
        const TextRange before = selections ? selections->first : TextRange{position, removedLength};
        const TextRange after =
            selections ? selections->second : TextRange{position + qsizetype(replacement.size()), 0};
        // Does this typed edit go on with the typing step under way?
        bool joins = false;
        TypingRun run = TypingRun::none;
        const bool hasBreak = recorded.added.contains(u'\n') || recorded.removed.contains(u'\n');
        if (kind == EditKind::typing && !hasBreak) {
            if (removedLength == 0) {
                run = TypingRun::inserting;
                const bool startsWord = !isSpace(replacement.front());
                joins = h.typing == TypingRun::inserting && position == h.typingPosition &&
                        !(h.typedSpaceLast && startsWord);
            } else if (replacement.isEmpty()) {
                const bool backspace = end == h.typingPosition;
                const bool forward = position == h.typingPosition;
                const bool removing = h.typing == TypingRun::removing || h.typing == TypingRun::backspacing ||
                                      h.typing == TypingRun::deleting;
                if (removing && backspace && h.typing != TypingRun::deleting) {
                    joins = true;
                    run = TypingRun::backspacing;
                } else if (removing && forward && h.typing != TypingRun::backspacing) {
                    joins = true;
                    run = TypingRun::deleting;
                } else {
                    run = TypingRun::removing;
                }
            } else {
                run = TypingRun::inserting; // typed over a selection: what follows joins it
            }
        }
        if (joins && h.cleanDepth == qsizetype(h.undo.size()))
            joins = false; // the clean state is this step's end: keep it reachable
        if (joins && !h.undo.empty()) {
            Step &last = h.undo.back();
            last.changes.push_back(std::move(recorded));
            last.selectionAfter = after;
        } else {
            h.pushStep(Step{{std::move(recorded)}, before, after});
        }
        h.typing = run;
        h.typingPosition = run == TypingRun::inserting ? position + replacement.size() : position;
        h.typedSpaceLast = run == TypingRun::inserting && isSpace(replacement.back());
    }
    notify(m_listeners, change);
    return change;
}

void TextBuffer::beginEditGroup(TextRange selectionBefore)
{
    History &h = *m_history;
    if (h.groupDepth++ == 0) {
        h.group = Step{{}, selectionBefore, selectionBefore};
        h.typing = TypingRun::none;
    }
}

void TextBuffer::endEditGroup(TextRange selectionAfter)
{
    History &h = *m_history;
    if (h.groupDepth == 0)
        return;
    if (--h.groupDepth > 0)
        return;
    Step step = std::move(h.group);
    h.group = Step();
    step.selectionAfter = selectionAfter;
    h.typing = TypingRun::none;
    if (!step.changes.empty())
        h.pushStep(std::move(step));
}

void TextBuffer::setSelectionsForNextStep(TextRange before, TextRange after)
{
    m_history->nextSelections = std::make_pair(before, after);
}

bool TextBuffer::canUndo() const
{
    return !m_history->undo.empty() && m_history->groupDepth == 0;
}

bool TextBuffer::canRedo() const
{
    return !m_history->redo.empty() && m_history->groupDepth == 0;
}

std::optional<TextRange> TextBuffer::undo()
{
    History &h = *m_history;
    if (!canUndo())
        return std::nullopt;
    h.typing = TypingRun::none;
    Step step = std::move(h.undo.back());
    h.undo.pop_back();
    auto make = [](QString text) {
        auto state = std::make_shared<TextSnapshot::State>();
        state->lineStarts = lineStartsOf(text);
        state->text = std::move(text);
        return TextSnapshot(std::move(state));
    };
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
        const TextChange change = applyChange(m_current, it->position, it->added.size(), it->removed, make);
        notify(m_listeners, change);
    }
    const TextRange selection = step.selectionBefore;
    h.redo.push_back(std::move(step));
    return selection;
}

std::optional<TextRange> TextBuffer::redo()
{
    History &h = *m_history;
    if (!canRedo())
        return std::nullopt;
    h.typing = TypingRun::none;
    Step step = std::move(h.redo.back());
    h.redo.pop_back();
    auto make = [](QString text) {
        auto state = std::make_shared<TextSnapshot::State>();
        state->lineStarts = lineStartsOf(text);
        state->text = std::move(text);
        return TextSnapshot(std::move(state));
    };
    for (const RecordedChange &recorded : step.changes) {
        const TextChange change =
            applyChange(m_current, recorded.position, recorded.removed.size(), recorded.added, make);
        notify(m_listeners, change);
    }
    const TextRange selection = step.selectionAfter;
    h.undo.push_back(std::move(step));
    return selection;
}

void TextBuffer::breakTypingStep()
{
    m_history->typing = TypingRun::none;
}

void TextBuffer::clearHistory()
{
    History &h = *m_history;
    const bool clean = isClean();
    h.undo.clear();
    h.redo.clear();
    h.typing = TypingRun::none;
    h.cleanDepth = clean ? 0 : -1;
}

void TextBuffer::markClean()
{
    m_history->cleanDepth = qsizetype(m_history->undo.size());
    m_history->typing = TypingRun::none;
}

bool TextBuffer::isClean() const
{
    return m_history->cleanDepth == qsizetype(m_history->undo.size());
}

void TextBuffer::forgetCleanPoint()
{
    m_history->cleanDepth = -1;
}

int TextBuffer::addChangeListener(ChangeListener listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void TextBuffer::removeChangeListener(int id)
{
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}
