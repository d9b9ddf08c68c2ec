#pragma once

#include <thread>

// Work the first window needs that does not need the main thread, done on other cores while the
// program starts: reading the system's font configuration (the first text laid out would
// otherwise wait for it), begun as soon as the libraries are loaded, and compiling the patterns of
// the Markdown tint (the first document opened would wait for them). Both are left ready for the
// main thread; nothing here shows or changes anything.
class StartupWarmup {
public:
    // Made first thing in main(): waits for the font configuration (it reads the environment,
    // which main() goes on to change), then starts compiling the patterns.
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup &) = delete;
    StartupWarmup &operator=(const StartupWarmup &) = delete;

    // Waits until the font configuration is in memory (at once when it is, or was never begun).
    static void waitForFonts();

private:
    std::thread m_patterns;
};
