#pragma once

#include <QList>
#include <QString>

#include "text/TextRange.h"

class QScrollBar;
class QWidget;

// What a window reads from, and tells, the view that shows its document (the text view, editable
// or protected). Positions and lengths are UTF-16 code units of
// the document's text (Document::text(), its line breaks as "\n"); the whole text is read from the
// document, never from a view.
class DocumentView {
public:
    virtual ~DocumentView() = default;

    virtual QWidget *documentWidget() = 0;
    virtual QScrollBar *documentScrollBar() const = 0;

    virtual qsizetype length() const = 0;
    virtual QString substring(TextRange range) const = 0;

    virtual TextRange selectedRange() const = 0;
    virtual void setSelectedRange(TextRange range) = 0;
    // Scrolls so that `range` shows; the selection stays as it is.
    virtual void scrollRangeToVisible(TextRange range) = 0;

    // The painted search matches (ascending positions of the text); never part of the text.
    virtual void setSearchHighlights(const QList<TextRange> &matches, qsizetype current) = 0;
    virtual void clearSearchHighlights() = 0;

protected:
    DocumentView() = default;
    DocumentView(const DocumentView &) = default;
    DocumentView &operator=(const DocumentView &) = default;
};
