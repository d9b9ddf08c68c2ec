// The print module: the shared printer, the platform's print dialogs and the layout of the
// editor's text, handed to the program through one entry point.
#include <QCoreApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

#include "editor/Printing.h"
#include "platform/ModuleIdentity.h"
#include "print/TextPrinter.h"

namespace {

// Null until printer() is first called. After that each caller shares the one printer, so what a
// dialog sets on it is still there for the next print.
QPrinter *g_printer = nullptr;

class PlatformPrintDialogs : public PrintDialogs {
public:
    bool runPrintDialog(QPrinter &printer, QWidget *parent) override
    {
        // The dialog belongs to the top-level window around `parent`; without a parent it has no
        // owner. exec() returns only once the dialog is closed, and false means the user
        // cancelled.
        QPrintDialog dialog(&printer, parent ? parent->window() : nullptr);
        return dialog.exec() == QDialog::Accepted;
    }
    bool runPageSetup(QPrinter &printer, QWidget *parent) override
    {
        QPageSetupDialog dialog(&printer, parent ? parent->window() : nullptr);
        return dialog.exec() == QDialog::Accepted;
    }
};

class PrintModule : public Printing {
public:
    QPrinter &printer() override
    {
        if (!g_printer) {
            g_printer = new QPrinter(QPrinter::HighResolution);
            // Released with the application, while the print system is still there.
            qAddPostRoutine([] {
                delete g_printer;
                g_printer = nullptr;
            });
        }
        return *g_printer;
    }
    PrintDialogs &platformDialogs() override { return m_dialogs; }
    void setMargins(QPrinter &printer, qreal points) override
    {
        printer.setPageMargins(QMarginsF(points, points, points, points), QPageLayout::Point);
    }
    void printLines(QPrinter &printer, qsizetype lineCount, const LineText &lineText, const QFont &font) override
    {
        TextPrinter::printLines(printer, lineCount, lineText, font);
    }

private:
    // Held by value, so the reference from platformDialogs() lives as long as the module.
    PlatformPrintDialogs m_dialogs;
};

} // namespace

BRIMVALE_MODULE_IDENTITY(printingInterface)

extern "C" __attribute__((visibility("default"))) Printing *brimvale_printing()
{
    // Built at the first call and kept until the program ends; the caller does not own the
    // pointer.
    static PrintModule module;
    return &module;
}
