#include "app/StartupWarmup.h"

#include <dlfcn.h>
#include <system_error>

#include "editor/MarkdownHighlighting.h"

namespace {

// The toolkit reads the font configuration through the system's font library on first use.
// Loading it here first leaves the toolkit a configuration that is already in memory. The
// library is already loaded by the toolkit; without it there is nothing to prepare.
void loadFontConfiguration()
{
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit")))
        init();
}

} // namespace

StartupWarmup::StartupWarmup()
{
    try {
        m_fonts = std::thread(loadFontConfiguration);
        // Compiled once for the process, whichever thread asks first: the main thread, should
        // it get there first, waits for this compilation rather than starting its own.
        m_patterns = std::thread([] { MarkdownHighlighting::Patterns::shared(); });
    } catch (const std::system_error &) {
        // No second thread: the main thread does the same work when it first needs it.
    }
}

StartupWarmup::~StartupWarmup()
{
    waitForFonts();
    if (m_patterns.joinable())
        m_patterns.join();
}

void StartupWarmup::waitForFonts()
{
    if (m_fonts.joinable())
        m_fonts.join();
}
