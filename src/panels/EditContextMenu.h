#pragma once

#include <QObject>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;

// The context menu of a text field or text view in the table's words (undo, redo, cut, copy,
// paste, select all), so that a command is named alike in the menu bar and under the pointer,
// whatever words the toolkit's own catalogue has.
namespace EditContextMenu {

// The entries of `field`'s or `view`'s menu, enabled as they apply now; the caller owns the menu.
QMenu *create(QLineEdit *field, QWidget *parent);
QMenu *create(QPlainTextEdit *view, QWidget *parent);

// Every text field of the application shows create()'s menu in place of the toolkit's own
// (the find bar, the sidebar's filter, prompts). Installed once; later calls do nothing.
void installForFields();

} // namespace EditContextMenu
