/*
 * Keeps one table of languages and answers every lookup and list from it, in table order. The
 * `system` row has to stay first: infoOf falls back to it for a value without a row, and
 * explicitCases drops it by position.
 */
#include "l10n/AppLanguage.h"

#include "l10n/L10n.h"

namespace AppLanguages {

namespace {
struct LanguageInfo {
    AppLanguage language;
    // Plain ASCII, read as Latin-1. L10n stores this name in the settings, so renaming one makes a
    // saved choice unreadable.
    const char *raw;
    const char16_t *ownName; // the name in the language itself; empty for `system`
};

constexpr LanguageInfo languages[] = {
    {AppLanguage::system, "system", u""},
    {AppLanguage::zhHans, "zh-Hans", u"简体中文"},
    {AppLanguage::zhHant, "zh-Hant", u"繁體中文"},
    {AppLanguage::en, "en", u"English"},
    {AppLanguage::ja, "ja", u"日本語"},
    {AppLanguage::ko, "ko", u"한국어"},
    {AppLanguage::de, "de", u"Deutsch"},
    {AppLanguage::fr, "fr", u"Français"},
    {AppLanguage::es, "es", u"Español"},
};

const LanguageInfo &infoOf(AppLanguage language)
{
    for (const LanguageInfo &info : languages) {
        if (info.language == language)
            return info;
    }
    return languages[0];
}
} // namespace

QString rawValue(AppLanguage language)
{
    return QString::fromLatin1(infoOf(language).raw);
}

std::optional<AppLanguage> fromRawValue(const QString &raw)
{
    for (const LanguageInfo &info : languages) {
        if (raw == QLatin1String(info.raw))
            return info.language;
    }
    return std::nullopt;
}

QString displayName(AppLanguage language)
{
    // Handled before the table is asked, since the row for `system` has no name of its own.
    if (language == AppLanguage::system)
        return tr_(QStringLiteral("lang_system"));
    return QString::fromUtf16(infoOf(language).ownName);
}

QList<AppLanguage> allCases()
{
    QList<AppLanguage> cases;
    for (const LanguageInfo &info : languages)
        cases.append(info.language);
    return cases;
}

QList<AppLanguage> explicitCases()
{
    return allCases().mid(1);
}

} // namespace AppLanguages
