#include <QApplication>
#include <QMainWindow>

#include "app/CommandLine.h"
#include "platform/AppEnvironment.h"

int main(int argc, char *argv[])
{
    // Command-line modes run without a window (and without a display).
    if (const auto status = CommandLine::runIfRequested(argc, argv))
        return *status;
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    QMainWindow window;
    window.resize(960, 660);
    window.show();
    return app.exec();
}
