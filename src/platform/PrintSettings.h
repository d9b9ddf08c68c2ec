#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print settings shared by every window (paper, orientation, margins), and the two print
// dialogs. Everything that asks the user about printing goes through PrintDialogs::current(),
// which shows the platform's dialogs unless a test installed its own.
namespace PrintSettings {
QPrinter &shared();
// Page Setup: edits the shared settings in a modal dialog; needs no document window.
void runPageSetup(QWidget *parent);
} // namespace PrintSettings

class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // True when the user chose to print (the printer then holds the choices made).
    virtual bool runPrintDialog(QPrinter &printer, QWidget *parent) = 0;
    // True when the user accepted the page setup.
    virtual bool runPageSetup(QPrinter &printer, QWidget *parent) = 0;

    static PrintDialogs &current();
    // Tests: replaces the dialogs (null restores the platform's).
    static void setOverride(PrintDialogs *dialogs);
};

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
};
