#include "editor/OpeningFeedback.h"

#include <QFileInfo>
#include <QGuiApplication>

#include "l10n/L10n.h"
#include "panels/StatusBarView.h"

OpeningFeedback::OpeningFeedback(const QString &path, StatusBarView *statusBar)
{
    const QFileInfo info(path);
    if (!isNoticeable(info.size()))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_cursorShown = true;
    if (statusBar && statusBar->isVisible()) {
        m_statusBar = statusBar;
        m_previousMessage = statusBar->statusMessage();
        m_message = tr_(QStringLiteral("opening_file")).replace(QStringLiteral("%@"), info.fileName());
        statusBar->setStatusMessage(m_message);
        // Painted now: the event loop does not run again until the file is open.
        statusBar->repaint();
    }
    // The cursor and the painted bar reach the display before the work starts.
    QGuiApplication::sync();
}

OpeningFeedback::~OpeningFeedback()
{
    end();
}

void OpeningFeedback::end()
{
    if (m_cursorShown) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorShown = false;
    }
    if (m_statusBar && m_statusBar->statusMessage() == m_message)
        m_statusBar->setStatusMessage(m_previousMessage);
    m_statusBar.clear();
}
