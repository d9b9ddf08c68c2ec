#include "editor/TextViewTyping.h"

#include <QKeyEvent>

#include "editor/MarkdownTextView.h"
#include "editor/TextViewEditing.h"
#include "text/SmartTyping.h"
#include "text/TextBuffer.h"

namespace TextViewTyping {

namespace {

// A line longer than this gets a plain line break on Return: deciding a list continuation reads
// the whole line, and no list item is this long.
constexpr qsizetype longestContinuedLine = 64 * 1024;

// Runs a planner over the lines around the selection.
template <class Plan> auto planAtSelection(const MarkdownTextView &view, Plan &&plan)
{
    const TextRange selection = view.selectedRange();
    // The slice points into the text held by `lines`, which is gone on return, so a plan must not
    // keep any reference to the slice.
    const TextViewEditing::Lines lines = TextViewEditing::linesAround(view, selection);
    return plan(lines.slice(), selection);
}

// Runs a planner that reads only the selection and the characters next to it (pairs, type-over,
// wrapping, Backspace in a pair, Tab at a caret) over just those: typing costs the same in a line
// of any length.
template <class Plan> auto planNextToSelection(const MarkdownTextView &view, Plan &&plan)
{
    const TextRange selection = view.selectedRange();
    const TextViewEditing::Lines near = TextViewEditing::charactersAround(view, selection);
    return plan(near.slice(), selection);
}

// Makes the action; false when it leaves the key to the view's own editing (or the edit was refused).
bool perform(MarkdownTextView &view, const SmartTyping::Action &action)
{
    switch (action.kind) {
    case SmartTyping::Action::Kind::PassThrough:
        return false;
    case SmartTyping::Action::Kind::MoveSelection:
        view.setSelectedRange(action.selection);
        return true;
    case SmartTyping::Action::Kind::Edit:
        return TextViewEditing::applyEdit(view, action.edit);
    }
    return false;
}

bool handleTyped(MarkdownTextView &view, QKeyEvent *event, Qt::KeyboardModifiers modifiers)
{
    // A chord is a command, not typing; Ctrl+Alt together is how some keyboards reach "[" or "{".
    const Qt::KeyboardModifiers chord = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString typed = event->text();
#ifndef Q_OS_MACOS
    // Alt with a letter is a menu's access key: one no menu has does nothing, never types the
    // letter into the text. (On the Mac, Option with a letter types a character of its own.)
    if (chord == Qt::AltModifier && typed.size() == 1 && typed[0].isPrint())
        return true;
#endif
    if (chord != Qt::NoModifier && chord != (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (typed.size() != 1 || !typed[0].isPrint())
        return false;
    return perform(view, planNextToSelection(view, [&](const TextSlice &slice, TextRange selection) {
                       return SmartTyping::planTypedText(slice, selection, typed);
                   }));
}

// Shift+Return puts in a line break like Return (never a line separator inside the line).
void insertPlainLineBreak(MarkdownTextView &view)
{
    view.insertTyped(QStringLiteral("\n"));
}

} // namespace

bool handleSmartNewline(MarkdownTextView &view)
{
    const TextSnapshot text = view.snapshot();
    if (text.lineRange(text.lineAt(view.cursorPosition())).length > longestContinuedLine)
        return false;
    const std::optional<TextEdit> edit = planAtSelection(view, [](const TextSlice &slice, TextRange selection) {
        return SmartTyping::planSmartNewline(slice, selection);
    });
    if (!edit)
        return false;
    TextViewEditing::applyEdit(view, *edit);
    return true;
}

bool handleKey(MarkdownTextView &view, QKeyEvent *event)
{
    if (TextViewEditing::hasMarkedText(view))
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;

    switch (event->key()) {
    case Qt::Key_F5:
        if (modifiers != Qt::NoModifier)
            return false;
        emit view.dateTimeRequested();
        return true; // without a window the key is dropped
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier && view.isFindBarShown()) {
            emit view.findBarCloseRequested();
            return true;
        }
        return false;
    default:
        break;
    }

    if (view.isReadOnly())
        return false;

    switch (event->key()) {
    case Qt::Key_Tab: {
        if (modifiers != Qt::NoModifier)
            return false;
        const auto indent = [](const TextSlice &slice, TextRange selection) {
            return SmartTyping::planIndent(slice, selection);
        };
        // At a caret the indent is two spaces there; over a selection it rewrites whole lines.
        const auto edit =
            view.selectedRange().length == 0 ? planNextToSelection(view, indent) : planAtSelection(view, indent);
        if (edit)
            TextViewEditing::applyEdit(view, *edit);
        return true; // never a tab character; a refused edit leaves the key unused
    }
    case Qt::Key_Backtab:
        if (modifiers & ~Qt::ShiftModifier)
            return false;
        perform(view, planAtSelection(view, [](const TextSlice &slice, TextRange selection) {
                    return SmartTyping::planOutdent(slice, selection);
                }));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::ShiftModifier) {
            insertPlainLineBreak(view);
            return true;
        }
        if (modifiers != Qt::NoModifier)
            return false;
        return handleSmartNewline(view);
    case Qt::Key_Backspace:
        if (modifiers != Qt::NoModifier)
            return false;
        if (const auto edit = planNextToSelection(view, [](const TextSlice &slice, TextRange selection) {
                return SmartTyping::planBackspace(slice, selection);
            }))
            return TextViewEditing::applyEdit(view, *edit);
        return false;
    default:
        return handleTyped(view, event, modifiers);
    }
}

} // namespace TextViewTyping
