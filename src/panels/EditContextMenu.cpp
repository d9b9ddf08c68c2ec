/*
 * Builds the edit menu of a line edit, or of a text view described by flags and callbacks, and
 * shows the first kind in place of the toolkit's own menu. Both create functions assemble it
 * through addEntry. What is enabled is decided while the menu is built, so FieldMenus, an event
 * filter on the application, builds a new one for each context menu event it takes over.
 */
#include "panels/EditContextMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "l10n/L10n.h"

namespace {

// One entry: the table's text, then the toolkit's standard keys for it (which the field or view
// itself answers to), as the toolkit's own menus show them.
template <typename Slot>
QAction *addEntry(QMenu *menu, const char *key, QKeySequence::StandardKey keys, bool enabled, Slot slot)
{
    // A menu reads a single ampersand as the mark of an access key, so those in the text are
    // doubled.
    QString text = tr_(QLatin1String(key)).replace(u'&', QStringLiteral("&&"));
    // The keys go after a tab, into the menu's shortcut column, as text alone. The action itself
    // gets no shortcut, so it does not compete with the field for the keys.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(keys);
    if (!bindings.isEmpty())
        text += u'\t' + bindings.first().toString(QKeySequence::NativeText);
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(key));
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, slot);
    return action;
}

bool clipboardHasText()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasText() && !mime->text().isEmpty();
}

// Shows create()'s menu for every text field in place of the toolkit's own.
class FieldMenus : public QObject {
public:
    using QObject::QObject;

    // True ends the event here, so the field does not open its own menu. The menu is the field's
    // child and deletes itself on closing, so the field pointer in its entries stays valid.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto *field = qobject_cast<QLineEdit *>(watched);
        // A field whose owner chose a menu of its own keeps it.
        if (!field || field->contextMenuPolicy() != Qt::DefaultContextMenu)
            return false;
        QMenu *menu = EditContextMenu::create(field, field);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
};

} // namespace

namespace EditContextMenu {

QMenu *create(QLineEdit *field, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("editContextMenu"));
    const bool editable = !field->isReadOnly();
    // A hidden entry (a password) is never put on the clipboard.
    const bool shown = field->echoMode() == QLineEdit::Normal;
    addEntry(menu, "undo", QKeySequence::Undo, editable && field->isUndoAvailable(), [field] { field->undo(); });
    addEntry(menu, "redo", QKeySequence::Redo, editable && field->isRedoAvailable(), [field] { field->redo(); });
    menu->addSeparator();
    addEntry(menu, "cut", QKeySequence::Cut, editable && shown && field->hasSelectedText(), [field] { field->cut(); });
    addEntry(menu, "copy", QKeySequence::Copy, shown && field->hasSelectedText(), [field] { field->copy(); });
    addEntry(menu, "paste", QKeySequence::Paste, editable && clipboardHasText(), [field] { field->paste(); });
    menu->addSeparator();
    addEntry(menu, "select_all", QKeySequence::SelectAll, !field->text().isEmpty(), [field] { field->selectAll(); });
    return menu;
}

QMenu *create(const TextViewState &view, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("editContextMenu"));
    const bool editable = view.editable;
    // Each entry holds a copy of its command, so the view state may go once create returns; an
    // entry whose command was left empty does nothing.
    const auto run = [](const std::function<void()> &command) {
        return [command] {
            if (command)
                command();
        };
    };
    addEntry(menu, "undo", QKeySequence::Undo, editable && view.undoAvailable, run(view.undo));
    addEntry(menu, "redo", QKeySequence::Redo, editable && view.redoAvailable, run(view.redo));
    menu->addSeparator();
    addEntry(menu, "cut", QKeySequence::Cut, editable && view.hasSelection, run(view.cut));
    addEntry(menu, "copy", QKeySequence::Copy, view.hasSelection, run(view.copy));
    addEntry(menu, "paste", QKeySequence::Paste, editable && clipboardHasText(), run(view.paste));
    menu->addSeparator();
    addEntry(menu, "select_all", QKeySequence::SelectAll, view.hasText, run(view.selectAll));
    return menu;
}

// A call before the application object exists installs nothing and leaves `installed` null, so a
// later call can still do it.
void installForFields()
{
    static FieldMenus *installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new FieldMenus(qApp);
    qApp->installEventFilter(installed);
}

} // namespace EditContextMenu
