// The document side of a window: which file it shows, in which encoding, and everything that
// moves the text between disk and editor.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QUrl>

#include <memory>

#include "codec/EncodingHelper.h"
#include "document/DiskWatch.h"
#include "editor/DocumentPreview.h"
#include "editor/DocumentRouter.h"
#include "editor/DocumentSearch.h"
#include "editor/DocumentSidebar.h"
#include "editor/DocumentTint.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/OpeningFeedback.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/FileNames.h"
#include "platform/FilePanels.h"
#include "services/RecoveryKeeper.h"
#include "services/RecoveryStore.h"
#include "text/TextLines.h"

namespace {

QString ui(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

QString firstLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).absoluteFilePath();
    return {};
}

// Whether the first local file's address spells a name that is not UTF-8 (its text would name
// another file).
bool firstLocalFileIsNotText(const QMimeData *mime)
{
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return !FileNames::isExactLocalFile(url);
    return false;
}

} // namespace

// ---- Loading

void EditorWindowController::showLoadedText(QString text)
{
    // Every break is "\n" already (the document made it so as it read the file); the file's own
    // line ending stays in the document's encoding and is written back on save.
    // The text goes into the document's buffer through the view, as it came: editable whatever
    // its lines, read-only only for the characters the editor keeps out of edited text.
    const TextProtection protection = Document::protectionFor(text);
    const QScopedValueRollback presenting(m_presentingText, true);
    if (protection == TextProtection::none)
        textView->setLineFeedString(std::move(text));
    else
        textView->setProtectedString(text);
    switch (protection) {
    case TextProtection::none:
        protectedNoticeKey.clear();
        break;
    case TextProtection::specialCharacters:
        protectedNoticeKey = QStringLiteral("protected_special_chars");
        break;
    }
    if (protectedNoticeKey.isEmpty()) {
        protectedNotice->hide();
    } else {
        protectedNotice->setText(tr_(protectedNoticeKey));
        protectedNotice->show();
    }
    textView->setSelectedRange({0, 0});
    m_search->textReplaced();
}

// The status bar that can tell of a file opening: this window's when it is on screen, else that
// of the active window (a file opening into a new tab), else of any document on screen.
StatusBarView *EditorWindowController::statusBarOnScreen() const
{
    if (m_page && m_page->isVisible())
        return statusBar;
    StatusBarView *shown = nullptr;
    if (DocumentRouter *r = router()) {
        for (const EditorWindowController *other : r->windowControllers()) {
            if (!other->m_page || !other->m_page->isVisible() || !other->statusBar)
                continue;
            if (other->m_page->isActiveWindow())
                return other->statusBar;
            if (!shown)
                shown = other->statusBar;
        }
    }
    return shown;
}

std::optional<FileError> EditorWindowController::openFile(const QString &path)
{
    const QString location = QFileInfo(path).absoluteFilePath();
    OpeningFeedback feedback(location, statusBarOnScreen());
    std::optional<FileError> failure = m_document->loadFile(location);
    if (!failure)
        showNewTextAround();
    return failure;
}

bool EditorWindowController::loadFile(const QString &path)
{
    // The feedback has ended before the alert: it waits for a person, not under a busy cursor.
    if (const std::optional<FileError> failure = openFile(path)) {
        showOpenFailure(*failure);
        return false;
    }
    return true;
}

void EditorWindowController::showOpenFailure(const FileError &error)
{
    Alert alert;
    if (error.isEncodingLoadError()) {
        alert.messageText = error.errorDescription();
    } else {
        alert.messageText = ui("open_failed");
        alert.informativeText = error.errorDescription();
    }
    // The shell decides when its windows' alerts can be seen; a window on its own shows it now.
    if (DocumentRouter *r = router())
        r->presentOpenFailure(m_page, alert);
    else
        alert.runModal(m_page);
}

// What the window refreshes at once for a text that has just come in (a file loaded, a copy
// recovered), where an edit waits for a pause in typing. Title, counts and encoding follow the
// document's signals.
void EditorWindowController::showNewTextAround()
{
    m_sidebar->refreshOutline();
    applySubtleMarkdownHighlighting();
    if (viewMode != EditorViewMode::edit)
        refreshPreviewNow();
}

void EditorWindowController::restoreRecoveredCopy(const RecoveryCopy &copy)
{
    const RecoveryHeader &header = copy.header;
    // Bound to its file even when the file is gone (the first save creates it again, as for a
    // path named at start that holds nothing). The stamp is the file as the document knew it:
    // a save after another program changed the file still asks first.
    m_document->adoptFileState(header.documentPath, header.encoding, header.fileStamp);
    m_document->replaceText(TextLines::withLineFeeds(copy.text));
    recoveryKeeper().inherit(copy.copyPath);
    m_document->setModified(true);
    showNewTextAround();
}

// ---- Saving

Document::SaveQuestions EditorWindowController::saveQuestions()
{
    Document::SaveQuestions questions;
    questions.overwriteChangedFile = [this] {
        Alert alert;
        alert.messageText = ui("file_changed_title");
        alert.informativeText = ui("file_changed_body");
        alert.buttons = {ui("file_changed_overwrite"), ui("file_changed_cancel")};
        // Return keeps the other program's changes: overwriting them takes a choice of its own.
        alert.defaultButton = Alert::secondButton;
        return alert.runModal(m_page) == Alert::firstButton;
    };
    questions.rewriteAlternativeCodes = [this] { return confirmRewritingAlternativeCodes(); };
    return questions;
}

void EditorWindowController::reportSave(const Document::SaveResult &result)
{
    using Kind = Document::SaveResult::Kind;
    if (result.kind == Kind::failed) {
        Alert alert;
        alert.messageText = ui("save_failed");
        alert.informativeText = result.error ? result.error->errorDescription() : QString();
        alert.style = Alert::Style::critical;
        alert.runModal(m_page);
        return;
    }
    if (result.kind != Kind::written)
        return;
    if (statusBar)
        statusBar->setStatusMessage(ui(result.fellBackToUTF8 ? "encoding_fallback_utf8" : "status_saved"));
    m_sidebar->reloadFolder();
}

void EditorWindowController::saveDocument()
{
    const Document::SaveResult result = m_document->saveDocument(saveQuestions());
    if (result.kind == Document::SaveResult::Kind::needsLocation) {
        saveDocumentAs();
        return;
    }
    reportSave(result);
}

void EditorWindowController::saveDocumentAs()
{
    const std::optional<QString> &filePath = m_document->filePath();
    SavePanelRequest request;
    request.title = dialogTitle(ui("save_as"));
    request.nameFieldValue = filePath ? QFileInfo(*filePath).fileName() : ui("untitled_doc");
    if (filePath)
        request.directory = QFileInfo(*filePath).absolutePath();
    request.allowedExtensions = FilePanels::documentExtensions();
    request.canCreateDirectories = true;
    const std::optional<QString> chosen = FilePanels::current().runSavePanel(request, m_page);
    if (!chosen || chosen->isEmpty())
        return;
    reportSave(m_document->saveDocumentAs(*chosen, saveQuestions()));
}

void EditorWindowController::updateTitle()
{
    if (m_page) {
        m_page->setWindowTitle(windowTitle());
        m_page->setWindowFilePath(m_document->filePath().value_or(QString()));
    }
    emit documentStateChanged();
}

// ---- Reloading and encodings

void EditorWindowController::reloadFromDisk()
{
    if (!m_document->filePath())
        return;
    if (!settleUnsavedChanges())
        return;
    loadFile(*m_document->filePath());
}

void EditorWindowController::statusBarDidSelectReopenEncoding(const TextFileEncoding &preset)
{
    if (!m_document->filePath()) {
        m_document->setUntitledEncoding(preset);
        return;
    }
    if (!settleUnsavedChanges())
        return;
    if (const std::optional<FileError> failure = m_document->reopenWithEncoding(preset)) {
        Alert alert;
        alert.messageText = ui("open_failed");
        alert.informativeText = failure->errorDescription();
        alert.runModal(m_page);
        return;
    }
    m_tint->scheduleRefresh();
    m_preview->scheduleRefresh();
}

void EditorWindowController::statusBarDidSelectConvertEncoding(const TextFileEncoding &preset)
{
    m_document->convertToEncoding(preset);
}

void EditorWindowController::setLineEnding(LineEnding ending)
{
    if (m_document->fileEncoding().lineEnding != ending)
        statusBarDidToggleLineEnding();
}

void EditorWindowController::statusBarDidToggleLineEnding()
{
    m_document->toggleLineEnding();
}

// ---- Changes made by other programs

void EditorWindowController::watchFileOnDisk()
{
    m_diskWatch = std::make_unique<DiskWatch>(*m_document);
    // The notice stands above the text, below the others, like them.
    auto *notice = new QFrame(sourcePane);
    notice->setObjectName(QStringLiteral("diskChangeNotice"));
    notice->setAutoFillBackground(true);
    notice->setPalette(alternativeCodesNotice->palette());
    auto *row = new QHBoxLayout(notice);
    row->setContentsMargins(alternativeCodesNotice->contentsMargins());
    auto *label = new QLabel(ui("disk_changed_notice"), notice);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    auto *reload = new QPushButton(ui("disk_reload"), notice);
    reload->setObjectName(QStringLiteral("diskReloadButton"));
    auto *keep = new QPushButton(ui("disk_keep_mine"), notice);
    keep->setObjectName(QStringLiteral("diskKeepMineButton"));
    row->addWidget(reload);
    row->addWidget(keep);
    notice->hide();
    if (auto *layout = qobject_cast<QBoxLayout *>(sourcePane->layout()))
        layout->insertWidget(layout->indexOf(alternativeCodesNotice) + 1, notice);
    diskChangeNotice = notice;

    connect(reload, &QPushButton::clicked, this, [this] {
        diskChangeNotice->hide();
        // The user chose the file's text over the edits: no question asks again.
        if (m_document->filePath())
            loadFile(*m_document->filePath());
    });
    connect(keep, &QPushButton::clicked, this, [this] {
        diskChangeNotice->hide();
        m_diskWatch->keepMine();
    });
    // Caret and scroll position stay where the new text allows.
    auto caret = std::make_shared<std::pair<qsizetype, int>>(0, 0);
    connect(m_diskWatch.get(), &DiskWatch::aboutToReload, this, [this, caret] {
        *caret = {textView->cursorPosition(), textView->verticalScrollBar()->value()};
    });
    connect(m_diskWatch.get(), &DiskWatch::reloaded, this, [this, caret] {
        diskChangeNotice->hide();
        textView->setSelectedRange({std::min(caret->first, textView->length()), 0});
        textView->verticalScrollBar()->setValue(caret->second);
        m_tint->scheduleRefresh();
        m_preview->scheduleRefresh();
        statusBar->setStatusMessage(ui("disk_reloaded"));
    });
    connect(m_diskWatch.get(), &DiskWatch::changedWhileModified, this, [this] { diskChangeNotice->show(); });
    // Saved (over the change, after the question) or reloaded: nothing is left to choose.
    connect(m_document, &Document::modifiedChanged, this, [this](bool modified) {
        if (!modified)
            diskChangeNotice->hide();
    });
    connect(m_diskWatch.get(), &DiskWatch::removed, this, [this] {
        diskChangeNotice->hide();
        statusBar->setStatusMessage(ui("disk_removed"));
    });
}

// ---- Alternative character codes

// Some encodings give a character two codes (Shift_JIS: the NEC and IBM extensions), and a save
// writes it under its standard one. The text survives, but bytes the user never touched change,
// which matters to whoever compares or signs the file: the window says so for as long as the
// file holds such codes, and asks before the first save that rewrites them. The file stays
// editable, since the characters themselves are kept exactly.
void EditorWindowController::updateAlternativeCodesNotice()
{
    if (!alternativeCodesNotice)
        return;
    const bool shown = m_document->hasAlternativeCodes();
    if (shown)
        alternativeCodesNotice->setText(
            ui("alternative_codes_notice").replace(QStringLiteral("%@"), m_document->fileEncoding().name));
    alternativeCodesNotice->setVisible(shown);
}

bool EditorWindowController::confirmRewritingAlternativeCodes()
{
    if (!m_document->hasAlternativeCodes())
        return true;
    Alert alert;
    alert.messageText = ui("alternative_codes_title");
    alert.informativeText = ui("alternative_codes_body").replace(QStringLiteral("%@"), m_document->fileEncoding().name);
    alert.buttons = {ui("alternative_codes_save"), ui("cancel")};
    return alert.runModal(m_page) == Alert::firstButton;
}

// ---- The confirmation

int EditorWindowController::runCloseConfirmation()
{
    Alert alert;
    const std::optional<QString> &filePath = m_document->filePath();
    const QString name = filePath ? QFileInfo(*filePath).fileName() : ui("untitled_doc_name");
    alert.messageText = ui("close_confirm_title").replace(QStringLiteral("%@"), name);
    alert.informativeText = ui("close_confirm_msg");
    alert.buttons = {ui("save"), ui("dont_save"), ui("cancel")};
    return alert.runModal(m_page);
}

// ---- Files dropped onto the window

bool EditorWindowController::draggingEntered(const QMimeData *mime) const
{
    return !firstLocalFile(mime).isEmpty();
}

bool EditorWindowController::performDragOperation(const QMimeData *mime)
{
    // Only the first location is used.
    const QString location = firstLocalFile(mime);
    if (location.isEmpty())
        return false;
    if (firstLocalFileIsNotText(mime)) {
        showOpenFailure(FileError::nameNotUTF8(location));
        return true;
    }
    if (QFileInfo(location).isDir())
        openFolder(location);
    else if (!m_document->isModified() && documentView() && documentView()->length() == 0)
        loadFile(location);
    else if (DocumentRouter *r = router())
        r->openFileInTab(location, this);
    return true;
}

bool EditorWindowController::handlePageDrag(QEvent *event)
{
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (performDragOperation(drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (draggingEntered(drag->mimeData()))
        drag->acceptProposedAction();
    else
        drag->ignore();
    return true;
}
