/*
 * Shows either the headings of the current text or the filtered files of one folder, and turns
 * clicks and keys into signals for its owner. The view's own lists hold the data, and the table
 * model is a thin window onto whichever list the active tab selects. Each change follows one path:
 * update the list, let refreshVisibility choose between the table and the empty state and lay out
 * the children, then reloadTable so the model announces new rows. Files pass from the folder
 * listing through the filter field into the shown list, while headings come from Outline::extract.
 * The delegate paints rows from the model's roles, with colours handed to it on palette changes.
 */
#include "panels/SidebarView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "l10n/L10n.h"
#include "panels/FolderListing.h"
#include "platform/SegmentedControl.h"

// The icons are compiled into a static library, whose resources register only when asked for.
static void registerSidebarResources()
{
    // The static initialiser runs once per process, however many sidebars are made. The function
    // stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

constexpr int kInset = 10;          // the sidebar's inner margin on the left, right and top
constexpr int kBarHeight = 22;      // the folder header and the filter field while shown
constexpr int kRowHeight = 26;      // one heading or file
constexpr int kRowSpacing = 2;      // the gap between rows
constexpr int kIconSize = 14;       // the document icon of a file row
constexpr int kButtonSize = 20;     // the new-file button
constexpr int kEmptyLabelLift = 12; // the empty label sits this far above the centre

constexpr int LevelRole = SidebarView::LevelRole;
constexpr int ActiveRole = SidebarView::ActiveRole;
constexpr int MarkdownRole = SidebarView::MarkdownRole;

// Sizes are given in design points: one point is one logical pixel at the standard 96 dpi.
QFont designFont(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // 12 design points become 12 * 72 / 96 = 9 typographic points, which is 12 pixels again at 96
    // dpi.
    font.setPointSizeF(points * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 scaled by 0.62 gives
    // 0.31, so a translucent palette colour stays lighter than an opaque one.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QColor labelColor(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}
QColor secondaryLabelColor(const QPalette &palette)
{
    return withAlpha(labelColor(palette), 0.62);
}
QColor tertiaryLabelColor(const QPalette &palette)
{
    return withAlpha(labelColor(palette), 0.40);
}
QColor accentColor(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor sidebarBackground(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Lightness runs from 0 to 255, so 128 splits light themes from dark ones. A light window
    // colour is darkened slightly and a dark one brightened more, which sets the sidebar apart in
    // both.
    return window.lightness() > 128 ? window.darker(104) : window.lighter(118);
}

QString standardized(const QString &path)
{
    // Makes the path absolute and removes "." and ".." by text alone, without resolving symbolic
    // links. Folder and active file both pass through here, so they have the same form as the
    // paths FolderListing::list builds. An empty path stays empty, which the view reads as "none".
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Icons come from the desktop's icon theme where it has them, else from our own resources;
// either way they are drawn as one-colour symbols in the row's tint.
QIcon themedIcon(const char *themeName, const char *fallbackResource)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName), QIcon(QString::fromLatin1(fallbackResource)));
}

QPixmap tintedPixmap(const QIcon &icon, int size, qreal devicePixelRatio, const QColor &color)
{
    // The pixmap is made in device pixels: size 14 at a ratio of 1.5 gives 21 by 21. The ratio is
    // set on it only after painting, so the painter below works in plain device pixels.
    const QSize pixels(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        icon.paint(&painter, QRect(QPoint(0, 0), pixels));
        // SourceIn keeps the alpha already painted and replaces its colour, so the fill tints the
        // icon's shape and leaves the surroundings transparent. The painter's scope ends before
        // the pixmap is changed and returned.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// The folder's name, shortened in the middle when the sidebar is too narrow for it.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A zero minimum width lets the layout squeeze the label below its text's width; otherwise a
    // long folder name would hold the header wide and nothing would be elided.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Draws heading rows (indented by level) and file rows (icon, name, the active file stressed).
class SidebarRowDelegate : public QStyledItemDelegate {
public:
    explicit SidebarRowDelegate(QObject *parent)
        : QStyledItemDelegate(parent), m_markdownIcon(themedIcon("text-markdown", ":/icons/sidebar-doc-richtext.svg")),
          m_textIcon(themedIcon("text-x-generic", ":/icons/sidebar-doc-text.svg"))
    {
    }

    // The selection colours of the sidebar. The table's own highlight is cleared, so that the
    // style paints no full-width band under the rounded selection drawn here.
    void setColors(const QPalette &palette)
    {
        m_selectionActive = palette.color(QPalette::Active, QPalette::Highlight);
        m_selectionInactive = palette.color(QPalette::Inactive, QPalette::Highlight);
        m_selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
        m_accent = accentColor(palette);
        // The cache is keyed by tint, so entries in the old colours would only pile up after a
        // palette change.
        m_pixmaps.clear();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The width is nominal, since the single column stretches to the table. The height, 26 + 2
        // = 28, must agree with the default section size set on the vertical header in setupUI.
        return QSize(100, kRowHeight + kRowSpacing);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QPalette &palette = option.palette;
        // Takes the row gap out of the cell, half above and half below. With a spacing of 2 that
        // is 1 and 1; an odd spacing would put the extra pixel below.
        const QRect row = option.rect.adjusted(0, kRowSpacing / 2, 0, -(kRowSpacing - kRowSpacing / 2));
        const bool selected = option.state & QStyle::State_Selected;
        if (selected || (option.state & QStyle::State_MouseOver)) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            // State_Active tells whether the window is active, so the selection changes to its
            // inactive colour when the window is not. A row both selected and hovered gets the
            // selection colour, not the faint hover one.
            const QColor selection = (option.state & QStyle::State_Active) ? m_selectionActive : m_selectionInactive;
            painter->setBrush(selected ? selection : withAlpha(labelColor(palette), 0.07));
            painter->drawRoundedRect(QRectF(row.adjusted(6, 0, -6, 0)), 5, 5);
        }

        const QString text = index.data(Qt::DisplayRole).toString();
        // The level also tells the kinds of row apart: headings have 1 to 4, and file rows report
        // 0.
        const int level = index.data(LevelRole).toInt();
        QFont font;
        QColor color;
        int left = 0;
        if (level > 0) {
            // Each level indents by 12 more pixels: level 1 starts 10 from the row's left edge,
            // level 3 starts 10 + 24 = 34 from it.
            left = row.left() + 10 + 12 * (level - 1);
            font = level == 1   ? designFont(12.5, QFont::DemiBold)
                   : level == 2 ? designFont(12, QFont::Medium)
                                : designFont(12);
            color = level <= 2 ? labelColor(palette) : secondaryLabelColor(palette);
        } else {
            const bool active = index.data(ActiveRole).toBool();
            QColor tint = active ? m_accent : secondaryLabelColor(palette);
            if (selected)
                tint = m_selectedText;
            const QRect iconRect(row.left() + 8, row.top() + (row.height() - kIconSize) / 2, kIconSize, kIconSize);
            painter->drawPixmap(iconRect, pixmap(index.data(MarkdownRole).toBool(), tint, painter->device()));
            // QRect::right() is the last pixel inside the rectangle, so 1 is added to reach the
            // edge. The text starts at 8 + 14 + 6 = 28 from the row's left.
            left = iconRect.right() + 1 + 6;
            font = designFont(12, active ? QFont::DemiBold : QFont::Normal);
            color = active ? labelColor(palette) : secondaryLabelColor(palette);
        }
        // Comes after both branches so that a selected row's text uses the highlight's text colour
        // whatever its level or active state.
        if (selected)
            color = m_selectedText;
        // Keeps 8 pixels free on the right. In a row 200 wide, a level 3 heading gets 200 - 8 - 34
        // = 158; the clamp stops a very narrow sidebar from giving a negative width.
        const QRect textRect(left, row.top(), qMax(0, row.right() + 1 - 8 - left), row.height());
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

private:
    QPixmap pixmap(bool markdown, const QColor &tint, QPaintDevice *device) const
    {
        const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
        // The device ratio is part of the key, so a sidebar painted on a screen with another scale
        // gets a sharp icon of its own instead of a stretched one.
        const QString key = QStringLiteral("%1/%2/%3").arg(int(markdown)).arg(tint.rgba()).arg(ratio);
        auto found = m_pixmaps.constFind(key);
        if (found != m_pixmaps.constEnd())
            return *found;
        const QPixmap made = tintedPixmap(markdown ? m_markdownIcon : m_textIcon, kIconSize, ratio, tint);
        m_pixmaps.insert(key, made);
        return made;
    }

    QIcon m_markdownIcon;
    QIcon m_textIcon;
    QColor m_selectionActive;
    QColor m_selectionInactive;
    QColor m_selectedText;
    QColor m_accent;
    // Mutable because paint is const and fills the cache as it goes.
    mutable QHash<QString, QPixmap> m_pixmaps;
};

} // namespace

// One column; its rows are the headings in the Outline tab and the filtered files in the Files tab.
class SidebarTableModel : public QAbstractTableModel {
public:
    explicit SidebarTableModel(SidebarView *view) : QAbstractTableModel(view), m_view(view) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The model is flat: only the invisible root has rows, so a valid parent reports none.
        if (parent.isValid())
            return 0;
        return int(m_view->m_activeTab == SidebarTab::files ? m_view->m_filteredFiles.size()
                                                            : m_view->m_headings.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 1; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // Checks against the list of the active tab as it is now. An index made before a tab
        // change or a shorter list then yields an empty value instead of reading past the end.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (m_view->m_activeTab == SidebarTab::files) {
            const QString &path = m_view->m_filteredFiles.at(index.row());
            const QString name = path.sliced(path.lastIndexOf(u'/') + 1);
            switch (role) {
            case Qt::DisplayRole:
                return name;
            case Qt::ToolTipRole:
                return QDir::toNativeSeparators(path);
            case LevelRole:
                return 0;
            case ActiveRole:
                return m_view->isActiveFile(path);
            case MarkdownRole:
                // The same rule that sortFiles uses to put files first: ".md" in any letter case,
                // while ".markdown" gets the plain text icon.
                return name.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
            default:
                return {};
            }
        }
        const OutlineHeading &heading = m_view->m_headings.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return heading.title;
        case LevelRole:
            return heading.level;
        default:
            return {};
        }
    }

    void reset()
    {
        // Nothing changes between the two calls because the view has already replaced its lists.
        // The reset makes the table fetch everything again, and it also drops the current row and
        // the selection, so it should run only when the rows really need it.
        beginResetModel();
        endResetModel();
    }

private:
    SidebarView *m_view;
};

SidebarView::SidebarView(QWidget *parent) : QWidget(parent)
{
    // Must come before setupUI, which builds icons whose fallbacks are read from these resources.
    registerSidebarResources();
    setupUI();
    connect(&L10n::shared(), &L10n::languageChanged, this, &SidebarView::languageChanged);
}

SidebarView::~SidebarView() = default;

const QSet<QString> &SidebarView::supportedExts()
{
    return FolderListing::supportedExts();
}

void SidebarView::setupUI()
{
    // The labels start empty; languageChanged fills them at the end of setup and again on each
    // language switch.
    m_tabControl = new SegmentedControl({QString(), QString()}, this);
    m_tabControl->setFont(designFont(11));
    m_tabControl->setSelectedSegment(int(SidebarTab::outline));
    connect(m_tabControl, &SegmentedControl::segmentClicked, this, [this] { tabChanged(); });

    m_folderHeader = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(m_folderHeader);
    headerLayout->setContentsMargins(2, 0, 0, 0);
    headerLayout->setSpacing(6);
    m_folderLabel = new ElidingLabel(m_folderHeader);
    m_folderLabel->setFont(designFont(11, QFont::DemiBold));
    headerLayout->addWidget(m_folderLabel, 1, Qt::AlignVCenter);
    m_newFileButton = new QToolButton(m_folderHeader);
    m_newFileButton->setAutoRaise(true);
    m_newFileButton->setFixedSize(kButtonSize, kButtonSize);
    m_newFileButton->setIconSize(QSize(kIconSize, kIconSize));
    // The button can be reached with Tab, but a mouse click on it does not take the keys from the
    // widget that has them.
    m_newFileButton->setFocusPolicy(Qt::TabFocus);
    connect(m_newFileButton, &QToolButton::clicked, this, [this] { onNewFile(); });
    headerLayout->addWidget(m_newFileButton, 0, Qt::AlignVCenter);

    m_filterField = new QLineEdit(this);
    m_filterField->setFont(designFont(12));
    m_filterField->setClearButtonEnabled(true);
    m_filterField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_filterField->installEventFilter(this);
    // textChanged also fires when the program changes the text, so clearing the field with Escape
    // refilters the list too.
    connect(m_filterField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });

    m_tablePane = new QWidget(this);
    auto *scrollLayout = new QVBoxLayout(m_tablePane);
    scrollLayout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new QTableView(m_tablePane);
    scrollLayout->addWidget(m_tableView);
    m_model = new SidebarTableModel(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new SidebarRowDelegate(m_tableView));
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->verticalHeader()->hide();
    // Removes the style's lower limit on section height, which could otherwise stand in the way of
    // the fixed 28 pixels set below.
    m_tableView->verticalHeader()->setMinimumSectionSize(0);
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight + kRowSpacing);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Hovering has to be reported without a pressed button for the delegate to receive
    // State_MouseOver and draw its hover shape.
    m_tableView->setMouseTracking(true);
    m_tableView->viewport()->setAttribute(Qt::WA_Hover);
    m_tableView->viewport()->setAutoFillBackground(false);
    m_tableView->setAutoFillBackground(false);
    m_tableView->installEventFilter(this);
    // Tab leaves the list for the next control, as in the rest of the window; the arrows move.
    m_tableView->setTabKeyNavigation(false);
    connect(m_tableView, &QTableView::clicked, this, [this](const QModelIndex &index) { rowClicked(index.row()); });

    m_emptyLabel = new QLabel(this);
    m_emptyLabel->setFont(designFont(12));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);

    m_openFolderButton = new QPushButton(this);
    m_openFolderButton->setFont(designFont(11));
    connect(m_openFolderButton, &QPushButton::clicked, this, [this] { onOpenFolder(); });

    // Both calls reach into nearly all the children, so they must stay after the last widget is
    // made. The null event marks this direct call: changeEvent then skips the base class and the
    // test of the event type.
    changeEvent(nullptr); // colours and icons for the current palette
    languageChanged();    // texts, then what shows
}

void SidebarView::changeEvent(QEvent *event)
{
    if (event)
        QWidget::changeEvent(event);
    // Other changes, such as font or enabled state, do not affect the colours and icons derived
    // here.
    if (event && event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange &&
        event->type() != QEvent::StyleChange)
        return;
    const QPalette base = palette();
    QPalette folderPalette = m_folderLabel->palette();
    folderPalette.setColor(QPalette::WindowText, secondaryLabelColor(base));
    m_folderLabel->setPalette(folderPalette);
    QPalette emptyPalette = m_emptyLabel->palette();
    emptyPalette.setColor(QPalette::WindowText, tertiaryLabelColor(base));
    m_emptyLabel->setPalette(emptyPalette);
    // The delegate class has no Q_OBJECT macro, so qobject_cast cannot be used on it. It gets the
    // untouched palette, because the one the table receives below has its highlight made
    // transparent.
    if (auto *rows = dynamic_cast<SidebarRowDelegate *>(m_tableView->itemDelegate()))
        rows->setColors(base);
    QPalette tablePalette = base;
    tablePalette.setColor(QPalette::Base, Qt::transparent);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        tablePalette.setColor(group, QPalette::Highlight, Qt::transparent);
    m_tableView->setPalette(tablePalette);
    const qreal ratio = devicePixelRatioF();
    m_newFileButton->setIcon(QIcon(tintedPixmap(themedIcon("document-new", ":/icons/sidebar-doc-new.svg"), kIconSize,
                                                ratio, secondaryLabelColor(base))));
    update();
}

void SidebarView::languageChanged()
{
    m_tabControl->setLabel(int(SidebarTab::outline), tr_(QStringLiteral("sidebar_outline")));
    m_tabControl->setLabel(int(SidebarTab::files), tr_(QStringLiteral("sidebar_files")));
    m_filterField->setPlaceholderText(tr_(QStringLiteral("sidebar_filter_placeholder")));
    m_openFolderButton->setText(tr_(QStringLiteral("sidebar_open_folder_btn")));
    m_newFileButton->setToolTip(tr_(QStringLiteral("sidebar_new_file")));
    // The button shows only an icon, so screen readers need its name from here.
    m_newFileButton->setAccessibleName(m_newFileButton->toolTip());
    // The empty label's text depends on the tab and folder, so it is translated there and not
    // above.
    refreshVisibility();
}

void SidebarView::refreshVisibility()
{
    // The folder header and filter belong to the Files tab with a folder set. Their heights are
    // stored as 0 when hidden, and layoutChildren reads them, so they must be set before it is
    // called at the end.
    const bool showsBars = !m_currentFolder.isEmpty() && m_activeTab == SidebarTab::files;
    m_folderHeader->setVisible(showsBars);
    m_filterField->setVisible(showsBars);
    m_folderHeaderHeight = showsBars ? kBarHeight : 0;
    m_filterHeight = showsBars ? kBarHeight : 0;

    bool empty = false;
    if (m_activeTab == SidebarTab::outline) {
        m_emptyLabel->setText(tr_(QStringLiteral("sidebar_no_headings")));
        empty = m_headings.isEmpty();
        m_openFolderButton->setVisible(false);
    } else if (m_currentFolder.isEmpty()) {
        m_emptyLabel->setText(tr_(QStringLiteral("sidebar_no_folder")));
        empty = true;
        m_openFolderButton->setVisible(true);
    } else {
        // Shown both when the filter matches nothing and when the folder has no files to list.
        m_emptyLabel->setText(tr_(QStringLiteral("no_matches")));
        empty = m_filteredFiles.isEmpty();
        m_openFolderButton->setVisible(false);
    }
    m_emptyLabel->setVisible(empty);
    m_tablePane->setVisible(!empty);
    layoutChildren();
}

void SidebarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SidebarView::layoutChildren()
{
    const int w = width();
    const int innerWidth = qMax(0, w - 2 * kInset);
    // Stacks the parts from the top. With tabs 24 high, the header starts at 10 + 24 + 6 = 40, the
    // filter at 40 + 22 + 4 = 66 and the table at 66 + 22 + 6 = 94. With the bars hidden their
    // heights are 0 but the gaps remain, so the table starts at 50.
    int y = kInset;
    const int tabHeight = m_tabControl->sizeHint().height();
    m_tabControl->setGeometry(kInset, y, innerWidth, tabHeight);
    y += tabHeight + 6;
    m_folderHeader->setGeometry(kInset, y, innerWidth, m_folderHeaderHeight);
    y += m_folderHeaderHeight + 4;
    m_filterField->setGeometry(kInset, y, innerWidth, m_filterHeight);
    y += m_filterHeight + 6;
    m_tablePane->setGeometry(0, y, w, qMax(0, height() - y));

    // The empty state: at most two lines, centred a little above the middle, the button below it.
    const int maxLabelWidth = qMax(0, w - 32);
    const int labelWidth = qMin(maxLabelWidth, m_emptyLabel->sizeHint().width());
    const int twoLines = m_emptyLabel->fontMetrics().lineSpacing() * 2;
    // heightForWidth can return -1 when a widget has no such height, hence the lower bound of 0.
    // Text longer than two lines is cut off at that height.
    const int labelHeight = qMin(twoLines, qMax(m_emptyLabel->heightForWidth(labelWidth), 0));
    // In a view 400 high the centre is 200 - 12 = 188. A label 30 high then spans 173 to 203, and
    // the button starts 10 below it, at 213.
    const int centreY = height() / 2 - kEmptyLabelLift;
    m_emptyLabel->setGeometry((w - labelWidth) / 2, centreY - labelHeight / 2, labelWidth, labelHeight);
    const QSize button = m_openFolderButton->sizeHint();
    m_openFolderButton->setGeometry((w - button.width()) / 2, m_emptyLabel->geometry().bottom() + 1 + 10,
                                    button.width(), button.height());
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), sidebarBackground(palette()));
}

void SidebarView::setActiveTab(SidebarTab tab)
{
    m_activeTab = tab;
    m_tabControl->setSelectedSegment(int(tab));
    refreshVisibility();
    reloadTable();
}

void SidebarView::tabChanged()
{
    // The control has already moved to the clicked segment, so its state is read back here;
    // setActiveTab goes the other way and moves the control.
    m_activeTab = m_tabControl->selectedSegment() == int(SidebarTab::files) ? SidebarTab::files : SidebarTab::outline;
    refreshVisibility();
    reloadTable();
}

void SidebarView::setCurrentFolder(const QString &folder)
{
    // Only stores the folder. The file list, header text and table stay as they were until
    // reloadFolderFiles runs, so a caller must follow with that, as setActiveFile does.
    m_currentFolder = standardized(folder);
}

void SidebarView::setActiveFilePath(const QString &path)
{
    m_activeFilePath = path;
    m_activeFileStandardized = standardized(path);
}

bool SidebarView::isActiveFile(const QString &path) const
{
    // A plain, case-sensitive string comparison, which works because both sides are absolute,
    // cleaned paths. The listed paths are not standardized again here, so any new source of files
    // must deliver them in that form.
    return !m_activeFileStandardized.isEmpty() && path == m_activeFileStandardized;
}

void SidebarView::updateOutline(QStringView text)
{
    QList<OutlineHeading> headings = Outline::extract(text);
    // The comparison covers level, title and line index, so a line inserted above a heading counts
    // as a change even though the titles look the same. The reload is then needed, as a click must
    // send the new line.
    const bool unchanged = headings == m_headings;
    m_headings = std::move(headings);
    // In the Files tab the headings are only stored; switching to the outline refreshes and
    // reloads the table from them.
    if (m_activeTab != SidebarTab::outline)
        return;
    refreshVisibility();
    if (!unchanged) // typing that leaves the headings alone keeps the list (and its selection) still
        reloadTable();
}

void SidebarView::reloadFolderFiles()
{
    if (m_currentFolder.isEmpty()) {
        m_allFiles.clear();
        m_filteredFiles.clear();
        m_folderLabel->clear();
        m_folderLabel->setToolTip(QString());
        refreshVisibility();
        reloadTable();
        return;
    }
    const QString name = QFileInfo(m_currentFolder).fileName();
    // A root folder such as "/" has no file name, so its whole path is shown instead.
    m_folderLabel->setText(name.isEmpty() ? QDir::toNativeSeparators(m_currentFolder) : name);
    m_folderLabel->setToolTip(QDir::toNativeSeparators(m_currentFolder));
    m_allFiles = FolderListing::list(m_currentFolder);
    applyFileFilter();
}

void SidebarView::applyFileFilter()
{
    // Filters the full list each time, never the previous result, so deleting a letter brings
    // files back without reading the folder again.
    m_filteredFiles = FolderListing::filter(m_allFiles, m_filterField->text());
    refreshVisibility();
    reloadTable();
}

void SidebarView::controlTextDidChange()
{
    applyFileFilter();
}

void SidebarView::setActiveFile(const QString &path)
{
    setActiveFilePath(path);
    // The first file made active supplies the folder when none is set. Later files from elsewhere
    // leave the folder alone. The reload below already refreshes the table, so this branch returns
    // early.
    if (m_currentFolder.isEmpty() && !path.isEmpty()) {
        setCurrentFolder(QFileInfo(m_activeFileStandardized).absolutePath());
        reloadFolderFiles();
        return;
    }
    // The rows are the same, but the stressed one may have moved. The outline does not show the
    // active file and can skip this.
    if (m_activeTab == SidebarTab::files)
        reloadTable();
}

void SidebarView::reloadTable()
{
    // Keep the scroll position across a reload, so a refreshed list does not jump to its top.
    const int scrolled = m_tableView->verticalScrollBar()->value();
    m_model->reset();
    // Must follow the reset. If the new list is shorter, the scroll bar limits the old value to
    // its new range.
    m_tableView->verticalScrollBar()->setValue(scrolled);
}

void SidebarView::rowClicked(int row)
{
    // The event filter passes -1 when Return is pressed with no current row.
    if (row < 0)
        return;
    if (m_activeTab == SidebarTab::files) {
        if (row < m_filteredFiles.size())
            emit fileSelected(m_filteredFiles.at(row));
    } else if (row < m_headings.size()) {
        emit headingSelected(m_headings.at(row));
    }
}

void SidebarView::onOpenFolder()
{
    emit openFolderRequested();
}

void SidebarView::onNewFile()
{
    if (m_currentFolder.isEmpty())
        return;
    emit createFileRequested(m_currentFolder);
}

void SidebarView::takeKeys()
{
    // isVisible is also false when the enclosing pane is hidden, so the empty state falls through
    // to the controls below.
    if (m_tableView->isVisible() && m_model->rowCount() > 0) {
        // A reload clears the current row, so the keys then start at the first one; a current row
        // that still exists is kept.
        if (!m_tableView->currentIndex().isValid())
            m_tableView->setCurrentIndex(m_model->index(0, 0));
        m_tableView->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // At most one of the two is visible: the filter needs a folder and the button needs there to
    // be none. An outline without headings shows neither, and the keys go to the active tab's
    // button.
    for (QWidget *control : {static_cast<QWidget *>(m_filterField), static_cast<QWidget *>(m_openFolderButton)})
        if (control->isVisible()) {
            control->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    m_tabControl->button(int(m_activeTab))->setFocus(Qt::ShortcutFocusReason);
}

void SidebarView::keyPressEvent(QKeyEvent *event)
{
    // What a button of the sidebar leaves of Escape comes here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit keysReturnRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return on a row opens it like a click, for people who browse with the keyboard.
        if (watched == m_tableView && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Return is consumed even when no row is current, so the table's own key handling does
            // not see it.
            const QModelIndex current = m_tableView->currentIndex();
            rowClicked(current.isValid() ? current.row() : -1);
            return true;
        }
        if (watched == m_tableView && key == Qt::Key_Escape) {
            emit keysReturnRequested();
            return true;
        }
        // Escape empties the filter, as in any search field; in an empty one it leaves the filter.
        if (watched == m_filterField && key == Qt::Key_Escape) {
            // Leaving a filled filter takes two presses: the first clears the text, which lists
            // all files again through textChanged, and the second emits filteringFinished.
            // Returning true keeps both from travelling on to keyPressEvent, which would emit
            // keysReturnRequested.
            if (!m_filterField->text().isEmpty())
                m_filterField->clear();
            else
                emit filteringFinished();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
