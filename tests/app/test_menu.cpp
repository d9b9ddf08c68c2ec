// The menu bar as built: every item in order with its title (English and German), action and
// key, the language switch retitling every window's bar in place, check marks, the commands the
// shell carries out itself, and the chords reaching the right command from the text view and from
// the window's other text fields.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineView>
#include <QWheelEvent>

#include "app/AppDelegate.h"
#include "app/MenuBar.h"
#include "app/TabHostWindow.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "platform/FilePanels.h"
#include "platform/PowerAssertion.h"
#include "services/PowerManager.h"
#include "support/MarkedTextSupport.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"
#include "text/AccessKeys.h"

using TestSupport::findBarOf;
using TestSupport::findButtonOf;
using TestSupport::modeControlOf;
using TestSupport::sidebarButtonOf;
using TestSupport::sidebarOf;
using TestSupport::textViewOf;

namespace {

// A German text that the Linux desktops word otherwise than the Mac.
constexpr const char *macOr(const char *mac, const char *desktop)
{
#ifdef Q_OS_MACOS
    (void)desktop;
    // The choice is made when compiling, so a build's table carries one wording and a test run
    // checks just the platform it was built for. The cast to void keeps the unused parameter from
    // raising a warning.
    return mac;
#else
    (void)mac;
    return desktop;
#endif
}

// One expected item, compared by position. A row with the key "-" must be a separator and its
// other fields are ignored. A row with an empty action is an item that opens a submenu:
// expectMenuBar then asks for a submenu instead of an object name.
struct ItemRow {
    const char *key; // "-" for a separator
    const char *action;
    // An empty string is checked too: it makes an empty QKeySequence, so the item must have no
    // shortcut. In Qt's portable text "Ctrl" means the Command key on the Mac, which is why most
    // rows need no variant there.
    const char *keys; // portable text of the key sequence, empty for none
    const char *english;
    const char *german;
};
// One expected menu. The name is compared with the object name of the QMenu, the same name topMenu
// searches for, and the order of the rows is the order of the titles in the bar.
struct MenuRow {
    const char *name;
    const char *english;
    const char *german;
    QList<ItemRow> items;
};

// The menu bar, item by item. The Window menu ends with the separator above its list of windows.
const QList<MenuRow> menuTable = {
    {"applicationMenu",
     "Brimvale",
     "Brimvale",
     {
         {"about", "showAboutBox", "", "About Brimvale...", "Über Brimvale..."},
         {"check_updates", "checkForUpdates", "", "Check for Updates...", "Nach Updates suchen..."},
         {"-", "", "", "", ""},
         {"language", "", "", "Language", "Sprache / Language"},
         {"reopen_last_session", "toggleReopenLastSession", "", "Reopen Last Session at Start",
          "Letzte Sitzung beim Start wieder öffnen"},
         {"-", "", "", "", ""},
#ifdef Q_OS_MACOS
         {"hide", "hide", "Ctrl+H", "Hide Brimvale", "Brimvale ausblenden"},
#else
         // Ctrl+H is Find and Replace here.
         {"hide", "hide", "", "Hide Brimvale", "Brimvale ausblenden"},
#endif
         {"hide_others", "hideOtherApplications", "Ctrl+Alt+H", "Hide Others", "Andere ausblenden"},
         {"show_all", "unhideAllApplications", "", "Show All", "Alle einblenden"},
         {"-", "", "", "", ""},
         {"quit", "terminate", "Ctrl+Q", "Quit Brimvale", "Brimvale beenden"},
     }},
    {"fileMenu",
     "File",
     macOr("Ablage", "Datei"),
     {
         {"new_tab", "newTab", "Ctrl+T", "New Tab", "Neuer Tab"},
         {"new", "newDocument", "Ctrl+N", "New", "Neu"},
         {"new_window", "newWindow", "Ctrl+Shift+N", "New Window", "Neues Fenster"},
         {"open", "openDocument", "Ctrl+O", "Open File...", "Datei öffnen..."},
         {"open_folder", "openFolderDocument", "Ctrl+Shift+O", "Open Folder...", "Ordner öffnen..."},
         {"open_recent", "", "", "Open Recent", "Zuletzt benutzte öffnen"},
         {"-", "", "", "", ""},
         {"save", "saveDocument", "Ctrl+S", "Save", macOr("Sichern", "Speichern")},
         {"save_as", "saveDocumentAs", "Ctrl+Shift+S", "Save As...", macOr("Sichern unter...", "Speichern unter...")},
         {"export_html", "exportHTML", "Ctrl+Shift+E", "Export HTML...", "HTML exportieren..."},
#ifdef Q_OS_MACOS
         {"reveal_finder", "revealInFinder", "", "Reveal in Finder", "Im Finder zeigen"},
#else
         {"reveal_file_manager", "revealInFinder", "", "Show in File Manager", "Im Dateimanager anzeigen"},
#endif
         {"reload", "reloadDocument", "Ctrl+R", "Reload from Disk", "Von der Festplatte neu laden"},
         {"-", "", "", "", ""},
         {"page_setup", "pageSetup", "Ctrl+Shift+P", "Page Setup...", "Papierformat..."},
         {"print", "printDocument", "Ctrl+P", "Print...", "Drucken..."},
         {"-", "", "", "", ""},
         {"close_window", "performClose", "Ctrl+W", "Close Tab / Window", "Tab / Fenster schließen"},
     }},
    {"editMenu",
     "Edit",
     "Bearbeiten",
     {
         {"undo", "undo", "Ctrl+Z", "Undo", macOr("Widerrufen", "Rückgängig")},
         {"redo", "redo", "Ctrl+Shift+Z", "Redo", macOr("Wiederholen", "Wiederherstellen")},
         {"-", "", "", "", ""},
         {"cut", "cut", "Ctrl+X", "Cut", "Ausschneiden"},
         {"copy", "copy", "Ctrl+C", "Copy", "Kopieren"},
         {"copy_rich", "copyRichText", "Ctrl+Alt+C", "Copy Formatted Text", "Als formatierten Text kopieren"},
         {"paste", "paste", "Ctrl+V", "Paste", macOr("Einsetzen", "Einfügen")},
         {"paste_plain", "pasteAsPlainText", "Ctrl+Shift+V", "Paste as Plain Text",
          macOr("Als reinen Text einsetzen", "Als reinen Text einfügen")},
         {"select_all", "selectAll", "Ctrl+A", "Select All", "Alles auswählen"},
         {"-", "", "", "", ""},
         {"insert_datetime", "insertDateTime", "Ctrl+Shift+D", "Insert Date & Time", "Datum & Uhrzeit einfügen"},
         {"goto_line", "goToLine", "Ctrl+L", "Go to Line...", "Gehe zu Zeile..."},
         {"-", "", "", "", ""},
         {"find", "findAction", "Ctrl+F", "Find", "Suchen"},
         {"find_next", "findNextAction", "Ctrl+G", "Find Next", "Weitersuchen"},
         {"find_prev", "findPreviousAction", "Ctrl+Shift+G", "Find Previous", "Rückwärts suchen"},
#ifdef Q_OS_MACOS
         {"replace", "replaceAction", "Ctrl+Alt+F", "Find and Replace...", "Suchen und Ersetzen..."},
#else
         {"replace", "replaceAction", "Ctrl+H", "Find and Replace...", "Suchen und Ersetzen..."},
#endif
         {"-", "", "", "", ""},
         {"spelling", "", "", "Spelling", "Rechtschreibung"},
     }},
    {"formatMenu",
     "Format",
     "Format",
     {
         {"bold", "toggleBoldAction", "Ctrl+B", "Bold", "Fett"},
         {"italic", "toggleItalicAction", "Ctrl+I", "Italic", "Kursiv"},
         {"strikethrough", "toggleStrikethroughAction", "Ctrl+Shift+X", "Strikethrough", "Durchgestrichen"},
         {"inline_code", "toggleInlineCodeAction", "Ctrl+Shift+C", "Inline Code", "Inline-Code"},
         {"code_block", "insertCodeBlockAction", "Ctrl+Shift+K", "Code Block", "Codeblock"},
         {"insert_link", "insertLinkAction", "Ctrl+K", "Insert Link", "Link einfügen"},
         {"-", "", "", "", ""},
         {"task_list", "toggleTaskListAction", "Ctrl+Shift+T", "Task List", "Aufgabenliste"},
         {"bullet_list", "toggleBulletListAction", "Ctrl+Shift+L", "Bullet List", "Aufzählung"},
         {"numbered_list", "toggleNumberListAction", "Ctrl+Alt+Shift+O", "Numbered List", "Nummerierte Liste"},
         {"blockquote", "toggleBlockquoteAction", "Ctrl+Shift+U", "Blockquote", "Zitat"},
         {"-", "", "", "", ""},
         {"encoding_reopen", "", "", "Reopen with Encoding", "Mit Codierung erneut öffnen"},
#ifdef Q_OS_MACOS
         {"encoding_convert", "", "", "Convert & Save Encoding", "Codierung umwandeln & sichern"},
#else
         {"encoding_convert", "", "", "Convert & Save Encoding", "Codierung umwandeln & speichern"},
#endif
         {"-", "", "", "", ""},
         {"eol_lf", "setLineEndingLF", "", "LF (macOS / Linux)", "LF (macOS / Linux)"},
         {"eol_crlf", "setLineEndingCRLF", "", "CRLF (Windows)", "CRLF (Windows)"},
     }},
    {"viewMenu",
     "View",
     "Darstellung",
     {
         {"mode_edit", "setModeEdit", "Ctrl+1", "Edit Mode", "Bearbeitungsmodus"},
         {"mode_split", "setModeSplit", "Ctrl+2", "Split View", "Geteilte Ansicht"},
         {"mode_preview", "setModePreview", "Ctrl+3", "Preview Mode", "Vorschaumodus"},
         {"toggle_preview", "togglePreview", "Ctrl+E", "Toggle Edit / Preview", "Bearbeiten / Vorschau umschalten"},
         {"-", "", "", "", ""},
         {"toggle_sidebar", "toggleSidebar", "Ctrl+\\", "Toggle Sidebar", "Seitenleiste ein-/ausblenden"},
         {"focus_sidebar", "focusSidebar", "F9", "Go to Sidebar", "Zur Seitenleiste"},
         {"word_wrap", "toggleWordWrap", "Alt+Z", "Word Wrap", "Zeilenumbruch"},
         {"show_line_numbers", "toggleLineNumbers", "", "Show Line Numbers", "Zeilennummern einblenden"},
         {"-", "", "", "", ""},
         {"zoom_in", "zoomIn", "Ctrl++", "Zoom In", "Vergrößern"},
         {"zoom_out", "zoomOut", "Ctrl+-", "Zoom Out", "Verkleinern"},
         {"zoom_reset", "resetZoom", "Ctrl+0", "Actual Size", "Originalgröße"},
     }},
    {"awakeMenu",
     "Keep Awake",
     "Wach halten",
     {
         {"awake_off", "setAwakeMode", "", "System Default", "Systemstandard"},
         {"awake_indefinite", "setAwakeMode", "", "Always Awake", "Immer wach"},
         {"-", "", "", "", ""},
         {"awake_15m", "setAwakeMode", "", "15 Minutes", "15 Minuten"},
         {"awake_30m", "setAwakeMode", "", "30 Minutes", "30 Minuten"},
         {"awake_1h", "setAwakeMode", "", "1 Hour", "1 Stunde"},
         {"awake_2h", "setAwakeMode", "", "2 Hours", "2 Stunden"},
     }},
    {"windowMenu",
     "Window",
     "Fenster",
     {
         {"minimize", "performMiniaturize", "Ctrl+M", "Minimize", "Minimieren"},
         {"zoom", "performZoom", "", "Zoom", "Zoomen"},
         {"-", "", "", "", ""},
         {"merge_windows", "mergeAllWindows", "", "Merge All Windows", "Alle Fenster zusammenführen"},
         {"move_tab_to_window", "moveTabToNewWindow", "", "Move Tab to New Window", "Tab in neues Fenster verschieben"},
         {"move_tab_to_other_window", "moveTabToWindow", "", "Move Tab to Window", "Tab in Fenster verschieben"},
         {"bring_all_front", "arrangeInFront", "", "Bring All to Front", "Alle nach vorne bringen"},
         {"-", "", "", "", ""},
         {"next_tab", "selectNextTab", "Ctrl+PgDown", "Next Tab", "Nächster Tab"},
         {"previous_tab", "selectPreviousTab", "Ctrl+PgUp", "Previous Tab", "Vorheriger Tab"},
         {"-", "", "", "", ""},
     }},
    {"helpMenu",
     "Help",
     "Hilfe",
     {
         {"website", "openOfficialSite", "", "Website ({WEBSITE_HOST})", "Website ({WEBSITE_HOST})"},
         {"check_updates", "checkForUpdates", "", "Check for Updates...", "Nach Updates suchen..."},
     }},

};

// Turns a table text into the form a Qt menu text has. A single ampersand marks the access key
// there, so a literal one is doubled: "Insert Date & Time" becomes "Insert Date && Time". The host
// goes in first, so the doubling covers the finished text.
QString shown(const char *text)
{
    QString value = QString::fromUtf8(text);
    value.replace(QStringLiteral("{WEBSITE_HOST}"), BuildSettings::websiteHost());
    return value.replace(u'&', QStringLiteral("&&"));
}

// The search goes through all descendants, so the name has to be unique in the bar. An unknown
// name gives null, and most callers use the result unchecked.
QMenu *topMenu(QMenuBar *bar, const char *name)
{
    return bar->findChild<QMenu *>(QLatin1String(name));
}

// A keep-awake service that asks a bus nobody listens on: the mode changes, no assertion is held.
std::unique_ptr<PowerManager> offlinePowerManager()
{
    // A QDBusConnection made from a name that was never connected is a disconnected one. Calls on
    // it fail without reaching the desktop's own session bus, so the test machine's power settings
    // stay as they are.
    return std::make_unique<PowerManager>(
        std::make_unique<PowerAssertion>(QDBusConnection(QStringLiteral("brimvale-no-bus"))), nullptr);
}

// Builds a delegate whose contacts with the outside are replaced: quitting is counted, addresses
// are recorded, and alerts and file panels are scripted. It does not launch the delegate. Each
// test calls applicationDidFinishLaunching itself, after writing its files, and passes the files
// it wants open.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is shared by the whole process, so it is fixed before the delegate exists.
        // The tests that look items up by English text or by English access keys depend on this.
        L10n::shared().setLanguage(AppLanguage::en);
        // Both files hold the same eight characters. Many tests compare the document with exactly
        // this text to show that nothing was typed, or use its length as the caret position at the
        // end.
        for (const char *name : {"a.md", "b.md"})
            TestSupport::writeFile(work.filePath(QLatin1String(name)), "one\ntwo\n");
        power = offlinePowerManager();
        delegate = std::make_unique<AppDelegate>();
        // The fixture keeps ownership of the power manager. It is declared before the delegate, so
        // it is also destroyed after it, and a test that replaces the delegate has to set this
        // pointer again.
        delegate->powerManager = power.get();
        // Counting instead of quitting lets a test trigger menu items without ending the test
        // process.
        delegate->quitApplication = [this] { ++quitCount; };
        delegate->checkForUpdatesAtLaunch = false;
        // Returning true reports the address as opened, so no browser or file manager starts and a
        // test can compare the recorded list with what it expects.
        delegate->openUrl = [this](const QUrl &url) {
            openedUrls << url;
            return true;
        };
    }
    void TearDown() override
    {
        // The delegate goes before the language is put back, so the change to English does not
        // reach a delegate that is about to be destroyed. Resetting the language keeps a test that
        // chose German from affecting the next one.
        delegate.reset();
        L10n::shared().setLanguage(AppLanguage::en);
    }
    QString path(const char *name) const { return work.filePath(QLatin1String(name)); }
    // Looks the bar up anew on each call, because tests add and remove windows. The index must
    // exist: at() does not accept one outside the list.
    QMenuBar *barOf(int host = 0) const { return delegate->hostWindows().at(host)->menuBar(); }
    // Makes the controller's tab the current one and its window the active one. Commands go to the
    // active window's page, so tests call this before they trigger items or press keys.
    // ASSERT_TRUE leaves only this helper on failure; the calling test carries on.
    void activate(EditorWindowController *controller)
    {
        TabHostWindow *host = delegate->hostOf(controller);
        host->setCurrentController(controller);
        host->show();
        host->activateWindow();
        QApplication::setActiveWindow(host);
        // Under a window system activation arrives through the event loop, so the state has to be
        // waited for instead of read at once.
        ASSERT_TRUE(TestSupport::waitUntil([host] { return QApplication::activeWindow() == host; }, 5000));
    }
    // Refreshes the menu before reading it, since no menu is opened here that would bring its
    // marks up to date. The result keeps the menu's order, so callers can compare it with a fixed
    // list.
    QList<QAction *> checked(QMenu *menu)
    {
        delegate->menuNeedsUpdate(menu);
        QList<QAction *> on;
        for (QAction *action : menu->actions())
            if (action->isChecked())
                on << action;
        return on;
    }

    // Declared first and so destroyed last: the files stay on disk until the delegate with its
    // open documents is gone.
    QTemporaryDir work;
    // Records each alert in shown and answers with what was queued by push, so no dialog waits for
    // a click. The answer has to be queued before the command that raises the alert.
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
    std::unique_ptr<PowerManager> power;
    std::unique_ptr<AppDelegate> delegate;
    QList<QUrl> openedUrls;
    int quitCount = 0;
};

// Compares a whole bar with menuTable, title by title and item by item. The sizes are asserted
// before anything is indexed, so a missing item ends the check instead of reading past the list.
// It returns void because the ASSERT macros need that.
void expectMenuBar(QMenuBar *bar, bool german)
{
    const QList<QAction *> tops = bar->actions();
    ASSERT_EQ(tops.size(), menuTable.size());
    for (int m = 0; m < menuTable.size(); ++m) {
        const MenuRow &row = menuTable[m];
        QMenu *menu = tops[m]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QLatin1String(row.name));
        // Both sides pass through plain, so the access-key mark in the real title does not count
        // as a difference. The keys themselves are checked in
        // EveryTitleAndItemHasAKeyOfItsOwnInEveryLanguage.
        EXPECT_EQ(AccessKeys::plain(menu->title()), AccessKeys::plain(shown(german ? row.german : row.english)));
        const QList<QAction *> items = menu->actions();
        // The count holds for a menu that has not been refreshed. Calling menuNeedsUpdate on the
        // Window menu beforehand would add its windowListItem entries after the last separator and
        // make this fail.
        ASSERT_EQ(items.size(), row.items.size()) << row.name;
        for (int i = 0; i < items.size(); ++i) {
            const ItemRow &expected = row.items[i];
            QAction *actual = items[i];
            // Names the row in a failure message, for example "fileMenu #0 new_tab". The position
            // is needed because separators share one key.
            const std::string where = std::string(row.name) + " #" + std::to_string(i) + " " + expected.key;
            if (QLatin1String(expected.key) == QLatin1String("-")) {
                EXPECT_TRUE(actual->isSeparator()) << where;
                continue;
            }
            EXPECT_EQ(AccessKeys::plain(actual->text()),
                      AccessKeys::plain(shown(german ? expected.german : expected.english)))
                << where;
            // The object name is the name of the command, not of the item, so it may repeat: all
            // six keep-awake items are called setAwakeMode, and checkForUpdates is in two menus.
            // The title comparison above tells such items apart.
            if (*expected.action)
                EXPECT_EQ(actual->objectName(), QLatin1String(expected.action)) << where;
            else
                EXPECT_NE(actual->menu(), nullptr) << where;
            EXPECT_EQ(actual->shortcut(), QKeySequence(QString::fromLatin1(expected.keys))) << where;
        }
    }
}

TEST_F(MenuTest, EveryItemInOrderWithItsTitleActionAndKeyInEnglishAndGerman)
{
    delegate->applicationDidFinishLaunching();
    expectMenuBar(barOf(), false);
    // The bar is compared straight after the switch, with no event loop in between. Retitling
    // therefore has to be complete when setLanguage returns.
    L10n::shared().setLanguage(AppLanguage::de);
    expectMenuBar(barOf(), true);
}

// Two actions with the same key sequence make Qt report the chord as ambiguous and run neither, so
// a duplicate would disable both commands. The test gathers every shortcut of every menu and names
// both owners when one turns up twice.
TEST_F(MenuTest, NoChordDoesTwoThings)
{
    delegate->applicationDidFinishLaunching();
    QHash<QKeySequence, QString> owners;
    // findChildren goes down into the submenus as well, and shortcuts() gives all the keys of an
    // action, not just the one shown beside it. Alternative chords such as a second key for the
    // same command are compared too.
    for (QMenu *menu : barOf()->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            for (const QKeySequence &keys : action->shortcuts()) {
                EXPECT_FALSE(owners.contains(keys))
                    << keys.toString().toStdString() << ": " << owners.value(keys).toStdString() << " and "
                    << action->objectName().toStdString();
                owners.insert(keys, action->objectName());
            }
    // Guards against a loop that found nothing to compare. Outside the Mac the table above already
    // has 51 chords, so the limit leaves room for a few to go without hiding a bar that came up
    // empty.
    EXPECT_GE(owners.size(), 40);
}

TEST_F(MenuTest, ChoosingALanguageRetitlesEveryWindowsMenuBarInPlace)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    // A second window is needed to show that the switch reaches every bar and not just the one
    // where the language was chosen.
    delegate->moveTabToNewWindow(delegate->windowControllers().last());
    ASSERT_EQ(delegate->hostWindows().size(), 2);
    // A QPointer turns null when its object is deleted. Comparing these two later tells a bar
    // retitled in place from one that was thrown away and built again.
    const QPointer<QMenuBar> oldFirst = barOf(0), oldSecond = barOf(1);

    QMenu *languages = barOf(0)->findChild<QMenu *>(QStringLiteral("languageMenu"));
    ASSERT_NE(languages, nullptr);
    QAction *deutsch = nullptr;
    // Looked up by the stored language code, because the code does not change with the language of
    // the titles.
    for (QAction *action : languages->actions())
        if (action->data().toString() == QStringLiteral("de"))
            deutsch = action;
    ASSERT_NE(deutsch, nullptr);
    // The spy is connected before the trigger, so the signal is counted whether it is sent at once
    // or later from the event loop.
    QSignalSpy retitled(delegate.get(), &AppDelegate::menusRetitled);
    deutsch->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return retitled.count() >= 1; }));
    EXPECT_EQ(L10n::shared().selectedPreference(), AppLanguage::de);

    for (int host = 0; host < 2; ++host) {
        QMenuBar *bar = barOf(host);
        EXPECT_EQ(bar, host == 0 ? oldFirst.data() : oldSecond.data());
        EXPECT_EQ(AccessKeys::plain(topMenu(bar, "fileMenu")->title()), QString::fromUtf8(macOr("Ablage", "Datei")));
        EXPECT_EQ(AccessKeys::plain(topMenu(bar, "applicationMenu")->title()), QStringLiteral("Brimvale"));
        QMenu *menu = bar->findChild<QMenu *>(QStringLiteral("languageMenu"));
        QStringList titles, marked;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            titles << AccessKeys::plain(action->text());
            if (action->isChecked())
                marked << action->data().toString();
        }
        // The languages are written in their own script whatever the chosen language. Just the
        // first entry, which follows the system, is translated, and after the switch it has to be
        // German.
        EXPECT_EQ(titles, (QStringList{"Systemsprache verwenden", "简体中文", "繁體中文", "English", "日本語", "한국어",
                                       "Deutsch", "Français", "Español"}));
        // Comparing the whole list also proves that the mark left the previous language: two
        // marked items would give two codes.
        EXPECT_EQ(marked, QStringList{"de"});
    }
    // The bars stay, once the event loop has run too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(oldFirst && oldSecond);

    // "Follow System Language" is stored as such and carries the mark afterwards.
    delegate->selectLanguageItem(QStringLiteral("system"));
    EXPECT_EQ(L10n::shared().selectedPreference(), AppLanguage::system);
    QMenu *menu = barOf(0)->findChild<QMenu *>(QStringLiteral("languageMenu"));
    // The system entry is the first item of the menu. The mark has to follow the stored
    // preference, not the language the system setting happens to resolve to.
    EXPECT_TRUE(menu->actions().first()->isChecked());
    delegate->selectLanguageItem(QStringLiteral("klingon")); // no language: nothing changes
    EXPECT_EQ(L10n::shared().selectedPreference(), AppLanguage::system);
}

TEST_F(MenuTest, ViewCheckMarksFollowTheActiveWindow)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    // Mode and sidebar are set explicitly, and word wrap is asserted below, so the expected marks
    // do not depend on defaults. With split view on and the sidebar hidden, the list in menu order
    // is setModeSplit and then toggleWordWrap.
    controller->setViewMode(EditorViewMode::split);
    controller->setSidebarVisible(false);
    ASSERT_TRUE(controller->wordWrapEnabled());
    QStringList names;
    for (QAction *action : checked(topMenu(barOf(), "viewMenu")))
        names << action->objectName();
    EXPECT_EQ(names, (QStringList{"setModeSplit", "toggleWordWrap"}));

    // Without a document window none of the five is marked.
    delegate = std::make_unique<AppDelegate>();
    // This delegate is never launched, so it has no document window. The wiring from SetUp went
    // with the old delegate, and the power manager is the one part set again here.
    delegate->powerManager = power.get();
    QWidget bare;
    // The bar has a parent and is also held by a unique_ptr. That works because the bar is
    // declared after the widget: it is deleted first and takes itself off the parent's list of
    // children, so it is not deleted twice.
    std::unique_ptr<QMenuBar> bar(delegate->buildMenuBar(&bare));
    EXPECT_TRUE(checked(topMenu(bar.get(), "viewMenu")).isEmpty());
}

TEST_F(MenuTest, TheWindowMenuListsTheOpenWindows)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    delegate->moveTabToNewWindow(delegate->windowControllers().last());
    activate(delegate->windowControllers().first());
    QMenu *menu = topMenu(barOf(0), "windowMenu");
    for (int opening = 0; opening < 2; ++opening) { // opened twice: listed once
        delegate->menuNeedsUpdate(menu);
        QStringList titles, marked;
        for (QAction *action : menu->actions())
            if (action->objectName() == QStringLiteral("windowListItem")) {
                // An entry may carry more text after an em dash. Keeping the part before it
                // compares the file name alone.
                titles << AccessKeys::plain(action->text()).section(QStringLiteral(" \u2014 "), 0, 0);
                if (action->isChecked())
                    marked << AccessKeys::plain(action->text()).section(QStringLiteral(" \u2014 "), 0, 0);
            }
        EXPECT_EQ(titles, (QStringList{"a.md", "b.md"}));
        // Just the active window's entry is marked. The second round must give the same single
        // mark, so refreshing replaces the old entries instead of adding to them.
        EXPECT_EQ(marked, QStringList{"a.md"});
    }
    // "Move Tab to Window" offers the other window; choosing it brings the tab back there.
    QMenu *moveTo = menu->findChild<QMenu *>(QStringLiteral("moveTabToWindowMenu"));
    // There are two windows and the tab's own is not offered, which leaves one target.
    ASSERT_EQ(moveTo->actions().size(), 1);
    EXPECT_TRUE(AccessKeys::plain(moveTo->actions().first()->text()).startsWith(QStringLiteral("b.md")));
    moveTo->actions().first()->trigger();
    // The moved tab was the last one in its window, so that window must be out of the list as soon
    // as trigger returns. The menus fetched above belonged to its bar and are not touched again.
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    QStringList tabs;
    for (EditorWindowController *controller : delegate->hostWindows().first()->controllers())
        tabs << controller->displayName();
    // The tab is added at the end of the target window: b.md was there first, so a.md comes
    // second.
    EXPECT_EQ(tabs, (QStringList{"b.md", "a.md"}));
}

TEST_F(MenuTest, KeepAwakeMarksFollowTheChosenMode)
{
    delegate->applicationDidFinishLaunching();
    QMenu *awake = topMenu(barOf(), "awakeMenu");
    QList<QAction *> on = checked(awake);
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(AccessKeys::plain(on.first()->text()), QStringLiteral("System Default"));
    // Found by title because the items of this menu share one object name. The duration itself is
    // checked through the power manager's mode below.
    for (QAction *action : awake->actions())
        if (AccessKeys::plain(action->text()) == QStringLiteral("30 Minutes"))
            action->trigger();
    EXPECT_EQ(power->currentMode(), AwakeMode::timer(30));
    // Read again through checked, which refreshes the menu. One entry in the list means that the
    // mark moved from "System Default" and was not added beside it.
    on = checked(awake);
    ASSERT_EQ(on.size(), 1);
    EXPECT_EQ(AccessKeys::plain(on.first()->text()), QStringLiteral("30 Minutes"));
    power->setMode(AwakeMode::off());
}

TEST_F(MenuTest, DocumentCommandsWithoutAWindowDoNothing)
{
    QWidget bare;
    std::unique_ptr<QMenuBar> bar(delegate->buildMenuBar(&bare));
    // Commands that have work to do without a document: they open tabs, panels, boxes or pages,
    // quit, or change a setting. Everything else is triggered below. A new command of this kind
    // has to be added here, or its effect will count as a failure.
    const QStringList shellOwn = {
        "newTab",       "newDocument",      "newWindow",       "openDocument", "openFolderDocument", "terminate",
        "showAboutBox", "openOfficialSite", "checkForUpdates", "pageSetup",    "selectLanguageItem", "setAwakeMode"};
    // Submenus are included in the search. An item that opens a submenu is passed over, as it has
    // no command of its own.
    for (QMenu *menu : bar->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && !action->menu() && !shellOwn.contains(action->objectName()))
                action->trigger();
    // Effects that were queued instead of carried out at once get their chance to show before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate->windowControllers().isEmpty());
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(panels.openRequests.isEmpty() && panels.saveRequests.isEmpty());
    EXPECT_TRUE(openedUrls.isEmpty());
    EXPECT_EQ(quitCount, 0);
}

TEST_F(MenuTest, AboutBoxShowsTheVersionAndItsFirstButtonOpensTheWebsite)
{
    // Answers the box with the second button, which must open nothing. The same box is then shown
    // again with the first button, so the one recorded address can come only from that button.
    alerts.push(Alert::secondButton);
    delegate->showAboutBox();
    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert &about = alerts.shown.first();
    EXPECT_EQ(about.messageText, QStringLiteral("Brimvale"));
    EXPECT_TRUE(about.informativeText.contains(BuildSettings::version()));
    // "%@" is a format placeholder. Finding it in the text would mean that a value was never
    // filled in.
    EXPECT_FALSE(about.informativeText.contains(QStringLiteral("%@")));
    EXPECT_EQ(about.buttons.size(), 2);
    EXPECT_TRUE(openedUrls.isEmpty());
    alerts.push(Alert::firstButton);
    delegate->showAboutBox();
    EXPECT_EQ(openedUrls, QList<QUrl>{QUrl(BuildSettings::websiteURL())});
}

TEST_F(MenuTest, KeysReachTheirCommandsFromTheTextView)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    MarkdownTextView *text = textViewOf(*controller);
    text->setFocus();
    // A key sent before the focus has arrived could be handled as if another widget had it, so the
    // test waits here first.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text->hasFocus(); }));

    // Alt+Z wraps; Ctrl+Z still undoes in the text view.
    QTest::keyClick(text, Qt::Key_Z, Qt::AltModifier);
    EXPECT_FALSE(controller->wordWrapEnabled());
    QTest::keyClick(text, Qt::Key_Z, Qt::AltModifier);
    EXPECT_TRUE(controller->wordWrapEnabled());
    // A range is a start and a length, so this puts an empty selection at offset 8, after the
    // final line break. The typed letter gives "one\ntwo\nx", and the undo has to take back
    // exactly that letter.
    text->setSelectedRange({text->length(), 0});
    QTest::keyClicks(text, QStringLiteral("x"));
    EXPECT_EQ(controller->document().text(), QStringLiteral("one\ntwo\nx"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(controller->document().text(), QStringLiteral("one\ntwo\n"));

    // Ctrl+Alt+Shift+O numbers the line; Ctrl+E flips to the preview and back; from split too.
    text->setSelectedRange({0, 0});
    QTest::keyClick(text, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(controller->document().text().startsWith(QStringLiteral("1. one")));
    QTest::keyClick(text, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::preview);
    // The way back is pressed on the page's own widget instead of the text view, so the chord has
    // to work from the preview too.
    QTest::keyClick(controller->page(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::edit);
    controller->setViewMode(EditorViewMode::split);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_E, Qt::ControlModifier);
    // Leaving split view goes to the preview, not to edit mode. The toggle returns to editing only
    // from the preview.
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::preview);

    // Ctrl+Shift+O asks for a folder; Ctrl+K, which the text field knows as "delete to the end of
    // the line", inserts a link here.
    controller->setViewMode(EditorViewMode::edit);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(panels.openRequests.size(), 1);
    // Separates the folder command from Ctrl+O, which asks for a file through the same recorded
    // panels.
    EXPECT_TRUE(panels.openRequests.first().canChooseDirectories);
    const QString before = controller->document().text();
    // With the caret at the very start, the field's own "delete to the end of the line" would
    // remove "1. one". The check for "](" below accepts a change only if link markup was inserted.
    text->setSelectedRange({0, 0});
    QTest::keyClick(text, Qt::Key_K, Qt::ControlModifier);
    EXPECT_NE(controller->document().text(), before);
    EXPECT_TRUE(controller->document().text().contains(QStringLiteral("](")));
}

// Alt and a title's letter opens that menu and types nothing, even a letter no title has; F10
// opens the first menu.
TEST_F(MenuTest, AltWithALetterOpensItsMenuAndNeverTypes)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    MarkdownTextView *text = textViewOf(*controller);
    text->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text->hasFocus(); }));
    text->setSelectedRange({text->length(), 0});

    // These letters are the English access keys, so the test relies on the language set in SetUp.
    const std::pair<Qt::Key, const char *> titles[] = {
        {Qt::Key_F, "fileMenu"}, {Qt::Key_E, "editMenu"}, {Qt::Key_V, "viewMenu"}, {Qt::Key_H, "helpMenu"}};
    for (const auto &[key, name] : titles) {
        QTest::keyClick(text, key, Qt::AltModifier);
        QMenu *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr) << name;
        EXPECT_EQ(open->objectName(), QLatin1String(name));
        // Two Escapes are needed. The first closes the popup but leaves the bar in keyboard mode
        // with the title highlighted; the second leaves that mode. Without it the next chord would
        // go to the bar instead of starting from the text.
        QTest::keyClick(open, Qt::Key_Escape);
        QTest::keyClick(barOf(), Qt::Key_Escape);
        ASSERT_TRUE(TestSupport::waitUntil([] { return !QApplication::activePopupWidget(); }));
        text->setFocus();
    }
    // A letter of no title (O and Q are none in English) is not typed either.
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_J})
        QTest::keyClick(text, key, Qt::AltModifier);
    // Six Alt chords have been pressed by now, four that open menus and two that do not. The
    // document must still hold the file's text unchanged.
    EXPECT_EQ(controller->document().text(), QStringLiteral("one\ntwo\n"));

    QTest::keyClick(text, Qt::Key_F10);
    QMenu *first = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, barOf()->actions().first()->menu());
    QTest::keyClick(first, Qt::Key_Escape);
}

// The open menu's item whose text is `text`, chosen by pressing its key.
QMenu *pressKeyOf(QMenu *menu, const QString &text)
{
    for (QAction *item : menu->actions()) {
        if (AccessKeys::plain(item->text()) != text)
            continue;
        const QChar key = AccessKeys::keyOf(item->text());
        EXPECT_FALSE(key.isNull()) << text.toStdString();
        // The key is sent as a plain character without Alt, as a user would type it in an open
        // menu. The Latin-1 conversion limits this helper to access keys that are Latin letters.
        QTest::keyClick(menu, key.toLower().toLatin1());
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// The status bar's encoding and line-ending commands by keys alone, from the Format menu.
TEST_F(MenuTest, TheEncodingIsReopenedAndTheLineEndingSetFromTheMenuByKeys)
{
    // The accented letter is stored as the two UTF-8 bytes C3 A9. Reopening with another encoding
    // therefore changes the visible text without any change to the file.
    TestSupport::writeFile(path("c.txt"), "caf\xc3\xa9\n");
    delegate->applicationDidFinishLaunching({path("c.txt")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    MarkdownTextView *text = textViewOf(*controller);
    text->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text->hasFocus(); }));
    ASSERT_EQ(controller->document().text(), QStringLiteral("caf\u00e9\n"));

    const QChar format = AccessKeys::keyOf(topMenu(barOf(), "formatMenu")->title());
    // The values of Qt::Key for A to Z are the codes of the capital letters, which allows the
    // access key found in the title to be cast directly.
    QTest::keyClick(text, Qt::Key(format.unicode()), Qt::AltModifier);
    QMenu *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_EQ(open, topMenu(barOf(), "formatMenu"));
    QMenu *encodings = pressKeyOf(open, QStringLiteral("Reopen with Encoding"));
    ASSERT_NE(encodings, nullptr);
    EXPECT_EQ(encodings->objectName(), QStringLiteral("reopenEncodingMenu"));
    // Checks every entry: the encoding the file was read with is marked and no other one is.
    for (QAction *item : encodings->actions())
        EXPECT_EQ(item->isChecked(), AccessKeys::plain(item->text()) == QStringLiteral("UTF-8"));
    pressKeyOf(encodings, QStringLiteral("Latin-1"));
    ASSERT_TRUE(TestSupport::waitUntil([] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(controller->document().fileEncoding().name, QStringLiteral("Latin-1"));
    // Latin-1 reads each byte as one character, so C3 becomes U+00C3 and A9 becomes U+00A9. The
    // word grows from four characters to five.
    EXPECT_EQ(controller->document().text(), QStringLiteral("caf\u00c3\u00a9\n"));

    text->setFocus();
    QTest::keyClick(text, Qt::Key(format.unicode()), Qt::AltModifier);
    open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(open, nullptr);
    // The file had plain line feeds, and opening the menu by its key has brought the marks up to
    // date.
    EXPECT_TRUE(barOf()->findChild<QAction *>(QStringLiteral("setLineEndingLF"))->isChecked());
    pressKeyOf(open, QStringLiteral("CRLF (Windows)"));
    EXPECT_EQ(controller->document().fileEncoding().lineEnding, LineEnding::crlf);
    controller->saveDocument();
    // Saving writes Latin-1 now, so the two characters turn back into the bytes C3 A9 and the word
    // is the same on disk as before. Just the line ending differs: the line feed has become CR LF.
    EXPECT_EQ(TestSupport::readFile(path("c.txt")), QByteArray("caf\xc3\xa9\r\n"));
}

// The keys users of this desktop's editors reach for, pressed in the text.
TEST_F(MenuTest, TheDesktopsEditorKeysReachTheirCommands)
{
    // Replaces the text from SetUp before the launch reads it. The word "cat" occurs three times,
    // which is where the modulus in the F3 check comes from.
    TestSupport::writeFile(path("a.md"), "cat one cat two cat\n");
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    ASSERT_EQ(delegate->windowControllers().size(), 2);
    EditorWindowController *a = delegate->windowControllers().at(0);
    EditorWindowController *b = delegate->windowControllers().at(1);
    activate(a);
    MarkdownTextView *text = textViewOf(*a);
    text->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text->hasFocus(); }));

    // Ctrl with the wheel zooms as Zoom In and Zoom Out do, a notch a step.
    const double size = a->fontSize();
    // Qt counts a usual wheel notch as an angle of 120. The event goes to the viewport, since that
    // is the widget of a scroll area that receives wheel events.
    auto wheel = [&](int delta) {
        const QPointF at = text->viewport()->rect().center();
        QWheelEvent event(at, text->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(text->viewport(), &event);
    };
    wheel(120);
    EXPECT_GT(a->fontSize(), size);
    // Two half notches make one step. The size must be exactly back where it was, so the halves
    // are added up: a step for each event would go one too far, and dropping them would leave the
    // text enlarged.
    wheel(-60);
    wheel(-60);
    EXPECT_DOUBLE_EQ(a->fontSize(), size);

    // F3 and Shift+F3 step through the matches.
    a->showFindBar(false);
    QTest::keyClicks(findBarOf(*a)->searchField(), QStringLiteral("cat"));
    text->setFocus();
    // The starting match is read instead of assumed. From the last one, index 2, the expected next
    // index is (2 + 1) % 3 = 0, so the check also holds when the search wraps round.
    const qsizetype first = a->currentMatchIndex();
    QTest::keyClick(text, Qt::Key_F3);
    EXPECT_EQ(a->currentMatchIndex(), (first + 1) % 3);
    // Sent to whatever has the focus after the first step, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(a->currentMatchIndex(), first);
    a->hideFindBar();

    // Ctrl+H is Find and Replace, with the replace row shown.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_H, Qt::ControlModifier);
    ASSERT_NE(findBarOf(*a), nullptr);
    EXPECT_TRUE(findBarOf(*a)->isShown());
    EXPECT_TRUE(findBarOf(*a)->isReplaceVisible());
    a->hideFindBar();

    // Ctrl+PgDown and Ctrl+PgUp move between the tabs, round the ends.
    TabHostWindow *host = delegate->hostOf(a);
    // Both tabs must share a window for the round trip below to make sense. With two tabs, going
    // forward twice returns to the first, and one step back from the first wraps round to the
    // second.
    ASSERT_EQ(host, delegate->hostOf(b));
    text->setFocus();
    QTest::keyClick(text, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(host->currentController(), b);
    // Changing the tab moves the focus to another page, so each further chord goes to the current
    // focus widget and not to the text view of the first tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(host->currentController(), a);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(host->currentController(), b);

    // Ctrl+Shift+N opens an untitled document in a window of its own.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(delegate->hostWindows().size(), 2);
    ASSERT_EQ(delegate->windowControllers().size(), 3);
    // The new document comes last in the list of controllers. Its host must differ from the window
    // the chord was pressed in.
    EXPECT_NE(delegate->hostOf(delegate->windowControllers().last()), host);
    EXPECT_EQ(a->document().text(), QStringLiteral("cat one cat two cat\n")); // no key typed anything
}

// The find bar's Tab chain holds only what shows: with the replace row collapsed no number of
// Tabs (or Shift+Tabs) from the search field reaches its field or buttons, so what is typed
// then never replaces anything; Escape closes the bar and Ctrl+Z undoes in the text from any of
// the bar's controls.
struct TabSteps {
    // How many times Tab is pressed from the search field. Each count is a test of its own, so
    // what is typed afterwards lands on a different place in the chain.
    int count;
    bool backwards;
};

class FindBarTabTest : public MenuTest, public ::testing::WithParamInterface<TabSteps> {};

TEST_P(FindBarTabTest, TabNeverReachesTheCollapsedReplaceRow)
{
    const TabSteps steps = GetParam();
    TestSupport::writeFile(path("a.md"), "one cat two\n");
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *a = delegate->windowControllers().first();
    activate(a);
    MarkdownTextView *text = textViewOf(*a);
    text->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text->hasFocus(); }));

    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    FindReplaceBarView *bar = findBarOf(*a);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), bar->searchField());
    QTest::keyClicks(bar->searchField(), QStringLiteral("cat"));
    ASSERT_FALSE(bar->isReplaceVisible());
    // The field's parent is the whole collapsed row, so asking whether it is an ancestor of the
    // focus covers the buttons placed in it as well as the field.
    QWidget *replaceRow = bar->replaceField()->parentWidget();
    for (int i = 0; i < steps.count; ++i) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (steps.backwards)
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        EXPECT_FALSE(focus && (focus == replaceRow || replaceRow->isAncestorOf(focus)))
            << "Tab " << i + 1 << " reached " << focus->objectName().toStdString() << " "
            << AccessKeys::plain(qobject_cast<QAbstractButton *>(focus) ? qobject_cast<QAbstractButton *>(focus)->text()
                                                                        : QString())
                   .toStdString();
        // Focus is one half of the rule. The row must also not have been opened by the Tab presses
        // themselves.
        EXPECT_FALSE(bar->replaceField()->isVisible());
    }
    // Typed wherever the focus has ended up, then saved. In the search field the letters change
    // just the search, and on a button they do nothing. If Tab had led into the document or into
    // replacing, the saved file would differ.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ZZ"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TestSupport::readFile(path("a.md")), QByteArray("one cat two\n"));
}

// The counts stop at different points, forwards and backwards. Those of 8, 9 and 12 are more than
// the bar's six controls outside the replace row, so the chain is also followed past its end.
INSTANTIATE_TEST_SUITE_P(Steps, FindBarTabTest,
                         ::testing::Values(TabSteps{1, false}, TabSteps{3, false}, TabSteps{6, false},
                                           TabSteps{8, false}, TabSteps{12, false}, TabSteps{1, true},
                                           TabSteps{4, true}, TabSteps{9, true}));

TEST_F(MenuTest, EscapeAndUndoFromAnyControlOfTheFindBar)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *a = delegate->windowControllers().first();
    activate(a);
    MarkdownTextView *text = textViewOf(*a);
    // Shown with the replace row open, because a hidden control could not take the focus and all
    // nine are tried.
    a->showFindBar(true);
    FindReplaceBarView *bar = findBarOf(*a);
    ASSERT_NE(bar, nullptr);
    const QList<QWidget *> controls = {static_cast<QWidget *>(bar->previousButton()),
                                       bar->nextButton(),
                                       bar->caseButton(),
                                       bar->toggleReplaceButton(),
                                       bar->doneButton(),
                                       bar->replaceButton(),
                                       bar->replaceAllButton(),
                                       bar->searchField(),
                                       bar->replaceField()};
    for (QWidget *control : controls) {
        SCOPED_TRACE(control->metaObject()->className() + std::string(" ") + control->objectName().toStdString());
        // An edit in the text, then the keys on the control: Ctrl+Z takes the edit back.
        text->setFocus();
        // Each round starts from "one\ntwo\n", since the undo of the round before has restored it.
        // An undo that failed would make the next round's assertion stop the test.
        text->setSelectedRange({text->length(), 0});
        QTest::keyClicks(text, QStringLiteral("x"));
        ASSERT_EQ(a->document().text(), QStringLiteral("one\ntwo\nx"));
        // The Escape at the end of the previous round closed the bar, so it is opened again before
        // the control is used.
        a->showFindBar(true);
        ASSERT_TRUE(control->isVisible());
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return control->hasFocus(); }));
        // Nothing was typed in the two text fields here, so even from them the undo goes to the
        // document. FieldsLeaveMenuChordsToTheMenuAndKeepTheirEditChords covers a field with
        // typing of its own to take back.
        QTest::keyClick(control, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(a->document().text(), QStringLiteral("one\ntwo\n"));
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(bar->isShown());
    }
}

// In every language each title and each item has a key, and no key twice in one menu; Chinese,
// Japanese and Korean show it in parentheses after the text.
TEST_F(MenuTest, EveryTitleAndItemHasAKeyOfItsOwnInEveryLanguage)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    for (AppLanguage language : AppLanguages::explicitCases()) {
        L10n::shared().setLanguage(language);
        const std::string lang = AppLanguages::rawValue(language).toStdString();
        // The bar's titles form the first group and each menu adds another. Keys are compared
        // within a group, because two different menus may use the same letter.
        QList<QList<QAction *>> menus = {barOf()->actions()};
        for (QMenu *menu : barOf()->findChildren<QMenu *>()) {
            // The order matters: the refresh may add items, such as the list of windows, and
            // markAccessKeys then gives the finished list its keys. The other way round the added
            // items would be checked without having been marked.
            delegate->menuNeedsUpdate(menu);
            if (auto *bar = qobject_cast<MenuBar *>(barOf()))
                bar->markAccessKeys(menu->actions());
            menus.append(menu->actions());
        }
        for (const QList<QAction *> &items : menus) {
            // A fresh set for each group. A letter that comes up again while it is in the set
            // means that two items of one menu compete for it.
            QSet<QChar> keys;
            for (QAction *item : items) {
                if (item->isSeparator())
                    continue;
                const QChar key = AccessKeys::keyOf(item->text());
                EXPECT_FALSE(key.isNull()) << lang << " " << item->text().toStdString();
                EXPECT_FALSE(keys.contains(key)) << lang << " twice: " << item->text().toStdString();
                keys.insert(key);
            }
        }
    }
    L10n::shared().setLanguage(AppLanguage::ja);
    EXPECT_EQ(topMenu(barOf(), "fileMenu")->title(), QStringLiteral("ファイル(&F)"));
    L10n::shared().setLanguage(AppLanguage::de);
    // One ampersand means that the mark was placed once, inside the German text. A second one
    // would show that a key was added to a text that already had its own.
    EXPECT_EQ(barOf()->findChild<QAction *>(QStringLiteral("openDocument"))->text().count(u'&'), 1);
}

// The very action held across a language switch: still in its menu, in the new language, with
// its key, and choosing it or pressing its key still runs the command.
TEST_F(MenuTest, AnItemHeldAcrossALanguageSwitchIsRetitledAndStillRuns)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    QMenu *format = topMenu(barOf(), "formatMenu");
    // The pointer turns null if the switch deletes the action, which is what the second assertion
    // after the switch looks for.
    const QPointer<QAction> bold = barOf()->findChild<QAction *>(QStringLiteral("toggleBoldAction"));
    ASSERT_TRUE(bold);

    L10n::shared().setLanguage(AppLanguage::de);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(format->actions().contains(bold.data()));
    // The menu must also keep its place: Format is the fourth title, index 3, after the
    // application, File and Edit menus.
    EXPECT_EQ(barOf()->actions().at(3), format->menuAction());
    EXPECT_EQ(AccessKeys::plain(bold->text()), QStringLiteral("Fett"));
    EXPECT_EQ(bold->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));

    // Replaces the file's text with one selected letter. Triggering the item gives "**w**" with
    // the selection round all of it, so pressing Ctrl+B next takes the bold off again and leaves
    // "w".
    textViewOf(*controller)->setString(QStringLiteral("w"));
    textViewOf(*controller)->setSelectedRange({0, 1});
    bold->trigger();
    EXPECT_EQ(controller->document().text(), QStringLiteral("**w**"));
    textViewOf(*controller)->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return textViewOf(*controller)->hasFocus(); }));
    QTest::keyClick(textViewOf(*controller), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(controller->document().text(), QStringLiteral("w"));
}

// The window's other text fields: a menu chord there does what it does in the text (Ctrl+K inserts
// a link in the document, Ctrl+B bolds it) and the field keeps its text and the keys; the edit
// chords stay the field's own and leave the document alone. (A chord a field claims for itself on
// this desktop, Ctrl+E, is tried under the real window system in the end-to-end test.)
TEST_F(MenuTest, FieldsLeaveMenuChordsToTheMenuAndKeepTheirEditChords)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    // The sidebar and its filter field exist once a folder is open, so this comes before either is
    // asked for.
    controller->openFolder(work.path());
    ASSERT_NE(sidebarOf(*controller), nullptr);
    controller->showFindBar(false);
    ASSERT_NE(findBarOf(*controller), nullptr);
    MarkdownTextView *text = textViewOf(*controller);

    const struct {
        const char *name;
        QLineEdit *field;
    } fields[] = {{"find field", findBarOf(*controller)->searchField()},
                  {"sidebar filter", sidebarOf(*controller)->filterField()}};
    for (const auto &[name, field] : fields) {
        SCOPED_TRACE(name);
        field->setFocus();
        // The name is captured with an initializer because C++17 does not let a lambda capture a
        // structured binding directly.
        ASSERT_TRUE(TestSupport::waitUntil([field = field] { return QApplication::focusWidget() == field; }));

        // The texts carry the selection between « and ». MarkedText::parse splits such a string
        // into plain text and range, and mark puts the two together again for the comparison.
        const struct {
            Qt::Key key;
            const char16_t *before;
            const char16_t *after;
        } chords[] = {
            {Qt::Key_K, u"see «site»", u"see [site](«https://»)"},
            {Qt::Key_B, u"a «word» b", u"a «**word**» b"},
        };
        for (const auto &chord : chords) {
            const MarkedText::Parsed input = MarkedText::parse(chord.before);
            text->setString(input.text);
            text->setSelectedRange(input.selection);
            field->setText(QStringLiteral("abc"));
            // The caret is at the start on purpose: if the field took Ctrl+K for itself it would
            // delete all of "abc", and the check of its text would show it.
            field->setCursorPosition(0);
            QTest::keyClick(field, chord.key, Qt::ControlModifier);
            EXPECT_EQ(MarkedText::show(MarkedText::mark(controller->document().text(), text->selectedRange())),
                      MarkedText::show(QString::fromUtf16(chord.after)));
            EXPECT_EQ(field->text(), QStringLiteral("abc"));
            // Running a document command from the field must not pull the focus into the text
            // view.
            EXPECT_EQ(QApplication::focusWidget(), field);
        }

        // Select all, copy, then undo typing: all in the field.
        text->setString(QStringLiteral("document"));
        // The caret is put in the middle of the document's text, so a select all or a copy that
        // went to the document would show as a changed range at the end.
        text->setSelectedRange({2, 0});
        // Setting the text of a QLineEdit clears its undo history. The one entry to take back is
        // then the "x", which replaces the selected "abc", and a single Ctrl+Z brings "abc" back.
        field->setText(QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        QTest::keyClicks(field, QStringLiteral("x"));
        EXPECT_EQ(field->text(), QStringLiteral("x"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("abc"));
        EXPECT_EQ(controller->document().text(), QStringLiteral("document"));
        EXPECT_EQ(text->selectedRange(), (TextRange{2, 0}));
    }
}

// The items as a user chooses them: the QAction of the window's own menu bar, triggered as a click
// or its key would, on the active document, with the text and selection it leaves.
TEST_F(MenuTest, EditingItemsRunTheirCommandOnTheActiveDocument)
{
    // Each row sets its own text, so the rows do not depend on each other. Toggles are listed in
    // both directions where it matters: bold turns "w" into "**w**" and back. With a caret and no
    // selection, inline code inserts a pair of backticks and leaves the caret between them.
    const struct {
        const char *action;
        const char16_t *before; // "|" caret, «» selection
        const char16_t *after;
    } rows[] = {
        {"toggleBoldAction", u"a «word» b", u"a «**word**» b"},
        {"toggleBoldAction", u"«**w**»", u"«w»"},
        {"toggleItalicAction", u"«w»", u"«*w*»"},
        {"toggleStrikethroughAction", u"«w»", u"«~~w~~»"},
        {"toggleInlineCodeAction", u"x|", u"x`|`"},
        {"insertCodeBlockAction", u"a\n|\nb", u"a\n```\n|\n```\nb"},
        {"insertLinkAction", u"see «site»", u"see [site](«https://»)"},
        {"toggleTaskListAction", u"a\nb|c", u"a\n- [ ] b|c"},
        {"toggleBulletListAction", u"b|", u"- b|"},
        {"toggleNumberListAction", u"s|", u"1. s|"},
        {"toggleBlockquoteAction", u"q|", u"> q|"},
        {"toggleBlockquoteAction", u"> q|", u"q|"},
        {"pasteAsPlainText", u"a|b", u"apasted|b"},
    };
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    // For the last row, which pastes it at the caret: "a|b" becomes "apasted|b".
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.action);
        const MarkedText::Parsed input = MarkedText::parse(row.before);
        // The text goes in first, since the selection is a range in the new text and could lie
        // outside the old one.
        textViewOf(*controller)->setString(input.text);
        textViewOf(*controller)->setSelectedRange(input.selection);
        QAction *item = barOf()->findChild<QAction *>(QLatin1String(row.action));
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(
            MarkedText::show(MarkedText::mark(controller->document().text(), textViewOf(*controller)->selectedRange())),
            MarkedText::show(QString::fromUtf16(row.after)));
    }
}

TEST_F(MenuTest, ViewAndFindItemsRunTheirCommandOnTheActiveDocument)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    EditorWindowController *controller = delegate->windowControllers().first();
    activate(controller);
    // Runs a command through the item in the window's bar instead of calling the controller, so
    // the wiring between them is tested too. A missing item ends the lambda with a failure that
    // names it.
    auto choose = [&](const char *action) {
        QAction *item = barOf()->findChild<QAction *>(QLatin1String(action));
        ASSERT_NE(item, nullptr) << action;
        item->trigger();
    };
    choose("togglePreview");
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::preview);
    choose("togglePreview");
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::edit);
    choose("setModeSplit");
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::split);
    choose("togglePreview");
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::preview);
    choose("setModeEdit");
    EXPECT_EQ(controller->currentViewMode(), EditorViewMode::edit);

    // The starting state is read and its opposite expected, so the test does not depend on whether
    // the sidebar or word wrap is on by default.
    const bool sidebar = controller->sidebarShown();
    choose("toggleSidebar");
    EXPECT_EQ(controller->sidebarShown(), !sidebar);
    const bool wrap = controller->wordWrapEnabled();
    choose("toggleWordWrap");
    EXPECT_EQ(controller->wordWrapEnabled(), !wrap);

    const double size = controller->fontSize();
    choose("zoomIn");
    // One zoom step is 1.5. One step in and two out give size + 1.5 - 3 = size - 1.5, which also
    // shows that zooming out works below the starting size.
    EXPECT_DOUBLE_EQ(controller->fontSize(), size + 1.5);
    choose("zoomOut");
    choose("zoomOut");
    EXPECT_DOUBLE_EQ(controller->fontSize(), size - 1.5);
    choose("resetZoom");
    EXPECT_DOUBLE_EQ(controller->fontSize(), EditorWindowController::defaultFontSize);

    choose("findAction");
    ASSERT_NE(findBarOf(*controller), nullptr);
    EXPECT_TRUE(findBarOf(*controller)->isShown());
    EXPECT_FALSE(findBarOf(*controller)->isReplaceVisible());
    // The bar is already open in its find form here. The replace command has to unfold the row in
    // the open bar, not just open a bar that is closed.
    choose("replaceAction");
    EXPECT_TRUE(findBarOf(*controller)->isReplaceVisible());
}

// The toolbar's buttons are one more way to their window's actions: a click triggers the action of
// the window the page is in, also after the tab moved to another one, and runs it on that page,
// also while another window is the active one.
TEST_F(MenuTest, ToolbarButtonsTriggerTheActionsOfTheWindowTheyAreIn)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    ASSERT_EQ(delegate->hostWindows().size(), 1);
    EditorWindowController *a = delegate->windowControllers().first();
    EditorWindowController *b = delegate->windowControllers().last();
    activate(b);

    using Page = EditorWindowController;
    // Ties a command name to the button that should trigger it and to a test of its effect. Button
    // and effect are functions of the page, so the same rows serve both pages and fetch the button
    // afresh at each click.
    struct Button {
        const char *action;
        std::function<QAbstractButton *(const Page &)> button;
        std::function<bool(const Page &, bool sidebarBefore)> done;
    };
    // The order is part of the test. A page starts in edit mode, so split, preview and edit in
    // turn each change the mode; with edit first its check would pass without a click having done
    // anything. The row of clicks also ends in edit mode again.
    const QList<Button> buttons = {
        {"toggleSidebar", [](const Page &c) { return sidebarButtonOf(c); },
         [](const Page &c, bool before) { return c.sidebarShown() == !before; }},
        {"setModeSplit", [](const Page &c) { return modeControlOf(c)->button(1); },
         [](const Page &c, bool) { return c.currentViewMode() == EditorViewMode::split; }},
        {"setModePreview", [](const Page &c) { return modeControlOf(c)->button(2); },
         [](const Page &c, bool) { return c.currentViewMode() == EditorViewMode::preview; }},
        {"setModeEdit", [](const Page &c) { return modeControlOf(c)->button(0); },
         [](const Page &c, bool) { return c.currentViewMode() == EditorViewMode::edit; }},
        {"findAction", [](const Page &c) { return findButtonOf(c); },
         [](const Page &c, bool) { return findBarOf(c) && findBarOf(c)->isShown(); }},
    };
    // Clicks every button of `page`, whose window is hosts[in]: that window's action runs, the
    // other window's does not, and the other page stays as it was.
    auto clickAll = [&](Page &page, int in, const Page &other) {
        const QList<TabHostWindow *> hosts = delegate->hostWindows();
        // The other window is found as 1 - in, which holds for exactly two windows.
        ASSERT_EQ(hosts.size(), 2);
        for (const Button &row : buttons) {
            SCOPED_TRACE(row.action);
            QAction *mine = hosts.at(in)->menuBar()->findChild<QAction *>(QLatin1String(row.action));
            QAction *theirs = hosts.at(1 - in)->menuBar()->findChild<QAction *>(QLatin1String(row.action));
            // Each window has actions of its own with the same names. Were both lookups to give
            // one object, the two spies could not tell the windows apart.
            ASSERT_TRUE(mine && theirs && mine != theirs);
            QSignalSpy mineRan(mine, &QAction::triggered), theirsRan(theirs, &QAction::triggered);
            // The state is taken right before the click, because the sidebar button toggles: its
            // effect can be judged only against what was there before.
            const bool sidebarBefore = page.sidebarShown();
            const bool otherSidebar = other.sidebarShown();
            const EditorViewMode otherMode = other.currentViewMode();
            row.button(page)->click();
            EXPECT_EQ(mineRan.count(), 1);
            EXPECT_EQ(theirsRan.count(), 0);
            EXPECT_TRUE(row.done(page, sidebarBefore));
            EXPECT_EQ(other.sidebarShown(), otherSidebar);
            EXPECT_EQ(other.currentViewMode(), otherMode);
        }
        page.hideFindBar();
    };

    // One window: the buttons run its actions on the page in front.
    {
        QSignalSpy ran(barOf()->findChild<QAction *>(QStringLiteral("toggleSidebar")), &QAction::triggered);
        sidebarButtonOf(*b)->click();
        EXPECT_EQ(ran.count(), 1);
        EXPECT_TRUE(b->sidebarShown());
        // Both tabs share this window and its action, so the page at the back has to be checked as
        // well.
        EXPECT_FALSE(a->sidebarShown());
    }

    // Moved to a window of its own, the page's buttons run the new window's actions.
    delegate->moveTabToNewWindow(b);
    // The new window comes second in the list, which fixes the indices passed to clickAll: 1 for b
    // and 0 for a.
    ASSERT_EQ(delegate->hostOf(b), delegate->hostWindows().at(1));
    activate(b);
    clickAll(*b, 1, *a);
    // The page left behind runs its own window's actions on itself, not on the active window's page.
    ASSERT_NE(QApplication::activeWindow(), delegate->hostOf(a));
    clickAll(*a, 0, *b);
}

// The file manager over a session bus the test starts: ShowItems gets the file's address; without
// a file manager on the bus the folder is opened instead.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    // The slot is exported as the D-Bus method, so its parameters form the signature a caller has
    // to match: a list of strings and one string. The second value is not used but must stay in
    // the parameter list.
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

TEST_F(MenuTest, RevealShowsTheFileInTheFileManagerOrOpensItsFolder)
{
    QProcess bus;
    // A bus of the test's own keeps the desktop's file manager out of it. Without forking the
    // daemon stays the direct child of this QProcess, so it can be stopped at the end, and it
    // prints its address on standard output.
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    // Not every machine has dbus-daemon. The test is then skipped, not failed.
    if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
        GTEST_SKIP() << "no dbus-daemon to start a session bus";
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    // Qt keeps the connection under this name for the whole process. Giving the delegate the same
    // name makes it use this bus, so the two strings must agree.
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("brimvale-test-bus"));
    ASSERT_TRUE(connection.isConnected());
    delegate->fileManagerBusName = QStringLiteral("brimvale-test-bus");

    delegate->applicationDidFinishLaunching({path("a.md")});
    activate(delegate->windowControllers().first());

    // No file manager yet: the folder opens.
    delegate->revealInFinder();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !openedUrls.isEmpty(); }));
    // No service has registered the file manager's name yet, so the call cannot succeed and the
    // folder that holds a.md is opened through the recorded openUrl.
    EXPECT_EQ(openedUrls.first(), QUrl::fromLocalFile(work.path()));

    FakeFileManager manager;
    // The object is exported before the service name is claimed, so whoever finds the name on the
    // bus also finds the object behind it.
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    delegate->revealInFinder();
    // The call comes in over the bus and is delivered by this thread's event loop, which waitUntil
    // keeps running.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(path("a.md")).toString()});
    // Still the one address from the first attempt: when the file manager answers, the folder is
    // not opened as well.
    EXPECT_EQ(openedUrls.size(), 1);

    // An untitled document has nothing to show.
    delegate->newTab();
    delegate->revealInFinder();
    QCoreApplication::processEvents();
    // The new tab is now the current one and has no file, so neither another call nor an error is
    // expected.
    EXPECT_EQ(manager.shown.size(), 1);

    // Taken down in the reverse order: the name, the connection, then the daemon. Waiting for the
    // process to finish matters because a QProcess destroyed while its program still runs kills it
    // and prints a warning.
    connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("brimvale-test-bus"));
    bus.terminate();
    bus.waitForFinished(3000);
}

} // namespace

#include "test_menu.moc"
