#include <QApplication>
#include <QMainWindow>

#include "platform/AppEnvironment.h"

int main(int argc, char *argv[])
{
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    QMainWindow window;
    window.resize(960, 660);
    window.show();
    return app.exec();
}
