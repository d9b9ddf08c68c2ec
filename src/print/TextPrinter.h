#pragma once

#include "editor/Printing.h"

// The editor's text laid out on the printer's pages, inside the margins the printer holds.
namespace TextPrinter {
void printDocument(QPrinter &printer, const QTextDocument &source);
// One line at a time (a text document made of the reading view's lines would cost what that view
// exists to avoid).
void printLines(QPrinter &printer, const QString &text, const Printing::NextLineStart &nextLineStart,
                const QFont &font);
} // namespace TextPrinter
