#include "panels/StatusBarView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "l10n/L10n.h"
#include "platform/AccessibleRoles.h"
#include "services/PowerManager.h"

namespace {

// Scales the alpha the colour already has instead of replacing it, so a half-transparent colour at
// 0.40 ends at 0.20.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The gaps of the bar's row: between the message and the indicator, between the right group's
// items, and between the two groups.
constexpr int leftSpacing = 10;
constexpr int rightSpacing = 12;
constexpr int groupSpacing = 12;
constexpr int sideMargin = 14;

// Judges by the window background's lightness, so it follows the palette in use and not a system
// setting.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

// A one-line label that gives up width before the bar does: a long message ends in "…" instead
// of pushing the counts off the window.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The zero width lets the layout shrink the label below its text; the width it really keeps is
    // the minimum that fitStatusMessage sets.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // The text is shortened just for drawing. text() and sizeHint() still describe the whole
    // message, which fitStatusMessage and statusMessage depend on.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

// A button of the bar that is just its title: no frame, no padding beyond two pixels at each
// side, no change on hover or press (the bar stays calm while the caret moves). It is drawn here
// rather than by a style sheet, which would put the whole style-sheet machinery into the start of
// every window for four words of text.
class TitleButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        // The style may still change the font of a widget not yet shown, so it is polished before
        // its title is measured.
        ensurePolished();
        const QFontMetrics metrics = fontMetrics();
        const QSize title = metrics.size(Qt::TextShowMnemonic, text());
        // A tool button's room around its title (a space at each side) plus the two pixels.
        return {title.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 7, title.height() + 3};
    }
    // A title is not elided, so the button must not be squeezed below its full width.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, rect(), Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                              QPalette::ButtonText);
        // Only the keys bring the focus here (a click leaves it in the text): show where it is.
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    // Space presses a tool button already; Return and the Menu key open its menu as well.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Menu)) {
            click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

} // namespace

StatusBarView::StatusBarView(QWidget *parent) : QWidget(parent)
{
    AccessibleRoles::expose("StatusBarView", QAccessible::StatusBar);
    setupViews();
    connect(&PowerManager::shared(), &PowerManager::stateChanged, this, &StatusBarView::powerStateChanged);
    connect(&L10n::shared(), &L10n::languageChanged, this, &StatusBarView::languageChanged);
}

QColor StatusBarView::secondaryLabelColor(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.62);
}

QColor StatusBarView::tertiaryLabelColor(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.40);
}

QColor StatusBarView::orangeColor(const QPalette &palette)
{
    return isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

QColor StatusBarView::separatorColor(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.16 : 0.10);
}

QFont StatusBarView::barFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    return font;
}

void StatusBarView::setupViews()
{
    setFixedHeight(barHeight);
    setAutoFillBackground(false);

    auto makeLabel = [](QLabel *label, const char *name) {
        label->setObjectName(QLatin1String(name));
        label->setFont(barFont());
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };
    m_statusLabel = makeLabel(new ElidedLabel(this), "statusLabel");
    m_awakeLabel = makeLabel(new QLabel(this), "awakeLabel");
    m_countLabel = makeLabel(new QLabel(this), "countLabel");
    m_awakeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_countLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_countLabel->installEventFilter(this); // a click switches between characters and words
    m_cursorButton = styleButton(QStringLiteral("cursorButton"), &StatusBarView::onCursorClicked);
    m_wrapButton = styleButton(QStringLiteral("wrapButton"), &StatusBarView::onWrapClicked);
    m_encodingButton = styleButton(QStringLiteral("encodingButton"), &StatusBarView::onEncodingClicked);
    m_eolButton = styleButton(QStringLiteral("eolButton"), &StatusBarView::onEOLClicked);
    applyLabelColors();

    // The row is laid out here (layoutRow), not by a layout: a layout tells the window's layouts
    // above it of every change of its items, and the tab page then repaints whole, toolbar and
    // text included, for a count that went up by one.
    m_statusLabel->setText(tr_(QStringLiteral("status_saved")));
    updateCursor(1, 1);
    updateCounts(0, 0);
    updateWordWrap(true);
    updateEncoding(TextFileEncoding::supportedPresets().value(0, TextFileEncoding::utf8()));
    m_awakeLabel->setText(PowerManager::shared().statusText());
    fitStatusMessage(true);
}

void StatusBarView::layoutRow()
{
    // Each item as tall as its text, centred in the bar; the right group against the right
    // margin, the message and the indicator from the left margin in what the right group leaves.
    auto place = [this](QWidget *item, int x, int width) {
        const int height = std::min(item->sizeHint().height(), barHeight);
        item->setGeometry(x, (barHeight - height) / 2, width, height);
    };
    int right = width() - sideMargin;
    bool first = true;
    for (QWidget *item : {static_cast<QWidget *>(m_eolButton), static_cast<QWidget *>(m_encodingButton),
                          static_cast<QWidget *>(m_wrapButton), static_cast<QWidget *>(m_cursorButton),
                          static_cast<QWidget *>(m_countLabel)}) {
        if (item->isHidden())
            continue;
        if (!first)
            right -= rightSpacing;
        first = false;
        const int wide = item->sizeHint().width();
        right -= wide;
        place(item, right, wide);
    }
    const int indicator = m_awakeLabel->sizeHint().width();
    const int room = right - groupSpacing - sideMargin - leftSpacing - indicator;
    const int message = std::max(m_statusLabel->minimumWidth(), std::min(m_statusLabel->sizeHint().width(), room));
    place(m_statusLabel, sideMargin, message);
    place(m_awakeLabel, sideMargin + message + leftSpacing, indicator);
}

bool StatusBarView::event(QEvent *event)
{
    // An item's size changed (a longer count, another encoding): the row is laid out again, and
    // the window's layouts above the bar do not hear of it.
    if (event->type() == QEvent::LayoutRequest) {
        layoutRow();
        return true;
    }
    return QWidget::event(event);
}

void StatusBarView::takeKeys()
{
    m_cursorButton->setFocus(Qt::ShortcutFocusReason);
}

QToolButton *StatusBarView::styleButton(const QString &name, void (StatusBarView::*action)())
{
    auto *button = new TitleButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click leaves the caret in the text; Tab reaches the button.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(barFont());
    // Exactly as wide as its title.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, this, action);
    return button;
}

// Sets the tint for all three colour groups, so a title looks the same in an inactive window. The
// button then carries these colours itself and does not pick up a new palette's text colour, which
// is why changeEvent has to set them again.
void StatusBarView::setButtonTitle(QToolButton *button, const QString &title, const QColor &color)
{
    button->setText(title);
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::ButtonText, color);
        palette.setColor(group, QPalette::WindowText, color);
    }
    button->setPalette(palette);
    button->setFont(barFont());
}

void StatusBarView::applyLabelColors()
{
    // Tints are derived from the bar's own palette. Starting from a label's palette would fade an
    // already tinted colour further at each call: 0.62, then about 0.38, and so on.
    const QPalette base = QWidget::palette();
    auto tint = [](QLabel *label, const QColor &color) {
        QPalette palette = label->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, color);
        label->setPalette(palette);
    };
    tint(m_statusLabel, secondaryLabelColor(base));
    tint(m_awakeLabel, orangeColor(base));
    tint(m_countLabel, secondaryLabelColor(base));
}

void StatusBarView::updateStatus(const QString &message)
{
    // The same message again (every keystroke says "Modified") paints nothing.
    if (message == m_statusLabel->text())
        return;
    m_statusLabel->setText(message);
    m_statusLabel->setToolTip(message); // the whole message, when the bar is too narrow for it
    fitStatusMessage(false);
}

void StatusBarView::fitStatusMessage(bool mayShrink)
{
    if (!m_eolButton)
        return; // still being built
    auto wide = [](const QWidget *item) { return item->sizeHint().width(); };
    const int message = m_statusLabel->sizeHint().width();
    const int indicator = leftSpacing + wide(m_awakeLabel);
    const int rightGroup =
        wide(m_cursorButton) + wide(m_wrapButton) + wide(m_encodingButton) + wide(m_eolButton) + 3 * rightSpacing;
    const int counts = rightSpacing + wide(m_countLabel);
    const int room = width() - 2 * sideMargin - groupSpacing;
    const int leastWidth = 2 * sideMargin + groupSpacing + indicator + rightGroup;
    const bool countsFit = message + indicator + rightGroup + counts <= room;
    m_countLabel->setVisible(countsFit);
    m_statusLabel->setMinimumWidth(std::clamp(room - indicator - rightGroup - (countsFit ? counts : 0), 0, message));
    layoutRow();
    // The window hears of a new least width when the bar's fixed texts changed (language,
    // encoding, wrap) or when it has less room than it needs now; a caret that moves from column
    // 99 to 100 does not make the window lay itself out, and repaint whole, on that key.
    const bool tell = leastWidth != m_leastWidth && (mayShrink || leastWidth > width());
    m_leastWidth = leastWidth;
    if (tell)
        updateGeometry();
}

QSize StatusBarView::sizeHint() const
{
    return {m_leastWidth, barHeight};
}

// Returns what the last fitStatusMessage worked out, so it follows the current titles and
// indicator text.
QSize StatusBarView::minimumSizeHint() const
{
    return {m_leastWidth, barHeight};
}

void StatusBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitStatusMessage(false);
}

QString StatusBarView::statusMessage() const
{
    return m_statusLabel->text();
}

void StatusBarView::updateCursor(qsizetype line, qsizetype column)
{
    m_lastLine = line;
    m_lastCol = column;
    setButtonTitle(m_cursorButton,
                   tr_(QStringLiteral("line")) + u' ' + QString::number(line) + QStringLiteral(", ") +
                       tr_(QStringLiteral("column")) + u' ' + QString::number(column),
                   secondaryLabelColor(QWidget::palette()));
    m_cursorButton->setToolTip(tr_(QStringLiteral("goto_line")));
    fitStatusMessage(false);
}

void StatusBarView::updateCounts(qsizetype charCount, qsizetype selectedCount)
{
    m_lastChars = charCount;
    m_lastSelected = selectedCount;
    showCounts();
}

void StatusBarView::updateWordCounts(qsizetype wordCount, qsizetype selectedWords)
{
    // A count still under way keeps the last one on show, so the number does not blink while
    // the user types.
    if (wordCount >= 0)
        m_lastWords = wordCount;
    if (selectedWords >= 0)
        m_lastSelectedWords = selectedWords;
    if (m_countUnit == CountUnit::words)
        showCounts();
}

void StatusBarView::setCountUnit(CountUnit unit)
{
    if (unit == m_countUnit)
        return;
    m_countUnit = unit;
    showCounts();
}

void StatusBarView::showCounts()
{
    const bool words = m_countUnit == CountUnit::words;
    const QString unit = tr_(words ? QStringLiteral("words") : QStringLiteral("chars"));
    auto number = [](qsizetype value) { return value < 0 ? QStringLiteral("…") : QString::number(value); };
    const QString total = words ? number(m_lastWords) : QString::number(m_lastChars);
    // A selection shows its own count the same way as the whole; the words of a selection that
    // holds only spaces are 0, and it still reads as a selection.
    if (m_lastSelected < 1)
        m_countLabel->setText(total + u' ' + unit);
    else
        m_countLabel->setText(tr_(QStringLiteral("selected")) + u' ' +
                              (words ? number(m_lastSelectedWords) : QString::number(m_lastSelected)) +
                              QStringLiteral(" / ") + total + u' ' + unit);
    m_countLabel->setToolTip(tr_(words ? QStringLiteral("count_show_chars") : QStringLiteral("count_show_words")));
    fitStatusMessage(false);
}

void StatusBarView::updateWordWrap(bool enabled)
{
    m_lastWrapEnabled = enabled;
    if (enabled)
        setButtonTitle(m_wrapButton, tr_(QStringLiteral("wrap_on_short")), secondaryLabelColor(QWidget::palette()));
    else
        setButtonTitle(m_wrapButton, tr_(QStringLiteral("wrap_off_short")), tertiaryLabelColor(QWidget::palette()));
    m_wrapButton->setToolTip(tr_(QStringLiteral("word_wrap")));
    fitStatusMessage(true);
}

void StatusBarView::updateEncoding(const TextFileEncoding &encoding)
{
    m_lastEncoding = encoding;
    setButtonTitle(m_encodingButton, encoding.name, secondaryLabelColor(QWidget::palette()));
    const bool crlf = encoding.lineEnding == LineEnding::crlf;
    setButtonTitle(m_eolButton, crlf ? QStringLiteral("CRLF") : QStringLiteral("LF"),
                   tertiaryLabelColor(QWidget::palette()));
    m_eolButton->setToolTip(tr_(crlf ? QStringLiteral("eol_crlf") : QStringLiteral("eol_lf")));
    fitStatusMessage(true);
}

void StatusBarView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // A line one pixel high along the top edge parts the bar from what lies above it.
    painter.fillRect(QRect(0, 0, width(), 1), separatorColor(QWidget::palette()));
}

void StatusBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Light and dark: every colour of the bar follows the palette. (Setting the children's own
    // palettes posts no change to this view, so this does not feed itself.)
    if (event->type() == QEvent::PaletteChange && !m_repainting) {
        // Keeps a palette change that arrives during the recolouring from starting it again.
        m_repainting = true;
        applyLabelColors();
        // The buttons get their colours along with their titles, so they are set again from the
        // remembered values. The counts need no such call because applyLabelColors has tinted
        // their label.
        updateCursor(m_lastLine, m_lastCol);
        updateWordWrap(m_lastWrapEnabled);
        updateEncoding(m_lastEncoding);
        m_repainting = false;
        update();
    }
}

void StatusBarView::powerStateChanged()
{
    m_awakeLabel->setText(PowerManager::shared().statusText());
    fitStatusMessage(true);
}

void StatusBarView::languageChanged()
{
    updateCursor(m_lastLine, m_lastCol);
    updateCounts(m_lastChars, m_lastSelected);
    updateWordWrap(m_lastWrapEnabled);
    m_awakeLabel->setText(PowerManager::shared().statusText());
    fitStatusMessage(true);
}

bool StatusBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_countLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        m_countLabel->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        emit countUnitToggleRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StatusBarView::onCursorClicked()
{
    emit goToLineRequested();
}

// Asks for the change without making it; the title stays as it is until updateWordWrap is called.
void StatusBarView::onWrapClicked()
{
    emit wordWrapToggleRequested();
}

void StatusBarView::onEOLClicked()
{
    emit lineEndingToggleRequested();
}

void StatusBarView::onEncodingClicked()
{
    // A menu that has closed deletes itself and leaves the pointer null, and deleting null does
    // nothing. One that still exists is removed here, so two never stand side by side.
    delete m_encodingMenu.data(); // built afresh on every click
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("encodingMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_encodingMenu = menu;

    const QList<TextFileEncoding> presets = TextFileEncoding::supportedPresets();
    // Adds a disabled entry as a heading and then one entry per preset. Both halves list the same
    // presets and differ in the method a pick leads to.
    auto addHalf = [&](const QString &titleKey, void (StatusBarView::*picked)(const QAction *)) {
        // "&" is a literal character here, not the mark of a keyboard shortcut.
        menu->addAction(tr_(titleKey).replace(u'&', QStringLiteral("&&")))->setEnabled(false);
        for (int i = 0; i < presets.size(); ++i) {
            QAction *item = menu->addAction(QString(presets[i].name).replace(u'&', QStringLiteral("&&")));
            // presetOf looks the index up in a freshly fetched list, so supportedPresets must keep
            // its order while the menu is open.
            item->setData(i); // which preset the item stands for
            item->setCheckable(true);
            // Compared by name alone, so the line ending plays no part in which entry is ticked.
            item->setChecked(presets[i].name == m_lastEncoding.name);
            // The item and the method are captured by value because the connection outlives this
            // call of addHalf.
            connect(item, &QAction::triggered, this, [this, item, picked] { (this->*picked)(item); });
        }
    };
    addHalf(QStringLiteral("encoding_reopen"), &StatusBarView::reopenEncodingPicked);
    menu->addSeparator();
    addHalf(QStringLiteral("encoding_convert"), &StatusBarView::convertEncodingPicked);
    // popup returns at once and the menu stays open afterwards, so it has to live on the heap.
    menu->popup(m_encodingButton->mapToGlobal(QPoint(0, m_encodingButton->height() + 4)));
}

namespace {
// Turns a menu entry back into its preset. A null item, data that is not a number and an index
// outside the list all give nullopt; with five presets, 4 is the last index accepted.
std::optional<TextFileEncoding> presetOf(const QAction *item)
{
    bool ok = false;
    const int index = item ? item->data().toInt(&ok) : -1;
    const QList<TextFileEncoding> presets = TextFileEncoding::supportedPresets();
    if (!ok || index < 0 || index >= presets.size())
        return std::nullopt;
    return presets[index];
}
} // namespace

// Emits nothing when the entry yields no preset.
void StatusBarView::reopenEncodingPicked(const QAction *item)
{
    if (const std::optional<TextFileEncoding> preset = presetOf(item))
        emit reopenWithEncodingRequested(*preset);
}

// Same lookup as for reopening, but with its own signal, so the owner can tell the two requests
// apart.
void StatusBarView::convertEncodingPicked(const QAction *item)
{
    if (const std::optional<TextFileEncoding> preset = presetOf(item))
        emit convertEncodingRequested(*preset);
}
