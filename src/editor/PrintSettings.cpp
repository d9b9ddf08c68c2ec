/*
 * Stands between the program and the shared Printing object: it reports when that object is
 * unavailable and picks which dialogs are shown. A single global pointer holds the replacement
 * dialogs, and a ScriptedPrintDialogs sets it for as long as it lives.
 */
#include "editor/PrintSettings.h"

#include <QtGlobal>

#include "l10n/L10n.h"
#include "platform/Alert.h"

namespace {

// Not owned; whoever installs the dialogs must reset this before they are destroyed.
PrintDialogs *g_override = nullptr;

} // namespace

namespace PrintSettings {

Printing *printing(QWidget *parent)
{
    Printing *printing = Printing::shared();
    if (!printing) {
        Alert alert;
        alert.messageText = tr_(QStringLiteral("print_unavailable"));
        alert.runModal(parent);
    }
    return printing;
}

QPrinter &shared()
{
    Printing *printing = Printing::shared();
    if (!printing)
        qFatal("brimvale: the print settings were asked for, but the print module could not be loaded");
    return printing->printer();
}

void runPageSetup(QWidget *parent)
{
    // The qualified name is needed, as the variable declared here already hides the function in
    // its own initializer.
    if (Printing *printing = PrintSettings::printing(parent))
        dialogs(*printing).runPageSetup(printing->printer(), parent);
}

PrintDialogs &dialogs(Printing &printing)
{
    return g_override ? *g_override : printing.platformDialogs();
}

void setDialogs(PrintDialogs *dialogs)
{
    g_override = dialogs;
}

} // namespace PrintSettings

ScriptedPrintDialogs::ScriptedPrintDialogs()
{
    PrintSettings::setDialogs(this);
}

ScriptedPrintDialogs::~ScriptedPrintDialogs()
{
    // Dialogs installed later by someone else stay in place.
    if (g_override == this)
        PrintSettings::setDialogs(nullptr);
}

bool ScriptedPrintDialogs::runPrintDialog(QPrinter &printer, QWidget *)
{
    return answer(onPrint, printer, printDialogsShown);
}

bool ScriptedPrintDialogs::runPageSetup(QPrinter &printer, QWidget *)
{
    return answer(onPageSetup, printer, pageSetupsShown);
}

bool ScriptedPrintDialogs::answer(const std::function<void(QPrinter &)> &step, QPrinter &printer, int &shown)
{
    // Counted even when the dialog is then refused.
    ++shown;
    if (!step)
        return false;
    step(printer);
    return true;
}
