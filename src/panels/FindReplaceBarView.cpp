/*
 * Draws and runs the find and replace bar that floats over the text, but does no searching itself:
 * typing, stepping and replacing leave as signals, and the results come back through
 * updateMatchStatus. Geometry flows one way. The animated properties (offsets, row height, bottom
 * padding) end in layoutCapsule, which places the capsule, lines up the fields, sets the mouse
 * mask and moves the shadow, a separate sibling widget. isShown holds the intended state, so it
 * turns false while the bar is still fading out. The match numbers last received are kept, for
 * stepping and for restoring the counter after a flash.
 */
#include "panels/FindReplaceBarView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <vector>

#include "l10n/L10n.h"
#include "text/SearchEngine.h"

namespace {

constexpr int capsuleRadius = 12;
constexpr int rowInset = 14;
constexpr int rowGap = 10;
constexpr int shadowBlur = 16;
// The drop is part of shadowMargins too: it is taken from the top margin and added to the bottom
// one, so changing it moves the capsule inside the bar.
constexpr int shadowDrop = 5; // the shadow falls below the capsule
constexpr double shadowAlpha = 0.22;
// The search field's widths: what a narrow bar keeps for it before other controls give way, and
// the least it ever gets.
constexpr int fieldComfortableWidth = 120;
// Also the field's minimum width in the layout. fitSearchRow subtracts that minimum and adds the
// comfortable width to learn when labels must shrink.
constexpr int fieldShortestWidth = 48;

// Writes a colour as style sheet text. The alpha is a fraction with three decimals and a point
// whatever the locale, so an alpha of 0.14 ends as "0.140".
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The colour comes in by value, so the caller's palette colour keeps its own alpha.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The rounded background that holds both rows. It is opaque: without a blur of what lies
// behind, text showing through a translucent capsule only makes the fields harder to read.
class CapsuleView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = palette().color(QPalette::Window);
        // A hairline edge of black at alpha 22 of 255 (0.09 * 255, cut down).
        painter.setPen(QPen(QColor(0, 0, 0, int(0.09 * 255)), 1));
        painter.setBrush(fill);
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
        // line on whole pixels and keeps it inside the widget; otherwise it would be blurred and
        // half cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), capsuleRadius, capsuleRadius);
    }
};

// The capsule's shadow, painted on a sibling beneath the bar that lets the mouse through, so
// that the soft edge around the capsule never takes a click meant for the text.
class ShadowView : public QWidget {
public:
    // The parent is the bar's own parent, not the bar, because the bar's mask would clip anything
    // its children paint outside the capsule.
    ShadowView(QWidget *parent, FindReplaceBarView *bar) : QWidget(parent), m_bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_bar)
            return;
        QPainter painter(this);
        m_bar->paintShadow(painter);
    }

private:
    // The host owns this widget, so it may outlive the bar for a moment; the guarded pointer then
    // reads null and nothing is painted.
    QPointer<FindReplaceBarView> m_bar;
};

// Three passes of a box blur over an alpha plane: close enough to a soft shadow.
void blurAlpha(std::vector<std::uint8_t> &plane, int width, int height, int radius)
{
    // One scratch line long enough for either direction. Results must not go straight into the
    // plane, because the running sum still has to subtract the old values behind the current
    // pixel.
    std::vector<std::uint8_t> line(std::size_t(std::max(width, height)));
    // Blurs count lines of the given length; the at callback maps (line, position) to a pixel, so
    // the same code runs over rows and columns.
    auto pass = [&](int count, int length, auto at) {
        for (int n = 0; n < count; ++n) {
            int sum = 0;
            const int window = 2 * radius + 1;
            // Fills the window around position 0. Positions outside the line count as zero, which
            // makes the shadow fade out towards the border of the plane.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? at(n, i) : 0;
            for (int i = 0; i < length; ++i) {
                line[std::size_t(i)] = std::uint8_t(sum / window);
                const int out = i - radius;
                const int in = i + radius + 1;
                // Slides the window one pixel on: the pixel entering on the right is added, the
                // one leaving on the left is taken off. The cost per pixel thus does not depend on
                // the radius. With radius 5 the window is 11 wide, and moving from position 7 to 8
                // adds pixel 13 and drops pixel 2.
                sum += (in < length ? at(n, in) : 0) - (out >= 0 ? at(n, out) : 0);
            }
            for (int i = 0; i < length; ++i)
                at(n, i) = line[std::size_t(i)];
        }
    };
    // Each round widens the blur by the radius on every side, so radius 5 spreads it 15 pixels in
    // all. That fits in the 16 pixels paintShadow leaves around the shape.
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> std::uint8_t & { return plane[std::size_t(y) * width + x]; });
        pass(width, height, [&](int x, int y) -> std::uint8_t & { return plane[std::size_t(y) * width + x]; });
    }
}

} // namespace

FindReplaceBarView::FindReplaceBarView(QWidget *parent) : QWidget(parent)
{
    setupUI();
    connect(&L10n::shared(), &L10n::languageChanged, this, &FindReplaceBarView::languageChanged);
    // An explicit hide keeps the bar hidden when its parent is shown; only present brings it up.
    hide();
}

FindReplaceBarView::~FindReplaceBarView()
{
    // The pending flash calls back into this object, so it has to be cancelled before the members
    // go.
    flashWorkItem.cancel();
    // The shadow is a child of the host, so destroying the bar would not remove it otherwise.
    delete m_shadowView;
}

// The room around the capsule for its shadow: 20 left and right, 15 above, 25 below, which leaves
// 4 pixels spare beyond the blurred image on each side. The top margin also has to hold the slide
// of present, which starts 14 pixels above the resting place; a smaller margin would cut the
// capsule off.
QMargins FindReplaceBarView::shadowMargins()
{
    return QMargins(shadowBlur + 4, shadowBlur - shadowDrop + 4, shadowBlur + 4, shadowBlur + shadowDrop + 4);
}

// Follows the replace row's animation, since the last two terms are the animated values. Both are
// 0 when the row is collapsed.
int FindReplaceBarView::capsuleHeight() const
{
    return rowGap + searchRowHeight + rowGap + m_replaceRowHeight + m_capsuleBottomPad;
}

// Where the capsule sits without slide or shake, in the bar's coordinates. A bar narrower than its
// two side margins gives width 0, not a negative one.
QRect FindReplaceBarView::capsuleRestingGeometry() const
{
    const QMargins m = shadowMargins();
    return QRect(m.left(), m.top(), std::max(0, width() - m.left() - m.right()), capsuleHeight());
}

// Asks for the active colour group, so the accent does not turn grey when the window loses focus.
QColor FindReplaceBarView::accentColor() const
{
    return palette().color(QPalette::Active, QPalette::Highlight);
}

QColor FindReplaceBarView::secondaryColor() const
{
    return withAlpha(palette().color(QPalette::Active, QPalette::WindowText), 0.55);
}

QColor FindReplaceBarView::noMatchColor()
{
    return QColor(255, 59, 48);
}

// ---- Building the bar

QPushButton *FindReplaceBarView::makeTextButton(const QString &toolTip, void (FindReplaceBarView::*action)())
{
    auto *button = new QPushButton;
    button->setFlat(true);
    // Tab reaches the button but a click does not focus it, so the caret stays in the field while
    // the user clicks through matches.
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedHeight(22);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

// Builds both rows, then the animations, then the texts. The order at the end matters:
// languageChanged touches nearly every control, so it can run only once all of them exist, and the
// height is settled last.
void FindReplaceBarView::setupUI()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    capsule = new CapsuleView(this);

    searchRow = new QWidget(capsule);
    searchRow->setObjectName(QStringLiteral("searchRow"));
    auto *row = new QHBoxLayout(searchRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QFont fieldFont = font();
    fieldFont.setPixelSize(13);

    searchField = new QLineEdit;
    searchField->setObjectName(QStringLiteral("searchField"));
    searchField->setFont(fieldFont);
    searchField->setClearButtonEnabled(true);
    searchField->setFixedHeight(24);
    searchField->setMinimumWidth(fieldShortestWidth);
    searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (QIcon::hasThemeIcon(QStringLiteral("edit-find")))
        searchField->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // The field has the row's only stretch, so it takes all spare width and is the first to
    // shrink.
    row->addWidget(searchField, 1);
    row->addSpacing(8);

    countLabel = new QLabel;
    countLabel->setObjectName(QStringLiteral("countLabel"));
    QFont counterFont = font();
    counterFont.setPixelSize(11);
    counterFont.setWeight(QFont::Medium);
    counterFont.setStyleHint(QFont::SansSerif);
    countLabel->setFont(counterFont);
    countLabel->setMinimumWidth(40);
    countLabel->setAlignment(Qt::AlignCenter);
    countLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(countLabel);
    row->addSpacing(8);

    navSegment = new QWidget;
    navSegment->setObjectName(QStringLiteral("navSegment"));
    auto *segments = new QHBoxLayout(navSegment);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    auto makeSegment = [&](const QString &iconName, const QString &fallback, int segment) {
        auto *button = new QToolButton;
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        button->setFocusPolicy(Qt::TabFocus);
        if (QIcon::hasThemeIcon(iconName))
            button->setIcon(QIcon::fromTheme(iconName));
        else
            button->setText(fallback);
        // The segment number is captured by value because the handler outlives this helper. 0
        // steps back and 1 steps forward, as onNavSegmentClicked reads them.
        connect(button, &QToolButton::clicked, this, [this, segment] { onNavSegmentClicked(segment); });
        segments->addWidget(button);
        return button;
    };
    previousButton = makeSegment(QStringLiteral("go-up"), QStringLiteral("\u2191"), 0);
    nextButton = makeSegment(QStringLiteral("go-down"), QStringLiteral("\u2193"), 1);
    row->addWidget(navSegment);
    row->addSpacing(4);

    caseButton = new QPushButton(QStringLiteral("Aa"));
    caseButton->setObjectName(QStringLiteral("caseButton"));
    caseButton->setCheckable(true);
    caseButton->setFlat(true);
    caseButton->setFocusPolicy(Qt::TabFocus);
    caseButton->setFixedSize(26, 22);
    connect(caseButton, &QPushButton::clicked, this, &FindReplaceBarView::onToggleCase);
    row->addWidget(caseButton);
    row->addSpacing(6);

    // Gets its text from refreshToggleReplaceStyle, since it depends on the language, the arrow
    // and the room left.
    toggleReplaceButton = makeTextButton(QString(), &FindReplaceBarView::onToggleReplace);
    toggleReplaceButton->setObjectName(QStringLiteral("toggleReplaceButton"));
    row->addWidget(toggleReplaceButton);
    row->addSpacing(8);

    doneButton = makeTextButton(QStringLiteral("Esc"), &FindReplaceBarView::onClose);
    doneButton->setObjectName(QStringLiteral("doneButton"));
    row->addWidget(doneButton);

    replaceRow = new QWidget(capsule);
    replaceRow->setObjectName(QStringLiteral("replaceRow"));
    auto *replaceLayout = new QHBoxLayout(replaceRow);
    replaceLayout->setContentsMargins(0, 2, 0, 2);
    replaceLayout->setSpacing(10);
    replaceLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    replaceField = new QLineEdit;
    replaceField->setObjectName(QStringLiteral("replaceField"));
    replaceField->setFont(fieldFont);
    replaceField->setFixedHeight(24);
    replaceField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Has no width of its own to choose: layoutCapsule and eventFilter fix it to the search
    // field's width.
    replaceLayout->addWidget(replaceField);

    replaceButton = makeTextButton(QStringLiteral("Enter"), &FindReplaceBarView::onReplace);
    replaceButton->setObjectName(QStringLiteral("replaceButton"));
    replaceLayout->addWidget(replaceButton);
    replaceAllButton = makeTextButton(QStringLiteral("\u2325Enter"), &FindReplaceBarView::onReplaceAll);
    replaceAllButton->setObjectName(QStringLiteral("replaceAllButton"));
    replaceLayout->addWidget(replaceAllButton);
    replaceLayout->addStretch(1);

    searchField->installEventFilter(this);
    replaceField->installEventFilter(this);
    // textEdited reports the user's edits and not setText, so filling the field from code starts
    // no search.
    connect(searchField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });

    // Animations: present slides down and fades in, dismiss fades out sliding up, the replace
    // row grows and shrinks, a failed step shakes the capsule sideways.
    auto animation = [this](const char *property, int ms, QEasingCurve::Type curve) {
        // The property name is looked up at run time, so it must match a property declared on this
        // class; a misspelt one still compiles and then animates nothing.
        auto *a = new QPropertyAnimation(this, property, this);
        a->setDuration(ms);
        a->setEasingCurve(curve);
        return a;
    };
    // The order inside each group is relied on: present, dismiss and setReplaceVisible fetch
    // animation 0 and 1 by index and cast them, so the offset or row height must be added first
    // and the opacity or padding second.
    m_presentGroup = new QParallelAnimationGroup(this);
    m_presentGroup->addAnimation(animation("capsuleOffset", presentMs, QEasingCurve::OutCubic));
    m_presentGroup->addAnimation(animation("capsuleOpacity", presentMs, QEasingCurve::OutCubic));
    m_dismissGroup = new QParallelAnimationGroup(this);
    m_dismissGroup->addAnimation(animation("capsuleOffset", dismissMs, QEasingCurve::InCubic));
    m_dismissGroup->addAnimation(animation("capsuleOpacity", dismissMs, QEasingCurve::InCubic));
    // Runs when the fade reaches its end. Stopping it halfway does not emit finished, which is why
    // present calls finishDismiss itself.
    connect(m_dismissGroup, &QAbstractAnimation::finished, this, &FindReplaceBarView::finishDismiss);
    m_replaceRowGroup = new QParallelAnimationGroup(this);
    m_replaceRowGroup->addAnimation(animation("replaceRowHeight", replaceRowMs, QEasingCurve::OutCubic));
    m_replaceRowGroup->addAnimation(animation("capsuleBottomPad", replaceRowMs, QEasingCurve::OutCubic));
    m_shake = animation("shakeOffset", shakeMs, QEasingCurve::Linear);
    const double shakeValues[] = {0, -5, 5, -3, 3, 0};
    // Spreads the six values evenly: 0 at the start, -5 at 0.2, 5 at 0.4, -3 at 0.6, 3 at 0.8 and
    // 0 at the end, so the capsule finishes where it began.
    for (int i = 0; i < 6; ++i)
        m_shake->setKeyValueAt(i / 5.0, shakeValues[i]);

    languageChanged(); // every text, and the styles
    updateMatchStatus(0, 0);
    updateOwnHeight();
}

// Colours are written into the style sheet as fixed values, so this has to run again after a
// palette change as well as after a click.
void FindReplaceBarView::refreshCaseButtonStyle()
{
    const bool on = caseButton->isChecked();
    const QColor accent = accentColor();
    caseButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; padding: 0;"
                                             " background: %1; color: %2; font-size: 12px; font-weight: %3; }")
                                  .arg(on ? cssColor(withAlpha(accent, 0.14)) : QStringLiteral("transparent"),
                                       cssColor(on ? accent : secondaryColor()),
                                       on ? QStringLiteral("600") : QStringLiteral("500")));
    caseButton->setToolTip(tr_(QStringLiteral("match_case")));
}

void FindReplaceBarView::refreshToggleReplaceStyle()
{
    const QString arrow = isReplaceVisible ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE");
    // In a narrow bar only the arrow stays and the word moves to the tool tip. The accessible name
    // keeps the word in both forms, so a screen reader never meets a bare arrow.
    toggleReplaceButton->setText(m_shortToggle ? arrow : tr_(QStringLiteral("replace_one")) + QLatin1Char(' ') + arrow);
    toggleReplaceButton->setToolTip(m_shortToggle ? tr_(QStringLiteral("replace_one")) : QString());
    toggleReplaceButton->setAccessibleName(tr_(QStringLiteral("replace_one")));
    toggleReplaceButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; background:"
                                                      " transparent; color: %1; font-size: 12px; font-weight: 500; }")
                                           .arg(cssColor(isReplaceVisible ? accentColor() : secondaryColor())));
}

// The pill form marks the main action with an accent tint; the other form is plain, muted text.
// The title is set as well, so a caller that only wants new colours passes the button's current
// text.
void FindReplaceBarView::applyTextPillStyle(QPushButton *button, const QString &title, bool pill)
{
    button->setText(title);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 0 8px;"
                                         " background: %1; color: %2; font-size: 11px; font-weight: %3; }")
                              .arg(pill ? cssColor(withAlpha(accentColor(), 0.13)) : QStringLiteral("transparent"),
                                   cssColor(pill ? accentColor() : secondaryColor()),
                                   pill ? QStringLiteral("600") : QStringLiteral("500")));
}

void FindReplaceBarView::applySecondaryTitle(QPushButton *button, const QString &text)
{
    button->setText(text);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; background: transparent;"
                                         " color: %1; font-size: 12px; font-weight: 500; }")
                              .arg(cssColor(secondaryColor())));
}

// Sets every text again, and with it the styles that are built together with the text. While a
// flash is showing, the counter is left alone: the flash ends in updateMatchStatus, which then
// reads the new language. The fit comes last because the new labels have other widths.
void FindReplaceBarView::languageChanged()
{
    searchField->setPlaceholderText(tr_(QStringLiteral("find_placeholder")));
    replaceField->setPlaceholderText(tr_(QStringLiteral("replace_placeholder")));
    applySecondaryTitle(doneButton, doneTitle());
    doneButton->setAccessibleName(tr_(QStringLiteral("done")));
    refreshCaseButtonStyle();
    refreshToggleReplaceStyle();
    applyTextPillStyle(replaceButton, tr_(QStringLiteral("replace_one")), true);
    applyTextPillStyle(replaceAllButton, tr_(QStringLiteral("replace_all")), false);
    const QString previous = tr_(QStringLiteral("previous_match"));
    const QString next = tr_(QStringLiteral("next_match"));
    previousButton->setToolTip(previous);
    previousButton->setAccessibleName(previous);
    nextButton->setToolTip(next);
    nextButton->setAccessibleName(next);
    // A counter that reads "No Results" follows the language too.
    if (!flashWorkItem.isPending())
        updateMatchStatus(lastMatchCurrent, lastMatchTotal);
    fitSearchRow();
}

QString FindReplaceBarView::doneTitle() const
{
    return m_shortDone ? QStringLiteral("\u00D7") : tr_(QStringLiteral("done"));
}

// Shortens labels step by step until the search field can have its comfortable width: first full
// labels, then the replace toggle as an arrow, then the done button as a cross as well. If even
// that is too wide, the field gives way, from 120 down to 48. Starting from the full labels each
// time lets them return when the bar widens.
void FindReplaceBarView::fitSearchRow()
{
    // New label texts can lead back here through layout and resize events; the flag stops that
    // from nesting.
    if (m_fitting || !searchRow || !searchRow->layout())
        return;
    m_fitting = true;
    // For a bar 400 wide the capsule is 360, and the two insets of 14 leave 332 for the row.
    const int room = std::max(0, capsuleRestingGeometry().width() - 2 * rowInset);
    auto apply = [this](bool shortToggle, bool shortDone) {
        if (shortToggle != m_shortToggle) {
            m_shortToggle = shortToggle;
            refreshToggleReplaceStyle();
        }
        if (shortDone != m_shortDone) {
            m_shortDone = shortDone;
            applySecondaryTitle(doneButton, doneTitle());
        }
        // The layout caches its sizes; without this, minimumSize could still measure the labels
        // from before the change.
        searchRow->layout()->invalidate();
        // What the row needs with the field at its comfortable width.
        return searchRow->layout()->minimumSize().width() - searchField->minimumWidth() + fieldComfortableWidth;
    };
    // Each apply changes the labels as well as measuring them, so the && chain stops at the first
    // form that fits and leaves it in place.
    if (apply(false, false) > room && apply(true, false) > room)
        apply(true, true);
    m_fitting = false;
}

void FindReplaceBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The test of caseButton ignores a palette change that comes before the buttons are made.
    // Afterwards the styles are rebuilt because their colours do not follow the palette.
    if (event->type() == QEvent::PaletteChange && caseButton) {
        refreshCaseButtonStyle();
        refreshToggleReplaceStyle();
        applySecondaryTitle(doneButton, doneTitle());
        applyTextPillStyle(replaceButton, replaceButton->text(), true);
        applyTextPillStyle(replaceAllButton, replaceAllButton->text(), false);
    }
}

// ---- Geometry and painting

void FindReplaceBarView::layoutCapsule()
{
    QRect geometry = capsuleRestingGeometry();
    // The animated offsets move only the capsule; the bar's own geometry stays put, so its host
    // need not react to a slide or a shake.
    geometry.translate(qRound(m_shakeOffset), qRound(m_capsuleOffset));
    capsule->setGeometry(geometry);
    const int rowWidth = std::max(0, geometry.width() - 2 * rowInset);
    searchRow->setGeometry(rowInset, rowGap, rowWidth, searchRowHeight);
    replaceRow->setGeometry(rowInset, rowGap + searchRowHeight + rowGap, rowWidth, m_replaceRowHeight);
    fitSearchRow();
    // Lays the row out now rather than at the next layout request, because the following line
    // reads the search field's final width.
    if (searchRow->layout())
        searchRow->layout()->activate();
    replaceField->setFixedWidth(searchField->width());
    // Only the capsule takes the mouse; the margin around it belongs to the text below.
    setMask(QRegion(geometry));
    // The mask clips painting as well as the mouse, so it is taken from the moved geometry and the
    // shadow has to be drawn by another widget.
    syncShadow();
}

// Keeps the shadow exactly behind the bar. It covers the same rectangle, so paintShadow can use
// the bar's coordinates unchanged. Stacking works only between siblings, so a bar moved to another
// parent gets a new shadow there, and one without a parent has none.
void FindReplaceBarView::syncShadow()
{
    QWidget *host = parentWidget();
    if (!host) {
        delete m_shadowView;
        return;
    }
    if (!m_shadowView || m_shadowView->parentWidget() != host) {
        delete m_shadowView;
        m_shadowView = new ShadowView(host, this);
    }
    m_shadowView->setGeometry(QWidget::geometry());
    m_shadowView->setVisible(isVisible());
    m_shadowView->stackUnder(this);
    m_shadowView->update();
}

bool FindReplaceBarView::event(QEvent *event)
{
    // The base class handles the event first. Resizing is absent from the cases below because
    // resizeEvent reaches syncShadow through layoutCapsule.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
    case QEvent::ParentChange:
        syncShadow();
        break;
    default:
        break;
    }
    return handled;
}

QSize FindReplaceBarView::sizeHint() const
{
    const QMargins m = shadowMargins();
    return QSize(620 + m.left() + m.right(), m.top() + capsuleHeight() + m.bottom());
}

// Makes the bar as tall as its capsule needs. A change of height goes through resize, whose event
// does the layout, and is announced so the host can react; with the height unchanged, the layout
// is run directly. While the replace row animates, this happens on each step that changes the
// height.
void FindReplaceBarView::updateOwnHeight()
{
    const QMargins m = shadowMargins();
    const int wanted = m.top() + capsuleHeight() + m.bottom();
    if (height() != wanted) {
        resize(width(), wanted);
        emit heightChanged();
    } else {
        layoutCapsule();
    }
}

void FindReplaceBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCapsule();
}

void FindReplaceBarView::paintShadow(QPainter &painter)
{
    const QRect resting = capsuleRestingGeometry();
    if (resting.isEmpty() || m_capsuleOpacity <= 0)
        return;
    const int pad = shadowBlur;
    const QSize size = resting.size() + QSize(2 * pad, 2 * pad);
    // Blurring is the costly part, so the result is kept for as long as the size stays the same.
    // Slides, shakes and fades reuse it, since offset and opacity are applied only when drawing; a
    // growing replace row rebuilds it.
    if (m_shadowCache.size() != size) {
        std::vector<std::uint8_t> plane(std::size_t(size.width()) * size.height(), 0);
        QImage shape(size, QImage::Format_Alpha8);
        shape.fill(0);
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, int(shadowAlpha * 255)));
            p.drawRoundedRect(QRectF(pad, pad, resting.width(), resting.height()), capsuleRadius, capsuleRadius);
        }
        // Copied line by line because an image may pad its lines to a multiple of four bytes,
        // while the plane has no gaps.
        for (int y = 0; y < size.height(); ++y)
            std::copy_n(shape.constScanLine(y), size.width(), plane.begin() + std::ptrdiff_t(y) * size.width());
        blurAlpha(plane, size.width(), size.height(), pad / 3);
        for (int y = 0; y < size.height(); ++y)
            std::copy_n(plane.begin() + std::ptrdiff_t(y) * size.width(), size.width(), shape.scanLine(y));
        m_shadowCache = shape;
    }
    painter.setOpacity(m_capsuleOpacity);
    painter.drawImage(QPoint(resting.left() - pad + qRound(m_shakeOffset),
                             resting.top() - pad + shadowDrop + qRound(m_capsuleOffset)),
                      m_shadowCache);
}

void FindReplaceBarView::setCapsuleOffset(qreal offset)
{
    m_capsuleOffset = offset;
    layoutCapsule();
}

void FindReplaceBarView::setCapsuleOpacity(qreal opacity)
{
    m_capsuleOpacity = std::clamp(opacity, 0.0, 1.0);
    // The fade draws the capsule through an effect, which costs an offscreen buffer on every
    // frame: it exists only while fading.
    if (m_capsuleOpacity < 1.0) {
        if (!m_opacityEffect) {
            m_opacityEffect = new QGraphicsOpacityEffect;
            // The capsule takes ownership of the effect, so the pointer kept here must be cleared
            // whenever the effect is removed.
            capsule->setGraphicsEffect(m_opacityEffect);
        }
        m_opacityEffect->setOpacity(m_capsuleOpacity);
    } else if (m_opacityEffect) {
        capsule->setGraphicsEffect(nullptr); // deletes it
        m_opacityEffect = nullptr;
    }
    update();
}

void FindReplaceBarView::setShakeOffset(qreal offset)
{
    m_shakeOffset = offset;
    layoutCapsule();
}

void FindReplaceBarView::setReplaceRowHeight(int height)
{
    // Limited to the range from collapsed to fully shown, whatever value is written to the
    // property.
    m_replaceRowHeight = std::clamp(height, 0, replaceRowShownHeight);
    updateOwnHeight();
}

void FindReplaceBarView::setCapsuleBottomPad(int pad)
{
    m_capsuleBottomPad = std::clamp(pad, 0, bottomPadShown);
    updateOwnHeight();
}

QAbstractAnimation *FindReplaceBarView::presentAnimation() const
{
    return m_presentGroup;
}

QAbstractAnimation *FindReplaceBarView::dismissAnimation() const
{
    return m_dismissGroup;
}

QAbstractAnimation *FindReplaceBarView::replaceRowAnimation() const
{
    return m_replaceRowGroup;
}

QAbstractAnimation *FindReplaceBarView::shakeAnimation() const
{
    return m_shake;
}

// ---- Showing and hiding

void FindReplaceBarView::present(bool animated)
{
    // Set before the running fade is ended, because finishDismiss hides the bar unless this is
    // true. Calling present on a bar already shown plays the entrance again.
    isShown = true;
    if (m_dismissGroup->state() != QAbstractAnimation::Stopped) {
        // A present during the fade wins: the fade ends here, the bar stays.
        m_dismissGroup->stop();
        // Stopping does not report finished, so the clean-up is done by hand; the completion given
        // to the interrupted dismiss still runs here.
        finishDismiss();
    }
    show();
    raise();
    if (!animated)
        return;
    setCapsuleOffset(0);
    setCapsuleOpacity(1);
    m_presentGroup->stop();
    auto *slide = static_cast<QPropertyAnimation *>(m_presentGroup->animationAt(0));
    auto *fade = static_cast<QPropertyAnimation *>(m_presentGroup->animationAt(1));
    slide->setStartValue(-14.0);
    slide->setEndValue(0.0);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    m_presentGroup->start();
}

// Hides the bar and then calls completion, at once or after the fade. On a bar already dismissed
// the completion runs immediately, even while an earlier fade is still going; that fade keeps its
// own completion.
void FindReplaceBarView::dismiss(bool animated, std::function<void()> completion)
{
    if (!isShown) {
        if (completion)
            completion();
        return;
    }
    isShown = false;
    m_presentGroup->stop();
    if (!animated) {
        // Stopping the entrance leaves its values wherever they were, so they are put back to rest
        // for the next show.
        setCapsuleOffset(0);
        setCapsuleOpacity(1);
        hide();
        if (completion)
            completion();
        return;
    }
    m_dismissCompletion = std::move(completion);
    auto *slide = static_cast<QPropertyAnimation *>(m_dismissGroup->animationAt(0));
    auto *fade = static_cast<QPropertyAnimation *>(m_dismissGroup->animationAt(1));
    slide->setStartValue(0.0);
    slide->setEndValue(-10.0);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    setCapsuleOpacity(0.999);
    m_dismissGroup->start();
}

// Ends a fade, whether it ran out or present cut it short; only in the first case is the bar
// hidden.
void FindReplaceBarView::finishDismiss()
{
    setCapsuleOffset(0);
    setCapsuleOpacity(1);
    if (!isShown)
        hide();
    // Moved out and cleared before the call, so that it runs once and may itself call dismiss with
    // a new completion without that being wiped afterwards.
    auto completion = std::move(m_dismissCompletion);
    m_dismissCompletion = nullptr;
    if (completion)
        completion();
}

void FindReplaceBarView::setReplaceVisible(bool visible, bool animated)
{
    if (visible == isReplaceVisible)
        return;
    isReplaceVisible = visible;
    refreshToggleReplaceStyle();
    const int height = visible ? replaceRowShownHeight : 0;
    const int pad = visible ? bottomPadShown : 0;
    // Needed in the unanimated case too: an animation still running would overwrite the values set
    // below.
    m_replaceRowGroup->stop();
    if (animated) {
        auto *rowAnimation = static_cast<QPropertyAnimation *>(m_replaceRowGroup->animationAt(0));
        auto *padAnimation = static_cast<QPropertyAnimation *>(m_replaceRowGroup->animationAt(1));
        // Starts from the current height rather than from an end point, so a toggle in
        // mid-animation turns round without a jump.
        rowAnimation->setStartValue(m_replaceRowHeight);
        rowAnimation->setEndValue(height);
        padAnimation->setStartValue(m_capsuleBottomPad);
        padAnimation->setEndValue(pad);
        m_replaceRowGroup->start();
    } else {
        setReplaceRowHeight(height);
        setCapsuleBottomPad(pad);
    }
    if (visible)
        replaceField->setFocus(Qt::OtherFocusReason);
}

// Collapses at once and without asking whether the row is already marked hidden. That way it also
// finishes a collapse that is still animating, where setReplaceVisible would return early.
void FindReplaceBarView::collapseReplaceRow()
{
    m_replaceRowGroup->stop();
    isReplaceVisible = false;
    refreshToggleReplaceStyle();
    setReplaceRowHeight(0);
    setCapsuleBottomPad(0);
}

// ---- Counter

void FindReplaceBarView::setCounter(const QString &text, const QColor &color)
{
    countLabel->setText(text);
    fitSearchRow(); // a longer counter may leave too little room
    QPalette palette = countLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    countLabel->setPalette(palette);
}

// current counts from 1, so 3 of 12 reads "3 / 12". An empty field blanks the counter whatever the
// numbers are, and the no-match text appears only for a search that has some text. The numbers are
// stored first, so a flash that ends later shows the newest ones.
void FindReplaceBarView::updateMatchStatus(qsizetype current, qsizetype total)
{
    lastMatchCurrent = current;
    lastMatchTotal = total;
    if (searchField->text().isEmpty())
        setCounter(QString(), secondaryColor());
    else if (total != 0)
        setCounter(QString::number(current) + QStringLiteral(" / ") + QString::number(total), secondaryColor());
    else
        setCounter(tr_(QStringLiteral("no_matches")), noMatchColor());
}

void FindReplaceBarView::flashStatus(const QString &text)
{
    // Drops the earlier timer, or it would cut this text short.
    flashWorkItem.cancel();
    setCounter(text, accentColor());
    flashWorkItem.schedule(flashMs, [this] { updateMatchStatus(lastMatchCurrent, lastMatchTotal); });
}

void FindReplaceBarView::playNoMatchShake()
{
    // start does nothing on a running animation; stopping first makes a second failed step shake
    // from the beginning.
    m_shake->stop();
    m_shake->start();
}

// ---- User actions

void FindReplaceBarView::controlTextDidChange()
{
    emit searchRequested(searchField->text(), isCaseSensitive);
}

void FindReplaceBarView::onNavSegmentClicked(int segment)
{
    // The step starts from the match the counter shows; without matches there is nothing to do.
    const qsizetype current = lastMatchCurrent - 1;
    // The counter counts from 1 and indices from 0, so "3 / 12" steps from index 2. A negative
    // result means there is no match to go to, and no signal is sent.
    const qsizetype index = segment == 0 ? SearchEngine::previousIndex(current, lastMatchTotal)
                                         : SearchEngine::nextIndex(current, lastMatchTotal);
    if (index >= 0)
        emit stepRequested(index);
}

void FindReplaceBarView::onToggleCase()
{
    // The button is checkable and has already flipped when clicked arrives, so its state is the
    // new one. The same text is then searched again under that setting.
    isCaseSensitive = caseButton->isChecked();
    refreshCaseButtonStyle();
    emit searchRequested(searchField->text(), isCaseSensitive);
}

void FindReplaceBarView::onToggleReplace()
{
    setReplaceVisible(!isReplaceVisible, true);
}

void FindReplaceBarView::onReplace()
{
    emit replaceRequested(replaceField->text());
}

void FindReplaceBarView::onReplaceAll()
{
    emit replaceAllRequested(replaceField->text());
}

void FindReplaceBarView::onClose()
{
    emit closeRequested();
}

// ---- Key commands of the two fields

bool FindReplaceBarView::doCommand(QObject *control, Command command, Qt::KeyboardModifiers modifiers)
{
    const bool inSearch = control == searchField;
    const bool inReplace = control == replaceField;
    switch (command) {
    case Command::insertNewline:
        if (inSearch) {
            // Return steps forward and Shift+Return steps back, through the same path as the arrow
            // buttons.
            onNavSegmentClicked(modifiers & Qt::ShiftModifier ? 0 : 1);
            return true;
        }
        if (inReplace) {
            if (modifiers & (Qt::AltModifier | Qt::ControlModifier))
                onReplaceAll();
            else
                onReplace();
            return true;
        }
        return false;
    case Command::cancel:
        if (!inSearch && !inReplace)
            return false;
        onClose();
        return true;
    case Command::moveDown:
    case Command::insertTab:
        // Moves down only when the replace row is open. Otherwise the key keeps its normal
        // meaning, so Tab goes on to the next control.
        if (inSearch && isReplaceVisible) {
            replaceField->setFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    case Command::moveUp:
    case Command::insertBacktab:
        if (inReplace) {
            searchField->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return false;
    }
    return false;
}

// Sees the events of both fields before they do. Key presses become commands for doCommand, whose
// result decides whether the field still gets the key; keys with no command pass through
// untouched.
bool FindReplaceBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != searchField && watched != replaceField)
        return QWidget::eventFilter(watched, event);
    if (watched == searchField && event->type() == QEvent::Resize) {
        replaceField->setFixedWidth(searchField->width()); // the two fields line up
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep Return and Escape for the fields even where a window shortcut uses them.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // comes back to this filter below, instead of firing the shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    std::optional<Command> command;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        command = Command::insertNewline;
        break;
    case Qt::Key_Escape:
        command = Command::cancel;
        break;
    case Qt::Key_Down:
        command = Command::moveDown;
        break;
    case Qt::Key_Up:
        command = Command::moveUp;
        break;
    case Qt::Key_Tab:
        // Shift+Tab may arrive as Tab with the modifier or as Backtab; both lead to the same
        // command.
        command = key->modifiers() & Qt::ShiftModifier ? Command::insertBacktab : Command::insertTab;
        break;
    case Qt::Key_Backtab:
        command = Command::insertBacktab;
        break;
    default:
        return false;
    }
    // The command is always set here, because the default case has already returned.
    return doCommand(watched, *command, key->modifiers());
}
