#pragma once

#include "editor/Printing.h"

// The editor's text laid out on the printer's pages, inside the margins the printer holds, one
// line at a time: the text is never copied whole, nor made into a text document, to be printed.
namespace TextPrinter {
void printLines(QPrinter &printer, qsizetype lineCount, const Printing::LineText &lineText, const QFont &font);
} // namespace TextPrinter
