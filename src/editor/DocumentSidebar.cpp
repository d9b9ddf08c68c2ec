// The sidebar: the outline of headings and the folder's files.
#include "editor/DocumentSidebar.h"

#include <QFileInfo>
#include <QLayout>

#include "document/Document.h"
#include "panels/SidebarView.h"

namespace {
constexpr int outlineRefreshDelayMs = 220;
}

DocumentSidebar::DocumentSidebar(Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_space(m_context.space)
{
}

DocumentSidebar::~DocumentSidebar()
{
    m_pendingOutline.cancel();
}

SidebarView *DocumentSidebar::view() const
{
    return m_view;
}

SidebarView *DocumentSidebar::ensureView()
{
    if (m_view || !m_space)
        return m_view;
    auto *sidebar = new SidebarView(m_space);
    // A child of the page: the sidebar and its connections go with the window.
    connect(sidebar, &SidebarView::headingSelected, this, &DocumentSidebar::headingSelected);
    connect(sidebar, &SidebarView::fileSelected, this, &DocumentSidebar::fileSelected);
    connect(sidebar, &SidebarView::openFolderRequested, this, &DocumentSidebar::openFolderRequested);
    connect(sidebar, &SidebarView::createFileRequested, this, &DocumentSidebar::createFileRequested);
    connect(sidebar, &SidebarView::filteringFinished, this, &DocumentSidebar::filteringFinished);
    // Escape in the list or on a button: the user is done with the sidebar, as in the filter.
    connect(sidebar, &SidebarView::keysReturnRequested, this, &DocumentSidebar::filteringFinished);
    if (QLayout *layout = m_space->layout())
        layout->addWidget(sidebar);
    if (m_context.placeholder)
        m_context.placeholder->hide();
    m_view = sidebar;
    return sidebar;
}

QString DocumentSidebar::activeFile() const
{
    return m_context.document->filePath().value_or(QString());
}

void DocumentSidebar::show(bool visible, std::optional<SidebarTab> tab)
{
    m_shown = visible;
    if (!visible) {
        m_pendingOutline.cancel();
        if (!tab)
            return;
    }
    SidebarView *sidebar = ensureView();
    if (!sidebar)
        return;
    sidebar->setVisible(visible);
    if (tab)
        sidebar->setActiveTab(*tab);
    if (visible) {
        sidebar->updateOutline(m_context.document->claimText().text());
        sidebar->setActiveFile(activeFile());
    }
}

void DocumentSidebar::openFolder(const QString &folderPath)
{
    if (SidebarView *sidebar = ensureView()) {
        sidebar->setCurrentFolder(QFileInfo(folderPath).absoluteFilePath());
        sidebar->setActiveFilePath(activeFile());
        sidebar->reloadFolderFiles();
    }
}

void DocumentSidebar::scheduleOutlineRefresh()
{
    // A hidden sidebar's outline is not kept current: showing it recomputes the outline.
    if (!m_shown || !m_view)
        return;
    // The waiting refresh holds a claim on the text, shared with the other passes that wait.
    m_pendingOutline.schedule(outlineRefreshDelayMs, [this, claim = m_context.document->claimText()] {
        if (m_view)
            m_view->updateOutline(claim.text());
    });
}

void DocumentSidebar::refreshOutline()
{
    if (m_view && m_shown)
        m_view->updateOutline(m_context.document->claimText().text());
}

void DocumentSidebar::followActiveFile()
{
    if (m_view)
        m_view->setActiveFile(activeFile());
}

void DocumentSidebar::reloadFolder()
{
    if (m_view)
        m_view->reloadFolderFiles();
}
