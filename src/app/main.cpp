#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Session.h"
#include "app/SingleInstance.h"
#include "app/StartupWarmup.h"
#include "app/TabHostWindow.h"
#include "editor/DocumentView.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "platform/AppEnvironment.h"
#include "platform/FileNames.h"
#include "platform/FrameReport.h"
#include "platform/TerminationSignals.h"
#include "services/RecoveryStore.h"

namespace {

// The start-up benchmark asks to be told when the first window has painted its text, and then to
// leave or to stay. The frame counts once its painting is done and it has gone to the screen: the
// turn of the event loop after the text view's first paint.
class FirstFrameProbe : public QObject {
public:
    explicit FirstFrameProbe(bool leave) : m_leave(leave) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen && watched->parent() &&
            qobject_cast<MarkdownTextView *>(watched->parent()) &&
            static_cast<MarkdownTextView *>(watched->parent())->viewport() == watched) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("first-frame\n");
                std::fflush(stdout);
                if (m_leave)
                    QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_leave;
    bool m_seen = false;
};

// For the tests that drive the real program: each change of windows and tabs is written to the
// file named by BRIMVALE_STATE_FILE, one window a line, its tabs' file names separated by "|".
void writeWindowState(const AppDelegate &delegate, const QString &path)
{
    QByteArray state;
    for (const TabHostWindow *host : delegate.hostWindows()) {
        QStringList tabs;
        for (EditorWindowController *controller : host->controllers())
            tabs << controller->displayName();
        state += tabs.join(u'|').toUtf8() + '\n';
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(state) == state.size())
        file.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    // Command-line modes run without a window (and without a display).
    if (const auto status = CommandLine::runIfRequested(argc, argv))
        return *status;
    // Qt takes its own options (-platform, -style ...) from what stands before "--" only: a file
    // after it named "-style" is a file.
    CommandLine::WindowArguments arguments = CommandLine::splitForWindow(argc, argv);
    AppEnvironment::prepareBeforeApplication();
    // The benchmarks' frame reports (platform/FrameReport.h), timed from here.
    std::optional<FrameReport> frameReport;
    if (FrameReport::isRequested())
        frameReport.emplace([](QAbstractScrollArea *area) -> std::optional<FrameReport::Shown> {
            auto *view = dynamic_cast<DocumentView *>(area);
            if (!view)
                return std::nullopt;
            auto *text = qobject_cast<MarkdownTextView *>(area);
            return FrameReport::Shown{text && !text->isReadOnly(), view->length()};
        });
    QApplication app(arguments.systemArgumentCount, argv);
    if (frameReport)
        frameReport->install();
    StartupWarmup warmup;

    // A second start hands its files to the running instance and leaves. Names that are not
    // UTF-8 are refused wherever they are opened: their bytes travel as they are.
    QList<QByteArray> argumentBytes;
    for (int i = 1; i < arguments.systemArgumentCount; ++i)
        argumentBytes.append(QByteArray(argv[i]));
    argumentBytes += arguments.restBytes;
    QList<QByteArray> namesNotText;
    const QStringList paths = SingleInstance::pathsFromArguments(app.arguments().mid(1) + arguments.rest,
                                                                 QDir::currentPath(), argumentBytes, &namesNotText);
    SingleInstance instance;
    if (instance.start(paths, namesNotText) == SingleInstance::Role::handedOver)
        return 0;
    // As early as it is known that this process shows windows: what comes before the first
    // window goes up is done while the bus is being reached.
    warmup.connectSessionBus();
    // The window icon waits for the first frame (below).
    AppEnvironment::configureApplication(false);
    // The toolkit's own texts (context menus, panels, key names) in the interface language.
    L10n::shared().followInToolkitTexts();

    // The shell lives as long as the process.
    static AppDelegate *delegate = new AppDelegate(&app);
    QObject::connect(&instance, &SingleInstance::filesReceived, delegate,
                     [](const QStringList &files) { delegate->receiveHandedOverFiles(files); });
    // The window raised for a later start may use that start's permission to come forward.
    QObject::connect(&instance, &SingleInstance::activationTokenReceived, delegate,
                     [](const QString &token) { qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1()); });
    QObject::connect(&instance, &SingleInstance::namesRefused, delegate,
                     [](const QStringList &names) { delegate->refuseNames(names); });
    QObject::connect(&instance, &SingleInstance::activationRequested, delegate,
                     [] { delegate->receiveHandedOverFiles({}); });
    // Logging out asks about unsaved documents like Quit does; a cancel keeps the session.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, delegate, [](QSessionManager &manager) {
        const bool mayAsk = manager.allowsInteraction();
        if (!delegate->commitData(mayAsk))
            manager.cancel();
        if (mayAsk)
            manager.release();
    });

    // Ending the program from outside (kill, Ctrl+C in its terminal, the terminal closing) goes
    // through Quit, so unsaved documents are asked about rather than lost.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, delegate,
                     [] { delegate->terminationRequested(); });

    FirstFrameProbe probe(qEnvironmentVariableIsSet("BRIMVALE_EXIT_AFTER_FIRST_FRAME"));
    if (qEnvironmentVariableIsSet("BRIMVALE_EXIT_AFTER_FIRST_FRAME") ||
        qEnvironmentVariableIsSet("BRIMVALE_REPORT_FIRST_FRAME"))
        app.installEventFilter(&probe);

    if (const QString stateFile = qEnvironmentVariable("BRIMVALE_STATE_FILE"); !stateFile.isEmpty())
        QObject::connect(delegate, &AppDelegate::windowsChanged, delegate,
                         [stateFile] { writeWindowState(*delegate, stateFile); });

    // The first window is built next: the accessibility bridge asks for the bus as it is.
    warmup.settleSessionBus();
    delegate->sessionPath = Session::defaultPath();
    delegate->runAfterFirstFrame([] { AppEnvironment::setWindowIcon(); });
    delegate->applicationDidFinishLaunching(paths);
    QStringList refused;
    for (const QByteArray &bytes : std::as_const(namesNotText))
        refused << FileNames::shownText(bytes);
    if (!refused.isEmpty())
        delegate->refuseNames(refused);
    warmup.finish();
    const int status = app.exec();
    // Windows go before the application object does.
    delete delegate;
    delegate = nullptr;
    // The recovery copies' writer finishes (a closed document's copy removed) while the
    // application object it reports to still exists.
    RecoveryStore::closeDefault();
    return status;
}
