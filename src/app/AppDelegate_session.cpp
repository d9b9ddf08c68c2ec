// The last session: captured at a normal quit, opened again at the next start.
#include <QFileInfo>

#include "app/AppDelegate.h"
#include "app/Session.h"
#include "app/TabHostWindow.h"

Session::State AppDelegate::captureSession() const
{
    Session::State state;
    const TabHostWindow *front = frontHost();
    for (const TabHostWindow *host : m_hosts) {
        Session::Window window;
        const EditorWindowController *current = host->currentController();
        for (EditorWindowController *controller : host->controllers()) {
            // An untitled document has nothing to reopen (the quit asked about its text), and a
            // file that is not there any more cannot be opened again.
            const std::optional<QString> path = controller->document().filePath();
            if (!path || !QFileInfo(*path).isFile())
                continue;
            if (controller == current)
                window.current = int(window.tabs.size());
            window.tabs.append({QFileInfo(*path).absoluteFilePath(), controller->viewState()});
        }
        if (window.tabs.isEmpty())
            continue;
        window.maximized = host->isMaximized();
        window.frame = host->isMaximized() ? host->normalGeometry() : host->geometry();
        if (host == front)
            state.front = int(state.windows.size());
        state.windows.append(window);
    }
    return state;
}

void AppDelegate::saveSession(const Session::State &state)
{
    if (!sessionPath.isEmpty() && Session::reopensAtStart())
        Session::write(state, sessionPath);
}

bool AppDelegate::restoreSession()
{
    if (sessionPath.isEmpty())
        return false;
    // Taken whether or not it is used: a later start never finds an older session.
    const std::optional<Session::State> state = Session::take(sessionPath);
    if (!state || !Session::reopensAtStart())
        return false;
    TabHostWindow *frontWindow = nullptr;
    EditorWindowController *frontTab = nullptr;
    for (qsizetype w = 0; w < state->windows.size(); ++w) {
        const Session::Window &window = state->windows[w];
        TabHostWindow *host = nullptr;
        EditorWindowController *current = nullptr;
        for (qsizetype t = 0; t < window.tabs.size(); ++t) {
            const Session::Tab &tab = window.tabs[t];
            if (!QFileInfo(tab.path).isFile())
                continue;
            // A file opened twice (a link and its target, or a session edited by hand) keeps one tab.
            if (isOpen(tab.path))
                continue;
            auto *controller = new EditorWindowController(tab.path, std::nullopt);
            adopt(controller);
            if (!host) {
                host = createHost();
                if (!window.frame.isEmpty())
                    host->setGeometry(window.frame);
            }
            host->insertController(controller);
            controller->restoreViewState(tab.view);
            if (t == window.current || !current)
                current = controller;
        }
        if (!host)
            continue;
        host->setCurrentController(current);
        if (window.maximized)
            host->showMaximized();
        else
            host->show();
        if (w == state->front || !frontWindow) {
            frontWindow = host;
            frontTab = current;
        }
    }
    if (!frontWindow)
        return false;
    frontWindow->showAndRaise(frontTab);
    m_frontHost = frontWindow;
    emit windowsChanged();
    return true;
}
