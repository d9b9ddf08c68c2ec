#pragma once

#include <QString>

// The values the build fixes: the product's version, its website, the update manifest endpoint
// and the error domain of the codec's own errors. Every other file asks here, never the macros.
namespace BuildSettings {
QString version();     // "1.0.0" when the build names none
QString websiteURL();  // e.g. "https://brimvale.app"
QString websiteHost(); // e.g. "brimvale.app"
QString updateURL();   // the manifest endpoint, before any override
QString errorDomain(); // domain of the codec's errors
} // namespace BuildSettings
