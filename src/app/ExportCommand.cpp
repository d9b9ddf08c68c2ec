#include "app/ExportCommand.h"

namespace ExportCommand {
int run(const QString &, const QString &) { return 1; }
}  // namespace ExportCommand
