#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "text/TextRange.h"

// The editor's text: UTF-16, every line break a line feed (the rule of TextLines::withLineFeeds,
// applied by whoever hands text in), held in pieces of bounded length so that an edit costs the
// piece it touches, and a whole loaded file is never copied to be held: pieces start as slices of
// the string handed in. Lines here are the text's line feeds only (a line's range never includes
// its "\n"); at least one line, an empty text and a text ending in "\n" end with an empty line.

// One unchanging state of a buffer's text. Copying one copies a pointer; it stays valid, and the
// same, whatever the buffer does afterwards, on any thread (reading only). Offset to line and line
// to offset cost O(log pieces) plus a scan of one piece.
class TextSnapshot {
public:
    TextSnapshot(); // the empty text

    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    qsizetype lineCount() const;
    // Where line `line` starts (clamped to the lines there are).
    qsizetype lineStart(qsizetype line) const;
    // Line `line` without its break (clamped).
    TextRange lineRange(qsizetype line) const;
    // The line holding `position` (clamped to [0, length]); the position of a "\n" belongs to the
    // line it ends.
    qsizetype lineAt(qsizetype position) const;

    QChar at(qsizetype position) const; // 0 <= position < length
    // The characters of `range` (clamped to the text).
    QString text(TextRange range) const;
    QString mid(qsizetype position, qsizetype length) const { return text(TextRange{position, length}); }
    // The whole text. The first call makes the one flat copy that this snapshot and every copy of
    // it then share (later calls are free); a text never edited since it was handed in comes back
    // as the very string handed in, without a copy.
    QString toString() const;

    // Visits the pieces of `range` (clamped) in order: visit(piece, pieceStart) with `piece` a view
    // into this snapshot's storage, valid while the snapshot lives; returning false stops.
    void forEachPiece(TextRange range, const std::function<bool(QStringView, qsizetype)> &visit) const;

    // Equal for snapshots of the same state of the same buffer (a cheap identity for caches).
    quint64 revision() const;

private:
    friend class TextBuffer;
    friend struct TextBufferAccess;
    struct State;
    explicit TextSnapshot(std::shared_ptr<const State> state);
    std::shared_ptr<const State> m_state;
};

// One change of the text: at `position`, `removed` code units of the text before it gave way to
// `added` code units.
struct TextChange {
    qsizetype position = 0;
    qsizetype removed = 0;
    qsizetype added = 0;
    // The lines of the text before the change that it touched, and how many lines the text
    // gained (negative: lost) by it.
    qsizetype firstLine = 0;
    qsizetype lineDelta = 0;
    bool operator==(const TextChange &) const = default;
};

// The text of one document and its undo history. Main thread only; hand snapshots to other
// threads. Pure: no widgets, no event loop.
class TextBuffer {
public:
    // How an edit joins the undo history.
    enum class EditKind {
        // One step of its own (a command, a paste, Replace All as one applyEdits group).
        command,
        // Typing: joins the step before it when that was typing too and this edit goes on where
        // it ended (a character after the last one typed, a Backspace or Delete next to the last
        // one removed), as one undo takes back a word typed at once. A word begun after a space
        // starts a step; a line break typed or removed is a step of its own; a caret move
        // (breakTypingStep), an undo or redo, a command, a group and markClean end the step.
        typing,
    };

    explicit TextBuffer(QString text = {});
    ~TextBuffer();
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;

    TextSnapshot snapshot() const { return m_current; } // O(1)
    qsizetype length() const { return m_current.length(); }
    qsizetype lineCount() const { return m_current.lineCount(); }
    qsizetype lineStart(qsizetype line) const { return m_current.lineStart(line); }
    TextRange lineRange(qsizetype line) const { return m_current.lineRange(line); }
    qsizetype lineAt(qsizetype position) const { return m_current.lineAt(position); }
    QString text(TextRange range) const { return m_current.text(range); }
    QString toString() const { return m_current.toString(); }

    // Lets the flat copy of the current text (made by a toString() of its snapshot) go as a
    // separate copy, once the work that wanted it is done: the pieces move into that copy and
    // the storage they held before goes when nothing else holds it, so the text is held once
    // again, and toString() keeps giving that same string without a copy until the next edit.
    // Nothing to do when there is no flat copy. Not a change: no listener is called, the
    // snapshot's revision stays. O(pieces).
    void releaseFlatCopy();

    // Replaces the whole text, taking it as it is (sliced, not copied). Not an edit: the undo
    // history and the clean point go (isClean() is false until markClean(); a buffer just made
    // from a text is clean); reported as one change covering everything.
    void setText(QString text);

    // Replaces `range` (within the text) by `replacement`. Outside a group, a step of its own (or
    // joined with the typing before it, see EditKind); inside one, part of the group's step.
    TextChange replace(TextRange range, QStringView replacement, EditKind kind = EditKind::command);

    // Several edits as one undo step, whatever their kinds. Groups nest; the outermost one makes
    // the step. An undo of the step gives back `selectionBefore`, a redo `selectionAfter`.
    void beginEditGroup(TextRange selectionBefore);
    void endEditGroup(TextRange selectionAfter);
    // The selection to restore around the next step made outside a group.
    void setSelectionsForNextStep(TextRange before, TextRange after);

    bool canUndo() const;
    bool canRedo() const;
    // Takes back the last step (redo: makes the last undone step again), reporting each change it
    // makes; returns the selection the step recorded, or nothing when there was nothing to do.
    std::optional<TextRange> undo();
    std::optional<TextRange> redo();
    // Ends the typing step under way, so the next typed character starts a new step (the caret
    // moved, the window lost the keys).
    void breakTypingStep();
    void clearHistory();

    // The modified state: the text is the one at the clean point (undo and redo move away from it
    // and back). Marking clean also ends the typing step, so that the saved text stays a state
    // undo can reach.
    void markClean();
    bool isClean() const;
    // No state reached by undo or redo is clean any more (the file on disk is not this text).
    void forgetCleanPoint();

    // Called after each change (edits, undo, redo, setText), in order, the buffer already changed.
    using ChangeListener = std::function<void(const TextChange &)>;
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

private:
    struct History;
    TextSnapshot m_current;
    std::unique_ptr<History> m_history;
    std::vector<std::pair<int, ChangeListener>> m_listeners;
    int m_nextListener = 1;
};
