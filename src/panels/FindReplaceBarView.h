#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "platform/DelayedTask.h"

class QAbstractAnimation;
class QPainter;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QParallelAnimationGroup;
class QPushButton;
class QToolButton;
class QVariantAnimation;

// The floating find and replace panel of a document window: a rounded capsule with the search
// row (field, counter, previous/next, case toggle, replace-row toggle, Done) and a replace row
// that slides open below it. It keeps no search state beyond what it shows: the window searches
// and replaces when the bar asks by its signals, and reports back through updateMatchStatus,
// flashStatus and playNoMatchShake.
//
// The widget's own rectangle holds the capsule plus a margin for its shadow (shadowMargins());
// its height follows the replace row, its width is set by the window.
class FindReplaceBarView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal capsuleOffset READ capsuleOffset WRITE setCapsuleOffset)
    Q_PROPERTY(qreal capsuleOpacity READ capsuleOpacity WRITE setCapsuleOpacity)
    Q_PROPERTY(qreal shakeOffset READ shakeOffset WRITE setShakeOffset)
    Q_PROPERTY(int replaceRowHeight READ replaceRowHeight WRITE setReplaceRowHeight)
    Q_PROPERTY(int capsuleBottomPad READ capsuleBottomPad WRITE setCapsuleBottomPad)
public:
    static constexpr int searchRowHeight = 26;
    static constexpr int replaceRowShownHeight = 28;
    static constexpr int bottomPadShown = 10;
    static constexpr int flashMs = 1200;
    static constexpr int presentMs = 260;
    static constexpr int dismissMs = 180;
    static constexpr int replaceRowMs = 200;
    static constexpr int shakeMs = 280;

    explicit FindReplaceBarView(QWidget *parent = nullptr);
    ~FindReplaceBarView() override;

    void present(bool animated);
    void dismiss(bool animated, std::function<void()> completion = {});
    void setReplaceVisible(bool visible, bool animated);
    // The window's current match (1-based, 0 for none) and its count; previous and next step
    // from these.
    void updateMatchStatus(qsizetype current, qsizetype total);
    void flashStatus(const QString &text);
    void playNoMatchShake();
    void refreshToggleReplaceStyle();
    // Closing the bar folds the replace row away at once, without animation.
    void collapseReplaceRow();

    // The space around the capsule kept for its shadow; the capsule sits inside it.
    static QMargins shadowMargins();
    int capsuleHeight() const;
    QRect capsuleRestingGeometry() const;

    qreal capsuleOffset() const { return m_capsuleOffset; }
    void setCapsuleOffset(qreal offset);
    qreal capsuleOpacity() const { return m_capsuleOpacity; }
    void setCapsuleOpacity(qreal opacity);
    qreal shakeOffset() const { return m_shakeOffset; }
    void setShakeOffset(qreal offset);
    int replaceRowHeight() const { return m_replaceRowHeight; }
    void setReplaceRowHeight(int height);
    int capsuleBottomPad() const { return m_capsuleBottomPad; }
    void setCapsuleBottomPad(int pad);

    // The running animations, for the window and tests to observe.
    QAbstractAnimation *presentAnimation() const;
    QAbstractAnimation *dismissAnimation() const;
    QAbstractAnimation *replaceRowAnimation() const;
    QAbstractAnimation *shakeAnimation() const;

    // The fields, in their order.
    QWidget *capsule = nullptr;
    QLineEdit *searchField = nullptr;
    QLabel *countLabel = nullptr;
    QWidget *navSegment = nullptr; // holds previousButton (segment 0) and nextButton (segment 1)
    QToolButton *previousButton = nullptr;
    QToolButton *nextButton = nullptr;
    QPushButton *caseButton = nullptr;
    QPushButton *toggleReplaceButton = nullptr;
    QPushButton *doneButton = nullptr;
    QWidget *searchRow = nullptr;
    QWidget *replaceRow = nullptr;
    QLineEdit *replaceField = nullptr;
    QPushButton *replaceButton = nullptr;
    QPushButton *replaceAllButton = nullptr;
    bool isReplaceVisible = false;
    bool isCaseSensitive = false;
    bool isShown = false;
    qsizetype lastMatchCurrent = 0;
    qsizetype lastMatchTotal = 0;
    DelayedTask flashWorkItem;

    // The colours the bar uses, from the palette.
    QColor accentColor() const;
    QColor secondaryColor() const;
    static QColor noMatchColor();

    // Paints the capsule's shadow in the bar's coordinates (on the view beneath the bar).
    void paintShadow(QPainter &painter);

public slots:
    void languageChanged();
    void onNavSegmentClicked(int segment);
    void onToggleCase();
    void onToggleReplace();
    void onReplace();
    void onReplaceAll();
    void onClose();

signals:
    // The bar's height changed (the replace row opened or closed).
    void heightChanged();
    // The search field's text or the case option changed: the window searches afresh.
    void searchRequested(const QString &needle, bool caseSensitive);
    // Previous or next: the match (0-based, of the count last reported) to make current.
    void stepRequested(qsizetype matchIndex);
    void replaceRequested(const QString &replacement);
    void replaceAllRequested(const QString &replacement);
    // Done, or Escape in either field.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    QSize sizeHint() const override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Command { insertNewline, cancel, moveDown, insertTab, moveUp, insertBacktab };
    bool doCommand(QObject *control, Command command, Qt::KeyboardModifiers modifiers);
    void controlTextDidChange();

    void setupUI();
    void refreshCaseButtonStyle();
    QPushButton *makeTextButton(const QString &toolTip, void (FindReplaceBarView::*action)());
    void applyTextPillStyle(QPushButton *button, const QString &title, bool pill);
    void applySecondaryTitle(QPushButton *button, const QString &text);
    void layoutCapsule();
    // A narrow bar gives way in turn: the search field down to a comfortable width, then the
    // words of the replace toggle (its arrow stays), then the word of Done (a cross stays), then
    // the field down to its shortest. The counter always keeps its whole text beside the field.
    void fitSearchRow();
    QString doneTitle() const;
    void updateOwnHeight();
    void finishDismiss();
    void setCounter(const QString &text, const QColor &color);
    void syncShadow();

    QGraphicsOpacityEffect *m_opacityEffect = nullptr;
    QParallelAnimationGroup *m_presentGroup = nullptr;
    QParallelAnimationGroup *m_dismissGroup = nullptr;
    QParallelAnimationGroup *m_replaceRowGroup = nullptr;
    QVariantAnimation *m_shake = nullptr;
    std::function<void()> m_dismissCompletion;
    qreal m_capsuleOffset = 0;
    qreal m_capsuleOpacity = 1;
    qreal m_shakeOffset = 0;
    int m_replaceRowHeight = 0;
    int m_capsuleBottomPad = 0;
    QImage m_shadowCache;
    QPointer<QWidget> m_shadowView;
    bool m_shortToggle = false; // the replace toggle shows its arrow only
    bool m_shortDone = false;   // Done shows a cross only
    bool m_fitting = false;
};
