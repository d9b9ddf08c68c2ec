#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

enum class AppLanguage : std::uint8_t { system, zhHans, zhHant, en, ja, ko, de, fr, es };

namespace AppLanguages {
QString rawValue(AppLanguage language);
// Exact, case-sensitive match with one of the nine raw values.
std::optional<AppLanguage> fromRawValue(const QString &raw);
// The menu title: real languages in their own language, `system` translated.
QString displayName(AppLanguage language);
QList<AppLanguage> allCases();
QList<AppLanguage> explicitCases();
} // namespace AppLanguages

inline size_t qHash(AppLanguage language, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<std::uint8_t>(language), seed);
}
