// The Markdown commands of the Format and Edit menus. Each reads only the lines around the
// selection, lets a planner decide the edit, and makes it as one undo step through the text view.
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/TextViewEditing.h"
#include "l10n/L10n.h"
#include "text/MarkdownCommands.h"
#include "text/TextLines.h"

namespace {

// Reads the selection and its lines once, hands both to the plan, and applies what comes back. The
// plan touches nothing itself: it returns an optional edit, and an empty result leaves the text as
// it was. It is called before this function returns, so the lambdas below can capture their
// arguments and locals by reference.
template <class Plan> void runCommand(MarkdownTextView *view, Plan &&plan)
{
    // With no text view, every command built on this does nothing.
    if (!view)
        return;
    const TextRange selection = view->selectedRange();
    const TextViewEditing::Lines lines = TextViewEditing::linesAround(*view, selection);
    if (const std::optional<TextEdit> edit = plan(lines.slice(), selection))
        TextViewEditing::applyEdit(*view, *edit);
}

} // namespace

// Prefix and suffix are separate because they can differ: bold passes the same marker twice, while
// a code block passes its own opening and closing strings.
void EditorWindowController::applyMarkdownWrap(const QString &prefix, const QString &suffix)
{
    runCommand(textView, [&](const TextSlice &slice, TextRange selection) {
        return MarkdownCommands::planWrap(slice, selection, prefix, suffix);
    });
}

void EditorWindowController::toggleLinePrefix(const QString &prefix)
{
    runCommand(textView, [&](const TextSlice &slice, TextRange selection) {
        return MarkdownCommands::planLinePrefixToggle(slice, selection, prefix);
    });
}

void EditorWindowController::toggleBold()
{
    applyMarkdownWrap(MarkdownCommands::boldMarker.toString(), MarkdownCommands::boldMarker.toString());
}

void EditorWindowController::toggleItalic()
{
    applyMarkdownWrap(MarkdownCommands::italicMarker.toString(), MarkdownCommands::italicMarker.toString());
}

void EditorWindowController::toggleStrikethrough()
{
    applyMarkdownWrap(MarkdownCommands::strikethroughMarker.toString(),
                      MarkdownCommands::strikethroughMarker.toString());
}

void EditorWindowController::toggleInlineCode()
{
    applyMarkdownWrap(MarkdownCommands::inlineCodeMarker.toString(), MarkdownCommands::inlineCodeMarker.toString());
}

void EditorWindowController::insertCodeBlock()
{
    applyMarkdownWrap(MarkdownCommands::codeBlockPrefix.toString(), MarkdownCommands::codeBlockSuffix.toString());
}

void EditorWindowController::insertLink()
{
    // Captures nothing, since the link is planned from the slice and the selection alone.
    runCommand(textView, [](const TextSlice &slice, TextRange selection) {
        return MarkdownCommands::planLink(slice, selection);
    });
}

void EditorWindowController::toggleTaskList()
{
    toggleLinePrefix(MarkdownCommands::taskPrefix.toString());
}

void EditorWindowController::toggleBulletList()
{
    toggleLinePrefix(MarkdownCommands::bulletPrefix.toString());
}

void EditorWindowController::toggleNumberList()
{
    toggleLinePrefix(MarkdownCommands::numberPrefix.toString());
}

void EditorWindowController::toggleBlockquote()
{
    toggleLinePrefix(MarkdownCommands::quotePrefix.toString());
}

void EditorWindowController::insertDateTime()
{
    // The switch has to come before runCommand, which reads the selection afresh, so the edit is
    // planned on the state after the change of mode. Modes other than preview are kept.
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    const QString stamp = MarkdownCommands::dateTimeStamp(QDateTime::currentDateTime());
    runCommand(textView, [&](const TextSlice &slice, TextRange selection) {
        return MarkdownCommands::planInsertion(slice, selection, stamp);
    });
}

void EditorWindowController::pasteAsPlainText()
{
    // Done before the clipboard is looked at, so the window leaves preview even when there turns
    // out to be nothing to paste.
    if (viewMode == EditorViewMode::preview)
        setViewMode(EditorViewMode::edit);
    // The clipboard keeps ownership of this object, so it must not be deleted here, and it may be
    // null.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return;
    // The editor's text breaks lines with "\n" alone, so clipboard text is brought to that form
    // before it is planned as an insertion.
    const QString text = TextLines::withLineFeeds(mime->text());
    if (text.isEmpty())
        return; // nothing to paste: the selection stays
    runCommand(textView, [&](const TextSlice &slice, TextRange selection) {
        return MarkdownCommands::planInsertion(slice, selection, text);
    });
}

// The menu must not be null. It owns the submenu, which in turn owns its actions, so nothing here
// needs deleting.
void EditorWindowController::addFormatCommands(QMenu *menu)
{
    // The Format menu's Markdown commands, in its order and words, below the edit entries of the
    // text view's context menu.
    using Command = void (EditorWindowController::*)();
    // Row order is menu order, and a row with a null key stands for a separator.
    static const struct {
        // Serves both as the key of the translated label and as the action's object name, so
        // changing it affects both.
        const char *key;
        Command run;
    } commands[] = {
        {"bold", &EditorWindowController::toggleBold},
        {"italic", &EditorWindowController::toggleItalic},
        {"strikethrough", &EditorWindowController::toggleStrikethrough},
        {"inline_code", &EditorWindowController::toggleInlineCode},
        {"code_block", &EditorWindowController::insertCodeBlock},
        {"insert_link", &EditorWindowController::insertLink},
        {nullptr, nullptr},
        {"task_list", &EditorWindowController::toggleTaskList},
        {"bullet_list", &EditorWindowController::toggleBulletList},
        {"numbered_list", &EditorWindowController::toggleNumberList},
        {"blockquote", &EditorWindowController::toggleBlockquote},
    };
    menu->addSeparator();
    // Qt takes a single "&" in a menu title as a shortcut marker, so a label "A & B" is passed as
    // "A && B" to show its ampersand.
    QMenu *format = menu->addMenu(tr_(QStringLiteral("format")).replace(u'&', QStringLiteral("&&")));
    format->setObjectName(QStringLiteral("formatContextMenu"));
    // Decided once, as the menu is built; a later change of the view's read-only state does not
    // reach a menu that already exists.
    format->setEnabled(textView && !textView->isReadOnly());
    for (const auto &command : commands) {
        // Must come first: a separator row has neither a label to look up nor a command to
        // connect.
        if (!command.key) {
            format->addSeparator();
            continue;
        }
        QAction *item = format->addAction(tr_(QLatin1String(command.key)).replace(u'&', QStringLiteral("&&")));
        item->setObjectName(QLatin1String(command.key));
        // The signal's checked flag is dropped, as the commands take no arguments. With this
        // window as receiver, the connection ends when the window is destroyed.
        connect(item, &QAction::triggered, this, command.run);
    }
}
