#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "panels/SidebarTab.h"
#include "platform/DelayedTask.h"

class Document;
class SidebarView;
class QWidget;
struct OutlineHeading;

// A window's sidebar: the outline of the document's headings, kept current once typing pauses
// while it shows, and the folder's files with the document's own marked. The sidebar view is made
// on first need in the space the page keeps for it (where a placeholder stands until then); its
// reports come out of here by signal for the window's commands. Main thread only.
class DocumentSidebar : public QObject {
    Q_OBJECT
public:
    struct Context {
        Document *document = nullptr;
        QWidget *space = nullptr;       // the page's room for the sidebar
        QWidget *placeholder = nullptr; // stands in that room until the sidebar is made
    };
    explicit DocumentSidebar(Context context, QObject *parent = nullptr);
    ~DocumentSidebar() override;

    SidebarView *view() const; // null until first needed
    SidebarView *ensureView();

    // Shows or hides the sidebar's content, switching to `tab`; shown, it is brought up to date.
    void show(bool visible, std::optional<SidebarTab> tab);
    bool isShown() const { return m_shown; }
    // Shows the files of `folderPath` (the caller shows the sidebar on its files tab).
    void openFolder(const QString &folderPath);

    // What follows the document: the outline once typing pauses (while shown), the outline of a
    // text just loaded at once, the file marked as the document's, the folder's listing after a
    // save.
    void scheduleOutlineRefresh();
    void refreshOutline();
    void followActiveFile();
    void reloadFolder();
    const DelayedTask &pendingRefresh() const { return m_pendingOutline; }
    DelayedTask &pendingRefresh() { return m_pendingOutline; }

signals:
    // The sidebar view's reports, for the window's commands.
    void headingSelected(const OutlineHeading &heading);
    void fileSelected(const QString &path);
    void openFolderRequested();
    void createFileRequested(const QString &folderPath);
    // Escape in the empty filter, the list or a button of the sidebar: back to the text.
    void filteringFinished();

private:
    QString activeFile() const;

    Context m_context;
    QPointer<QWidget> m_space;
    QPointer<SidebarView> m_view; // a child of the page's sidebar space: it goes with the page
    bool m_shown = false;
    DelayedTask m_pendingOutline;
};
