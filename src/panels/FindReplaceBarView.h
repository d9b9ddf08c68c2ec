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

    // What the bar shows. The search field's text is the needle the user typed; the case option
    // belongs to the window's search, which tells the bar what it searched with (setCaseSensitive,
    // no signal), and the bar asks for a search with the other option when the user toggles it.
    bool isShown() const { return m_isShown; } // presented, and not dismissed since
    bool isReplaceVisible() const { return m_isReplaceVisible; }
    bool isCaseSensitive() const;
    void setCaseSensitive(bool caseSensitive);
    // The whole-words and regular-expression options, shown the same way as the case option.
    bool isWholeWords() const;
    void setWholeWords(bool wholeWords);
    bool isRegularExpression() const;
    void setRegularExpression(bool regularExpression);
    // Why the search could not be made (an invalid pattern, a pattern too slow), in the counter's
    // place and in red; `detail` is the counter's tooltip. The next count replaces it.
    void showSearchProblem(const QString &message, const QString &detail = QString());
    QString needle() const;
    void setNeedle(const QString &needle); // shows it without asking for a search
    // Gives the keys to the search field with its text selected, or to the replace field.
    void focusSearchField();
    void focusReplaceField();

    // The bar's controls, in their order (for focus chains and tests; the bar alone changes them).
    QWidget *capsule() const { return m_capsule; }
    QLineEdit *searchField() const { return m_searchField; }
    QLabel *countLabel() const { return m_countLabel; }
    QWidget *navSegment() const { return m_navSegment; } // holds previousButton and nextButton
    QToolButton *previousButton() const { return m_previousButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    QPushButton *caseButton() const { return m_caseButton; }
    QPushButton *wordsButton() const { return m_wordsButton; }
    QPushButton *regexButton() const { return m_regexButton; }
    QPushButton *toggleReplaceButton() const { return m_toggleReplaceButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    QLineEdit *replaceField() const { return m_replaceField; }
    QPushButton *replaceButton() const { return m_replaceButton; }
    QPushButton *replaceAllButton() const { return m_replaceAllButton; }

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
    // The user turned the whole-words or the regular-expression option on or off (its button, or
    // Alt+W and Alt+R in either field): the window searches again with it.
    void wholeWordsToggled(bool wholeWords);
    void regularExpressionToggled(bool regularExpression);
    // Previous or next: the match (0-based, of the count last reported) to make current.
    void stepRequested(qsizetype matchIndex);
    void replaceRequested(const QString &replacement);
    void replaceAllRequested(const QString &replacement);
    // Done, or Escape wherever in the bar the keys are.
    void closeRequested();
    // Undo or Redo while a button of the bar (or a field with nothing of its own to undo) holds
    // the keys: they act on the text, as everywhere else in the window.
    void textUndoRequested();
    void textRedoRequested();

public slots:
    // What the Edit menu's Undo and Redo reach here (they call the slot of the widget that holds
    // the keys, or of the nearest one above it that has it).
    void undo() { emit textUndoRequested(); }
    void redo() { emit textRedoRequested(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;
    QSize sizeHint() const override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Command { insertNewline, cancel, moveDown, insertTab, moveUp, insertBacktab };
    bool doCommand(QObject *control, Command command, Qt::KeyboardModifiers modifiers);
    void controlTextDidChange();
    void showReplaceRow(bool shown);

    void setupUI();
    void refreshCaseButtonStyle();
    void refreshOptionStyle(QPushButton *button, const QString &titleKey, int key);
    void refreshOptionStyles();
    void placeOptionButtons();
    void onToggleWholeWords();
    void onToggleRegularExpression();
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

    QWidget *m_capsule = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLabel *m_countLabel = nullptr;
    QWidget *m_navSegment = nullptr; // holds previousButton (segment 0) and nextButton (segment 1)
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QPushButton *m_caseButton = nullptr;
    QPushButton *m_wordsButton = nullptr;
    QPushButton *m_regexButton = nullptr;
    QPushButton *m_toggleReplaceButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QWidget *m_searchRow = nullptr;
    QWidget *m_replaceRow = nullptr;
    QLineEdit *m_replaceField = nullptr;
    QPushButton *m_replaceButton = nullptr;
    QPushButton *m_replaceAllButton = nullptr;
    bool m_isReplaceVisible = false;
    bool m_isShown = false;
    // The counter's last report, what previous and next step from.
    qsizetype m_lastMatchCurrent = 0;
    qsizetype m_lastMatchTotal = 0;
    DelayedTask m_flashWorkItem;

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
