#pragma once

#include <QtGlobal>

#include <functional>

class QFont;
class QPrinter;
class QString;
class QWidget;

// The dialogs that ask the user about printing.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // True when the user chose to print (the printer then holds the choices made).
    virtual bool runPrintDialog(QPrinter &printer, QWidget *parent) = 0;
    // True when the user accepted the page setup.
    virtual bool runPageSetup(QPrinter &printer, QWidget *parent) = 0;
};

// Printing lives in a module of its own (brimvale-print), loaded the first time the user prints
// or opens Page Setup, so that starting the program never pays for loading the print system.
// The module holds the printer whose settings (paper, orientation, margins) every window shares
// for the process's life, the platform's print dialogs, and the layout of the editor's text on
// the printer's pages. It keeps no state of the program's: what it prints, and in which font,
// is handed to it.
class Printing {
public:
    // The characters of line `line` of the text to print, without its break (asked for in order,
    // one line at a time, so that no copy of the whole text is made to print it).
    using LineText = std::function<QString(qsizetype line)>;

    virtual ~Printing() = default;

    // The module's printing, loading it on the first call; nullptr (with a message on the error
    // output) when the module cannot be loaded.
    static Printing *shared();
    // The module's printing if it is loaded already, without loading it.
    static Printing *loaded();

    // The printer holding the shared settings; it lasts as long as the application.
    virtual QPrinter &printer() = 0;
    // The platform's print and page setup dialogs.
    virtual PrintDialogs &platformDialogs() = 0;
    virtual void setMargins(QPrinter &printer, qreal points) = 0;
    // The `lineCount` lines of a text laid out one at a time onto the printer's pages inside
    // their margins, in `font`, wrapped to the page's width, with tab stops every four spaces.
    virtual void printLines(QPrinter &printer, qsizetype lineCount, const LineText &lineText, const QFont &font) = 0;
};

// The name under which the module hands out its printing.
extern "C" {
using BrimvalePrintingEntry = Printing *(*)();
}
inline constexpr const char *printingEntryName = "brimvale_printing";
// Raised whenever Printing or the entry changes, so that a module built for another one is refused.
inline constexpr int printingInterface = 2;
