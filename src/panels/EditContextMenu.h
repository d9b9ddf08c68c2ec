#pragma once

#include <QObject>

#include <functional>

class QLineEdit;
class QMenu;
class QWidget;

// The context menu of a text field or text view in the table's words (undo, redo, cut, copy,
// paste, select all), so that a command is named alike in the menu bar and under the pointer,
// whatever words the toolkit's own catalogue has.
namespace EditContextMenu {

// The entries of `field`'s or `view`'s menu, enabled as they apply now; the caller owns the menu.
QMenu *create(QLineEdit *field, QWidget *parent);

// What a text view's menu needs of it: its state now and its edit commands (the view lives in a
// layer above the panels, so it hands these in).
struct TextViewState {
    bool editable = true;
    bool undoAvailable = false;
    bool redoAvailable = false;
    bool hasSelection = false;
    bool hasText = false;
    std::function<void()> undo, redo, cut, copy, paste, selectAll;
};
QMenu *create(const TextViewState &view, QWidget *parent);

// Every text field of the application shows create()'s menu in place of the toolkit's own
// (the find bar, the sidebar's filter, prompts). Installed once; later calls do nothing.
void installForFields();

} // namespace EditContextMenu
