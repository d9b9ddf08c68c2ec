#pragma once

#include <QString>

// `brimvale --export-html INPUT [OUTPUT]`: writes the page the editor's Export HTML writes.
namespace ExportCommand {
// Returns the exit status; messages go to standard error in the interface language.
int run(const QString &input, const QString &output);
} // namespace ExportCommand
