#include "app/StartupWarmup.h"

#include <dlfcn.h>
#include <pthread.h>
#include <system_error>

#include "editor/MarkdownHighlighting.h"

namespace {

// The toolkit reads the font configuration through the system's font library on first use.
// Loading it ahead leaves the toolkit a configuration that is already in memory. The library is
// loaded with the toolkit; without it there is nothing to prepare.
void *loadFontConfiguration(void *init)
{
    reinterpret_cast<int (*)()>(init)();
    return nullptr;
}

pthread_t fontThread;
bool fontThreadStarted = false;

// Runs once every library is loaded, before their own initialisation (which takes most of a
// start's time before main()). The font library needs none of theirs, so reading the font
// configuration overlaps with it; main() waits for it before it does anything else, so nothing of
// the program runs beside it.
void startReadingFontConfiguration(int, char **, char **)
{
    if (void *init = ::dlsym(RTLD_DEFAULT, "FcInit"))
        fontThreadStarted = ::pthread_create(&fontThread, nullptr, loadFontConfiguration, init) == 0;
}

} // namespace

// Only a program has this list; the object is part of one only when the program uses it.
__attribute__((section(".preinit_array"),
               used)) static void (*const readFontsEarly)(int, char **, char **) = startReadingFontConfiguration;

StartupWarmup::StartupWarmup()
{
    waitForFonts();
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
    if (m_patterns.joinable())
        m_patterns.join();
}

void StartupWarmup::waitForFonts()
{
    if (fontThreadStarted) {
        fontThreadStarted = false;
        ::pthread_join(fontThread, nullptr);
    }
}
