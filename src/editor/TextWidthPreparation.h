#pragma once

#include <QtGlobal>

class QPlainTextEdit;

// Laying a text out at a new width gives every paragraph a layout object of its own (hundreds of
// bytes each, a hundred megabytes for a few hundred thousand lines), although only the lines on
// screen need one. So a whole text goes in at the width it will be shown at: the view is cleared,
// its vertical scroll bar put up first when the text cannot fit, and its layout given the
// viewport's width while there is nothing to lay out; the text then goes in at that width and no
// width change follows. Held around the setPlainText of a whole text.
class TextWidthPreparation {
public:
    TextWidthPreparation(QPlainTextEdit &view, qsizetype lineCount);
    ~TextWidthPreparation();
    TextWidthPreparation(const TextWidthPreparation &) = delete;
    TextWidthPreparation &operator=(const TextWidthPreparation &) = delete;

    // True when `lineCount` lines of `lineHeight` pixels overflow a viewport `viewportHeight`
    // high (each line takes at least one row, wrapping only adds rows).
    static bool overflows(qsizetype lineCount, qreal lineHeight, int viewportHeight);

private:
    QPlainTextEdit &m_view;
    bool m_barHeldUp = false;
};
