#pragma once

#include "support/TestSupport.h"

namespace PrintTestSupport {

// Whether the print system's library is in this process.
inline bool printSystemLoaded()
{
    return TestSupport::mappedInProcess("libQt6PrintSupport");
}

} // namespace PrintTestSupport
