// The context menus of the text view and of the window's text fields: their entries are the
// string table's words in every language (the words of the menu bar), they run their commands,
// and the text view's carries the Format menu's Markdown commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "app/TabHostWindow.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

namespace {

// Sends synthetic right-click events to live widgets of an application that the fixture launches
// anew for each test, then reads or triggers the entries of the menu that pops up. The keys below
// serve twice: tr_ turns them into the expected words, and they are the object names by which a
// test picks an entry. Lists are compared whole, so the order here is the order required in the
// menu. A menu must be closed and destroyed before the next one is opened, because the lookup
// returns the first visible one in the window.
const char *const editKeys[] = {"undo", "redo", "cut", "copy", "paste", "select_all"};
const char *const formatKeys[] = {"bold",        "italic",    "strikethrough", "inline_code",   "code_block",
                                  "insert_link", "task_list", "bullet_list",   "numbered_list", "blockquote"};

// An entry's words: its text without the keys shown after a tab, and with "&&" read as "&" and
// any access key left out (they are assigned by rule).
QString wordsOf(const QAction *action)
{
    QString text = action->text().section(u'\t', 0, 0);
    // Parks a literal ampersand so that the removal of single ones below spares it: "A && &B"
    // becomes "A \x01 &B", then "A \x01 B", and at last "A & B".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // An access key appended in parentheses, as in "Wort(&C)", has to go as a whole before the
    // bare ampersands do, or "(C)" would stay behind.
    static const QRegularExpression rxParenthesised(QStringLiteral("\\(&.\\)$"));
    text.remove(rxParenthesised);
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

QStringList entriesOf(const QMenu *menu)
{
    QStringList words;
    // A submenu counts as one entry under its title; its own entries are not descended into.
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            words << wordsOf(action);
    return words;
}

QStringList tableWords(const auto &keys)
{
    QStringList words;
    // Looked up at the time of the call, so the language must be set before.
    for (const char *key : keys)
        words << tr_(QLatin1String(key));
    return words;
}

// The menu a right click on `widget` pops up, or null.
QMenu *openContextMenu(QWidget *widget)
{
    const QPoint inside(4, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, widget->mapToGlobal(inside));
    // Delivered synchronously, so the menu must already be showing when this returns.
    QApplication::sendEvent(widget, &event);
    // Searches from the window down, since the menu need not be a child of `widget`; a menu that
    // is closed but not yet deleted is passed over as hidden.
    for (QMenu *menu : widget->window()->findChildren<QMenu *>(QStringLiteral("editContextMenu")))
        if (menu->isVisible())
            return menu;
    return nullptr;
}

void closeMenu(QMenu *menu)
{
    // Turns null when the menu is destroyed, so the wait also requires that closing a menu deletes
    // it.
    QPointer<QMenu> closing(menu);
    menu->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closing.isNull(); }));
}

QAction *entry(QMenu *menu, const char *key)
{
    // Matches the object name, not the visible text, so it works in whatever language is set; null
    // when there is no such entry.
    return menu->findChild<QAction *>(QLatin1String(key));
}

class ContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is shared by the whole process, so it is fixed before the first window is
        // built.
        L10n::shared().setLanguage(AppLanguage::en);
        delegate = std::make_unique<AppDelegate>();
        delegate->checkForUpdatesAtLaunch = false;
        delegate->applicationDidFinishLaunching();
        ASSERT_EQ(delegate->hostWindows().size(), 1);
        controller = delegate->hostWindows().first()->controllers().first();
    }
    void TearDown() override
    {
        // The windows go before the language is reset; `controller` dangles from here on.
        delegate.reset();
        L10n::shared().setLanguage(AppLanguage::en);
    }

    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
    std::unique_ptr<AppDelegate> delegate;
    // Borrowed from the delegate's first window, not owned.
    EditorWindowController *controller = nullptr;
};

} // namespace

TEST_F(ContextMenuTest, EveryMenuSpeaksTheTablesWordsInEveryLanguage)
{
    MarkdownTextView *view = TestSupport::textViewOf(*controller);
    // The edit entries alone: a word the spelling check marks would bring its suggestions first
    // (in French, "some" is one).
    controller->setCheckSpellingWhileTyping(false);
    view->setString(QStringLiteral("some words"));
    // The find bar and the sidebar are made when first shown.
    controller->showFindBar(true);
    // Toggled only when there is none, as toggling could hide one already there.
    if (!TestSupport::sidebarOf(*controller))
        controller->toggleSidebarAction();
    ASSERT_NE(TestSupport::findBarOf(*controller), nullptr);
    ASSERT_NE(TestSupport::sidebarOf(*controller), nullptr);
    // Collected once, before the loop, so the same living fields must follow every language
    // switch.
    QList<QLineEdit *> fields = TestSupport::findBarOf(*controller)->findChildren<QLineEdit *>();
    fields += TestSupport::sidebarOf(*controller)->findChildren<QLineEdit *>();
    ASSERT_GE(fields.size(), 3); // find, replace, the sidebar's filter

    for (AppLanguage language : AppLanguages::explicitCases()) {
        L10n::shared().setLanguage(language);
        const std::string where = AppLanguages::rawValue(language).toStdString();

        QMenu *menu = openContextMenu(view->viewport());
        ASSERT_NE(menu, nullptr) << where;
        QStringList expected = tableWords(editKeys);
        // The text view's menu ends with the submenu's title, seven entries in all; the fields'
        // menus have only the six edit entries.
        expected << tr_(QStringLiteral("format"));
        EXPECT_EQ(entriesOf(menu), expected) << where;
        QMenu *format = menu->findChild<QMenu *>(QStringLiteral("formatContextMenu"));
        ASSERT_NE(format, nullptr) << where;
        EXPECT_EQ(entriesOf(format), tableWords(formatKeys)) << where;
        // Left open, this menu would be the one found when a field's menu is looked up next.
        closeMenu(menu);

        for (QLineEdit *field : fields) {
            QMenu *fieldMenu = openContextMenu(field);
            ASSERT_NE(fieldMenu, nullptr) << where << " " << field->objectName().toStdString();
            EXPECT_EQ(entriesOf(fieldMenu), tableWords(editKeys)) << where << " " << field->objectName().toStdString();
            closeMenu(fieldMenu);
        }
    }
}

TEST_F(ContextMenuTest, EntriesRunTheirCommandsWhereTheyApply)
{
    MarkdownTextView *view = TestSupport::textViewOf(*controller);
    view->setString(QStringLiteral("some words"));
    // Location 5, length 5: exactly "words", which gives Cut something to act on and Bold
    // something to wrap.
    view->setSelectedRange({5, 5});
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));

    QMenu *menu = openContextMenu(view->viewport());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(entry(menu, "undo")->isEnabled()); // nothing typed yet
    EXPECT_TRUE(entry(menu, "cut")->isEnabled());
    EXPECT_TRUE(entry(menu, "paste")->isEnabled());
    menu->findChild<QMenu *>(QStringLiteral("formatContextMenu"))
        ->findChild<QAction *>(QStringLiteral("bold"))
        ->trigger();
    EXPECT_EQ(view->string(), QStringLiteral("some **words**"));
    closeMenu(menu);

    // A new menu is opened to see the state after the edit. One undo must take back both pairs of
    // asterisks together.
    menu = openContextMenu(view->viewport());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(entry(menu, "undo")->isEnabled());
    entry(menu, "undo")->trigger();
    EXPECT_EQ(view->string(), QStringLiteral("some words"));
    closeMenu(menu);

    if (!TestSupport::sidebarOf(*controller))
        controller->toggleSidebarAction();
    ASSERT_NE(TestSupport::sidebarOf(*controller), nullptr);
    QLineEdit *field = TestSupport::sidebarOf(*controller)->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("notes"));
    field->deselect();
    menu = openContextMenu(field);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(entry(menu, "copy")->isEnabled()); // nothing selected
    // The selection made here outlasts the menu, so the paste below replaces "notes"; without it
    // the field would hold both words.
    entry(menu, "select_all")->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("notes"));
    closeMenu(menu);
    menu = openContextMenu(field);
    ASSERT_NE(menu, nullptr);
    entry(menu, "paste")->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("pasted"));
    closeMenu(menu);
}
