/*
 * Keeps one printer for the whole program, made on first use, and sends both print dialogs through
 * a replaceable object. Page setup hands that printer to whichever dialogs are current: the
 * override if one is installed, else the platform's own. The override is a plain pointer that is
 * not owned, so it must be cleared before its object dies.
 */
#include "platform/PrintSettings.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

namespace {

PrintDialogs *g_override = nullptr;
QPrinter *g_printer = nullptr;

class PlatformPrintDialogs : public PrintDialogs {
public:
    bool runPrintDialog(QPrinter &printer, QWidget *parent) override
    {
        // Any child widget will do as parent: the dialog attaches to its top-level window.
        QPrintDialog dialog(&printer, parent ? parent->window() : nullptr);
        return dialog.exec() == QDialog::Accepted;
    }
    bool runPageSetup(QPrinter &printer, QWidget *parent) override
    {
        QPageSetupDialog dialog(&printer, parent ? parent->window() : nullptr);
        return dialog.exec() == QDialog::Accepted;
    }
};

} // namespace

namespace PrintSettings {

QPrinter &shared()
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

void runPageSetup(QWidget *parent)
{
    PrintDialogs::current().runPageSetup(shared(), parent);
}

} // namespace PrintSettings

PrintDialogs &PrintDialogs::current()
{
    static PlatformPrintDialogs dialogs;
    return g_override ? *g_override : dialogs;
}

void PrintDialogs::setOverride(PrintDialogs *dialogs)
{
    g_override = dialogs;
}

ScriptedPrintDialogs::ScriptedPrintDialogs()
{
    PrintDialogs::setOverride(this);
}

ScriptedPrintDialogs::~ScriptedPrintDialogs()
{
    // Clears only its own installation: if B was installed after A, A's end leaves B in place.
    if (g_override == this)
        PrintDialogs::setOverride(nullptr);
}

bool ScriptedPrintDialogs::runPrintDialog(QPrinter &printer, QWidget *)
{
    ++printDialogsShown;
    // A refusal still counts as a dialog shown.
    if (!onPrint)
        return false;
    onPrint(printer);
    return true;
}

bool ScriptedPrintDialogs::runPageSetup(QPrinter &printer, QWidget *)
{
    ++pageSetupsShown;
    if (!onPageSetup)
        return false;
    onPageSetup(printer);
    return true;
}
