// The sidebar's commands: a file or heading chosen there, a folder opened, a file made; the
// sidebar itself is DocumentSidebar's.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "editor/DocumentRouter.h"
#include "editor/DocumentSidebar.h"
#include "editor/EditorWindowController.h"
#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "text/Outline.h"

namespace {

QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Where a typed name puts the new file: always directly inside `folder`. A name is a file name,
// never a path: empty names, separators, "." and ".." are refused. A name without any dot gets
// the Markdown extension.
std::optional<QString> newFileTarget(const QString &folder, const QString &typed)
{
    QString name = typed.trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(QDir::separator()) || name.contains(QChar(0)) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    if (!name.contains(u'.'))
        name += QStringLiteral(".md");
    const QString base = standardized(folder);
    const QString target = QDir::cleanPath(base + u'/' + name);
    if (QFileInfo(target).absolutePath() != base)
        return std::nullopt;
    return target;
}

} // namespace

void EditorWindowController::sidebarDidSelectHeading(const OutlineHeading &heading)
{
    jumpToLine(heading.lineIndex);
}

void EditorWindowController::sidebarDidSelectFile(const QString &path)
{
    // The file chosen is the one to type in: the keys leave the list for its text.
    if (const std::optional<QString> &filePath = m_document->filePath();
        filePath && standardized(*filePath) == standardized(path)) {
        focusDocumentView();
        return;
    }
    if (!m_document->isModified()) {
        loadFile(path);
        focusDocumentView();
        return;
    }
    // Unsaved changes stay where they are; the file gets a tab of its own next to this one.
    if (DocumentRouter *shell = router())
        shell->openFileInTab(path, this);
}

void EditorWindowController::sidebarDidRequestOpenFolder()
{
    // The same question as the Open Folder command; the folder opens in this window, the one
    // whose sidebar asked.
    OpenPanelRequest request;
    request.title = dialogTitle(tr_(QStringLiteral("open_folder")));
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const QStringList chosen = FilePanels::current().runOpenPanel(request, page());
    if (!chosen.isEmpty())
        openFolder(chosen.first());
}

void EditorWindowController::sidebarDidRequestCreateFile(const QString &folderPath)
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = tr_(QStringLiteral("sidebar_new_file_title"));
    alert.informativeText = tr_(QStringLiteral("sidebar_new_file_prompt"));
    alert.textField = QStringLiteral("note.md");
    alert.buttons = {tr_(QStringLiteral("ok")), tr_(QStringLiteral("cancel"))};
    if (alert.runModal(page()) != Alert::firstButton) {
        focusDocumentView();
        return;
    }
    const std::optional<QString> target = newFileTarget(folderPath, alert.textField.value_or(QString()));
    if (!target) {
        focusDocumentView();
        return;
    }
    // Created only where nothing is: an existing file (or a link) is opened as it is, never
    // replaced. A failure to create is left to the load, which reports it.
    if (!QFileInfo::exists(*target) && !QFileInfo(*target).isSymLink()) {
        QFile file(*target);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
    }
    m_sidebar->reloadFolder();
    sidebarDidSelectFile(*target);
}

void EditorWindowController::openFolder(const QString &folderPath)
{
    m_sidebar->openFolder(folderPath);
    setSidebarVisible(true, SidebarTab::files);
}

void EditorWindowController::setupSidebar()
{
    DocumentSidebar::Context context;
    context.document = m_document;
    context.space = sidebarWidthConstraint;
    context.placeholder = sidebarPlaceholder;
    m_sidebar = std::make_unique<DocumentSidebar>(std::move(context));
    connect(m_sidebar.get(), &DocumentSidebar::headingSelected, this, &EditorWindowController::sidebarDidSelectHeading);
    connect(m_sidebar.get(), &DocumentSidebar::fileSelected, this, &EditorWindowController::sidebarDidSelectFile);
    connect(m_sidebar.get(), &DocumentSidebar::openFolderRequested, this,
            &EditorWindowController::sidebarDidRequestOpenFolder);
    connect(m_sidebar.get(), &DocumentSidebar::createFileRequested, this,
            &EditorWindowController::sidebarDidRequestCreateFile);
    connect(m_sidebar.get(), &DocumentSidebar::filteringFinished, this, &EditorWindowController::focusDocumentView);
}
