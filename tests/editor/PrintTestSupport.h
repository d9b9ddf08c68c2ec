#pragma once

#include <QFile>

namespace PrintTestSupport {

// Whether the print system's library is in this process.
inline bool printSystemLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6PrintSupport");
}

} // namespace PrintTestSupport
