// The text buffer against a plain QString doing the same edits: after every operation the text,
// its lines and the changes reported to a listener must be the model's; snapshots kept aside must
// still hold the text they were taken with, however many edits later; undo and redo must walk back
// and forth through the texts the edits made (a typing step may take several edits back at once,
// never part of one), and the clean point must be where it was marked.
//
// Input: a sequence of operations, each an opcode byte and its arguments (positions as 16-bit
// fractions of the text, lengths and repeat counts as bytes or 16-bit numbers). Long runs of text
// make the buffer cut its pieces and chunks, so that edits land on their edges.
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "text/TextBuffer.h"

namespace {

[[noreturn]] void fail()
{
    __builtin_trap();
}

void check(bool condition)
{
    if (!condition)
        fail();
}

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t word() { return std::uint16_t(byte() | (byte() << 8)); }
    // A position in [0, size], spread over the text whatever its size.
    qsizetype position(qsizetype size) { return qsizetype(word()) * (size + 1) / 65536; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Characters that matter to the buffer: line feeds, both halves of surrogate pairs, spaces (where
// typing steps end), other line breaks (which are characters here).
constexpr char16_t characters[] = {u'a', u'b', u' ', u'\n', 0xD83D, 0xDE00, u'x', u'\t', 0x00E9, 0x2028, u'\r', u'.'};

QString pattern(std::uint8_t which)
{
    switch (which % 6) {
    case 0:
        return QStringLiteral("line\n");
    case 1:
        return QString::fromUtf16(u"\U0001F600"); // pairs at every other position
    case 2:
        return QString::fromUtf16(u"a\U0001F600"); // and at odd ones
    case 3:
        return QStringLiteral("\n");
    case 4:
        return QStringLiteral("word ");
    default:
        return QStringLiteral("xyzxyzx");
    }
}

constexpr qsizetype maxLength = 1 << 21;

std::vector<qsizetype> lineStartsOf(const QString &text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    return starts;
}

// The snapshot holds `text`: its characters, pieces, and (at `probes` places) its lines.
void checkSnapshot(const TextSnapshot &snapshot, const QString &text, Reader &in, int probes)
{
    check(snapshot.length() == text.size());
    check(snapshot.toString() == text);
    qsizetype next = 0;
    snapshot.forEachPiece({0, text.size()}, [&](QStringView piece, qsizetype start) {
        check(start == next && !piece.isEmpty() && piece.size() <= 4096);
        check(piece == QStringView(text).mid(start, piece.size()));
        next = start + piece.size();
        return true;
    });
    check(next == text.size());
    const std::vector<qsizetype> starts = lineStartsOf(text);
    const qsizetype lines = qsizetype(starts.size());
    check(snapshot.lineCount() == lines);
    for (int k = 0; k < probes; ++k) {
        const qsizetype position = in.position(text.size());
        const qsizetype line = qsizetype(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        check(snapshot.lineAt(position) == line);
        check(snapshot.lineStart(line) == starts[size_t(line)]);
        const qsizetype end = line + 1 < lines ? starts[size_t(line) + 1] - 1 : text.size();
        check(snapshot.lineRange(line) == TextRange{starts[size_t(line)], end - starts[size_t(line)]});
        if (position < text.size())
            check(snapshot.at(position) == text[position]);
        const qsizetype length = in.position(text.size() - position);
        check(snapshot.text({position, length}) == text.mid(position, length));
    }
    check(snapshot.lineAt(text.size()) == lines - 1);
    check(snapshot.lineRange(lines - 1).end() == text.size());
}

// The model of the history: the texts the edits made since it began, the one the buffer is at,
// the ones redo goes back to, and the clean one.
struct History {
    std::vector<QString> states;
    std::size_t index = 0;
    std::vector<std::size_t> redo;
    long clean = 0;

    void reset(const QString &text, bool keepClean)
    {
        states = {text};
        index = 0;
        redo.clear();
        clean = keepClean ? 0 : -1;
    }
    void edited(const QString &text)
    {
        states.resize(index + 1);
        if (clean > long(index))
            clean = -1;
        states.push_back(text);
        ++index;
        redo.clear();
    }
};

struct Kept {
    TextSnapshot snapshot;
    QString text;
    quint64 revision;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    QString model;
    TextBuffer buffer;
    History history;
    history.reset(model, true);
    int groupDepth = 0;
    bool groupEdited = false;
    qsizetype caret = 0;
    std::vector<Kept> kept;

    // The listener's own copy, mended from each change it is told of and the text after it.
    QString mirror;
    buffer.addChangeListener([&](const TextChange &change) {
        check(change.position >= 0 && change.removed >= 0 && change.position + change.removed <= mirror.size());
        const QStringView before = QStringView(mirror);
        check(change.firstLine == before.left(change.position).count(u'\n'));
        const QString added = buffer.text({change.position, change.added});
        check(added.size() == change.added);
        check(change.lineDelta == added.count(u'\n') - before.mid(change.position, change.removed).count(u'\n'));
        mirror.replace(change.position, change.removed, added);
    });

    // An edit made on the model too, with the change it reports.
    auto edit = [&](qsizetype position, qsizetype removed, const QString &added, TextBuffer::EditKind kind) {
        if (model.size() - removed + added.size() > maxLength)
            return;
        const TextChange change = buffer.replace({position, removed}, added, kind);
        check(change.position == position && change.removed == removed && change.added == added.size());
        model.replace(position, removed, added);
        caret = position + added.size();
        if (removed == 0 && added.isEmpty())
            return;
        if (groupDepth > 0)
            groupEdited = true;
        else
            history.edited(model);
    };

    while (!in.atEnd()) {
        const std::uint8_t op = in.byte();
        switch (op % 16) {
        case 0: // a character typed at the caret, or at a place of its own
        case 1: {
            const char16_t c = characters[in.byte() % std::size(characters)];
            const qsizetype at = op % 16 == 0 ? std::min(caret, model.size()) : in.position(model.size());
            edit(at, 0, QString(QChar(c)), TextBuffer::EditKind::typing);
            break;
        }
        case 2: { // Backspace or Delete at the caret
            const qsizetype at = std::min(caret, model.size());
            const bool backspace = in.byte() & 1;
            if (backspace && at > 0) {
                edit(at - 1, 1, QString(), TextBuffer::EditKind::typing);
            } else if (!backspace && at < model.size()) {
                edit(at, 1, QString(), TextBuffer::EditKind::typing);
                caret = at;
            }
            break;
        }
        case 3: { // typed over a selected character
            // Another character than the one selected: each typing step then makes texts that all
            // differ from the one it began at, and the model finds where an undo lands unambiguously.
            const qsizetype at = in.position(model.size());
            const qsizetype length = std::min<qsizetype>(1, model.size() - at);
            const QString typed = QString(QChar(characters[in.byte() % std::size(characters)]));
            if (length > 0 && model.mid(at, length) != typed)
                edit(at, length, typed, TextBuffer::EditKind::typing);
            break;
        }
        case 4: { // a command's edit of a few characters
            const qsizetype at = in.position(model.size());
            const qsizetype length = std::min<qsizetype>(in.byte() % 16, model.size() - at);
            QString added;
            for (int k = in.byte() % 6; k > 0; --k)
                added.append(QChar(characters[in.byte() % std::size(characters)]));
            if (in.byte() & 1)
                buffer.setSelectionsForNextStep({at, length}, {at, added.size()});
            edit(at, length, added, TextBuffer::EditKind::command);
            break;
        }
        case 5: { // a long run of text put in
            const qsizetype at = in.position(model.size());
            const QString unit = pattern(in.byte());
            const qsizetype count = qsizetype(in.word()) * (in.byte() % 4 + 1) / unit.size() + 1;
            edit(at, 0, unit.repeated(count), TextBuffer::EditKind::command);
            break;
        }
        case 6: { // a long range taken out
            const qsizetype at = in.position(model.size());
            const qsizetype length = in.position(model.size() - at);
            edit(at, length, QString(), TextBuffer::EditKind::command);
            break;
        }
        case 7: // undo
            if (groupDepth > 0) {
                check(!buffer.undo());
            } else if (history.index == 0) {
                check(!buffer.canUndo() && !buffer.undo());
            } else {
                check(buffer.canUndo());
                check(buffer.undo().has_value());
                model = buffer.toString();
                // Back to one of the texts before, at a step's start.
                std::optional<std::size_t> found;
                for (std::size_t k = history.index; k-- > 0;)
                    if (history.states[k] == model) {
                        found = k;
                        break;
                    }
                check(found.has_value());
                history.redo.push_back(history.index);
                history.index = *found;
                caret = 0;
            }
            break;
        case 8: // redo
            if (groupDepth > 0) {
                check(!buffer.redo());
            } else if (history.redo.empty()) {
                check(!buffer.canRedo() && !buffer.redo());
            } else {
                check(buffer.canRedo() && buffer.redo().has_value());
                history.index = history.redo.back();
                history.redo.pop_back();
                model = history.states[history.index];
                check(buffer.toString() == model);
                caret = 0;
            }
            break;
        case 9: // a snapshot kept aside
            if (kept.size() < 8)
                kept.push_back({buffer.snapshot(), model, buffer.snapshot().revision()});
            else
                kept[in.byte() % kept.size()] = {buffer.snapshot(), model, buffer.snapshot().revision()};
            break;
        case 10: // a snapshot kept aside, looked at again
            if (!kept.empty()) {
                const Kept &k = kept[in.byte() % kept.size()];
                check(k.snapshot.revision() == k.revision);
                checkSnapshot(k.snapshot, k.text, in, 4);
            }
            break;
        case 11: // the lines of the text now
            checkSnapshot(buffer.snapshot(), model, in, 8);
            break;
        case 12: // a group of edits
            if (in.byte() & 1 || groupDepth == 0) {
                if (groupDepth == 0)
                    groupEdited = false;
                buffer.beginEditGroup({caret, 0});
                ++groupDepth;
            } else {
                buffer.endEditGroup({caret, 0});
                if (--groupDepth == 0 && groupEdited)
                    history.edited(model);
            }
            break;
        case 13: // the clean point, the history, the flat copy
            switch (in.byte() % 5) {
            case 0:
                buffer.markClean();
                history.clean = long(history.index);
                break;
            case 1:
                buffer.forgetCleanPoint();
                history.clean = -1;
                break;
            case 2:
                if (groupDepth == 0) {
                    buffer.clearHistory();
                    history.reset(model, history.clean == long(history.index));
                }
                break;
            case 3:
                buffer.breakTypingStep();
                break;
            default: {
                // The flat copy let go: the same text, held once, the snapshot's identity kept.
                const quint64 revision = buffer.snapshot().revision();
                buffer.releaseFlatCopy();
                check(buffer.snapshot().revision() == revision);
                break;
            }
            }
            break;
        case 14: { // the whole text replaced
            if (groupDepth > 0)
                break;
            const QString unit = pattern(in.byte());
            const QString text = unit.repeated(qsizetype(in.word()) * (in.byte() % 8 + 1) / unit.size());
            buffer.setText(text);
            model = text;
            history.reset(model, false);
            caret = 0;
            check(text.isEmpty() || buffer.toString().constData() == text.constData()); // not copied
            break;
        }
        default: // the caret moved
            caret = in.position(model.size());
            buffer.breakTypingStep();
            break;
        }
        check(buffer.length() == model.size());
        check(mirror == model);
        if (groupDepth == 0) {
            check(buffer.isClean() == (history.clean == long(history.index)));
            check(buffer.canUndo() == (history.index > 0));
            check(buffer.canRedo() == !history.redo.empty());
        }
    }
    check(buffer.toString() == model);
    for (const Kept &k : kept)
        check(k.snapshot.toString() == k.text);
    return 0;
}
