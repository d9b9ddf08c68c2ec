// Export as a page, rich copy and printing.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

#include "codec/EncodingHelper.h"
#include "editor/DocumentPreview.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PrintSettings.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "platform/FileStamp.h"
#include "render/MarkdownRenderer.h"
#include "text/TextBuffer.h"
#include "text/TextLines.h"

namespace {

struct PageInputs {
    QString extension;
    QString title;
};

// What export and copy hand to the page builder: the file's own extension and name, or
// Markdown under the untitled name.
PageInputs pageInputs(const std::optional<QString> &filePath)
{
    if (!filePath)
        return {QStringLiteral("md"), tr_(QStringLiteral("untitled_doc_name"))};
    const QFileInfo info(*filePath);
    return {info.suffix(), info.fileName()};
}

// The file name the export proposes: the document's name without its extension, plus ".html".
QString suggestedExportName(const std::optional<QString> &filePath)
{
    if (!filePath)
        return tr_(QStringLiteral("untitled_doc_name")) + QStringLiteral(".html");
    const QFileInfo info(*filePath);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return base + QStringLiteral(".html");
}

// Every print uses these margins, whatever Page Setup chose; paper and orientation stay.
constexpr qreal printMarginPoints = 36.0;

} // namespace

void EditorWindowController::exportHTML()
{
    SavePanelRequest request;
    request.title = dialogTitle(tr_(QStringLiteral("export_html")));
    const std::optional<QString> &filePath = m_document->filePath();
    request.nameFieldValue = suggestedExportName(filePath);
    if (filePath)
        request.directory = QFileInfo(*filePath).absolutePath();
    request.allowedExtensions = {QStringLiteral("html")};
    request.canCreateDirectories = true;
    const std::optional<QString> location = FilePanels::current().runSavePanel(request, m_page);
    if (!location || location->isEmpty())
        return;

    // The page must not take the place of the document it was made from.
    if (filePath && isSameFileOnDisk(*filePath, *location)) {
        Alert alert;
        alert.messageText = tr_(QStringLiteral("export_html_failed"));
        alert.informativeText =
            tr_(QStringLiteral("cli_export_same_file")).replace(QLatin1String("%@"), QFileInfo(*filePath).fileName());
        alert.runModal(m_page);
        return;
    }

    const PageInputs inputs = pageInputs(m_document->filePath());
    const QString page = MarkdownRenderer::shared().render(m_document->text(), inputs.extension, inputs.title);
    if (const std::optional<FileError> failure = EncodingHelper::writeAtomically(*location, page.toUtf8())) {
        // Nothing was written (the write is atomic); the user learns why instead of guessing.
        Alert alert;
        alert.messageText = tr_(QStringLiteral("export_html_failed"));
        alert.informativeText = failure->errorDescription();
        alert.runModal(m_page);
        return;
    }
    if (statusBar)
        statusBar->setStatusMessage(tr_(QStringLiteral("export_html_done")));
}

void EditorWindowController::copyRichText()
{
    const QString text = m_document->text();
    auto copyPlain = [&] {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(text);
        if (statusBar)
            statusBar->setStatusMessage(tr_(QStringLiteral("copy_plain_done")));
    };
    if (isMarkdownDocument()) {
        copyPlain();
        return;
    }
    const PageInputs inputs = pageInputs(m_document->filePath());
    // A Markdown page holds its content only once its script has run: as formatted text it
    // would be the footer alone, so such a document is copied as its text.
    if (MarkdownRenderer::pageKind(inputs.extension) == MarkdownRenderer::PageKind::markdown) {
        copyPlain();
        return;
    }
    const QString page = MarkdownRenderer::shared().render(text, inputs.extension, inputs.title);
    auto *mime = new QMimeData();
    mime->setHtml(page);
    mime->setText(text);
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setMimeData(mime);
    if (statusBar)
        statusBar->setStatusMessage(tr_(QStringLiteral("copy_rich_done")));
}

void EditorWindowController::printDocument()
{
    Printing *printing = PrintSettings::printing(m_page);
    if (!printing)
        return;
    QPrinter &printer = printing->printer();
    printing->setMargins(printer, printMarginPoints);
    const bool printPreview = viewMode == EditorViewMode::preview && m_preview->canPrint();
    // One print of the preview at a time: the engine lays it out after this call returns.
    if (printPreview && m_preview->isPrinting())
        return;
    if (!PrintSettings::dialogs(*printing).runPrintDialog(printer, m_page))
        return;
    // The dialog may have changed the margins along with the printer; the rule holds.
    printing->setMargins(printer, printMarginPoints);
    if (printPreview) {
        m_preview->print(printer);
        return;
    }
    // The editor's text, laid out on the printer's page inside its margins one line at a time
    // from a snapshot (the text is never copied whole to be printed).
    if (!textView)
        return;
    const TextSnapshot text = textView->snapshot();
    printing->printLines(
        printer, text.lineCount(),
        [&text](qsizetype line) {
            QString characters = text.text(text.lineRange(line));
            // The other line breaks the text may hold end a printed row, as they end a line
            // for Go to Line.
            for (QChar &c : characters)
                if (TextLines::isBreakCharacter(c.unicode()))
                    c = QChar::LineSeparator;
            return characters;
        },
        textView->textFont());
}

void EditorWindowController::pageSetup()
{
    PrintSettings::runPageSetup(m_page);
}
