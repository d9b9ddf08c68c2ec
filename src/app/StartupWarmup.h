#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Work the first document needs that does not need the main thread, done on other cores while
// the program starts: compiling the patterns of the Markdown tint, which the first document
// opened would otherwise wait for; reading the system's font list and resolving the window's
// fonts (the first text measured in the window would otherwise wait for both); and, on request,
// connecting to the session bus.
// They are left ready for the main thread; nothing here shows or changes anything. Made as soon
// as the application object exists (the compilation reads the environment, which the start
// changes before that) and finished before the event loop runs; a start that hands its files to
// the running instance waits for it on its way out.
class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    // For the process that goes on to show windows (not one that hands its files over and
    // leaves): connects to the session bus, which the accessibility bridge waits for, once the
    // bus has answered a first question.
    void connectSessionBus();
    // Before the first window is built: waits for that answer (a few seconds at most). A bus
    // that did not answer is left alone by this process from then on, so that nothing of it
    // (the accessibility bridge building the window first) waits for it.
    void settleSessionBus();
    // Waits until the work is done (at once when it is).
    void finish();
    StartupWarmup(const StartupWarmup &) = delete;
    StartupWarmup &operator=(const StartupWarmup &) = delete;

private:
    std::thread m_patterns;
    std::thread m_fonts;
    std::thread m_sessionBus;
    std::mutex m_busMutex;
    std::condition_variable m_busAsked;
    bool m_busProbed = false;
    bool m_busSilent = false;
};
