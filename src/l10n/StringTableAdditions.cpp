// Keys added by features after the first table, each with all eight languages, in table order.
// Append new rows at the end, above the closing marker; never reorder or remove one.
#include "l10n/StringTable.h"

namespace {
constexpr StringRow rows[] = {
    // {"key", "zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "fr", "es"},
    {"placeholder_unused", "", "", "", "", "", "", "", ""},
    // -- end of additions --
};
}  // namespace

std::span<const StringRow> additionalStringRows() { return {rows + 1, std::size(rows) - 1}; }
