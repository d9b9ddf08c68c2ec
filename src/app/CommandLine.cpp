#include "app/CommandLine.h"

namespace CommandLine {
std::optional<int> runIfRequested(int, char *[]) { return std::nullopt; }
}  // namespace CommandLine
