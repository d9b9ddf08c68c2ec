#pragma once

#include <QStringView>

#include <optional>

#include "text/MarkdownCommands.h"
#include "text/TextRange.h"

// The typing aids of the text view as pure decisions over the lines around the caret: pairing
// brackets and quotes, typing over a closer, wrapping a selection in markers, deleting an empty
// pair, indenting and outdenting blocks, and continuing or ending lists and quotes on Return.
// planTypedText, planBackspace and planIndent at a caret read only the selection and the two
// characters either side of it: for them any slice holding that much will do, whatever the
// length of the line (the view hands them only that). The others read whole lines.
namespace SmartTyping {

// What the text view does with a key: let the ordinary editing handle it, only move the
// selection (no change to the text, no undo step), or make one undoable edit.
struct Action {
    enum class Kind { PassThrough, MoveSelection, Edit };
    Kind kind = Kind::PassThrough;
    TextRange selection; // MoveSelection
    TextEdit edit;       // Edit

    static Action passThrough() { return {}; }
    static Action move(TextRange to) { return {Kind::MoveSelection, to, {}}; }
    static Action apply(TextEdit edit) { return {Kind::Edit, {}, std::move(edit)}; }
    bool operator==(const Action &) const = default;
};

// One typed character (`typed` as the input method delivered it). Anything but a single code
// unit of the pair or wrap tables passes through. Never call this while an input method composes.
Action planTypedText(const TextSlice &slice, TextRange selection, QStringView typed);

// Backspace between the two halves of an empty pair removes both; nothing otherwise.
std::optional<TextEdit> planBackspace(const TextSlice &slice, TextRange selection);

// Tab: two spaces at the caret, or two spaces before every line the selection touches (blank
// lines too), the block then selected whole.
std::optional<TextEdit> planIndent(const TextSlice &slice, TextRange selection);

// Shift+Tab: up to two spaces or one tab off the start of every line touched. A selection then
// becomes the whole block (a block with nothing to remove is only selected); a caret stays where
// it was in the text, with nothing selected.
Action planOutdent(const TextSlice &slice, TextRange selection);

// Return with an empty selection on a task, bullet, numbered or quote line: continues the item
// on a new line, or blanks an item with nothing after its marker (ending the list). Nothing
// when Return should insert a plain line break.
std::optional<TextEdit> planSmartNewline(const TextSlice &slice, TextRange selection);

} // namespace SmartTyping
