// The window's frame: the tree of views, the text view's configuration, the toolbar, the view
// modes, the sidebar's space, word wrap, zoom and the language refresh.
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editor/DocumentPreview.h"
#include "editor/DocumentSearch.h"
#include "editor/DocumentSidebar.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "panels/StatusBarView.h"
#include "platform/AccentColour.h"
#include "platform/Preferences.h"
#include "platform/SegmentedControl.h"

namespace {

QString ui(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

// Toolbar symbols drawn in the palette's text colour, so they follow light and dark themes.
QIcon symbolIcon(const QString &name, const QColor &color)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(18 * scale, 18 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        if (name == QLatin1String("sidebar.left")) {
            p.drawRoundedRect(QRectF(2.0, 3.5, 14.0, 11.0), 2.5, 2.5);
            p.drawLine(QPointF(7.0, 3.5), QPointF(7.0, 14.5));
            p.drawLine(QPointF(3.8, 6.3), QPointF(5.4, 6.3));
            p.drawLine(QPointF(3.8, 8.5), QPointF(5.4, 8.5));
        } else if (name == QLatin1String("magnifyingglass")) {
            p.drawEllipse(QRectF(2.5, 2.5, 9.5, 9.5));
            pen.setWidthF(1.8);
            p.setPen(pen);
            p.drawLine(QPointF(10.6, 10.6), QPointF(15.2, 15.2));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A toolbar button that shows an action (its command, enabled and check state) with an icon and
// tooltip of its own: the action is also a menu item, which shows neither.
class ActionButton : public QToolButton {
public:
    ActionButton(const QIcon &icon, QWidget *parent) : QToolButton(parent), m_icon(icon) { setIcon(icon); }

    void showAction(QAction *action, const QString &toolTip)
    {
        m_toolTip = toolTip;
        // The button holds the one action it shows: another left on it would make it a menu button.
        if (QAction *before = defaultAction(); before && before != action)
            removeAction(before);
        setDefaultAction(action);
        putFace();
    }

protected:
    void actionEvent(QActionEvent *event) override
    {
        QToolButton::actionEvent(event); // a change of the action sets the button from it again
        putFace();
    }

private:
    void putFace()
    {
        setIcon(m_icon);
        setToolTip(m_toolTip);
    }
    QIcon m_icon;
    QString m_toolTip;
};

} // namespace

void EditorWindowController::setupUI()
{
    // containerView is the page a host window shows in a tab: toolbar, the main row, status bar.
    containerView = new QWidget;
    m_page = containerView;
    containerView->setObjectName(QString::fromLatin1(frameAutosaveName));
    containerView->resize(windowWidth, windowHeight);
    containerView->setAcceptDrops(true);
    containerView->installEventFilter(this);
    auto *pageLayout = new QVBoxLayout(containerView);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    toolbar = new QToolBar(containerView);
    pageLayout->addWidget(toolbar);

    statusBar = new StatusBarView(containerView);
    connect(statusBar, &StatusBarView::reopenWithEncodingRequested, this,
            &EditorWindowController::statusBarDidSelectReopenEncoding);
    connect(statusBar, &StatusBarView::convertEncodingRequested, this,
            &EditorWindowController::statusBarDidSelectConvertEncoding);
    connect(statusBar, &StatusBarView::lineEndingToggleRequested, this,
            &EditorWindowController::statusBarDidToggleLineEnding);
    connect(statusBar, &StatusBarView::wordWrapToggleRequested, this,
            &EditorWindowController::statusBarDidToggleWordWrap);
    connect(statusBar, &StatusBarView::goToLineRequested, this, &EditorWindowController::statusBarDidRequestGoToLine);
    connect(statusBar, &StatusBarView::countUnitToggleRequested, this, [] {
        Preferences::shared().setValue(QLatin1String(countUnitSettingsKey),
                                       countsWords() ? QStringLiteral("characters") : QStringLiteral("words"));
    });
    connect(&Preferences::shared(), &Preferences::changed, this, [this](const QString &key) {
        if (key == QLatin1String(countUnitSettingsKey))
            followCountUnit();
    });
    if (countsWords())
        statusBar->setCountUnit(StatusBarView::CountUnit::words);

    mainHStackView = new QWidget(containerView);
    mainHStackView->setObjectName(QStringLiteral("mainRow"));
    auto *row = new QHBoxLayout(mainHStackView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pageLayout->addWidget(mainHStackView, 1);
    // The status bar draws its own separator along its top edge.
    pageLayout->addWidget(statusBar);

    // The sidebar's space: 224 wide while shown, 0 while hidden. The sidebar lives inside it.
    sidebarWidthConstraint = new QWidget(mainHStackView);
    sidebarWidthConstraint->setObjectName(QStringLiteral("sidebarSpace"));
    sidebarWidthConstraint->setFixedWidth(0);
    sidebarWidthConstraint->hide();
    auto *sidebarLayout = new QVBoxLayout(sidebarWidthConstraint);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarPlaceholder = new QWidget(sidebarWidthConstraint);
    sidebarPlaceholder->hide();
    sidebarLayout->addWidget(sidebarPlaceholder);
    row->addWidget(sidebarWidthConstraint);

    sidebarDivider = new QFrame(mainHStackView);
    sidebarDivider->setObjectName(QStringLiteral("sidebarDivider"));
    sidebarDivider->setFrameShape(QFrame::VLine);
    sidebarDivider->setFrameShadow(QFrame::Plain);
    sidebarDivider->setFixedWidth(1);
    sidebarDivider->setForegroundRole(QPalette::Mid);
    sidebarDivider->hide();
    row->addWidget(sidebarDivider);

    workAreaView = new QWidget(mainHStackView);
    workAreaView->setObjectName(QStringLiteral("workArea"));
    auto *workLayout = new QVBoxLayout(workAreaView);
    workLayout->setContentsMargins(0, 0, 0, 0);
    workLayout->setSpacing(0);
    row->addWidget(workAreaView, 1);
    workAreaView->installEventFilter(this);

    splitView = new QSplitter(Qt::Horizontal, workAreaView);
    splitView->setHandleWidth(1);
    splitView->setChildrenCollapsible(false);
    workLayout->addWidget(splitView);

    // The source pane: the protected-view notice above the text view.
    sourcePane = new QWidget(splitView);
    sourcePane->setObjectName(QStringLiteral("sourcePane"));
    auto *sourceLayout = new QVBoxLayout(sourcePane);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    protectedNotice = new QLabel(sourcePane);
    protectedNotice->setObjectName(QStringLiteral("protectedNotice"));
    protectedNotice->setWordWrap(true);
    protectedNotice->setTextFormat(Qt::PlainText);
    protectedNotice->setContentsMargins(14, 7, 14, 7);
    protectedNotice->setAutoFillBackground(true);
    {
        QPalette palette = protectedNotice->palette();
        const QColor base = palette.color(QPalette::Base);
        const bool dark = base.lightnessF() < 0.5;
        palette.setColor(QPalette::Window, dark ? QColor(92, 70, 18) : QColor(255, 243, 205));
        palette.setColor(QPalette::WindowText, dark ? QColor(255, 236, 179) : QColor(102, 77, 3));
        protectedNotice->setPalette(palette);
    }
    protectedNotice->hide();
    sourceLayout->addWidget(protectedNotice);
    // The notice about alternative character codes looks like the protected view's.
    alternativeCodesNotice = new QLabel(sourcePane);
    alternativeCodesNotice->setObjectName(QStringLiteral("alternativeCodesNotice"));
    alternativeCodesNotice->setWordWrap(true);
    alternativeCodesNotice->setTextFormat(Qt::PlainText);
    alternativeCodesNotice->setContentsMargins(protectedNotice->contentsMargins());
    alternativeCodesNotice->setAutoFillBackground(true);
    alternativeCodesNotice->setPalette(protectedNotice->palette());
    alternativeCodesNotice->hide();
    sourceLayout->addWidget(alternativeCodesNotice);

    textView = new MarkdownTextView(sourcePane);
    // The view shows and edits the document's own text.
    textView->setBuffer(&m_document->buffer());
    textView->setFrameShape(QFrame::NoFrame);
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView->setWordWrap(true);
    textView->setInsertionPointColor(accentColour());
    textView->setAutoFillBackground(true);
    textView->setBackgroundRole(QPalette::Base);
    // Insets around the text: 36 at the sides, 26 above and below (the vertical part scrolls with
    // the text as the document's margin; the rest of the sides is the viewport's margin).
    textView->setTextInsets(36, 26);
    applyEditorTypography();
    connect(textView, &MarkdownTextView::textDidChange, this, &EditorWindowController::textDidChange);
    connect(textView, &MarkdownTextView::selectionDidChange, this, &EditorWindowController::textViewDidChangeSelection);
    connect(textView, &MarkdownTextView::filesDragEntered, this,
            [this](const QMimeData *mime, bool *accept) { *accept = draggingEntered(mime); });
    connect(textView, &MarkdownTextView::filesDropped, this,
            [this](const QMimeData *mime, bool *accepted) { *accepted = performDragOperation(mime); });
    connect(textView, &MarkdownTextView::dateTimeRequested, this, &EditorWindowController::insertDateTime);
    connect(textView, &MarkdownTextView::findBarCloseRequested, this, &EditorWindowController::hideFindBar);
    connect(textView, &MarkdownTextView::zoomRequested, this, [this](int steps) { steps > 0 ? zoomIn() : zoomOut(); });
    connect(textView, &MarkdownTextView::contextMenuAboutToShow, this, &EditorWindowController::addFormatCommands);
    sourceLayout->addWidget(textView, 1);
    splitView->addWidget(sourcePane);
    setupSpellingAndLineNumbers();

    setupToolbar();
    setupPaneKeys();
    containerView->setFocusProxy(textView);
    textView->setFocus();
}

void EditorWindowController::applyEditorTypography()
{
    if (!textView)
        return;
    // Sizes are in the platform's points of 1/72 inch at its logical resolution: 14 points is the
    // familiar 14-pixel editor text on an ordinary screen.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Normal);
    const double dpi = textView->logicalDpiY() > 0 ? textView->logicalDpiY() : 96.0;
    font.setPointSizeF(currentFontSize * 72.0 / dpi);
    textView->setTextFont(font, QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 4);
    textView->setLineSpacing(5.5, 2.5);
}

void EditorWindowController::setupToolbar()
{
    if (!toolbar)
        return;
    toolbar->setObjectName(QString::fromLatin1(toolbarIdentifier));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setIconSize(QSize(18, 18));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setContentsMargins(6, 2, 6, 2);

    // The page's own actions, shown while no host window gives its own.
    auto ownAction = [this](std::function<void()> command) {
        auto *action = new QAction(this);
        connect(action, &QAction::triggered, this, [command = std::move(command)] { command(); });
        return action;
    };
    m_ownToolbarActions.toggleSidebar = ownAction([this] { toggleSidebarAction(); });
    m_ownToolbarActions.toggleSidebar->setCheckable(true); // as the window's: marked while shown
    m_ownToolbarActions.find = ownAction([this] { showFindBar(false); });
    for (EditorViewMode mode : {EditorViewMode::edit, EditorViewMode::split, EditorViewMode::preview})
        m_ownToolbarActions.modes[int(mode)] = ownAction([this, mode] { setViewMode(mode); });

    const QColor symbolColor = toolbar->palette().color(QPalette::ButtonText);
    sidebarButton = new ActionButton(symbolIcon(QStringLiteral("sidebar.left"), symbolColor), toolbar);
    sidebarButton->setObjectName(QString::fromLatin1(sidebarID));
    sidebarButton->setAutoRaise(true);
    // A click on the toolbar leaves the keys in the document, as everywhere on the toolbar.
    sidebarButton->setFocusPolicy(Qt::NoFocus);
    sidebarButton->setAccessibleName(ui("toggle_sidebar"));

    modeSegment = new SegmentedControl({ui("edit"), ui("split"), ui("preview")}, toolbar);
    modeSegment->setObjectName(QString::fromLatin1(modeID));
    modeSegment->setAccessibleName(ui("view"));
    modeSegment->setSelectedSegment(0);
    for (int segment = 0; segment < 3; ++segment)
        if (QToolButton *button = modeSegment->button(segment))
            button->setFocusPolicy(Qt::NoFocus);
    // A segment is one of the three mode actions (the segment itself shows this page's mode).
    connect(modeSegment, &SegmentedControl::segmentClicked, this, [this](int segment) {
        if (segment >= 0 && segment < 3)
            m_toolbarActions.modes[segment]->trigger();
    });

    findToolbarButton = new ActionButton(symbolIcon(QStringLiteral("magnifyingglass"), symbolColor), toolbar);
    findToolbarButton->setObjectName(QString::fromLatin1(findID));
    findToolbarButton->setAutoRaise(true);
    findToolbarButton->setFocusPolicy(Qt::NoFocus);
    findToolbarButton->setAccessibleName(ui("find"));

    // The sidebar button at the left edge, the mode control and the find button at the right.
    toolbar->addWidget(sidebarButton);
    auto *flexibleSpace = new QWidget(toolbar);
    flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(flexibleSpace);
    toolbar->addWidget(modeSegment);
    auto *gap = new QWidget(toolbar);
    gap->setFixedWidth(8);
    toolbar->addWidget(gap);
    toolbar->addWidget(findToolbarButton);
    m_toolbarActions = m_ownToolbarActions;
    showToolbarActions();
}

void EditorWindowController::setToolbarActions(const ToolbarActions &actions)
{
    // In a host window a button is one more way to the window's action, so the menu item, its key
    // and the button run one and the same command (on the tab in front, which is this page).
    m_toolbarActions = actions.isComplete() ? actions : m_ownToolbarActions;
    showToolbarActions();
}

void EditorWindowController::showToolbarActions()
{
    if (!toolbar || !m_toolbarActions.isComplete())
        return;
    static_cast<ActionButton *>(sidebarButton)->showAction(m_toolbarActions.toggleSidebar, ui("toggle_sidebar"));
    static_cast<ActionButton *>(findToolbarButton)->showAction(m_toolbarActions.find, ui("find"));
    markToolbarActions();
}

void EditorWindowController::markToolbarActions()
{
    if (m_toolbarActions.toggleSidebar && m_toolbarActions.toggleSidebar->isCheckable())
        m_toolbarActions.toggleSidebar->setChecked(sidebarShown());
    for (int mode = 0; mode < 3; ++mode)
        if (QAction *action = m_toolbarActions.modes[mode]; action && action->isCheckable())
            action->setChecked(mode == int(viewMode));
}

void EditorWindowController::updateToolbarLabels()
{
    if (modeSegment) {
        modeSegment->setLabel(0, ui("edit"));
        modeSegment->setLabel(1, ui("split"));
        modeSegment->setLabel(2, ui("preview"));
        modeSegment->setAccessibleName(ui("view"));
    }
    if (sidebarButton)
        sidebarButton->setAccessibleName(ui("toggle_sidebar"));
    if (findToolbarButton)
        findToolbarButton->setAccessibleName(ui("find"));
    showToolbarActions();
}

void EditorWindowController::registerNotifications()
{
    connect(&L10n::shared(), &L10n::languageChanged, this, &EditorWindowController::languageChanged);
    if (textView)
        connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &EditorWindowController::editorDidScroll);
}

void EditorWindowController::languageChanged()
{
    updateTitle();
    updateToolbarLabels();
    if (statusBar)
        statusBar->setStatusMessage(ui(m_document->isModified() ? "status_modified" : "status_saved"));
    if (protectedNotice && !protectedNoticeKey.isEmpty())
        protectedNotice->setText(tr_(protectedNoticeKey));
    updateAlternativeCodesNotice();
}

// ---- View modes

void EditorWindowController::setViewMode(EditorViewMode mode)
{
    viewMode = mode;
    rememberViewChoices();
    if (modeSegment)
        modeSegment->setSelectedSegment(int(mode));
    markToolbarActions();
    switch (mode) {
    case EditorViewMode::edit:
        if (sourcePane)
            sourcePane->show();
        if (QWidget *web = m_preview->view())
            web->hide();
        focusDocumentView();
        break;
    case EditorViewMode::split: {
        QWidget *web = m_preview->ensureView();
        if (!web)
            reportPreviewUnavailable();
        if (sourcePane)
            sourcePane->show();
        if (web)
            web->show();
        refreshPreviewNow();
        if (splitView)
            splitView->refresh();
        // Once the panes have their sizes: the divider at half the work area, at least 240.
        QTimer::singleShot(0, this, [this] {
            if (viewMode != EditorViewMode::split || !splitView || !workAreaView || splitView->count() < 2)
                return;
            const int width = workAreaView->width();
            const int position = std::max(240, int(std::floor(width * 0.5)));
            splitView->setSizes({position, std::max(0, width - position - splitView->handleWidth())});
        });
        focusDocumentView();
        break;
    }
    case EditorViewMode::preview: {
        QWidget *web = m_preview->ensureView();
        if (!web)
            reportPreviewUnavailable();
        hideFindBar();
        // Without a preview the source stays in view rather than an empty window.
        if (sourcePane)
            sourcePane->setVisible(!web);
        if (web)
            web->show();
        refreshPreviewNow();
        focusDocumentView();
        break;
    }
    }
}

QWidget *EditorWindowController::documentKeyView() const
{
    QWidget *web = m_preview ? m_preview->view() : nullptr;
    if (viewMode == EditorViewMode::preview && web && containerView && web->isVisibleTo(containerView))
        return web;
    return textView;
}

void EditorWindowController::focusDocumentView()
{
    QWidget *view = documentKeyView();
    if (!view || !containerView)
        return;
    if (containerView->focusProxy() != view)
        containerView->setFocusProxy(view);
    // A tab behind another is hidden in its window: focus there would send the keys to a page
    // nobody sees.
    if (containerView->window() != containerView && !containerView->isVisibleTo(containerView->window()))
        return;
    view->setFocus(Qt::OtherFocusReason);
}

void EditorWindowController::reportPreviewUnavailable()
{
    // The source stays in view; the reason goes where the outcome of commands is told.
    if (statusBar)
        statusBar->setStatusMessage(tr_(QStringLiteral("preview_unavailable")));
}

void EditorWindowController::togglePreview()
{
    setViewMode(viewMode == EditorViewMode::preview ? EditorViewMode::edit : EditorViewMode::preview);
}

// ---- Sidebar

void EditorWindowController::setSidebarVisible(bool visible, std::optional<SidebarTab> tab)
{
    if (sidebarWidthConstraint) {
        sidebarWidthConstraint->setFixedWidth(visible ? sidebarVisibleWidth : 0);
        sidebarWidthConstraint->setVisible(visible);
    }
    if (sidebarDivider)
        sidebarDivider->setVisible(visible);
    m_sidebar->show(visible, tab);
    markToolbarActions();
    rememberViewChoices();
}

bool EditorWindowController::sidebarShown() const
{
    return m_sidebar && m_sidebar->isShown();
}

void EditorWindowController::toggleSidebarAction()
{
    setSidebarVisible(!sidebarShown());
}

// ---- The floating find bar's place

QRect EditorWindowController::findBarGeometry(int barHeight) const
{
    if (!workAreaView)
        return {};
    const int areaWidth = workAreaView->width();
    // As wide as the work area less 16 on each side, never wider than 620, centred, 10 below the top.
    const int width = std::max(0, std::min(findBarMaxWidth, areaWidth - 32));
    return {(areaWidth - width) / 2, 10, width, barHeight};
}

void EditorWindowController::layoutFindBar()
{
    QWidget *bar = m_search ? m_search->bar() : nullptr;
    if (!bar || !workAreaView || bar->parentWidget() != workAreaView)
        return;
    // The bar's rectangle holds its capsule and, around it, room for the capsule's shadow.
    const QMargins shadow = FindReplaceBarView::shadowMargins();
    bar->setGeometry(findBarGeometry(bar->sizeHint().height() - shadow.top() - shadow.bottom()).marginsAdded(shadow));
    bar->raise();
}

// ---- Word wrap and zoom

void EditorWindowController::toggleWordWrap()
{
    isWordWrapEnabled = !isWordWrapEnabled;
    if (textView) {
        textView->setWordWrap(isWordWrapEnabled);
        textView->setHorizontalScrollBarPolicy(isWordWrapEnabled ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    notifyStatusBarOfWordWrap();
    rememberViewChoices();
}

void EditorWindowController::zoomIn()
{
    if (currentFontSize >= 48)
        return;
    currentFontSize += 1.5;
    applyEditorTypography();
    applySubtleMarkdownHighlighting();
    rememberViewChoices();
}

void EditorWindowController::zoomOut()
{
    if (currentFontSize <= 10)
        return;
    currentFontSize -= 1.5;
    applyEditorTypography();
    applySubtleMarkdownHighlighting();
    rememberViewChoices();
}

void EditorWindowController::resetZoom()
{
    if (currentFontSize == defaultFontSize)
        return;
    currentFontSize = defaultFontSize;
    applyEditorTypography();
    applySubtleMarkdownHighlighting();
    rememberViewChoices();
}
