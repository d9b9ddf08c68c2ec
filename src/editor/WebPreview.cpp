/*
 * Loads the preview module on first demand and keeps its engine for the whole process, so that
 * later calls get the same pointer.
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
    static bool tried = false;
    if (g_engine || tried)
        return g_engine;
    // Set before loading, so a failed attempt is not repeated and later calls return null.
    tried = true;
    AppEnvironment::prepareOpenGLForWebEngine();
    const ModuleLoader::Module module{"BRIMVALE_PREVIEW_MODULE", BRIMVALE_PREVIEW_MODULE_INSTALLED,
                                      BRIMVALE_PREVIEW_MODULE_BUILT, webPreviewEntryName, "preview"};
    if (auto entry = reinterpret_cast<BrimvaleWebPreviewEntry>(ModuleLoader::entry(module)))
        g_engine = entry();
    return g_engine;
}
