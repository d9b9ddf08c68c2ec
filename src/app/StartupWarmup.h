#pragma once

#include <thread>

// Work the first window needs that does not need the main thread, done on another core while the
// main thread sets up the application: reading the system's font configuration (the first text
// laid out would otherwise wait for it) and compiling the patterns of the Markdown tint (the first
// document opened would). Both are ready-made for the main thread afterwards; nothing here shows
// or changes anything, so a start that leaves early only joins the thread.
class StartupWarmup {
public:
    StartupWarmup();
    ~StartupWarmup();
    StartupWarmup(const StartupWarmup &) = delete;
    StartupWarmup &operator=(const StartupWarmup &) = delete;

    // Waits until the font configuration is in memory: called before the first text is laid
    // out, so the toolkit does not start reading it a second time.
    void waitForFonts();

private:
    std::thread m_fonts;
    std::thread m_patterns;
};
