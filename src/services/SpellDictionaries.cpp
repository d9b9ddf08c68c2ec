/*
 * Checks spelling and offers suggestions through Enchant, with one broker that lists the installed
 * dictionaries and hands them out. A caller's language goes through tagFor(), which settles on an
 * installed tag, and dictionary() then opens that tag's dictionary or returns the one already
 * open. The broker is made on first need, and the tags are listed once and kept, so a dictionary
 * installed later is not seen by the same object.
 */
#include "services/SpellDictionaries.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <enchant.h>

SpellDictionaries::Dictionary::Dictionary(str_enchant_broker *broker, str_enchant_dict *dict, QString tag)
    : m_broker(broker), m_dict(dict), m_tag(std::move(tag))
{
}

SpellDictionaries::Dictionary::~Dictionary()
{
    enchant_broker_free_dict(m_broker, m_dict);
}

bool SpellDictionaries::Dictionary::isCorrect(const QString &word) const
{
    const QByteArray utf8 = word.toUtf8();
    // 0: correct; a negative answer is an error of the provider, which marks nothing.
    return enchant_dict_check(m_dict, utf8.constData(), utf8.size()) <= 0;
}

QStringList SpellDictionaries::Dictionary::suggestions(const QString &word, int limit) const
{
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char **found = enchant_dict_suggest(m_dict, utf8.constData(), utf8.size(), &count);
    QStringList result;
    // The limit counts what is kept, not what Enchant returned: with limit 2, "a", "a", "b" still
    // gives both "a" and "b". The strings are copied into the result, so the list can be freed
    // below.
    for (size_t i = 0; i < count && result.size() < limit; ++i) {
        const QString suggestion = QString::fromUtf8(found[i]);
        if (!suggestion.isEmpty() && !result.contains(suggestion))
            result.append(suggestion);
    }
    if (found)
        enchant_dict_free_string_list(m_dict, found);
    return result;
}

void SpellDictionaries::Dictionary::addToPersonalList(const QString &word)
{
    const QByteArray utf8 = word.toUtf8();
    enchant_dict_add(m_dict, utf8.constData(), utf8.size());
}

SpellDictionaries::SpellDictionaries() = default;

SpellDictionaries::~SpellDictionaries()
{
    m_dictionaries.clear(); // each frees its dictionary through the broker
    // The broker must go last, because each Dictionary destructor still passes it to Enchant.
    if (m_broker)
        enchant_broker_free(m_broker);
}

SpellDictionaries &SpellDictionaries::shared()
{
    static SpellDictionaries *instance = new SpellDictionaries;
    return *instance;
}

void SpellDictionaries::ensureBroker()
{
    if (!m_broker)
        m_broker = enchant_broker_init();
}

QStringList SpellDictionaries::languages()
{
    ensureBroker();
    if (!m_listed && m_broker) {
        m_listed = true;
        enchant_broker_list_dicts(
            m_broker,
            [](const char *tag, const char *, const char *, const char *, void *data) {
                static_cast<QStringList *>(data)->append(QString::fromUtf8(tag));
            },
            &m_tags);
        m_tags.removeDuplicates();
        m_tags.sort();
    }
    QSet<QString> codes;
    // Reduces a tag to its language: "en_US" and "en-GB" both become "en", which the set keeps
    // once.
    for (const QString &tag : m_tags)
        codes.insert(tag.section(u'_', 0, 0).section(u'-', 0, 0));
    QStringList sorted(codes.begin(), codes.end());
    sorted.sort();
    return sorted;
}

QString SpellDictionaries::tagFor(const QString &language)
{
    // Called for its side effect: it fills m_tags, which every test below reads.
    languages();
    if (m_tags.contains(language))
        return language;
    const QString code = language.section(u'_', 0, 0).section(u'-', 0, 0);
    // The region of the user's own locale first, then the language's home region, then any.
    const QString own = QLocale().name();
    if (own.section(u'_', 0, 0) == code && m_tags.contains(own))
        return own;
    // For "de_AT" with only de_CH and de_DE installed, and a user locale of en_US, this picks
    // "de_DE".
    const QString home = code + u'_' + code.toUpper();
    if (m_tags.contains(home))
        return home;
    if (m_tags.contains(code))
        return code;
    // The home region guess gives "en_EN" for English, so English needs its own default.
    if (code == u"en" && m_tags.contains(QStringLiteral("en_US")))
        return QStringLiteral("en_US");
    // m_tags is sorted, so the first match is the same on each call.
    for (const QString &tag : m_tags)
        if (tag.startsWith(code + u'_'))
            return tag;
    return {};
}

SpellDictionaries::Dictionary *SpellDictionaries::dictionary(const QString &language)
{
    const QString tag = tagFor(language);
    if (tag.isEmpty() || !m_broker)
        return nullptr;
    // Keyed by the resolved tag, so "de" and "de_DE" share one object when both resolve to de_DE.
    // The map keeps ownership, and callers must not delete the pointer.
    if (auto found = m_dictionaries.constFind(tag); found != m_dictionaries.constEnd())
        return found->get();
    EnchantDict *dict = enchant_broker_request_dict(m_broker, tag.toUtf8().constData());
    // A failure is not remembered; the next call asks the broker again.
    if (!dict)
        return nullptr;
    auto made = std::make_shared<Dictionary>(m_broker, dict, tag);
    m_dictionaries.insert(tag, made);
    return made.get();
}

void SpellDictionaries::addToPersonalList(Dictionary &dictionary, const QString &word)
{
    dictionary.addToPersonalList(word);
    // Sent after the word is added, so a slot that checks again at once already finds it in the
    // list.
    emit personalListChanged(dictionary.tag());
}
