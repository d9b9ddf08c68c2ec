/*
 * Turns the string tables into one dictionary of texts per language, works out which language is
 * current and answers lookups from those dictionaries. The constructors load the rows and then
 * restore the stored preference; after that the dictionaries are just read. A preference of
 * `system` becomes a concrete language when it is restored or set, not at lookup, so translate and
 * englishOf work from the resolved value in m_currentLanguage. A change through setLanguage goes
 * in a fixed order: members, settings, toolkit texts, signal.
 */
#include "l10n/L10n.h"

#include <QLocale>
#include <QSettings>

#include "l10n/QtTranslations.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"

namespace {

QString fillBuildSettings(const char *utf8)
{
    QString text = QString::fromUtf8(utf8);
    if (text.contains(u'{')) {
        text.replace(QLatin1String("{WEBSITE_URL}"), BuildSettings::websiteURL());
        text.replace(QLatin1String("{WEBSITE_HOST}"), BuildSettings::websiteHost());
    }
    return text;
}

// The texts of one row in the order of AppLanguages::explicitCases().
const char *textOf(const StringRow &row, AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhHans:
        return row.zhHans;
    case AppLanguage::zhHant:
        return row.zhHant;
    case AppLanguage::en:
        return row.en;
    case AppLanguage::ja:
        return row.ja;
    case AppLanguage::ko:
        return row.ko;
    case AppLanguage::de:
        return row.de;
    case AppLanguage::fr:
        return row.fr;
    case AppLanguage::es:
        return row.es;
    case AppLanguage::system:
        break;
    }
    return nullptr;
}

// Later rows win, because insert replaces the value of a key already there. With the desktop row
// "file", which has a text for German alone, "Datei" replaces the German entry and the other seven
// languages keep theirs.
void addRows(QHash<AppLanguage, QHash<QString, QString>> &dictionaries, std::span<const StringRow> rows)
{
    for (const StringRow &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        for (AppLanguage language : AppLanguages::explicitCases()) {
            // A text not yet written for one language is left out, so that the lookup falls
            // back to English rather than showing an empty label.
            const char *text = textOf(row, language);
            if (text && *text)
                dictionaries[language].insert(key, fillBuildSettings(text));
        }
    }
}

} // namespace

L10n &L10n::shared()
{
    static L10n instance;
    return instance;
}

// Used for the instance in shared(), whose lifetime as a static lets the alert code keep `this`.
// Construction loads no toolkit catalogues; followInToolkitTexts has to be called for that.
L10n::L10n() : L10n(&L10n::systemPreferredLanguages)
{
    m_drivesToolkitTexts = true;
    // An alert's buttons in Chinese, Japanese or Korean take their keys from the English words.
    Alert::setAccessKeyWords([this](const QString &text) { return englishOf(text); });
}

L10n::L10n(std::function<QStringList()> preferredLanguages, QObject *parent)
    : L10n(std::move(preferredLanguages), PlatformKeys::thisSystemsWords, parent)
{
}

L10n::L10n(std::function<QStringList()> preferredLanguages, PlatformKeys::Words words, QObject *parent)
    : QObject(parent), m_preferredLanguages(std::move(preferredLanguages))
{
    for (AppLanguage language : AppLanguages::explicitCases())
        m_dictionaries[language].reserve(qsizetype(coreStringRows().size() + additionalStringRows().size()));
    addRows(m_dictionaries, coreStringRows());
    addRows(m_dictionaries, additionalStringRows());
    // A desktop row's texts replace the table's where it has one; its empty texts keep them.
    if (words == PlatformKeys::Words::desktop)
        addRows(m_dictionaries, desktopStringRows());
    restoreStoredPreference();
}

L10n::L10n(std::function<QStringList()> preferredLanguages, std::span<const StringRow> rows, QObject *parent)
    : QObject(parent), m_preferredLanguages(std::move(preferredLanguages))
{
    addRows(m_dictionaries, rows);
    restoreStoredPreference();
}

// A missing or unknown stored value leaves the preference at its default, `system`. The language
// is resolved either way, so a lookup right after construction already has a concrete one.
void L10n::restoreStoredPreference()
{
    const QVariant stored = QSettings().value(QLatin1String(settingsKey));
    if (stored.isValid()) {
        if (const auto language = AppLanguages::fromRawValue(stored.toString()))
            m_selectedPreference = *language;
    }
    m_currentLanguage.store(resolveWithProvider(m_selectedPreference), std::memory_order_relaxed);
}

QString L10n::english(const QString &key) const
{
    const auto english = m_dictionaries.constFind(AppLanguage::en);
    if (english != m_dictionaries.cend()) {
        const auto text = english->constFind(key);
        if (text != english->cend())
            return *text;
    }
    return key;
}

// Searches the current language's texts by value, entry by entry, and turns the key it finds into
// English. The match must be exact, and where two keys share a text the hash order decides which
// one is taken.
QString L10n::englishOf(const QString &text) const
{
    const auto table = m_dictionaries.constFind(currentLanguage());
    if (table == m_dictionaries.cend())
        return text;
    for (auto it = table->cbegin(); it != table->cend(); ++it)
        if (it.value() == text)
            return english(it.key());
    return text;
}

QString L10n::translate(const QString &key) const
{
    const auto table = m_dictionaries.constFind(currentLanguage());
    if (table != m_dictionaries.cend()) {
        const auto text = table->constFind(key);
        if (text != table->cend())
            return *text;
    }
    const auto english = m_dictionaries.constFind(AppLanguage::en);
    if (english != m_dictionaries.cend()) {
        const auto text = english->constFind(key);
        if (text != english->cend())
            return *text;
    }
    return key;
}

// The new language is in place before languageChanged is emitted, so slots that call translate get
// the new texts. Choosing the language already set still stores and announces it.
void L10n::setLanguage(AppLanguage language)
{
    m_selectedPreference = language;
    m_currentLanguage.store(resolveWithProvider(language), std::memory_order_relaxed);
    QSettings settings;
    settings.setValue(QLatin1String(settingsKey), AppLanguages::rawValue(language));
    settings.sync();
    followInToolkitTexts();
    emit languageChanged();
}

void L10n::setLanguageWithoutStoring(AppLanguage language)
{
    m_selectedPreference = language;
    m_currentLanguage.store(resolveWithProvider(language), std::memory_order_relaxed);
    followInToolkitTexts();
}

void L10n::followInToolkitTexts()
{
    // Only the interface's own instance speaks for the process; the toolkit's catalogues are
    // swapped before the change is announced, so that menus rebuilt on the announcement show
    // key names in the new language.
    if (m_drivesToolkitTexts) {
        QtTranslations::install(currentLanguage());
        // The toolkit's panels name file types in the default locale's language (a file panel's
        // "Markdown document"); its dates and sizes follow the system's locale whatever this says.
        QLocale::setDefault(QLocale(AppLanguages::rawValue(currentLanguage())));
    }
}

// Unifies the separators before comparing, so "zh_TW" and "zh-TW" count as one tag; the first
// occurrence stays, which keeps the order of preference.
QStringList L10n::systemPreferredLanguages()
{
    QStringList tags;
    for (QString tag : QLocale::system().uiLanguages()) {
        tag.replace(u'_', u'-');
        if (!tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

AppLanguage L10n::detectSystemLanguage()
{
    return detectSystemLanguage(systemPreferredLanguages());
}

// The first tag that fits a rule decides, so the list's order outranks the rules'. Among the
// rules, the longer Chinese prefixes must stand before "zh": "zh-HK" gives zhHant, "zh-CN" falls
// through to zhHans. For "pt-BR", "de-AT" the first has no rule and the result is German.
AppLanguage L10n::detectSystemLanguage(const QStringList &preferredLanguages)
{
    static const struct {
        const char *prefix;
        AppLanguage language;
    } rules[] = {
        {"zh-hant", AppLanguage::zhHant}, {"zh-tw", AppLanguage::zhHant}, {"zh-hk", AppLanguage::zhHant},
        {"zh-mo", AppLanguage::zhHant},   {"zh", AppLanguage::zhHans},    {"ja", AppLanguage::ja},
        {"ko", AppLanguage::ko},          {"de", AppLanguage::de},        {"fr", AppLanguage::fr},
        {"es", AppLanguage::es},          {"en", AppLanguage::en},
    };
    for (const QString &tag : preferredLanguages) {
        const QString lower = tag.toLower();
        for (const auto &rule : rules) {
            if (lower.startsWith(QLatin1String(rule.prefix)))
                return rule.language;
        }
    }
    return AppLanguage::en;
}

AppLanguage L10n::resolve(AppLanguage language)
{
    return language == AppLanguage::system ? detectSystemLanguage() : language;
}

// An empty provider is replaced by the system's list, since calling an empty std::function throws.
AppLanguage L10n::resolveWithProvider(AppLanguage language) const
{
    if (language != AppLanguage::system)
        return language;
    return detectSystemLanguage(m_preferredLanguages ? m_preferredLanguages() : systemPreferredLanguages());
}

// "Speichern unter..." loses three characters, the single ellipsis character one; trimming then
// removes a space that stood before it.
QString dialogTitle(const QString &menuText)
{
    QString title = menuText;
    if (title.endsWith(QLatin1String("...")))
        title.chop(3);
    else if (title.endsWith(u'\u2026'))
        title.chop(1);
    return title.trimmed();
}
