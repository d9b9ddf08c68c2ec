#pragma once

#include <thread>

// Work the first document needs that does not need the main thread, done on other cores while
// the program starts: compiling the patterns of the Markdown tint, which the first document
// opened would otherwise wait for; reading the system's font list and resolving the window's
// fonts (the first text measured in the window would otherwise wait for both); and loading the
// image reading plugins, which the toolbar's first icon read from a file would otherwise load.
// They are left ready for the main thread; nothing here shows or changes anything. Made as soon
// as the application object exists (the compilation reads the environment, which the start
// changes before that) and finished before the event loop runs; a start that hands its files to
// the running instance waits for it on its way out.
class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    // Waits until the work is done (at once when it is).
    void finish();
    StartupWarmup(const StartupWarmup &) = delete;
    StartupWarmup &operator=(const StartupWarmup &) = delete;

private:
    std::thread m_patterns;
    std::thread m_fonts;
    std::thread m_imageFormats;
};
