#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The open and save panels. Everything that asks the user for a location goes through
// FilePanels::current(), which shows the platform's dialogs unless a test installed its own.

struct SavePanelRequest {
    QString title;
    QString directory;             // where the panel starts; empty: the last one used
    QString nameFieldValue;        // the proposed file name
    QStringList allowedExtensions; // without dots, in the order shown ("md", "txt", ...)
    bool canCreateDirectories = true;
};

struct OpenPanelRequest {
    QString title;
    QString directory;
    QStringList allowedExtensions; // empty: any file
    // Off the Mac the panel shows every file first (files without an extension: README,
    // Makefile), then the allowed extensions under this name ("Text Documents").
    QString allowedName;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;

    // The chosen location, or none when the panel was dismissed.
    virtual std::optional<QString> runSavePanel(const SavePanelRequest &request, QWidget *parent) = 0;
    // The chosen locations (absolute paths), or an empty list when dismissed.
    virtual QStringList runOpenPanel(const OpenPanelRequest &request, QWidget *parent) = 0;

    static FilePanels &current();
    // Tests: replaces the panels (null restores the platform's).
    static void setOverride(FilePanels *panels);

    // The dialog name filters for a list of extensions: one filter naming them all, then one per
    // extension ("Markdown (*.md)"), then "All Files (*)".
    static QStringList nameFilters(const QStringList &extensions);
    // The Open panel's filters off the Mac: "All Files (*)" in the toolkit's own words, then
    // `name` with the extensions' patterns ("Text Documents (*.md *.txt)").
    static QStringList openFilters(const QStringList &extensions, const QString &name);
    // The extensions that the save panel of a document offers, in order.
    static QStringList documentExtensions();
};

// A scripted pair of panels for tests: answers from queues, records what was asked.
class ScriptedFilePanels : public FilePanels {
public:
    ScriptedFilePanels(); // installs itself
    ~ScriptedFilePanels() override;

    std::optional<QString> runSavePanel(const SavePanelRequest &request, QWidget *parent) override;
    QStringList runOpenPanel(const OpenPanelRequest &request, QWidget *parent) override;

    QList<std::optional<QString>> saveAnswers; // taken in order; none once empty
    QList<QStringList> openAnswers;
    QList<SavePanelRequest> saveRequests;
    QList<OpenPanelRequest> openRequests;
};
