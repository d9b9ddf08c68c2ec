#pragma once

#include <functional>

#include "editor/Printing.h"

class QPrinter;
class QWidget;

// The program's side of printing. The print module (see Printing) holds the print settings
// shared by every window (paper, orientation, margins) and the platform's dialogs; it is loaded
// the first time the user prints or opens Page Setup. Everything that asks the user about
// printing goes through dialogs(), which are the platform's unless a test installed its own.
namespace PrintSettings {
// The module's printing, loading it on the first call. When it cannot be loaded the user is told
// so in an alert on `parent`'s window and nullptr is returned: the caller then does nothing more.
Printing *printing(QWidget *parent);
// The printer holding the shared settings, for callers that know the module is there (tests):
// without it the program ends here.
QPrinter &shared();
// Page Setup: edits the shared settings in a modal dialog; needs no document window.
void runPageSetup(QWidget *parent);
// The dialogs to show: those a test installed, else the platform's.
PrintDialogs &dialogs(Printing &printing);
// Tests: replaces the dialogs (null restores the platform's).
void setDialogs(PrintDialogs *dialogs);
} // namespace PrintSettings

// Scripted dialogs for tests: each answer runs the given step on the printer (choose a PDF file,
// set margins) and accepts, or refuses when no step is given. Installs itself for its lifetime.
class ScriptedPrintDialogs : public PrintDialogs {
public:
    ScriptedPrintDialogs();
    ~ScriptedPrintDialogs() override;
    ScriptedPrintDialogs(const ScriptedPrintDialogs &) = delete;
    ScriptedPrintDialogs &operator=(const ScriptedPrintDialogs &) = delete;

    bool runPrintDialog(QPrinter &printer, QWidget *parent) override;
    bool runPageSetup(QPrinter &printer, QWidget *parent) override;

    std::function<void(QPrinter &)> onPrint;
    std::function<void(QPrinter &)> onPageSetup;
    int printDialogsShown = 0;
    int pageSetupsShown = 0;

private:
    static bool answer(const std::function<void(QPrinter &)> &step, QPrinter &printer, int &shown);
};
