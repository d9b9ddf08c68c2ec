/*
 * Lays out, paints and animates a find and replace bar and turns its edits, clicks and keys into
 * signals. It searches nothing itself: results come back through updateMatchStatus,
 * showSearchProblem or flashStatus, and the last counts kept here are where the next step starts
 * from. The slide, shake and row height animations write properties whose setters lead to
 * layoutCapsule, which places the capsule, its rows, the mouse mask and the shadow widget. setupUI
 * must come first, since the other methods use the widgets it makes; eventFilter and doCommand
 * then handle the two fields' keys.
 */
#include "panels/FindReplaceBarView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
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
constexpr int shadowDrop = 5; // the shadow falls below the capsule
constexpr double shadowAlpha = 0.22;
// The search field's widths: what a narrow bar keeps for it before other controls give way, and
// the least it ever gets.
constexpr int fieldComfortableWidth = 120;
constexpr int fieldShortestWidth = 48;
constexpr int optionButtonWidth = 22;
constexpr int optionButtonHeight = 18;

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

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
        painter.setPen(QPen(QColor(0, 0, 0, int(0.09 * 255)), 1));
        painter.setBrush(fill);
        // The half-pixel inset puts the centre line of the one-pixel pen inside the widget, so the
        // outline fills whole pixels and is not cut at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), capsuleRadius, capsuleRadius);
    }
};

// The capsule's shadow, painted on a sibling beneath the bar that lets the mouse through, so
// that the soft edge around the capsule never takes a click meant for the text.
class ShadowView : public QWidget {
public:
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
    // Held weakly, as the shadow is a child of the bar's parent and not of the bar.
    QPointer<FindReplaceBarView> m_bar;
};

// Three passes of a box blur over an alpha plane: close enough to a soft shadow.
void blurAlpha(std::vector<std::uint8_t> &plane, int width, int height, int radius)
{
    // Results go to a separate line first: the running sum still has to subtract original values
    // that writing in place would have replaced.
    std::vector<std::uint8_t> line(std::size_t(std::max(width, height)));
    // One pass over `count` lines of `length` pixels; `at(n, i)` picks pixel i of line n, so the
    // same code runs along rows and along columns.
    auto pass = [&](int count, int length, auto at) {
        for (int n = 0; n < count; ++n) {
            int sum = 0;
            const int window = 2 * radius + 1;
            // The window for pixel 0 reaches from -radius to radius; positions outside the line
            // count as zero, which makes the shape fade out at the borders.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? at(n, i) : 0;
            for (int i = 0; i < length; ++i) {
                // With radius 5 the window has 11 pixels. Inside a shape of alpha 56 the mean is
                // 56; on its first pixel 6 of the 11 lie inside, giving 336 / 11 = 30.
                line[std::size_t(i)] = std::uint8_t(sum / window);
                const int out = i - radius;
                const int in = i + radius + 1;
                // Moves the window one pixel on: the pixel entering at the right is added, the one
                // leaving at the left subtracted, so the cost does not grow with the radius.
                sum += (in < length ? at(n, in) : 0) - (out >= 0 ? at(n, out) : 0);
            }
            for (int i = 0; i < length; ++i)
                at(n, i) = line[std::size_t(i)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> std::uint8_t & { return plane[std::size_t(y) * width + x]; });
        pass(width, height, [&](int x, int y) -> std::uint8_t & { return plane[std::size_t(y) * width + x]; });
    }
}

} // namespace

FindReplaceBarView::FindReplaceBarView(QWidget *parent) : QWidget(parent)
{
    // setupUI comes before the connection because languageChanged uses the widgets it makes. The
    // bar starts hidden and is shown by present.
    setupUI();
    connect(&L10n::shared(), &L10n::languageChanged, this, &FindReplaceBarView::languageChanged);
    hide();
}

// The pending flash would call into the bar, and the shadow, being the parent's child, would stay
// behind; both are ended here.
FindReplaceBarView::~FindReplaceBarView()
{
    m_flashWorkItem.cancel();
    delete m_shadowView;
}

QMargins FindReplaceBarView::shadowMargins()
{
    // Room for the blur plus 4 pixels, shifted by the drop: with blur 16 and drop 5 that is 20 at
    // the sides, 15 above and 25 below.
    return QMargins(shadowBlur + 4, shadowBlur - shadowDrop + 4, shadowBlur + 4, shadowBlur + shadowDrop + 4);
}

// Uses the replace row's and bottom pad's present values, so the height follows the animation.
// Collapsed, both are 0 and what is left is the search row with a gap of 10 above and below.
int FindReplaceBarView::capsuleHeight() const
{
    return rowGap + searchRowHeight + rowGap + m_replaceRowHeight + m_capsuleBottomPad;
}

// Where the capsule stands without slide or shake, in the bar's coordinates. layoutCapsule and
// paintShadow start from it and add the offsets, so capsule and shadow move together.
QRect FindReplaceBarView::capsuleRestingGeometry() const
{
    const QMargins m = shadowMargins();
    return QRect(m.left(), m.top(), std::max(0, width() - m.left() - m.right()), capsuleHeight());
}

// Taken from the Active group, so the colour stays the same while the window is inactive.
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
    // Reached by Tab, but a click leaves the focus where it was, so typing goes on in the field.
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedHeight(22);
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

// Builds the widgets from the outside in, then the event filters and animations, and last the
// texts, styles and height, which need all of them. The two rows are children of the capsule
// without a common layout; layoutCapsule places them.
void FindReplaceBarView::setupUI()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    m_capsule = new CapsuleView(this);

    m_searchRow = new QWidget(m_capsule);
    m_searchRow->setObjectName(QStringLiteral("searchRow"));
    auto *row = new QHBoxLayout(m_searchRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QFont fieldFont = font();
    fieldFont.setPixelSize(13);

    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFont(fieldFont);
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedHeight(24);
    // fitSearchRow takes this minimum out of the row's minimum width and puts the comfortable
    // width in its place.
    m_searchField->setMinimumWidth(fieldShortestWidth);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (QIcon::hasThemeIcon(QStringLiteral("edit-find")))
        m_searchField->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    row->addWidget(m_searchField, 1);
    row->addSpacing(8);

    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    QFont counterFont = font();
    counterFont.setPixelSize(11);
    counterFont.setWeight(QFont::Medium);
    counterFont.setStyleHint(QFont::SansSerif);
    m_countLabel->setFont(counterFont);
    m_countLabel->setMinimumWidth(40);
    m_countLabel->setAlignment(Qt::AlignCenter);
    // The label is as wide as its text asks, so a longer counter takes its room from the expanding
    // field.
    m_countLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_countLabel);
    row->addSpacing(8);

    m_navSegment = new QWidget;
    m_navSegment->setObjectName(QStringLiteral("navSegment"));
    auto *segments = new QHBoxLayout(m_navSegment);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(2);
    // `segment` is the direction onNavSegmentClicked is given: 0 for the previous match, 1 for the
    // next.
    auto makeSegment = [&](const QString &iconName, const QString &fallback, int segment) {
        auto *button = new QToolButton;
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        button->setFocusPolicy(Qt::TabFocus);
        if (QIcon::hasThemeIcon(iconName))
            button->setIcon(QIcon::fromTheme(iconName));
        else
            button->setText(fallback);
        connect(button, &QToolButton::clicked, this, [this, segment] { onNavSegmentClicked(segment); });
        segments->addWidget(button);
        return button;
    };
    m_previousButton = makeSegment(QStringLiteral("go-up"), QStringLiteral("\u2191"), 0);
    m_nextButton = makeSegment(QStringLiteral("go-down"), QStringLiteral("\u2193"), 1);
    row->addWidget(m_navSegment);
    row->addSpacing(4);

    m_caseButton = new QPushButton(QStringLiteral("Aa"));
    m_caseButton->setObjectName(QStringLiteral("caseButton"));
    m_caseButton->setCheckable(true);
    m_caseButton->setFlat(true);
    m_caseButton->setFocusPolicy(Qt::TabFocus);
    m_caseButton->setFixedSize(26, 22);
    connect(m_caseButton, &QPushButton::clicked, this, &FindReplaceBarView::onToggleCase);
    row->addWidget(m_caseButton);
    row->addSpacing(6);

    m_toggleReplaceButton = makeTextButton(QString(), &FindReplaceBarView::onToggleReplace);
    m_toggleReplaceButton->setObjectName(QStringLiteral("toggleReplaceButton"));
    row->addWidget(m_toggleReplaceButton);
    row->addSpacing(8);

    m_doneButton = makeTextButton(QStringLiteral("Esc"), &FindReplaceBarView::onClose);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    row->addWidget(m_doneButton);

    m_replaceRow = new QWidget(m_capsule);
    m_replaceRow->setObjectName(QStringLiteral("replaceRow"));
    m_replaceRow->hide(); // collapsed at first
    auto *replaceLayout = new QHBoxLayout(m_replaceRow);
    replaceLayout->setContentsMargins(0, 2, 0, 2);
    replaceLayout->setSpacing(10);
    replaceLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_replaceField = new QLineEdit;
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_replaceField->setFont(fieldFont);
    m_replaceField->setFixedHeight(24);
    m_replaceField->setAttribute(Qt::WA_MacShowFocusRect, false);
    replaceLayout->addWidget(m_replaceField);

    // "Enter" is the tooltip here; the button's title comes from languageChanged.
    m_replaceButton = makeTextButton(QStringLiteral("Enter"), &FindReplaceBarView::onReplace);
    m_replaceButton->setObjectName(QStringLiteral("replaceButton"));
    replaceLayout->addWidget(m_replaceButton);
    m_replaceAllButton = makeTextButton(QStringLiteral("\u2325Enter"), &FindReplaceBarView::onReplaceAll);
    m_replaceAllButton->setObjectName(QStringLiteral("replaceAllButton"));
    replaceLayout->addWidget(m_replaceAllButton);
    replaceLayout->addStretch(1);

    // The whole-words and regular-expression toggles sit at the trailing end inside the search
    // field, right before the case toggle, and take the field's room rather than the row's: a
    // narrow bar gives way exactly as it did before they came.
    auto makeOption = [&](const QString &title, const char *name, void (FindReplaceBarView::*action)()) {
        // A child of the field and in no layout, so placeOptionButtons has to position it whenever
        // the field's size changes.
        auto *button = new QPushButton(title, m_searchField);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setFlat(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::ArrowCursor);
        button->setFixedSize(optionButtonWidth, optionButtonHeight);
        // Follows clicks, not setChecked, so setting an option from code emits no signal, and
        // eventFilter has to call the handler itself.
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    m_wordsButton = makeOption(QStringLiteral("W"), "wordsButton", &FindReplaceBarView::onToggleWholeWords);
    m_regexButton = makeOption(QStringLiteral(".*"), "regexButton", &FindReplaceBarView::onToggleRegularExpression);
    // Keeps 2 * 22 + 2 = 46 pixels free at the right, so the typed text does not run under the two
    // buttons.
    m_searchField->setTextMargins(0, 0, 2 * optionButtonWidth + 2, 0);
    placeOptionButtons();

    m_searchField->installEventFilter(this);
    m_replaceField->installEventFilter(this);
    // textEdited is emitted for the user's edits and not for setText, so setNeedle asks for no
    // search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });

    // Animations: present slides down and fades in, dismiss fades out sliding up, the replace
    // row grows and shrinks, a failed step shakes the capsule sideways.
    auto animation = [this](const char *property, int ms, QEasingCurve::Type curve) {
        // The animation finds the property by its name at run time, so the string must match the
        // declared property exactly.
        auto *a = new QPropertyAnimation(this, property, this);
        a->setDuration(ms);
        a->setEasingCurve(curve);
        return a;
    };
    m_presentGroup = new QParallelAnimationGroup(this);
    // The order counts: present reads the slide as animation 0 and the fade as animation 1, and
    // dismiss and setReplaceVisible rely on their groups' order in the same way.
    m_presentGroup->addAnimation(animation("capsuleOffset", presentMs, QEasingCurve::OutCubic));
    m_presentGroup->addAnimation(animation("capsuleOpacity", presentMs, QEasingCurve::OutCubic));
    m_dismissGroup = new QParallelAnimationGroup(this);
    m_dismissGroup->addAnimation(animation("capsuleOffset", dismissMs, QEasingCurve::InCubic));
    m_dismissGroup->addAnimation(animation("capsuleOpacity", dismissMs, QEasingCurve::InCubic));
    connect(m_dismissGroup, &QAbstractAnimation::finished, this, &FindReplaceBarView::finishDismiss);
    m_replaceRowGroup = new QParallelAnimationGroup(this);
    m_replaceRowGroup->addAnimation(animation("replaceRowHeight", replaceRowMs, QEasingCurve::OutCubic));
    m_replaceRowGroup->addAnimation(animation("capsuleBottomPad", replaceRowMs, QEasingCurve::OutCubic));
    m_shake = animation("shakeOffset", shakeMs, QEasingCurve::Linear);
    // Six values at the times 0, 0.2, 0.4, 0.6, 0.8 and 1. The swing shrinks from 5 to 3 pixels
    // and ends at 0, so the capsule comes back to rest.
    const double shakeValues[] = {0, -5, 5, -3, 3, 0};
    for (int i = 0; i < 6; ++i)
        m_shake->setKeyValueAt(i / 5.0, shakeValues[i]);

    languageChanged(); // every text, and the styles
    updateMatchStatus(0, 0);
    updateOwnHeight();
}

// The colours are written into the style sheet, so this has to run again after each change of the
// checked state, the palette or the language.
void FindReplaceBarView::refreshCaseButtonStyle()
{
    const bool on = m_caseButton->isChecked();
    const QColor accent = accentColor();
    m_caseButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; padding: 0;"
                                               " background: %1; color: %2; font-size: 12px; font-weight: %3; }")
                                    .arg(on ? cssColor(withAlpha(accent, 0.14)) : QStringLiteral("transparent"),
                                         cssColor(on ? accent : secondaryColor()),
                                         on ? QStringLiteral("600") : QStringLiteral("500")));
    m_caseButton->setToolTip(tr_(QStringLiteral("match_case")));
}

// The whole-words and regular-expression buttons look like the case button; their tooltips name
// their keys.
void FindReplaceBarView::refreshOptionStyle(QPushButton *button, const QString &titleKey, int key)
{
    const bool on = button->isChecked();
    const QColor accent = accentColor();
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; padding: 0;"
                                         " background: %1; color: %2; font-size: 12px; font-weight: %3; }")
                              .arg(on ? cssColor(withAlpha(accent, 0.14)) : QStringLiteral("transparent"),
                                   cssColor(on ? accent : secondaryColor()),
                                   on ? QStringLiteral("600") : QStringLiteral("500")));
    const QString title = tr_(titleKey);
    // Reads like "title (Alt+W)" in the system's notation. The keys themselves are handled in
    // eventFilter, so a change there must be repeated in refreshOptionStyles.
    button->setToolTip(title + QStringLiteral(" (") +
                       QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(key))).toString(QKeySequence::NativeText) +
                       u')');
    button->setAccessibleName(title);
}

void FindReplaceBarView::placeOptionButtons()
{
    const int top = (m_searchField->height() - optionButtonHeight) / 2;
    // Left of the field's own clear button, which sits at its trailing end.
    int right = m_searchField->width() - 3;
    // Finds the clear button among the field's tool buttons; those in the left half, such as the
    // search icon, are passed over. At a width of 200 with the clear button at 176, `right` is
    // 175, the regex button goes to 153 and the words button to 130, one pixel apart.
    for (const QToolButton *clear : m_searchField->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        if (clear->geometry().isValid() && clear->x() > m_searchField->width() / 2)
            right = std::min(right, clear->x() - 1);
    m_regexButton->move(right - optionButtonWidth, top);
    m_wordsButton->move(right - 2 * optionButtonWidth - 1, top);
}

void FindReplaceBarView::refreshOptionStyles()
{
    refreshOptionStyle(m_wordsButton, QStringLiteral("whole_words"), Qt::Key_W);
    refreshOptionStyle(m_regexButton, QStringLiteral("regular_expression"), Qt::Key_R);
}

void FindReplaceBarView::refreshToggleReplaceStyle()
{
    const QString arrow = m_isReplaceVisible ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE");
    // Short of room, the button shows the arrow alone and the word moves to the tooltip; the
    // accessible name keeps the word in both forms.
    m_toggleReplaceButton->setText(m_shortToggle ? arrow
                                                 : tr_(QStringLiteral("replace_one")) + QLatin1Char(' ') + arrow);
    m_toggleReplaceButton->setToolTip(m_shortToggle ? tr_(QStringLiteral("replace_one")) : QString());
    m_toggleReplaceButton->setAccessibleName(tr_(QStringLiteral("replace_one")));
    m_toggleReplaceButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; background:"
                                                        " transparent; color: %1; font-size: 12px; font-weight: 500; }")
                                             .arg(cssColor(m_isReplaceVisible ? accentColor() : secondaryColor())));
}

// changeEvent passes the button's own text back in, so a palette change renews the colours and
// leaves the title.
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

// Runs once from setupUI to give the widgets their first texts. During a flash the counter is left
// alone, as the end of the flash calls updateMatchStatus, which looks its text up in the new
// language.
void FindReplaceBarView::languageChanged()
{
    m_searchField->setPlaceholderText(tr_(QStringLiteral("find_placeholder")));
    m_replaceField->setPlaceholderText(tr_(QStringLiteral("replace_placeholder")));
    applySecondaryTitle(m_doneButton, doneTitle());
    m_doneButton->setAccessibleName(tr_(QStringLiteral("done")));
    refreshCaseButtonStyle();
    refreshOptionStyles();
    refreshToggleReplaceStyle();
    applyTextPillStyle(m_replaceButton, tr_(QStringLiteral("replace_one")), true);
    applyTextPillStyle(m_replaceAllButton, tr_(QStringLiteral("replace_all")), false);
    const QString previous = tr_(QStringLiteral("previous_match"));
    const QString next = tr_(QStringLiteral("next_match"));
    m_previousButton->setToolTip(previous);
    m_previousButton->setAccessibleName(previous);
    m_nextButton->setToolTip(next);
    m_nextButton->setAccessibleName(next);
    // A counter that reads "No Results" follows the language too.
    if (!m_flashWorkItem.isPending())
        updateMatchStatus(m_lastMatchCurrent, m_lastMatchTotal);
    fitSearchRow();
}

QString FindReplaceBarView::doneTitle() const
{
    return m_shortDone ? QStringLiteral("\u00D7") : tr_(QStringLiteral("done"));
}

// Picks the longest titles that leave the search field its comfortable width, and the shortest
// ones when none do. It starts from the full titles each time, so they come back when the bar
// widens.
void FindReplaceBarView::fitSearchRow()
{
    if (m_fitting || !m_searchRow || !m_searchRow->layout())
        return;
    m_fitting = true;
    const int room = std::max(0, capsuleRestingGeometry().width() - 2 * rowInset);
    // Sets the two titles and returns the width the row then needs. A minimum of 400 with the
    // field's 48 in it becomes 400 - 48 + 120 = 472.
    auto apply = [this](bool shortToggle, bool shortDone) {
        if (shortToggle != m_shortToggle) {
            m_shortToggle = shortToggle;
            refreshToggleReplaceStyle();
        }
        if (shortDone != m_shortDone) {
            m_shortDone = shortDone;
            applySecondaryTitle(m_doneButton, doneTitle());
        }
        m_searchRow->layout()->invalidate();
        // What the row needs with the field at its comfortable width.
        return m_searchRow->layout()->minimumSize().width() - m_searchField->minimumWidth() + fieldComfortableWidth;
    };
    // With needs of 520, 470 and 430 and room for 450, the first two fail and both titles end up
    // short. When the full titles fit, the second call is not made and they stay.
    if (apply(false, false) > room && apply(true, false) > room)
        apply(true, true);
    m_fitting = false;
}

void FindReplaceBarView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The buttons' colours sit in their style sheets and do not follow the palette by themselves.
    // The null check covers palette changes before setupUI has made the buttons.
    if (event->type() == QEvent::PaletteChange && m_caseButton) {
        refreshCaseButtonStyle();
        refreshOptionStyles();
        refreshToggleReplaceStyle();
        applySecondaryTitle(m_doneButton, doneTitle());
        applyTextPillStyle(m_replaceButton, m_replaceButton->text(), true);
        applyTextPillStyle(m_replaceAllButton, m_replaceAllButton->text(), false);
    }
}

// ---- Geometry and painting

void FindReplaceBarView::layoutCapsule()
{
    QRect geometry = capsuleRestingGeometry();
    // The slide and the shake are added here to the resting place, rounded to whole pixels; the
    // bar itself does not move.
    geometry.translate(qRound(m_shakeOffset), qRound(m_capsuleOffset));
    m_capsule->setGeometry(geometry);
    const int rowWidth = std::max(0, geometry.width() - 2 * rowInset);
    m_searchRow->setGeometry(rowInset, rowGap, rowWidth, searchRowHeight);
    m_replaceRow->setGeometry(rowInset, rowGap + searchRowHeight + rowGap, rowWidth, m_replaceRowHeight);
    // The titles must be settled before the layout is activated. Activating it gives the field its
    // final width now, not on a later event, and the replace field copies that width below.
    fitSearchRow();
    if (m_searchRow->layout())
        m_searchRow->layout()->activate();
    m_replaceField->setFixedWidth(m_searchField->width());
    // Only the capsule takes the mouse; the margin around it belongs to the text below.
    setMask(QRegion(geometry));
    syncShadow();
}

// Keeps the shadow widget beside the bar: same parent, same rectangle, same visibility, directly
// beneath. A bar without a parent has no shadow, and after a change of parent the old one is
// deleted and a new one made.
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
    // The base class goes first, so that syncShadow sees the state after the event.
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

void FindReplaceBarView::updateOwnHeight()
{
    const QMargins m = shadowMargins();
    const int wanted = m.top() + capsuleHeight() + m.bottom();
    // A new height reaches layoutCapsule through resizeEvent, so it is called directly just when
    // the height stays. heightChanged is emitted for real changes of height.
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
    // The image depends on the size alone. Offsets and opacity are applied while drawing, so a
    // slide, fade or shake reuses it, and a change of width or row height makes it anew.
    if (m_shadowCache.size() != size) {
        std::vector<std::uint8_t> plane(std::size_t(size.width()) * size.height(), 0);
        QImage shape(size, QImage::Format_Alpha8);
        shape.fill(0);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, int(shadowAlpha * 255)));
            p.drawRoundedRect(QRectF(pad, pad, resting.width(), resting.height()), capsuleRadius, capsuleRadius);
        }
        for (int y = 0; y < size.height(); ++y)
            std::copy_n(shape.constScanLine(y), size.width(), plane.begin() + std::ptrdiff_t(y) * size.width());
        // Radius 16 / 3 = 5, three times over, spreads the edge by 15 pixels, which stays inside
        // the border of 16. The rows are copied one by one since the image's lines may be padded
        // and the plane's are not.
        blurAlpha(plane, size.width(), size.height(), pad / 3);
        for (int y = 0; y < size.height(); ++y)
            std::copy_n(plane.begin() + std::ptrdiff_t(y) * size.width(), size.width(), shape.scanLine(y));
        m_shadowCache = shape;
    }
    painter.setOpacity(m_capsuleOpacity);
    // At rest the image starts 16 pixels left of the capsule and 16 - 5 = 11 above it, which puts
    // it at (4, 4) in the bar.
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
            m_capsule->setGraphicsEffect(m_opacityEffect);
        }
        m_opacityEffect->setOpacity(m_capsuleOpacity);
    } else if (m_opacityEffect) {
        m_capsule->setGraphicsEffect(nullptr); // deletes it
        // Cleared because the effect is gone, so the next fade makes a new one.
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
    // Set before finishDismiss can run, which hides the bar if this is still false.
    m_isShown = true;
    if (m_dismissGroup->state() != QAbstractAnimation::Stopped) {
        // A present during the fade wins: the fade ends here, the bar stays.
        m_dismissGroup->stop();
        // Stopping an animation early emits no finished signal, so the end of the dismissal, with
        // its completion, is carried out by hand.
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

// The completion runs before this returns if the bar is already dismissed or no animation is
// wanted, else from finishDismiss, also when present cuts the fade short. A second call during the
// fade runs its own completion at once; the first still waits.
void FindReplaceBarView::dismiss(bool animated, std::function<void()> completion)
{
    if (!m_isShown) {
        if (completion)
            completion();
        return;
    }
    m_isShown = false;
    m_presentGroup->stop();
    if (!animated) {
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

void FindReplaceBarView::finishDismiss()
{
    // Puts the capsule back to rest, so a later present without animation shows it in place and
    // opaque.
    setCapsuleOffset(0);
    setCapsuleOpacity(1);
    if (!m_isShown)
        hide();
    // Moved out before the call, so that a completion that dismisses or presents the bar again
    // finds the member free for a new one.
    auto completion = std::move(m_dismissCompletion);
    m_dismissCompletion = nullptr;
    if (completion)
        completion();
}

void FindReplaceBarView::setReplaceVisible(bool visible, bool animated)
{
    if (visible == m_isReplaceVisible)
        return;
    m_isReplaceVisible = visible;
    refreshToggleReplaceStyle();
    // A collapsed row is hidden, not only shut to no height: its field and buttons are out of
    // the Tab chain and never take the keys.
    showReplaceRow(visible);
    const int height = visible ? replaceRowShownHeight : 0;
    const int pad = visible ? bottomPadShown : 0;
    // The animation starts from the present height and pad, so a toggle in the middle of one turns
    // round without a jump.
    m_replaceRowGroup->stop();
    if (animated) {
        auto *rowAnimation = static_cast<QPropertyAnimation *>(m_replaceRowGroup->animationAt(0));
        auto *padAnimation = static_cast<QPropertyAnimation *>(m_replaceRowGroup->animationAt(1));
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
        m_replaceField->setFocus(Qt::OtherFocusReason);
}

void FindReplaceBarView::showReplaceRow(bool shown)
{
    // Moves the focus before hiding the row that has it; otherwise Qt would pass it on to another
    // widget by itself.
    if (!shown && m_replaceRow->isAncestorOf(QApplication::focusWidget()))
        m_searchField->setFocus(Qt::OtherFocusReason);
    m_replaceRow->setVisible(shown);
}

// Unlike setReplaceVisible(false, false), this does not return early when the row is already
// marked as hidden, so it also finishes a collapse that is still running.
void FindReplaceBarView::collapseReplaceRow()
{
    m_replaceRowGroup->stop();
    m_isReplaceVisible = false;
    refreshToggleReplaceStyle();
    showReplaceRow(false);
    setReplaceRowHeight(0);
    setCapsuleBottomPad(0);
}

// ---- Counter

void FindReplaceBarView::setCounter(const QString &text, const QColor &color)
{
    m_countLabel->setText(text);
    fitSearchRow(); // a longer counter may leave too little room
    QPalette palette = m_countLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_countLabel->setPalette(palette);
}

// `current` counts from 1: 3 of 12 shows "3 / 12". An empty search field shows nothing, whatever
// the total. The counts are kept first, since a flash's end and a language change show them again.
void FindReplaceBarView::updateMatchStatus(qsizetype current, qsizetype total)
{
    m_lastMatchCurrent = current;
    m_lastMatchTotal = total;
    m_countLabel->setToolTip(QString());
    if (m_searchField->text().isEmpty())
        setCounter(QString(), secondaryColor());
    else if (total != 0)
        setCounter(QString::number(current) + QStringLiteral(" / ") + QString::number(total), secondaryColor());
    else
        setCounter(tr_(QStringLiteral("no_matches")), noMatchColor());
}

void FindReplaceBarView::showSearchProblem(const QString &message, const QString &detail)
{
    // A pending flash would otherwise write the counts over the message when it ends.
    m_flashWorkItem.cancel();
    m_lastMatchCurrent = 0;
    m_lastMatchTotal = 0;
    setCounter(message, noMatchColor());
    m_countLabel->setToolTip(detail.isEmpty() ? message : detail);
}

void FindReplaceBarView::flashStatus(const QString &text)
{
    m_flashWorkItem.cancel();
    setCounter(text, accentColor());
    // The counts are read when the timer fires, so results that arrived during the flash are the
    // ones shown.
    m_flashWorkItem.schedule(flashMs, [this] { updateMatchStatus(m_lastMatchCurrent, m_lastMatchTotal); });
}

void FindReplaceBarView::playNoMatchShake()
{
    // Starting a running animation does nothing, so it is stopped first to shake from the
    // beginning.
    m_shake->stop();
    m_shake->start();
}

// ---- What the bar shows

bool FindReplaceBarView::isCaseSensitive() const
{
    return m_caseButton->isChecked();
}

void FindReplaceBarView::setCaseSensitive(bool caseSensitive)
{
    if (m_caseButton->isChecked() == caseSensitive)
        return;
    m_caseButton->setChecked(caseSensitive); // setChecked does not click: no search is asked for
    refreshCaseButtonStyle();
}

bool FindReplaceBarView::isWholeWords() const
{
    return m_wordsButton->isChecked();
}

void FindReplaceBarView::setWholeWords(bool wholeWords)
{
    if (m_wordsButton->isChecked() == wholeWords)
        return;
    m_wordsButton->setChecked(wholeWords);
    refreshOptionStyles();
}

bool FindReplaceBarView::isRegularExpression() const
{
    return m_regexButton->isChecked();
}

void FindReplaceBarView::setRegularExpression(bool regularExpression)
{
    if (m_regexButton->isChecked() == regularExpression)
        return;
    m_regexButton->setChecked(regularExpression);
    refreshOptionStyles();
}

QString FindReplaceBarView::needle() const
{
    return m_searchField->text();
}

void FindReplaceBarView::setNeedle(const QString &needle)
{
    m_searchField->setText(needle);
}

void FindReplaceBarView::focusSearchField()
{
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

void FindReplaceBarView::focusReplaceField()
{
    m_replaceField->setFocus(Qt::ShortcutFocusReason);
}

// ---- User actions

void FindReplaceBarView::controlTextDidChange()
{
    // Sent for an emptied field too, so the receiver has to cope with an empty needle.
    emit searchRequested(m_searchField->text(), isCaseSensitive());
}

void FindReplaceBarView::onNavSegmentClicked(int segment)
{
    // The step starts from the match the counter shows; without matches there is nothing to do.
    const qsizetype current = m_lastMatchCurrent - 1;
    // The counter starts at 1 and the indexes at 0: at "3 / 12", `current` is 2. A negative result
    // means there is no match to step to, and nothing is sent.
    const qsizetype index = segment == 0 ? SearchEngine::previousIndex(current, m_lastMatchTotal)
                                         : SearchEngine::nextIndex(current, m_lastMatchTotal);
    if (index >= 0)
        emit stepRequested(index);
}

void FindReplaceBarView::onToggleCase()
{
    // The click has already flipped the button, so its new state goes out with the text.
    refreshCaseButtonStyle();
    emit searchRequested(m_searchField->text(), isCaseSensitive());
}

void FindReplaceBarView::onToggleWholeWords()
{
    refreshOptionStyles();
    emit wholeWordsToggled(isWholeWords());
}

void FindReplaceBarView::onToggleRegularExpression()
{
    refreshOptionStyles();
    emit regularExpressionToggled(isRegularExpression());
}

void FindReplaceBarView::onToggleReplace()
{
    setReplaceVisible(!m_isReplaceVisible, true);
}

void FindReplaceBarView::onReplace()
{
    emit replaceRequested(m_replaceField->text());
}

void FindReplaceBarView::onReplaceAll()
{
    emit replaceAllRequested(m_replaceField->text());
}

void FindReplaceBarView::onClose()
{
    emit closeRequested();
}

// ---- Key commands of the two fields

bool FindReplaceBarView::doCommand(QObject *control, Command command, Qt::KeyboardModifiers modifiers)
{
    const bool inSearch = control == m_searchField;
    const bool inReplace = control == m_replaceField;
    // True takes the key from the field, false lets the field have it.
    switch (command) {
    case Command::insertNewline:
        if (inSearch) {
            onNavSegmentClicked(modifiers & Qt::ShiftModifier ? 0 : 1);
            return true;
        }
        if (inReplace) {
            // Return alone asks for one replacement, with Alt or Control for all. Shift changes
            // nothing here, though in the search field it steps backwards.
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
        // While the replace row is hidden these keys are left to the field; Tab then goes on to
        // focusNextPrevChild.
        if (inSearch && m_isReplaceVisible) {
            m_replaceField->setFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    case Command::moveUp:
    case Command::insertBacktab:
        if (inReplace) {
            m_searchField->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return false;
    }
    return false;
}

bool FindReplaceBarView::focusNextPrevChild(bool next)
{
    // Tab walks the bar's controls that show, round and round: typing after a Tab lands in the
    // bar, never in the text behind it. Escape or F6 leave the bar.
    QList<QWidget *> controls;
    // Goes once round the focus chain, which is circular, and collects the controls in Tab order;
    // isVisibleTo leaves out the ones in a hidden replace row.
    QWidget *widget = this;
    do {
        widget = widget->nextInFocusChain();
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            controls.append(widget);
    } while (widget != this);
    if (controls.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const qsizetype at = controls.indexOf(QApplication::focusWidget());
    const qsizetype count = controls.size();
    // Adding count - 1 steps back without a negative remainder: of 5 controls, back from 0 gives
    // 4, forward from 4 gives 0. With the focus elsewhere the first control gets it.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FindReplaceBarView::keyPressEvent(QKeyEvent *event)
{
    // Escape on a button of the bar (the fields take theirs first) closes it too.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindReplaceBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_searchField && watched != m_replaceField)
        return QWidget::eventFilter(watched, event);
    if (watched == m_searchField && event->type() == QEvent::Resize) {
        m_replaceField->setFixedWidth(m_searchField->width()); // the two fields line up
        placeOptionButtons();
        // The field places its clear button in its own handling of the resize, after this.
        QTimer::singleShot(0, this, [bar = QPointer<FindReplaceBarView>(this)] {
            if (bar)
                bar->placeOptionButtons();
        });
        return false;
    }
    // The bar's keys come first among the field's filters: a window's own (its menus' access
    // keys) are installed as the field takes the focus, in front of the bar's.
    if (event->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, this, [bar = QPointer<FindReplaceBarView>(this), field = QPointer<QObject>(watched)] {
            if (bar && field)
                field->installEventFilter(bar); // moves it to the front
        });
        return false;
    }
    // Alt+W and Alt+R toggle whole words and regular expressions from either field; they are
    // the field's before any menu's access key.
    auto optionKey = [](const QKeyEvent *key) {
        // The modifiers must be exactly Alt, the keypad bit aside, so Alt+Shift+W is not taken.
        return (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
               (key->key() == Qt::Key_W || key->key() == Qt::Key_R);
    };
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep Return and Escape for the fields even where a window shortcut uses them.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            optionKey(key)) {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary KeyPress,
            // handled further down, instead of running the shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (optionKey(key)) {
        QPushButton *option = key->key() == Qt::Key_W ? m_wordsButton : m_regexButton;
        option->setChecked(!option->isChecked());
        if (option == m_wordsButton)
            onToggleWholeWords();
        else
            onToggleRegularExpression();
        return true;
    }
    // Keys without a command leave through the default case, so the optional has a value when it
    // is read below.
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
        // Shift+Tab usually arrives as Key_Backtab; both forms lead to the same command.
        command = key->modifiers() & Qt::ShiftModifier ? Command::insertBacktab : Command::insertTab;
        break;
    case Qt::Key_Backtab:
        command = Command::insertBacktab;
        break;
    default:
        return false;
    }
    return doCommand(watched, *command, key->modifiers());
}
