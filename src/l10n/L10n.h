#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include "l10n/AppLanguage.h"
#include "l10n/PlatformKeys.h"
#include "l10n/StringTable.h"

// The interface language: the preference, its resolution against the system's preferred
// languages, and the lookup every visible text goes through.
class L10n : public QObject {
    Q_OBJECT
public:
    static constexpr const char *settingsKey = "Zestra_AppLanguage";

    static L10n &shared();

    // An instance of its own that asks `preferredLanguages` for the system's list instead of the
    // system itself; everything else (table, stored preference) is as for the shared one.
    explicit L10n(std::function<QStringList()> preferredLanguages, QObject *parent = nullptr);
    // The same with the words of the given system (the built-in table's rows as they stand on the
    // Mac, or with the Linux desktops' words), whichever system this is.
    L10n(std::function<QStringList()> preferredLanguages, PlatformKeys::Words words, QObject *parent = nullptr);
    // The same with a string table of its own instead of the built-in one, in table order.
    L10n(std::function<QStringList()> preferredLanguages, std::span<const StringRow> rows, QObject *parent = nullptr);

    // The text of `key` in the current language; English, then the key itself, as fallbacks.
    QString translate(const QString &key) const;
    // The English text of `key` (the key itself when there is none): where a text of another
    // language has no Latin letter, its access key comes from the English words.
    QString english(const QString &key) const;
    // The English text of a text shown in the current language, or the text itself.
    QString englishOf(const QString &text) const;
    void setLanguage(AppLanguage language);
    // The language of this process alone (the command line's --lang): nothing is stored and
    // nothing is announced.
    void setLanguageWithoutStoring(AppLanguage language);

    AppLanguage selectedPreference() const { return m_selectedPreference; }
    AppLanguage currentLanguage() const { return m_currentLanguage.load(std::memory_order_relaxed); }

    static AppLanguage detectSystemLanguage();
    static AppLanguage detectSystemLanguage(const QStringList &preferredLanguages);
    // The system's preferred interface languages as tags such as "zh-TW", best first.
    static QStringList systemPreferredLanguages();

    // Loads the toolkit's own catalogues (context menus, panels, key names, network errors) for
    // the current language; setLanguage does it on every change. The program calls it once its
    // application object exists.
    void followInToolkitTexts();

signals:
    // Posted synchronously by every setLanguage call.
    void languageChanged();

private:
    L10n();
    static AppLanguage resolve(AppLanguage language);
    AppLanguage resolveWithProvider(AppLanguage language) const;
    void restoreStoredPreference();

    std::function<QStringList()> m_preferredLanguages;
    bool m_drivesToolkitTexts = false; // the shared instance only

    AppLanguage m_selectedPreference = AppLanguage::system;
    std::atomic<AppLanguage> m_currentLanguage{AppLanguage::en};
    QHash<AppLanguage, QHash<QString, QString>> m_dictionaries;
};

// Shorthand for the lookup.
inline QString tr_(const QString &key)
{
    return L10n::shared().translate(key);
}

// The title of the panel or prompt a menu item opens: the item's text without the trailing
// "..." or "…" that says a menu item asks something first ("Open File..." → "Open File").
QString dialogTitle(const QString &menuText);
