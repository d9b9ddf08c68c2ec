/*
 * Asks the user for locations through QFileDialog, or takes scripted answers while a scripted set
 * is installed. A request is first turned into dialog settings; the locale proxy and the size
 * follow, then the starting directory, and exec() blocks until the user answers. Accepted paths go
 * back absolute, and a dismissal gives an empty result. One file-wide pointer decides who answers:
 * current() reads it and setOverride() changes it.
 */
#include "platform/FilePanels.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

namespace {
FilePanels *g_override = nullptr;

// The toolkit's panel writes sizes and dates in the system's locale whatever the interface
// language is; through this they follow the default locale, which the interface language sets,
// as the panel's other texts do.
class InterfaceLocaleModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Replaces only the display text of column 1 (size) and column 3 (modification date) of a
    // QFileSystemModel; other roles and columns come from the source as they are.
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 3)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        return info.isDir() ? QVariant(QString()) : QVariant(QLocale().formattedDataSize(info.size()));
    }
};

void speakTheInterfaceLanguage(QFileDialog &dialog)
{
    // Only the toolkit's own panel has these columns; the desktop's (a platform theme's) has its own.
    if (!dialog.findChild<QTreeView *>())
        return;
    dialog.setProxyModel(new InterfaceLocaleModel(&dialog));
}

// The toolkit's own panel opens at its least size, which cuts the columns of its list ("Ver…nis",
// "2027/0…") in most languages: it opens larger, within the screen, and the columns after the
// name take the width of what they show.
void openLargeEnough(QFileDialog &dialog, QWidget *parent)
{
    // Each dimension is raised, then capped: a hint of 700 by 400 becomes 920 by 560, and an
    // available area of 1000 by 600 brings it down to 900 by 540.
    QSize size = dialog.sizeHint().expandedTo(QSize(920, 560));
    if (QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog.resize(size);
    // The places at its side name themselves in full ("Computer", "コンピュータ").
    if (auto *sides = dialog.findChild<QSplitter *>(QStringLiteral("splitter")); sides && sides->count() == 2)
        sides->setSizes({190, size.width() - 190});
    if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = list->header();
        // A stretched last section ignores its own resize mode and would take spare width meant
        // for the name column.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

class DialogFilePanels : public FilePanels {
public:
    std::optional<QString> runSavePanel(const SavePanelRequest &request, QWidget *parent) override
    {
        QFileDialog dialog(parent ? parent->window() : nullptr, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.canCreateDirectories)
            dialog.setOption(QFileDialog::ReadOnly, true);
        if (!request.allowedExtensions.isEmpty()) {
            dialog.setNameFilters(nameFilters(request.allowedExtensions));
            // A name typed without an extension gets the first allowed one, as the filter says.
            dialog.setDefaultSuffix(request.allowedExtensions.first());
        }
        speakTheInterfaceLanguage(dialog);
        openLargeEnough(dialog, parent);
        if (!request.directory.isEmpty())
            dialog.setDirectory(request.directory);
        if (!request.nameFieldValue.isEmpty())
            dialog.selectFile(request.nameFieldValue);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    }

    QStringList runOpenPanel(const OpenPanelRequest &request, QWidget *parent) override
    {
        QFileDialog dialog(parent ? parent->window() : nullptr, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Only a request for directories alone gives a directory panel; when files are allowed
        // too, it is a file panel.
        if (request.canChooseDirectories && !request.canChooseFiles) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                               : QFileDialog::ExistingFile);
            if (!request.allowedExtensions.isEmpty()) {
#ifdef Q_OS_MACOS
                // The first filter is the one in force when the panel opens: here the extensions,
                // in the other branch every file.
                dialog.setNameFilters(nameFilters(request.allowedExtensions));
#else
                dialog.setNameFilters(openFilters(request.allowedExtensions, request.allowedName));
#endif
            }
        }
        speakTheInterfaceLanguage(dialog);
        openLargeEnough(dialog, parent);
        if (!request.directory.isEmpty())
            dialog.setDirectory(request.directory);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        QStringList paths;
        for (const QString &file : dialog.selectedFiles())
            paths.append(QFileInfo(file).absoluteFilePath());
        return paths;
    }
};
} // namespace

FilePanels &FilePanels::current()
{
    // Built at the first call and kept until the program ends. A reference obtained earlier does
    // not follow a later override, so ask again for each panel.
    static DialogFilePanels dialogs;
    return g_override ? *g_override : dialogs;
}

void FilePanels::setOverride(FilePanels *panels)
{
    // The pointer is not owned: whoever installs a set must remove it before destroying it.
    g_override = panels;
}

QStringList FilePanels::nameFilters(const QStringList &extensions)
{
    // Patterns only: they read the same in every interface language.
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns.append(QStringLiteral("*.") + ext);
    QStringList filters;
    // For md and txt the result is "*.md *.txt", "*.md", "*.txt", "*"; for md alone the joined
    // entry would repeat "*.md", so it is left out.
    if (patterns.size() > 1)
        filters.append(patterns.join(u' '));
    filters.append(patterns);
    filters.append(QStringLiteral("*"));
    return filters;
}

QStringList FilePanels::openFilters(const QStringList &extensions, const QString &name)
{
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns.append(QStringLiteral("*.") + ext);
    // Context and text are the key to the toolkit's own translation; with none loaded the English
    // text is shown.
    QStringList filters{QCoreApplication::translate("QFileDialog", "All Files (*)")};
    // For md and txt named "Notes" this adds "Notes (*.md *.txt)"; without a name, "(*.md *.txt)".
    if (!patterns.isEmpty())
        filters.append((name.isEmpty() ? QString() : name + u' ') + u'(' + patterns.join(u' ') + u')');
    return filters;
}

QStringList FilePanels::documentExtensions()
{
    // The order matters: the save panel takes the first entry it is given as the default suffix,
    // so with this list "notes" is saved as notes.md.
    return {QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("txt"),  QStringLiteral("html"),
            QStringLiteral("htm"), QStringLiteral("json"),     QStringLiteral("css"),  QStringLiteral("js"),
            QStringLiteral("sh"),  QStringLiteral("py"),       QStringLiteral("yaml"), QStringLiteral("yml")};
}

ScriptedFilePanels::ScriptedFilePanels()
{
    FilePanels::setOverride(this);
}

ScriptedFilePanels::~ScriptedFilePanels()
{
    // A set installed later stays in place. Otherwise the platform's dialogs return, even if
    // another set was installed before this one.
    if (&FilePanels::current() == this)
        FilePanels::setOverride(nullptr);
}

std::optional<QString> ScriptedFilePanels::runSavePanel(const SavePanelRequest &request, QWidget *)
{
    // Recorded before the answer is taken, so a request that finds the queue empty, and so counts
    // as dismissed, is still seen.
    saveRequests.append(request);
    return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
}

QStringList ScriptedFilePanels::runOpenPanel(const OpenPanelRequest &request, QWidget *)
{
    openRequests.append(request);
    return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
}
