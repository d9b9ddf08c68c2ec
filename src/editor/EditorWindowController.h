#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "codec/TextFileEncoding.h"
#include "document/Document.h"
#include "editor/EditorViewMode.h"
#include "editor/EditorViewState.h"
#include "panels/SidebarTab.h"
#include "platform/Alert.h"
#include "platform/DelayedTask.h"
#include "text/TextNavigation.h"
#include "text/TextRange.h"

class QMenu;
class DiskWatch;
class DocumentPreview;
class DocumentRouter;
class DocumentSearch;
class DocumentSidebar;
class DocumentTint;
class DocumentView;
class MarkdownTextView;
class QAction;
class QFrame;
class QLabel;
class QMimeData;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class RecoveryKeeper;
class SegmentedControl;
struct RecoveryCopy;
class SidebarView;
class SpellCheck;
class StatusBarView;
class WordCounter;
struct OutlineHeading;

// The work a window postpones until typing pauses, each kind on its own delay.
enum class PostponedRefresh { search, preview, outline, highlight };

// One document window (a tab of a host window): its page of views, the wiring between them and
// the document, and the user's commands. The document holds the text and the file; what the page
// shows of it follows the document's signals. Find and replace (DocumentSearch), the preview
// (DocumentPreview), the sidebar (DocumentSidebar) and the tint (DocumentTint) hold their own
// state. Main thread only.
//
// Others reach it through the public section alone: the commands of the menus and the toolbar,
// the read-only state they and the host window follow, the page and its document, and the
// signals. The panels report by signal to the private slots. The methods live by concern in:
//   EditorWindowController.cpp               construction, title, text and selection changes,
//                                             the page's events, the read-only state
//   EditorWindowController_document.cpp      loading, saving, reloading, encodings, drops
//   EditorWindowController_layout.cpp        the page's views, toolbar, modes, zoom, wrap, focus
//   EditorWindowController_navigation.cpp    go to line, status bar statistics and reports
//   EditorWindowController_search.cpp        the Find menu's commands (the search is DocumentSearch's)
//   EditorWindowController_preview.cpp       the live preview (DocumentPreview's) made and followed
//   EditorWindowController_export.cpp        HTML export, print, page setup, rich copy
//   EditorWindowController_highlighting.cpp  the tint of the Markdown syntax (DocumentTint's) made
//   EditorWindowController_commands.cpp      the Format menu's Markdown commands
//   EditorWindowController_sidebar.cpp       the sidebar's commands (the sidebar is DocumentSidebar's)
//   EditorWindowController_session.cpp       the view state a session keeps and restores
//   EditorWindowController_spelling.cpp      spell checking and line numbers
//   EditorWindowController_panes.cpp         the keys from one part of the window to the next
class EditorWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *sidebarID = "SidebarItem";
    static constexpr const char *modeID = "ModeItem";
    static constexpr const char *findID = "FindItem";
    static constexpr const char *frameAutosaveName = "ZestraEditorWindow";
    static constexpr const char *toolbarIdentifier = "ZestraUnifiedToolbar";
    static constexpr double defaultFontSize = 14.0;
    static constexpr int sidebarVisibleWidth = 224;
    static constexpr int findBarMaxWidth = 620;
    static constexpr int windowWidth = 960;
    static constexpr int windowHeight = 660;
    // ---- The window, its page, and the router that finds every window (EditorWindowController.cpp)
    explicit EditorWindowController(std::optional<QString> filePath = {}, std::optional<QString> folderPath = {});
    ~EditorWindowController() override;

    // The document's page: toolbar, sidebar, work area and status bar. The page is this
    // controller's alone: made with it and deleted first thing when it goes. A host window shows
    // it in a tab (the tab widget parents it only while it is there); without a host it can be
    // shown on its own.
    QWidget *page() const;

    static void setRouter(DocumentRouter *router);
    static DocumentRouter *router();

    // ---- Title (for the host window and its tabs)
    QString displayName() const; // the file name, or the untitled name
    QString windowTitle() const; // "name — folder", or the untitled name
    QString tabToolTip() const;  // the full path, or the untitled name

    // ---- The document and the File menu's commands (EditorWindowController_document.cpp)
    // The file this window shows, its state (path, encoding, stamp, modified) and its text: the
    // views show the document's text (Document::text() reads it).
    Document &document() { return *m_document; }
    // What follows the document's file on disk.
    DiskWatch &diskWatch() { return *m_diskWatch; }
    const Document &document() const { return *m_document; }
    // Loads the file at `path` into this window; the error when it could not, nothing shown.
    std::optional<FileError> openFile(const QString &path);
    // openFile, and the alert of a failure (showOpenFailure): true when the file was loaded.
    bool loadFile(const QString &path);
    // The alert of a file that could not be opened, for this window: the shell shows it once the
    // window can be seen (see DocumentRouter::presentOpenFailure); a window on its own, at once.
    void showOpenFailure(const FileError &error);
    void saveDocument();
    void saveDocumentAs();
    void reloadFromDisk();
    int runCloseConfirmation(); // Alert::firstButton (save), secondButton (don't save), thirdButton
    // True when the document may close (asks first when modified; saves when told to).
    bool windowShouldClose();
    // Called by the host when the page goes away for good; emits windowWillClose.
    void windowWillCloseNow();
    // Shows the text of a recovery copy (of a program that ended) as this document's unsaved
    // edits, bound to the copy's file and encoding; the file on disk is left as it is.
    void restoreRecoveredCopy(const RecoveryCopy &copy);
    // Keeps the copy of unsaved text that survives a crash (see RecoveryKeeper).
    RecoveryKeeper &recoveryKeeper();
    bool isProtectedView() const;
    // The view that shows the document (the text view): selection, scrolling and search painting
    // go to this one.
    DocumentView *documentView() const;

    // ---- The View menu's commands and what its check marks follow (EditorWindowController_layout.cpp)
    void setViewMode(EditorViewMode mode);
    EditorViewMode currentViewMode() const { return viewMode; }
    bool sidebarShown() const;
    void setSidebarVisible(bool visible, std::optional<SidebarTab> tab = {});
    void toggleSidebarAction();
    // The keys to the sidebar, shown first if hidden (EditorWindowController_panes.cpp).
    void focusSidebar();
    // F6 and Shift+F6: the keys to the next (previous) part of the window that is shown, in the
    // order text, sidebar, find bar, status bar.
    void cycleKeyPanes(bool backwards);
    void openFolder(const QString &folderPath);
    void toggleWordWrap();
    // The status bar's encoding commands, for the menus: read the file again in an encoding,
    // write the text in one, and set the line ending (nothing when it is already that one).
    void reopenWithEncoding(const TextFileEncoding &preset) { statusBarDidSelectReopenEncoding(preset); }
    void convertToEncoding(const TextFileEncoding &preset) { statusBarDidSelectConvertEncoding(preset); }
    void setLineEnding(LineEnding ending);
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void togglePreview();
    // Gives the document's keys to the view that takes them (the text view, or the preview's web
    // view where the preview alone is shown; the caret shows in the text while the window is
    // active) and makes it the page's focus proxy, so focus given to the page goes there too. A
    // page that is not the one in front (a tab behind another) leaves the keys where they are.
    void focusDocumentView();
    // Where the floating find bar goes over the work area for a bar of the given height.
    QRect findBarGeometry(int barHeight) const;

    // ---- What a session keeps of the window, and the choices new documents start with
    // (EditorWindowController_session.cpp)
    EditorViewState viewState() const;
    // Shows the document as it was: zoom, wrap, view mode, sidebar, then the selection and the
    // text at the top (once the view has its size, for a tab that is not in front yet).
    void restoreViewState(const EditorViewState &state);
    // The zoom, wrap, view mode and sidebar the user chose last, in any window: every change of
    // them is kept in the settings, and the shell gives them to each new document.
    static EditorViewChoices lastViewChoices();
    void applyViewChoices(const EditorViewChoices &choices);
    // From then on the user's changes of the view choices in this window are remembered (the
    // shell's windows; a window on its own, as in a test, keeps them to itself).
    void setRemembersViewChoices(bool remembers) { m_remembersViewChoices = remembers; }
    void setZoomFontSize(double size);

    // ---- Going to a line, and the status bar's statistics (EditorWindowController_navigation.cpp)
    void showGoToLinePrompt();
    void jumpToLine(qsizetype lineIndex); // from 0; what the outline and the prompt do
    void updateStats();                   // what every caret move and edit runs
    // The status bar's count follows the user's choice of characters or words (every window at
    // once); the word count is kept by its counter, only while words are shown.
    static constexpr const char *countUnitSettingsKey = "statusBar/countUnit";
    static bool countsWords();
    WordCounter *wordCounter() const { return m_wordCounter; }

    // ---- Find and replace (EditorWindowController_search.cpp)
    void performSearch(const QString &needle, bool caseSensitive);
    void performFindNext();
    void performFindPrevious();
    void showFindBar(bool showReplace);
    void hideFindBar();
    // The last search, as the find bar shows it: its matches (ranges of the text as it was
    // searched), the current one (-1 for none), the needle and its case option.
    const QList<TextRange> &searchMatches() const;
    qsizetype currentMatchIndex() const;
    const QString &currentSearchNeedle() const;
    bool isSearchCaseSensitive() const;
    // The whole-words and regular-expression options of the search; like the case option they
    // outlive closing the bar. Setting one searches again while the bar is shown.
    bool isSearchWholeWords() const;
    bool isSearchRegularExpression() const;
    void setSearchWholeWords(bool wholeWords);
    void setSearchRegularExpression(bool regularExpression);

    // ---- Export, print and rich copy (EditorWindowController_export.cpp)
    void exportHTML();
    void copyRichText();
    void printDocument();
    // True from the start of a print of the preview until the engine has laid it out.
    bool isPrintingPreview() const;
    void pageSetup();

    // ---- The Format menu's Markdown commands (EditorWindowController_commands.cpp)
    // Any markers around the selection, or any prefix on its lines: what the commands below use.
    void applyMarkdownWrap(const QString &prefix, const QString &suffix);
    void toggleLinePrefix(const QString &prefix);
    void toggleBold();
    void toggleItalic();
    void toggleStrikethrough();
    void toggleInlineCode();
    void insertLink();
    void insertCodeBlock();
    void toggleBlockquote();
    void toggleBulletList();
    void toggleNumberList();
    void toggleTaskList();
    void insertDateTime();
    void pasteAsPlainText();
    // The commands above as a submenu of `menu` (the text view's context menu).
    void addFormatCommands(QMenu *menu);

    // ---- The passes that follow the text (EditorWindowController_highlighting.cpp, _preview.cpp)
    void applySubtleMarkdownHighlighting(); // the tint of the Markdown syntax, at once
    void refreshPreviewNow();               // the preview rendered from the text, at once
    void syncPreviewScroll();               // the preview scrolled to where the editor is

    // ---- What the window shows and holds, read-only (for its hosts, menus and tests)
    double fontSize() const;      // the editor's text size in points (zoom)
    bool wordWrapEnabled() const; // whether long lines wrap at the view's width
    // The text key of the notice saying why the document is read-only; empty when it is editable.
    QString protectedReasonKey() const;
    // The preview's web view; null until the preview is first needed.
    QWidget *previewView() const;
    // The refreshes that wait for a pause in typing. Running one now is what its pause ending
    // does; false when none of that kind waits.
    bool isRefreshPending(PostponedRefresh kind) const;
    int refreshDelayMs(PostponedRefresh kind) const; // of the waiting (or last) one
    bool runPendingRefresh(PostponedRefresh kind);

    // The spelling check while typing and the column of line numbers: the user's last choice
    // holds for every window and for the next run.
    static bool spellingPreferred();
    static void setSpellingPreferred(bool enabled);
    static bool lineNumbersPreferred();
    static void setLineNumbersPreferred(bool shown);
    SpellCheck &spellCheck() const;
    void setCheckSpellingWhileTyping(bool enabled);
    bool checksSpellingWhileTyping() const;
    // The language of the check for this document ("" for the automatic one), kept for its file.
    void chooseSpellingLanguage(const QString &language);
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_lineNumbersShown; }

    // ---- The toolbar's actions (EditorWindowController_layout.cpp)
    // The toolbar's buttons show actions: in a host window the window's own, the same as its menu
    // items and keys (the sidebar button, the find button, and the mode control's three segments,
    // in the order of EditorViewMode); a page shown alone shows actions of its own. The page gives
    // the sidebar and find actions their toolbar icons (not shown in menus) and tooltips, and
    // marks the sidebar and mode actions with its state while it is the one they show.
    struct ToolbarActions {
        QAction *toggleSidebar = nullptr;
        QAction *find = nullptr;
        QAction *modes[3] = {};
        bool isComplete() const { return toggleSidebar && find && modes[0] && modes[1] && modes[2]; }
    };
    // The host's actions (all of them), or an empty set: the page's own again.
    void setToolbarActions(const ToolbarActions &actions);

signals:
    // The title, tooltip or modified state changed.
    void documentStateChanged();
    // The page is going away (after windowShouldClose agreed).
    void windowWillClose(EditorWindowController *controller);

private:
    // The sidebar's space, the status bar, the toolbar's controls and the view state they show.
    // Views are owned through the page's widget tree; others read the state through the accessors
    // above, and tests find the views on the page (tests/support/WindowAccess.h).
    QFrame *sidebarDivider = nullptr;
    QWidget *sidebarWidthConstraint = nullptr; // the sidebar's space: 224 wide while shown, else 0
    StatusBarView *statusBar = nullptr;
    SegmentedControl *modeSegment = nullptr;
    QToolButton *sidebarButton = nullptr;
    QToolButton *findToolbarButton = nullptr;
    EditorViewMode viewMode = EditorViewMode::edit;

    // Beyond the document window's own fields.
    QToolBar *toolbar = nullptr;
    std::unique_ptr<RecoveryKeeper> m_recoveryKeeper;
    bool recoveryNoteShown = false; // the status bar shows a note about recovery copies

    ToolbarActions m_ownToolbarActions; // what the buttons show on a page shown alone
    ToolbarActions m_toolbarActions;    // what they show now: the host's, or the page's own
    void showToolbarActions();
    // The sidebar and mode actions' check marks follow this page.
    void markToolbarActions();

    // ---- Document and file lifecycle (EditorWindowController_document.cpp)
    // Before the document is closed or replaced: true when it may go, its edits saved or given
    // up after the three-button question; false when the user cancelled or the save failed.
    bool settleUnsavedChanges();
    void updateTitle();
    // The status bar's encoding menu and line-ending button.
    void statusBarDidSelectReopenEncoding(const TextFileEncoding &preset);
    void statusBarDidSelectConvertEncoding(const TextFileEncoding &preset);
    void statusBarDidToggleLineEnding();
    // A drag over the page, and the drop: files and folders only.
    bool draggingEntered(const QMimeData *mime) const;
    bool performDragOperation(const QMimeData *mime);

    // ---- Layout, toolbar and view modes (EditorWindowController_layout.cpp)
    void applyEditorTypography();
    void updateToolbarLabels();
    void languageChanged();
    // The view that takes the document's keys (see focusDocumentView).
    QWidget *documentKeyView() const;
    void layoutFindBar();

    // ---- Text changes and selection (EditorWindowController.cpp)
    void textDidChange();
    void textViewDidChangeSelection();

    // ---- Live preview (EditorWindowController_preview.cpp)
    void reportPreviewUnavailable();
    void editorDidScroll();

    // ---- Highlighting (EditorWindowController_highlighting.cpp)
    bool isMarkdownDocument() const;

    // ---- Sidebar (EditorWindowController_sidebar.cpp)
    // The sidebar's reports.
    void sidebarDidSelectFile(const QString &path);
    void sidebarDidSelectHeading(const OutlineHeading &heading);
    void sidebarDidRequestOpenFolder();
    void sidebarDidRequestCreateFile(const QString &folderPath);
    // What the window tells the sidebar (each does nothing while there is no sidebar): after a
    // load, the outline; when the document's path changes, the active file; after a save, the
    // folder's listing.

    // ---- Status bar reports (EditorWindowController_navigation.cpp)
    void statusBarDidToggleWordWrap();
    void statusBarDidRequestGoToLine();
    // Tells the status bar the word-wrap state (after toggleWordWrap).
    void notifyStatusBarOfWordWrap();

    void setupUI();
    void setupSpellingAndLineNumbers();
    QString rememberedSpellingLanguage() const;
    SpellCheck *m_spellCheck = nullptr;
    bool m_lineNumbersShown = false;
    void setupSearch();
    void setupPreview();
    void setupSidebar();
    void setupTint();
    void setupToolbar();
    void registerNotifications();
    void followDocument();
    void showDocumentState();
    void showLoadedText(QString text);
    void showNewTextAround();
    void updateAlternativeCodesNotice();
    // Follows the document's file on disk (see DiskWatch): reloads, the notice, the status.
    void watchFileOnDisk();
    bool confirmRewritingAlternativeCodes();
    // After every assignment of the modified state: edited marker, status text, state signal.
    void documentDidAssignModified(bool modified, bool changed);
    Document::SaveQuestions saveQuestions();
    // Tells of a save's outcome: an alert when it failed, the status text when it wrote.
    void reportSave(const Document::SaveResult &result);
    StatusBarView *statusBarOnScreen() const;
    void finishUntitledSetup();
    bool handlePageDrag(QEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;

    Document *const m_document = new Document(this);
    QPointer<QWidget> m_page;
    bool m_closed = false;
    bool m_presentingText = false; // inside showLoadedText
    struct ProtectedLines;
    std::shared_ptr<const ProtectedLines> m_protectedLines;
    const TextNavigation::LineIndex &protectedLines(const QString &text);
    void updateWordCount();
    void followCountUnit();
    // Keeps the view choices as the user's last (not while a session or the choices themselves
    // are being applied).
    void rememberViewChoices();
    bool m_applyingViewState = false;
    bool m_remembersViewChoices = false;
    WordCounter *m_wordCounter = nullptr;
    bool m_wordCountShown = false;   // a word count of the text below is on show
    quint64 m_wordCountRevision = 0; // the buffer's state that was last counted
    // The panels of the page, made and connected by the window (the find bar and the sidebar on
    // first need); the rest of the program reaches them through the window's methods.
    QWidget *sidebarPlaceholder = nullptr; // stands in the sidebar space until the sidebar exists
    void setupPaneKeys();
    // Find and replace: the last search, the one waiting for a pause, the find bar.
    std::unique_ptr<DocumentSearch> m_search;
    // The live preview: its web view, its postponed refresh, its print, its scrolling.
    std::unique_ptr<DocumentPreview> m_preview;
    // The sidebar: the outline and the folder's files.
    std::unique_ptr<DocumentSidebar> m_sidebar;
    // The tint of the Markdown syntax.
    std::unique_ptr<DocumentTint> m_tint;

    // The page's views (owned through its widget tree), the typography and the postponed
    // refreshes. Nothing outside the window reaches these: it goes through the accessors above.
    QWidget *containerView = nullptr;  // the page
    QWidget *mainHStackView = nullptr; // sidebar space, divider, work area side by side
    QWidget *workAreaView = nullptr;
    QSplitter *splitView = nullptr;
    QWidget *sourcePane = nullptr; // the source pane: notices and text view
    MarkdownTextView *textView = nullptr;
    QLabel *protectedNotice = nullptr; // why a protected document is read-only
    QString protectedNoticeKey;        // the notice's text key, empty when editable
    QLabel *alternativeCodesNotice = nullptr;
    QWidget *diskChangeNotice = nullptr; // the file changed on disk under edits: Reload or Keep Mine
    std::unique_ptr<DiskWatch> m_diskWatch;
    double currentFontSize = defaultFontSize;
    bool isWordWrapEnabled = true;
    const DelayedTask &postponed(PostponedRefresh kind) const;
};
