#include "app/StartupWarmup.h"

#include <system_error>

#include "text/MarkdownHighlighting.h"

StartupWarmup::StartupWarmup()
{
    try {
        // Compiled once for the process, whichever thread asks first: the main thread, should
        // it get there first, waits for this compilation rather than starting its own.
        m_patterns = std::thread([] { MarkdownHighlighting::Patterns::shared(); });
    } catch (const std::system_error &) {
        // No second thread: the main thread does the same work when it first needs it.
    }
}

StartupWarmup::~StartupWarmup()
{
    finish();
}

void StartupWarmup::finish()
{
    if (m_patterns.joinable())
        m_patterns.join();
}
