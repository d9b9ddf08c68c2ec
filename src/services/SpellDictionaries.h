#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct str_enchant_broker;
struct str_enchant_dict;

// The desktop's spelling dictionaries, through Enchant (which serves Hunspell, Nuspell and Aspell
// word lists) and the user's personal word list that Enchant keeps for each language. Nothing is
// loaded until the first question: the list of dictionaries, or a word to check.
class SpellDictionaries : public QObject {
    Q_OBJECT
public:
    // One language's dictionary. Words are checked as they stand (the view gives whole words).
    class Dictionary {
    public:
        Dictionary(str_enchant_broker *broker, str_enchant_dict *dict, QString tag);
        ~Dictionary();
        Dictionary(const Dictionary &) = delete;
        Dictionary &operator=(const Dictionary &) = delete;

        QString tag() const { return m_tag; }
        bool isCorrect(const QString &word) const;
        // Better spellings, best first (at most `limit`).
        QStringList suggestions(const QString &word, int limit = 8) const;
        // Into the user's personal word list, kept on disk for every later run.
        void addToPersonalList(const QString &word);

    private:
        str_enchant_broker *m_broker;
        str_enchant_dict *m_dict;
        QString m_tag;
    };

    SpellDictionaries();
    ~SpellDictionaries() override;
    static SpellDictionaries &shared();

    // The languages with a dictionary ("de", "en", "es", "fr", ...), sorted.
    QStringList languages();
    // The dictionary for a language code ("de") or tag ("de_AT"), or null when there is none.
    Dictionary *dictionary(const QString &language);
    // The dictionary tag chosen for a language ("de" gives "de_DE" where that exists).
    QString tagFor(const QString &language);
    // Adds `word` to the personal word list of `dictionary`'s language and tells every window.
    void addToPersonalList(Dictionary &dictionary, const QString &word);

signals:
    // A word went into a personal word list: every check of that language is to be made again.
    void personalListChanged(const QString &tag);

private:
    void ensureBroker();
    str_enchant_broker *m_broker = nullptr;
    bool m_listed = false;
    QStringList m_tags; // every dictionary tag the desktop has
    QHash<QString, std::shared_ptr<Dictionary>> m_dictionaries;
};
