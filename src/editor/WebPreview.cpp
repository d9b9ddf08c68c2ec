/*
 * Loads the preview's module at most once per run and keeps the engine its entry function returns,
 * so later calls share one object.
 */
#include "editor/WebPreview.h"

#include "platform/AppEnvironment.h"
#include "platform/ModuleLoader.h"

namespace {

WebPreview *g_engine = nullptr;

} // namespace

WebPreview *WebPreview::loaded()
{
    return g_engine;
}

WebPreview *WebPreview::shared()
{
    // Set before the attempt, so a failed load is final: later calls return null without trying
    // the module again.
    static bool tried = false;
    if (g_engine || tried)
        return g_engine;
    tried = true;
    AppEnvironment::prepareOpenGLForWebEngine();
    const ModuleLoader::Module module{"preview",
                                      webPreviewEntryName,
                                      "BRIMVALE_PREVIEW_MODULE",
                                      QStringLiteral(BRIMVALE_PREVIEW_MODULE_INSTALLED),
                                      QStringLiteral(BRIMVALE_PREVIEW_MODULE_BUILT),
                                      webPreviewInterface};
    // With no entry, g_engine stays null, which callers of both functions must expect.
    if (auto entry = reinterpret_cast<BrimvaleWebPreviewEntry>(ModuleLoader::entry(module)))
        g_engine = entry();
    return g_engine;
}
