#include "services/ManifestFetcher.h"

#include "platform/ModuleLoader.h"

std::unique_ptr<ManifestFetcher> ManifestFetcher::create()
{
    // Looked up once per process: a module that cannot be loaded is not tried again at every check.
    static const auto entry = reinterpret_cast<BrimvaleManifestFetcherEntry>(ModuleLoader::entry(
        {"update", manifestFetcherEntryName, "BRIMVALE_UPDATE_MODULE", QStringLiteral(BRIMVALE_UPDATE_MODULE_INSTALLED),
         QStringLiteral(BRIMVALE_UPDATE_MODULE_BUILT), manifestFetcherInterface}));
    return std::unique_ptr<ManifestFetcher>(entry ? entry() : nullptr);
}
