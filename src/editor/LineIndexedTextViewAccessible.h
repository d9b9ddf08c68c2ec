#pragma once

#include <QAccessibleWidget>

class LineIndexedTextView;

// What a screen reader reads of the reading view: a read-only, many-line text with its caret,
// its selection and its lines, in positions of the exact text (as the view's own). Installed for
// every reading view by LineIndexedTextView itself.
class LineIndexedTextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LineIndexedTextViewAccessible(LineIndexedTextView *view);

    // The toolkit asks this for the interface of an object of a class it does not know.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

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

private:
    LineIndexedTextView *view() const;
    // The unit of `boundary` that holds `offset`: [start, end) of the text.
    std::pair<qsizetype, qsizetype> unitAt(qsizetype offset, QAccessible::TextBoundaryType boundary) const;
};
