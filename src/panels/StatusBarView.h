#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "codec/TextFileEncoding.h"

class QMenu;
class QToolButton;

// The bar along the bottom of a document window: on the left the document's status message and
// the keep-awake indicator; on the right the counts, the cursor (Go to Line), word wrap, the
// encoding (reopen or convert) and the line ending (toggle). It owns no document state: the window
// pushes values in and hears about clicks through the signals.
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 26;
    // What the count shows: characters (the default) or words. A click on it asks for the other.
    enum class CountUnit { characters, words };

    explicit StatusBarView(QWidget *parent = nullptr);

    void updateStatus(const QString &message);
    void setStatusMessage(const QString &text) { updateStatus(text); } // "Saved", "Modified", outcomes
    QString statusMessage() const;
    void updateCursor(qsizetype line, qsizetype column);
    void updateCounts(qsizetype charCount, qsizetype selectedCount);
    // The words of the document and of the selection; -1 while they are being counted (the last
    // count given stays on show until then).
    void updateWordCounts(qsizetype wordCount, qsizetype selectedWords);
    void setCountUnit(CountUnit unit);
    CountUnit countUnit() const { return m_countUnit; }
    void updateWordWrap(bool enabled);
    void updateEncoding(const TextFileEncoding &encoding);
    // The keys come to the bar: to its first button (Tab then walks the others).
    void takeKeys();

    // The semantic colours of the bar in the current palette.
    static QColor secondaryLabelColor(const QPalette &palette);
    static QColor tertiaryLabelColor(const QPalette &palette);
    static QColor orangeColor(const QPalette &palette);
    static QColor separatorColor(const QPalette &palette);
    // The 11-point font of every text of the bar (monospaced digits, so numbers do not jitter).
    static QFont barFont();

signals:
    // A choice in the encoding menu's halves: read the file again in it, or write the text in it.
    void reopenWithEncodingRequested(const TextFileEncoding &encoding);
    void convertEncodingRequested(const TextFileEncoding &encoding);
    void lineEndingToggleRequested();
    void wordWrapToggleRequested();
    void goToLineRequested();
    // The count was clicked: the window switches it to the other unit.
    void countUnitToggleRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // What the bar needs at the least: its margins and the right group. The room the message
    // takes follows the bar's width and never holds the window at its size.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

private:
    void setupViews();
    // The status message keeps its whole text, so the document's state can always be read: when
    // the bar is short of room the counts give way first (they show whole or not at all), and
    // only a message longer than all the room there is ends in "…".
    // `mayShrink`: the window may also hear that the bar needs less room than it said (the
    // bar's fixed texts changed); else only that it needs more.
    void fitStatusMessage(bool mayShrink);
    // Places the items along the bar (no layout: see setupViews).
    void layoutRow();
    QToolButton *styleButton(const QString &name, void (StatusBarView::*action)());
    void setButtonTitle(QToolButton *button, const QString &title, const QColor &color);
    void applyLabelColors();
    void powerStateChanged();
    void languageChanged();
    void showCounts();
    void onCursorClicked();
    void onWrapClicked();
    void onEncodingClicked();
    void onEOLClicked();
    void reopenEncodingPicked(const QAction *item);
    void convertEncodingPicked(const QAction *item);

    QLabel *m_statusLabel = nullptr;
    QLabel *m_awakeLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QToolButton *m_cursorButton = nullptr;
    QToolButton *m_wrapButton = nullptr;
    QToolButton *m_encodingButton = nullptr;
    QToolButton *m_eolButton = nullptr;
    qsizetype m_lastLine = 1;
    qsizetype m_lastCol = 1;
    qsizetype m_lastChars = 0;
    qsizetype m_lastSelected = 0;
    qsizetype m_lastWords = -1;
    qsizetype m_lastSelectedWords = -1;
    CountUnit m_countUnit = CountUnit::characters;
    bool m_lastWrapEnabled = true;
    TextFileEncoding m_lastEncoding = TextFileEncoding::utf8();
    QPointer<QMenu> m_encodingMenu;
    bool m_repainting = false;
    int m_leastWidth = 0;
};
