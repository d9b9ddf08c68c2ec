#include "app/TabHostWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <utility>

#include "editor/EditorWindowController.h"
#include "l10n/L10n.h"
#include "platform/AccentColour.h"

namespace {

constexpr int defaultWidth = 960;
constexpr int defaultHeight = 660;
constexpr int smallestWidth = 600;
constexpr int smallestHeight = 420;
constexpr int tabLeastWidth = 150;

// The edited marker: a small filled dot where the tab's close button sits.
QIcon editedMarker()
{
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentColour());
        painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        return QIcon(pixmap);
    }();
    return icon;
}

} // namespace

TabHostWindow::TabHostWindow(QWidget *parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(smallestWidth, smallestHeight);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->setTabBarAutoHide(true); // one document: no tab bar, just the page
    // Many tabs in a narrow window stay readable: a title gives up its middle, no tab gets
    // narrower than a few words, and what does not fit scrolls.
    m_tabs->setElideMode(Qt::ElideMiddle);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->tabBar()->setExpanding(true);
    m_tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        refreshTitle();
        // The document that came to the front takes the keys, however it came there.
        focusCurrentDocument();
        // The window's actions take the check marks of the page now in front.
        if (EditorWindowController *current = currentController())
            current->setToolbarActions(m_toolbarActions);
    });
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (EditorWindowController *controller = controllerAt(index); controller && closeTabHandler)
            closeTabHandler(controller);
    });
    connect(m_tabs->tabBar(), &QWidget::customContextMenuRequested, this, &TabHostWindow::showTabMenu);
    m_tabs->tabBar()->installEventFilter(this);
    // A language switch is chosen in the menus, which held the keys meanwhile: they come back to
    // the document once the switch is over.
    connect(
        &L10n::shared(), &L10n::languageChanged, this,
        [this] {
            if (isActiveWindow())
                focusCurrentDocument(false);
        },
        Qt::QueuedConnection);
    setGeometry(initialFrame());
    m_frameReady = true;
}

TabHostWindow::~TabHostWindow() = default;

EditorWindowController *TabHostWindow::controllerOfPage(const QWidget *page) const
{
    return page ? m_controllerOfPage.value(page) : nullptr;
}

int TabHostWindow::indexOf(const EditorWindowController *controller) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (controllerOfPage(m_tabs->widget(i)) == controller)
            return i;
    return -1;
}

int TabHostWindow::count() const
{
    return m_tabs->count();
}

EditorWindowController *TabHostWindow::controllerAt(int index) const
{
    return controllerOfPage(m_tabs->widget(index));
}

QList<EditorWindowController *> TabHostWindow::controllers() const
{
    QList<EditorWindowController *> list;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (EditorWindowController *controller = controllerAt(i))
            list.append(controller);
    return list;
}

EditorWindowController *TabHostWindow::currentController() const
{
    return controllerOfPage(m_tabs->currentWidget());
}

void TabHostWindow::insertController(EditorWindowController *controller, int index)
{
    QWidget *page = controller->page();
    if (!page)
        return;
    if (!m_controllerOfPage.contains(page))
        connect(page, &QObject::destroyed, this, [this, page] { m_controllerOfPage.remove(page); });
    m_controllerOfPage.insert(page, controller);
    if (index < 0 || index > m_tabs->count())
        index = m_tabs->count();
    index = m_tabs->insertTab(index, page, controller->displayName());
    // The tab bar shows from the second tab on; its least tab width is set then, so a window of
    // one document never pays for styling a bar it does not show.
    if (m_tabs->count() > 1 && m_tabs->tabBar()->styleSheet().isEmpty())
        m_tabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: %1px; }").arg(tabLeastWidth));
    disconnect(controller, &EditorWindowController::documentStateChanged, this, nullptr);
    connect(controller, &EditorWindowController::documentStateChanged, this,
            [this, controller] { refreshTab(controller); });
    refreshTab(controller);
    // The page's toolbar shows this window's actions, the ones its menu and keys run.
    controller->setToolbarActions(m_toolbarActions);
    m_tabs->setCurrentIndex(index);
    refreshTitle();
}

void TabHostWindow::setToolbarActions(const EditorWindowController::ToolbarActions &actions)
{
    m_toolbarActions = actions;
    const QList<EditorWindowController *> pages = controllers();
    for (EditorWindowController *controller : pages)
        if (controller != currentController())
            controller->setToolbarActions(actions);
    // The one in front last: the actions' check marks are its own.
    if (EditorWindowController *current = currentController())
        current->setToolbarActions(actions);
}

void TabHostWindow::removeController(EditorWindowController *controller)
{
    const int index = indexOf(controller);
    if (index < 0)
        return;
    disconnect(controller, &EditorWindowController::documentStateChanged, this, nullptr);
    controller->setToolbarActions({});
    QWidget *page = m_tabs->widget(index);
    m_tabs->removeTab(index);
    disconnect(page, &QObject::destroyed, this, nullptr);
    m_controllerOfPage.remove(page);
    page->hide();
    page->setParent(nullptr);
    refreshTitle();
}

void TabHostWindow::setCurrentController(EditorWindowController *controller)
{
    const int index = indexOf(controller);
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
}

void TabHostWindow::showAndRaise(EditorWindowController *controller)
{
    if (controller)
        setCurrentController(controller);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    focusCurrentDocument(controller != nullptr);
}

void TabHostWindow::focusCurrentDocument(bool always)
{
    EditorWindowController *controller = currentController();
    QWidget *page = m_tabs->currentWidget();
    if (!controller || !page)
        return;
    if (!always) {
        QWidget *focus = focusWidget();
        if (focus && page->isAncestorOf(focus) && focus->isVisibleTo(page))
            return;
    }
    controller->focusDocumentView();
}

void TabHostWindow::refreshTab(EditorWindowController *controller)
{
    const int index = indexOf(controller);
    if (index < 0)
        return;
    // The tab widget lays itself out and repaints the whole page, toolbar and text, for every
    // setTabText or setTabIcon, even of what it shows already: only what changed is set, and the
    // marker on the tab bar itself (which asks for a new layout only when its size changes), so
    // the key that makes a document edited repaints no more than any other key.
    const QString text = controller->displayName().replace(u'&', QStringLiteral("&&"));
    if (m_tabs->tabText(index) != text)
        m_tabs->setTabText(index, text);
    m_tabs->setTabToolTip(index, controller->tabToolTip());
    const bool edited = controller->document().isModified();
    if (m_tabs->tabIcon(index).isNull() == edited)
        m_tabs->tabBar()->setTabIcon(index, edited ? editedMarker() : QIcon());
    if (index == m_tabs->currentIndex())
        refreshTitle();
}

void TabHostWindow::refreshTitle()
{
    EditorWindowController *controller = currentController();
    QString title = controller ? controller->windowTitle() : tr_(QStringLiteral("app_name"));
#ifndef Q_OS_MACOS
    // With one document the tab bar, and its marker, is hidden: the title carries the Linux
    // desktops' unsaved mark instead (on the Mac the close button shows it).
    if (controller && m_tabs->count() == 1 && controller->document().isModified())
        title.prepend(u'*');
#endif
    setWindowTitle(title);
}

void TabHostWindow::showTabMenu(const QPoint &position)
{
    const int index = m_tabs->tabBar()->tabAt(position);
    EditorWindowController *controller = controllerAt(index);
    if (!controller || !moveTabToNewWindowHandler)
        return;
    QMenu menu(this);
    QAction *move = menu.addAction(tr_(QStringLiteral("move_tab_to_window")));
    move->setEnabled(m_tabs->count() > 1);
    QAction *close = menu.addAction(tr_(QStringLiteral("close_window")));
    QAction *chosen = menu.exec(m_tabs->tabBar()->mapToGlobal(position));
    if (chosen == move)
        moveTabToNewWindowHandler(controller, std::nullopt);
    else if (chosen == close && closeTabHandler)
        closeTabHandler(controller);
}

bool TabHostWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A tab dragged well away from the tab bar leaves for a window of its own under the pointer.
    if (watched == m_tabs->tabBar()) {
        QTabBar *bar = m_tabs->tabBar();
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressedTab = mouse->button() == Qt::LeftButton ? bar->tabAt(mouse->position().toPoint()) : -1;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressedTab = -1;
        } else if (event->type() == QEvent::MouseMove && m_pressedTab >= 0 && m_tabs->count() > 1) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            constexpr int tearDistance = 48;
            const QPoint position = mouse->position().toPoint();
            if (position.y() < -tearDistance || position.y() > bar->height() + tearDistance) {
                EditorWindowController *controller = controllerAt(bar->currentIndex());
                m_pressedTab = -1;
                // End the tab bar's own drag before its tab goes away.
                QMouseEvent release(QEvent::MouseButtonRelease, mouse->position(), mouse->globalPosition(),
                                    Qt::LeftButton, Qt::NoButton, mouse->modifiers());
                QCoreApplication::sendEvent(bar, &release);
                if (controller && moveTabToNewWindowHandler) {
                    const QPoint where = mouse->globalPosition().toPoint() - QPoint(60, 12);
                    const QPointer<EditorWindowController> moving(controller);
                    QMetaObject::invokeMethod(
                        this,
                        [this, moving, where] {
                            if (moving && indexOf(moving) >= 0)
                                moveTabToNewWindowHandler(moving, where);
                        },
                        Qt::QueuedConnection);
                }
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TabHostWindow::closeEvent(QCloseEvent *event)
{
    if (closingForGood || !closeWindowHandler || closeWindowHandler(this)) {
        m_pendingFrameSave.cancel();
        saveFrame();
        event->accept();
    } else {
        event->ignore();
    }
}

void TabHostWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Back in front (after another program, an alert or a prompt): the keys go where they
        // were in the page, or to the document when they were nowhere in it.
        focusCurrentDocument(false);
        emit activated(this);
    }
}

void TabHostWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_frameReady && isVisible())
        scheduleFrameSave();
}

void TabHostWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_frameReady && isVisible())
        scheduleFrameSave();
}

std::optional<QRect> TabHostWindow::savedFrame()
{
    const QString value = QSettings().value(QLatin1String(frameSettingsKey)).toString();
    const QStringList parts = value.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(numbers[0], numbers[1], std::max(numbers[2], smallestWidth),
                      std::max(numbers[3], smallestHeight));
    return frame;
}

QRect TabHostWindow::initialFrame()
{
    if (const std::optional<QRect> saved = savedFrame()) {
        // Only a frame that still shows its title bar on some screen is restored.
        // It is moved (and if need be shrunk) to lie wholly on that screen, so no edge of the
        // window, its toolbar or its status bar is ever out of reach.
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            if (!area.intersects(QRect(saved->topLeft(), QSize(saved->width(), 40))))
                continue;
            QRect frame = *saved;
            frame.setWidth(std::min(frame.width(), std::max(area.width(), smallestWidth)));
            frame.setHeight(std::min(frame.height(), std::max(area.height(), smallestHeight)));
            frame.moveLeft(
                std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
            frame.moveTop(
                std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
            return frame;
        }
    }
    QRect frame(0, 0, defaultWidth, defaultHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    return frame;
}

void TabHostWindow::scheduleFrameSave()
{
    m_pendingFrameSave.schedule(frameSaveDelayMs, [this] { saveFrame(); });
}

void TabHostWindow::saveFrame() const
{
    if (isMinimized() || isMaximized() || isFullScreen())
        return;
    const QRect frame = geometry();
    QSettings().setValue(
        QLatin1String(frameSettingsKey),
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}
