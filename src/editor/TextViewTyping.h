#pragma once

class MarkdownTextView;
class QKeyEvent;

// The text view's typing aids for one key press: pairs and type-over of brackets and quotes,
// wrapping a selection in markers, Backspace in an empty pair, Tab and Shift+Tab on blocks,
// Return on list and quote lines; Escape while the find bar shows and F5 are the window's, asked
// for by the view's signals. While an input method composes, every key is left to it.
namespace TextViewTyping {

// True when the key was handled here; otherwise the view's ordinary editing takes it.
bool handleKey(MarkdownTextView &view, QKeyEvent *event);

// Return with an empty selection on a task, bullet, numbered or quote line: continues the item or
// ends the list. True when the key is handled (also when the edit was refused), false when a
// plain line break should go in (also on a line of more than 64K code units, which no list item
// is: deciding reads the whole line).
bool handleSmartNewline(MarkdownTextView &view);

} // namespace TextViewTyping
