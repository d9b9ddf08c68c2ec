#include "l10n/AppLanguage.h"

namespace AppLanguages {
QString rawValue(AppLanguage) { return QStringLiteral("system"); }
std::optional<AppLanguage> fromRawValue(const QString &) { return std::nullopt; }
QString displayName(AppLanguage) { return {}; }
QList<AppLanguage> allCases() { return {}; }
QList<AppLanguage> explicitCases() { return {}; }
}  // namespace AppLanguages
