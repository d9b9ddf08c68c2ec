#include "l10n/L10n.h"

// Placeholder until the string table lands: every lookup returns its key.
L10n &L10n::shared()
{
    static L10n instance;
    return instance;
}

L10n::L10n() = default;

QString L10n::translate(const QString &key) const { return key; }

void L10n::setLanguage(AppLanguage language)
{
    m_selectedPreference = language;
    m_currentLanguage = resolve(language);
    emit languageChanged();
}

AppLanguage L10n::detectSystemLanguage() { return AppLanguage::en; }
AppLanguage L10n::detectSystemLanguage(const QStringList &) { return AppLanguage::en; }
AppLanguage L10n::resolve(AppLanguage language)
{
    return language == AppLanguage::system ? detectSystemLanguage() : language;
}
