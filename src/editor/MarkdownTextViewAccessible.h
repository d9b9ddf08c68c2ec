#pragma once

#include <QAccessibleWidget>

#include <utility>

class MarkdownTextView;

// What a screen reader reads of the text view, and how it edits it: a many-line text with its
// caret, its selection, its lines, words and sentences, where each character shows and which
// character lies under a point, all in positions of the view's own text. Insertions, deletions
// and replacements go through the view's edit sequence, each one undo step; a read-only or
// protected view refuses them and says it is read-only. The view itself tells a listening reader
// of each change of its text, caret and selection.
class MarkdownTextViewAccessible : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
public:
    explicit MarkdownTextViewAccessible(MarkdownTextView *view);

    // Makes the toolkit ask this class for every text view's interface (once per process; every
    // view calls it as it is made).
    static void install();
    // The toolkit asks this for the interface of an object of a class it does not know.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    // The widget's name and description stay the widget's; text(start, end) below is the text's.
    using QAccessibleWidget::text;

    // ---- QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // ---- QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    MarkdownTextView *view() const;
    // The unit of `boundary` that holds `offset`: [start, end) of the text.
    std::pair<qsizetype, qsizetype> unitAt(qsizetype offset, QAccessible::TextBoundaryType boundary) const;
    // Replaces [start, end) by `text` as one undo step, the caret after the new text.
    void edit(int startOffset, int endOffset, const QString &text);
};
