/*
 * Checks the interface's string tables and the lookups that L10n makes in them. Some tests walk
 * the raw rows for completeness, placeholders, punctuation and fixed wording; others build an L10n
 * over a chosen system list, stored setting or set of words, and read texts back through
 * translate. Two pieces of state outlive a test: the QSettings entry under L10n::settingsKey,
 * which an instance reads when constructed, and the language of L10n::shared(). The setting must
 * therefore be written before the instance is made, and the L10nTest fixture restores both
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTranslator>

#include "l10n/L10n.h"
#include "l10n/PlatformKeys.h"
#include "l10n/QtTranslations.h"
#include "l10n/StringTable.h"
#include "platform/BuildSettings.h"

namespace {

// Maps a column number to a language's text so that tests can loop over a row. The order is the
// one AppLanguages::explicitCases() has, with English at 2. The column must lie in 0 to 7, as
// nothing here checks it.
const char *textOf(const StringRow &row, int column)
{
    const char *texts[] = {row.zhHans, row.zhHant, row.en, row.ja, row.ko, row.de, row.fr, row.es};
    return texts[column];
}

// Joins the core and additional tables, core first. The desktop rows stay out: they replace texts
// of these rows and are mostly empty, so the completeness test would reject them.
QList<StringRow> allRows()
{
    QList<StringRow> rows;
    for (const StringRow &row : coreStringRows())
        rows.append(row);
    for (const StringRow &row : additionalStringRows())
        rows.append(row);
    return rows;
}

// Collects each "%@" and "%d" of a text, repeats included, and sorts them. Two texts then compare
// equal when they hold the same placeholders in the same numbers, wherever each language puts
// them: "%d of %@" and "%@: %d" both give "%@", "%d".
QStringList placeholders(const QString &text)
{
    static const QRegularExpression rx(QStringLiteral("%[@d]"));
    QStringList found;
    for (auto it = rx.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    return found;
}

// A fresh instance that sees `system` as its system's list, after storing `stored` (or nothing).
std::unique_ptr<L10n> makeL10n(const QStringList &system, const QVariant &stored = {})
{
    QSettings settings;
    // An invalid QVariant, the default argument, stands for a first start: the key is removed, so
    // a value left by an earlier test can't leak in.
    if (stored.isValid())
        settings.setValue(QLatin1String(L10n::settingsKey), stored);
    else
        settings.remove(QLatin1String(L10n::settingsKey));
    settings.sync();
    // Made only after the settings are written, since the constructor reads them. The lambda holds
    // its own copy of the list, so the instance may outlive the caller's argument.
    return std::make_unique<L10n>([system] { return system; });
}

// Builds an instance that speaks the given set of words whatever system the test runs on. The
// stored key is removed first, and the language is then set without going through setLanguage,
// which would write the key again.
std::unique_ptr<L10n> l10nWith(PlatformKeys::Words words, AppLanguage language)
{
    QSettings().remove(QLatin1String(L10n::settingsKey));
    auto l10n = std::make_unique<L10n>([] { return QStringList{QStringLiteral("en-US")}; }, words);
    l10n->setLanguageWithoutStoring(language);
    return l10n;
}

// Undoes what a test did to the shared instance and to the stored setting, so that tests can run
// in any order.
class L10nTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // This call stores "en" itself, so the key has to be removed after it, not before.
        L10n::shared().setLanguage(AppLanguage::en);
        QSettings().remove(QLatin1String(L10n::settingsKey));
    }
};

} // namespace

TEST(StringTable, CoreTableStartsWithTheInterfaceKeysInOrder)
{
    const auto core = coreStringRows();
    ASSERT_GE(core.size(), 147u);
    // Positions count here, not just presence: the digest test hashes rows 0 to 146 and the French
    // punctuation test starts at 147, so a row inserted among the first ones would shift both.
    EXPECT_STREQ(core[0].key, "app_name");
    EXPECT_STREQ(core[1].key, "about");
    EXPECT_STREQ(core[39].key, "goto_line_prompt");
    EXPECT_STREQ(core[146].key, "update_later");
    EXPECT_STREQ(core[147].key, "fs_error_not_found");
}

TEST(StringTable, EveryRowIsCompleteWithTheSamePlaceholdersInEveryLanguage)
{
    // Lower-case words or digits joined by single underscores: "goto_line_prompt" matches, while
    // "Goto", "goto__line" and "_goto" don't.
    static const QRegularExpression rxKey(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
    QSet<QString> keys;
    for (const StringRow &row : allRows()) {
        const QString key = QString::fromLatin1(row.key);
        EXPECT_TRUE(rxKey.match(key).hasMatch()) << key.toStdString();
        // The set spans both tables, so an additional row can't reuse the key of a core row
        // either.
        EXPECT_FALSE(keys.contains(key)) << "duplicate key " << key.toStdString();
        keys.insert(key);
        // English is the reference for the other columns; at column 2 the text is compared with
        // itself.
        const QString english = QString::fromUtf8(row.en);
        for (int column = 0; column < 8; ++column) {
            const QString text = QString::fromUtf8(textOf(row, column));
            // A lookup would hide an empty text by falling back to English, so the gap has to be
            // caught in the table itself.
            EXPECT_FALSE(text.isEmpty()) << key.toStdString() << " column " << column;
            EXPECT_EQ(placeholders(text), placeholders(english)) << key.toStdString() << " column " << column;
            // The website tokens are counted apart because placeholders() finds only "%@" and
            // "%d". A token lost in one language would leave that text without its address.
            EXPECT_EQ(text.count(QLatin1String("{WEBSITE_URL}")), english.count(QLatin1String("{WEBSITE_URL}")))
                << key.toStdString() << " column " << column;
            EXPECT_EQ(text.count(QLatin1String("{WEBSITE_HOST}")), english.count(QLatin1String("{WEBSITE_HOST}")))
                << key.toStdString() << " column " << column;
        }
    }
}

TEST(StringTable, WebsiteAndNameRowsCarryTheBuildsWebsite)
{
    const auto l10n = makeL10n({QStringLiteral("en-US")}, QStringLiteral("en"));
    // The expected texts are put together from BuildSettings, so the test holds for whatever
    // website the build is set to.
    EXPECT_EQ(l10n->translate(QStringLiteral("website")), "Website (" + BuildSettings::websiteHost() + ")");
    // Only the website token is filled in by the lookup; "%@" comes back untouched, for the caller
    // to replace.
    EXPECT_EQ(l10n->translate(QStringLiteral("update_failed_msg")),
              "Could not reach " + BuildSettings::websiteHost() + ": %@");
    EXPECT_TRUE(l10n->translate(QStringLiteral("about_body")).endsWith("\n\nWebsite: " + BuildSettings::websiteURL()));
    for (AppLanguage language : AppLanguages::explicitCases()) {
        l10n->setLanguage(language);
        EXPECT_EQ(l10n->translate(QStringLiteral("app_name")), QStringLiteral("Brimvale"));
        EXPECT_TRUE(l10n->translate(QStringLiteral("about_body")).contains(BuildSettings::websiteURL()));
        EXPECT_TRUE(l10n->translate(QStringLiteral("website")).contains(BuildSettings::websiteHost()));
        // A brace left over would mean that a token reached the user unreplaced.
        EXPECT_FALSE(l10n->translate(QStringLiteral("update_failed_msg")).contains(u'{'));
    }
}

TEST_F(L10nTest, LookupFallsBackToEnglishThenToTheKey)
{
    // With an empty system list, detection would give English, so the Japanese text below can only
    // come from the stored "ja".
    const auto l10n = makeL10n({}, QStringLiteral("ja"));
    EXPECT_EQ(l10n->translate(QStringLiteral("untitled_doc")), QString::fromUtf8("名称未設定.md"));
    // An unknown key comes back as it is, so a missing row shows up as its key and not as a blank
    // label.
    EXPECT_EQ(l10n->translate(QStringLiteral("no_such_key_anywhere")), QStringLiteral("no_such_key_anywhere"));
    EXPECT_EQ(l10n->translate(QString()), QString());
    l10n->setLanguage(AppLanguage::de);
    // The table's own row, as the Mac's words have it (the desktops' is tested below).
    const auto mac = l10nWith(PlatformKeys::Words::macOS, AppLanguage::de);
    // The Mac's words are asked for by name: with the desktop words the same key gives "speichern"
    // in place of "sichern".
    EXPECT_EQ(mac->translate(QStringLiteral("close_confirm_title")), QString::fromUtf8("Änderungen an „%@“ sichern?"));
}

TEST_F(L10nTest, AMissingTextFallsBackToEnglishAndAMissingKeyToItself)
{
    // Fields run in the order of textOf() after the key: zhHans, zhHant, en, ja, ko, de, fr, es.
    // The second row has English alone, and the third has Japanese but no English, which sets up
    // each step of the fallback.
    static constexpr StringRow rows[] = {
        {"both", "zh", "zht", "Both", "Ja", "ko", "de", "fr", "es"},
        {"english_only", "", "", "English only", "", "", "", "", ""},
        {"no_english", "", "", "", "Nihongo", "", "", "", ""},
    };
    // Stored before the instance below is constructed, as that is when the preference is read.
    QSettings().setValue(QLatin1String(L10n::settingsKey), QStringLiteral("ja"));
    L10n l10n([] { return QStringList(); }, rows);
    EXPECT_EQ(l10n.translate(QStringLiteral("both")), QStringLiteral("Ja"));
    EXPECT_EQ(l10n.translate(QStringLiteral("english_only")), QStringLiteral("English only"));
    EXPECT_EQ(l10n.translate(QStringLiteral("no_english")), QStringLiteral("Nihongo"));
    EXPECT_EQ(l10n.translate(QStringLiteral("absent")), QStringLiteral("absent"));
    l10n.setLanguage(AppLanguage::de);
    EXPECT_EQ(l10n.translate(QStringLiteral("both")), QStringLiteral("de"));
    // The same row that gave "Nihongo" under Japanese now has neither a German nor an English
    // text, so the lookup goes on to its last step, the key. It doesn't borrow from a third
    // language.
    EXPECT_EQ(l10n.translate(QStringLiteral("no_english")), QStringLiteral("no_english"));
}

TEST_F(L10nTest, DetectionTakesTheFirstSupportedTag)
{
    // Unsupported tags are passed over, so "pt-BR" gives way to "fr-CA", and "C" to "de". For
    // Chinese, a script in the tag outranks the region: "zh-Hans-HK" is simplified although a bare
    // "zh-HK" is traditional. Plain "ZH" is simplified, whatever its case. When no tag fits, or
    // the list is empty, English is the result.
    const struct {
        QStringList tags;
        AppLanguage expected;
    } cases[] = {
        {{"pt-BR", "fr-CA", "en-US"}, AppLanguage::fr},
        {{"zh-HK"}, AppLanguage::zhHant},
        {{"zh-Hant-CN"}, AppLanguage::zhHant},
        {{"zh-TW"}, AppLanguage::zhHant},
        {{"zh-MO"}, AppLanguage::zhHant},
        {{"zh-Hans-HK"}, AppLanguage::zhHans},
        {{"zh-CN"}, AppLanguage::zhHans},
        {{"ZH"}, AppLanguage::zhHans},
        {{"it-IT"}, AppLanguage::en},
        {{}, AppLanguage::en},
        {{"es-419"}, AppLanguage::es},
        {{"ko-KR", "ja-JP"}, AppLanguage::ko},
        {{"C", "de"}, AppLanguage::de},
        {{"en-GB", "ja"}, AppLanguage::en},
    };
    for (const auto &c : cases)
        EXPECT_EQ(L10n::detectSystemLanguage(c.tags), c.expected) << c.tags.join(',').toStdString();
}

TEST_F(L10nTest, ConstructionResolvesTheStoredPreference)
{
    // A stored value that is no exact raw value counts as "system". "DE" is such a value because
    // of its case, so the list decides and "ko" wins; "pt" with an empty list ends at English. A
    // valid value such as "de" beats the system's list.
    const struct {
        QVariant stored;
        QStringList system;
        AppLanguage selected;
        AppLanguage current;
    } cases[] = {
        {{}, {"pt-BR", "fr-CA", "en-US"}, AppLanguage::system, AppLanguage::fr},
        {QStringLiteral("de"), {"ja-JP"}, AppLanguage::de, AppLanguage::de},
        {QStringLiteral("system"), {"ja-JP"}, AppLanguage::system, AppLanguage::ja},
        {QStringLiteral("DE"), {"ko"}, AppLanguage::system, AppLanguage::ko},
        {QStringLiteral("pt"), {}, AppLanguage::system, AppLanguage::en},
        {QStringLiteral("zh-Hant"), {"en"}, AppLanguage::zhHant, AppLanguage::zhHant},
    };
    for (const auto &c : cases) {
        const auto l10n = makeL10n(c.system, c.stored);
        // The two differ by design: the selected preference may stay "system", while the current
        // language is the one it was resolved to.
        EXPECT_EQ(l10n->selectedPreference(), c.selected) << c.stored.toString().toStdString();
        EXPECT_EQ(l10n->currentLanguage(), c.current) << c.stored.toString().toStdString();
        // Construction never rewrites what was stored.
        EXPECT_EQ(QSettings().value(QLatin1String(L10n::settingsKey)), c.stored);
    }
}

TEST_F(L10nTest, SetLanguageStoresTheChoiceAndAnnouncesEveryCall)
{
    QStringList system{QStringLiteral("fr-FR")};
    // Captured by reference, unlike in makeL10n, so that the test can change the system's list
    // while the instance lives.
    auto l10n = std::make_unique<L10n>([&system] { return system; });
    int notifications = 0;
    QObject::connect(l10n.get(), &L10n::languageChanged, [&] { ++notifications; });

    l10n->setLanguage(AppLanguage::ja);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(l10n->currentLanguage(), AppLanguage::ja);
    EXPECT_EQ(QSettings().value(QLatin1String(L10n::settingsKey)).toString(), QStringLiteral("ja"));

    // Choosing the language already in use still emits the signal, so observers mustn't take a
    // notification as proof of a change.
    l10n->setLanguage(AppLanguage::ja);
    EXPECT_EQ(notifications, 2);

    // "system" is stored as such, and resolved against the system's list of that moment.
    system = {QStringLiteral("es-MX")};
    l10n->setLanguage(AppLanguage::system);
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(l10n->selectedPreference(), AppLanguage::system);
    EXPECT_EQ(l10n->currentLanguage(), AppLanguage::es);
    EXPECT_EQ(QSettings().value(QLatin1String(L10n::settingsKey)).toString(), QStringLiteral("system"));

    // The next start restores it.
    const auto restarted = std::make_unique<L10n>([] { return QStringList{QStringLiteral("ko")}; });
    // The new instance has a list of its own. The stored "system" is resolved afresh to Korean,
    // which shows that the Spanish it stood for before was not what got saved.
    EXPECT_EQ(restarted->selectedPreference(), AppLanguage::system);
    EXPECT_EQ(restarted->currentLanguage(), AppLanguage::ko);
}

TEST_F(L10nTest, ObserversReadTheNewLanguageInsideTheNotification)
{
    QString seen;
    // With no receiver object the lambda runs directly inside setLanguage, so `seen` is filled by
    // the time that returns. It holds Traditional Chinese only if the shared instance switches its
    // language before it emits.
    const auto connection =
        QObject::connect(&L10n::shared(), &L10n::languageChanged, [&] { seen = tr_(QStringLiteral("status_saved")); });
    L10n::shared().setLanguage(AppLanguage::zhHant);
    // The lambda refers to the local `seen`, and TearDown calls setLanguage on the same shared
    // instance after that local is gone, so the connection must end here.
    QObject::disconnect(connection);
    EXPECT_EQ(seen, QString::fromUtf8("已儲存"));
}

TEST(AppLanguageTest, RawValuesAndNames)
{
    const QList<AppLanguage> all = AppLanguages::allCases();
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(all.first(), AppLanguage::system);
    // "system" has to stay first: the explicit cases are the full list without its first entry.
    EXPECT_EQ(AppLanguages::explicitCases(), all.mid(1));
    const char *raws[] = {"system", "zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "fr", "es"};
    // Goes both ways for each entry, since the raw value is what the settings store: one that
    // didn't read back would lose the user's choice at the next start.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(AppLanguages::rawValue(all[i]), QLatin1String(raws[i]));
        EXPECT_EQ(AppLanguages::fromRawValue(QLatin1String(raws[i])), all[i]);
    }
    // Matching is exact in case and spacing. The nullopt lets a caller tell an unknown value from
    // a language.
    for (const char *other : {"System", "zh-hans", "EN", "", "pt", " en"})
        EXPECT_EQ(AppLanguages::fromRawValue(QLatin1String(other)), std::nullopt) << other;
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::ko), QString::fromUtf8("한국어"));
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::fr), QString::fromUtf8("Français"));
}

TEST_F(L10nTest, OnlyTheSystemEntryIsTranslated)
{
    // displayName takes no instance, so the language has to be set on the shared one. Language
    // names keep their own script whatever is chosen, so users can find theirs in an interface
    // they can't read.
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::system), QStringLiteral("Systemsprache verwenden"));
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::zhHans), QString::fromUtf8("简体中文"));
    EXPECT_EQ(AppLanguages::displayName(AppLanguage::ja), QString::fromUtf8("日本語"));
}

TEST(StringTable, TheInterfaceRowsKeepTheirTexts)
{
    // The first 147 rows are the texts the interface is known by: their keys and English texts
    // stay word for word, and a change to one changes this digest. The other languages' wording
    // is the program's own and may be improved. Rows of the program's own go after them or into
    // the additions.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto core = coreStringRows();
    ASSERT_GE(core.size(), 147u);
    for (size_t i = 0; i < 147; ++i) {
        digest.addData(QByteArrayView(core[i].key));
        // The separators mark where a key and a text end. Without them, moving a letter from the
        // end of a key to the start of its text would feed the digest the same bytes.
        digest.addData(QByteArrayView("\x1f"));
        // This is the table's raw text, with its website tokens still in place, so the digest
        // doesn't depend on the build's website.
        digest.addData(QByteArrayView(core[i].en));
        digest.addData(QByteArrayView("\x1e"));
    }
    // Compared as std::string so that a failure prints the new digest in readable form.
    EXPECT_EQ(QString::fromLatin1(digest.result().toHex()).toStdString(),
              "62e15ffecc23bbe32f21cf6a659e073ec9da45892cbb23e899e17011f8887e62");
}

// Looks at the neighbour of each mark in the French text: the character before ":", ";", "!", "?"
// and "»", and the one after "«".
TEST(StringTable, FrenchRowsOfTheProgramKeepPunctuationWithItsWord)
{
    // A colon, semicolon, exclamation or question mark, and the inside of guillemets, take a
    // no-break space, so that neither ever starts a line alone.
    const QChar noBreak(0x00A0), narrowNoBreak(0x202F);
    QList<StringRow> own;
    const auto core = coreStringRows();
    // The first 147 rows are exempt from this rule; it covers the core rows from index 147 on and
    // all additional ones.
    for (size_t i = 147; i < core.size(); ++i)
        own.append(core[i]);
    for (const StringRow &row : additionalStringRows())
        own.append(row);
    ASSERT_FALSE(own.isEmpty());
    for (const StringRow &row : own) {
        const QString text = QString::fromUtf8(row.fr);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // At either end of the text the neighbour is a null QChar, which equals neither space,
            // so a text that starts with ":" or ends with "«" fails.
            const QChar before = i > 0 ? text[i - 1] : QChar();
            const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
            const std::string where = std::string(row.key) + " at " + std::to_string(i);
            // The colon takes the full no-break space, the other three marks the narrow one. This
            // goes for each colon, so a time such as "12:30" or a literal web address in a row
            // would fail as well.
            if (c == u':') {
                EXPECT_EQ(before, noBreak) << where;
            } else if (c == u';' || c == u'!' || c == u'?') {
                EXPECT_EQ(before, narrowNoBreak) << where;
            } else if (c == u'«') {
                EXPECT_EQ(after, noBreak) << where;
            } else if (c == u'»') {
                EXPECT_EQ(before, noBreak) << where;
            }
        }
    }
}

TEST(StringTable, DialogTitlesDropTheMenusEllipsis)
{
    // Three dots and the single ellipsis character both go, but only at the end: "Wait... then go"
    // stays whole. A text that is nothing but dots becomes empty.
    const struct {
        const char *menuText;
        const char *title;
    } cases[] = {
        {"Open File...", "Open File"},
        {"Ouvrir un fichier...", "Ouvrir un fichier"},
        {"ファイルを開く...", "ファイルを開く"},
        {"Choose Folder…", "Choose Folder"},
        {"Go to Line", "Go to Line"},
        {"Wait... then go", "Wait... then go"},
        {"...", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialogTitle(QString::fromUtf8(c.menuText)), QString::fromUtf8(c.title)) << c.menuText;
}

TEST_F(L10nTest, TextsThatNameTheSystemNameThisOne)
{
    const auto l10n = makeL10n({QStringLiteral("en-US")}, QStringLiteral("en"));
    for (AppLanguage language : AppLanguages::explicitCases()) {
        l10n->setLanguage(language);
        const QString reveal = l10n->translate(QLatin1String(PlatformKeys::revealInFileManager));
        const QString about = l10n->translate(QLatin1String(PlatformKeys::aboutBody));
        // translate returns the key when it finds no text, so a result that differs from the key
        // shows that the row exists.
        EXPECT_NE(reveal, QLatin1String(PlatformKeys::revealInFileManager));
        EXPECT_TRUE(about.contains(BuildSettings::websiteURL()));
#ifndef Q_OS_MACOS
        // Off the Mac, neither text may name the Mac's file manager, its system or its kind of
        // build, in any of the languages.
        for (const char *other : {"Finder", "访达", "macOS", "Universal"}) {
            EXPECT_FALSE(reveal.contains(QString::fromUtf8(other))) << reveal.toStdString();
            EXPECT_FALSE(about.contains(QString::fromUtf8(other))) << about.toStdString();
        }
#endif
    }
}

namespace {

// A text of the toolkit's own catalogue without its access key ("&Rückgängig", "撤消(&U)").
QString withoutAccessKey(QString text)
{
    // This form has to go first and as a whole: removing just the "&" from "撤消(&U)" would leave
    // "撤消(U)". A text such as "&Rückgängig" doesn't match and loses only its "&" below.
    static const QRegularExpression rxParenthesised(QStringLiteral("\\(&.\\)$"));
    text.remove(rxParenthesised);
    return text.remove(u'&').trimmed();
}

} // namespace

TEST_F(L10nTest, TheMacKeepsTheFixedRowsAndTheDesktopsGetTheirWords)
{
    // Some rows have the same text twice on purpose, such as "file" in Traditional Chinese: where
    // the desktops have no word of their own, the table's text must come through unchanged.
    const struct {
        const char *key;
        AppLanguage language;
        const char *mac;
        const char *desktop;
    } cases[] = {
        {"file", AppLanguage::de, "Ablage", "Datei"},
        {"file", AppLanguage::zhHant, "檔案", "檔案"},
        {"save", AppLanguage::de, "Sichern", "Speichern"},
        {"save_as", AppLanguage::de, "Sichern unter...", "Speichern unter..."},
        {"save_as", AppLanguage::ja, "別名で保存...", "名前を付けて保存..."},
        {"status_saved", AppLanguage::de, "Gesichert", "Gespeichert"},
        {"status_saved", AppLanguage::ja, "保存済み", "保存済み"},
        {"close_confirm_title", AppLanguage::de, "Änderungen an „%@“ sichern?", "Änderungen an „%@“ speichern?"},
        {"close_confirm_title", AppLanguage::fr, "Enregistrer les modifications de « %@ » ?",
         "Enregistrer les modifications de « %@ » ?"},
        {"dont_save", AppLanguage::de, "Nicht sichern", "Nicht speichern"},
        {"undo", AppLanguage::de, "Widerrufen", "Rückgängig"},
        {"undo", AppLanguage::ja, "取り消す", "元に戻す"},
        {"undo", AppLanguage::zhHans, "撤销", "撤消"},
        {"paste", AppLanguage::de, "Einsetzen", "Einfügen"},
        {"paste", AppLanguage::ja, "ペースト", "貼り付け"},
        {"paste", AppLanguage::fr, "Coller", "Coller"},
        {"untitled_doc", AppLanguage::de, "Ohne Titel.md", "Ohne Titel.md"},
    };
    for (const auto &c : cases) {
        const std::string where = std::string(c.key) + " in " + AppLanguages::rawValue(c.language).toStdString();
        EXPECT_EQ(l10nWith(PlatformKeys::Words::macOS, c.language)->translate(QLatin1String(c.key)),
                  QString::fromUtf8(c.mac))
            << where;
        EXPECT_EQ(l10nWith(PlatformKeys::Words::desktop, c.language)->translate(QLatin1String(c.key)),
                  QString::fromUtf8(c.desktop))
            << where;
        // The program's own instance speaks this system's words.
        const auto own = makeL10n({QStringLiteral("en-US")});
        // This instance is made without naming a set of words, so it uses the default one; the
        // expected column follows thisSystemsWords, and the test passes on either kind of system.
        own->setLanguageWithoutStoring(c.language);
        EXPECT_EQ(own->translate(QLatin1String(c.key)),
                  QString::fromUtf8(PlatformKeys::thisSystemsWords == PlatformKeys::Words::macOS ? c.mac : c.desktop))
            << where;
    }
}

// A desktop row is an overlay: a filled column replaces the table's text for that language, and an
// empty one leaves it alone.
TEST(StringTable, DesktopRowsReplaceTableTextsKeepingTheirPlaceholders)
{
    QHash<QString, StringRow> table;
    for (const StringRow &row : allRows())
        table.insert(QString::fromLatin1(row.key), row);
    for (const StringRow &row : desktopStringRows()) {
        const QString key = QString::fromLatin1(row.key);
        // Stops the test here, because for an unknown key the lookup below would return a default
        // row with no texts to compare.
        ASSERT_TRUE(table.contains(key)) << row.key;
        // value() returns a copy; binding it to a const reference keeps that copy alive to the end
        // of the loop body.
        const StringRow &base = table.value(key);
        bool replacesOne = false;
        for (int column = 0; column < 8; ++column) {
            const QString text = QString::fromUtf8(textOf(row, column));
            if (text.isEmpty())
                continue;
            replacesOne = true;
            // A replacement equal to the table's text would do nothing and only hide later changes
            // to the table.
            EXPECT_NE(text, QString::fromUtf8(textOf(base, column))) << row.key << " column " << column;
            // Measured against the table's English, since the desktop row's own English is empty,
            // as checked below.
            EXPECT_EQ(placeholders(text), placeholders(QString::fromUtf8(base.en))) << row.key << " column " << column;
        }
        EXPECT_TRUE(replacesOne) << row.key;
        EXPECT_STREQ(row.en, "") << "English has no Mac words: " << row.key;
    }
}

TEST(StringTable, DesktopEditWordsAreTheToolkitsOwn)
{
    // Off the Mac the edit commands have the words of the toolkit's own menus, so that the
    // menu bar, our context menus and the toolkit's panels name each command alike.
    const struct {
        const char *key;
        const char *context;
        const char *source;
    } commands[] = {
        {"undo", "QWidgetTextControl", "&Undo"},   {"redo", "QWidgetTextControl", "&Redo"},
        {"cut", "QWidgetTextControl", "Cu&t"},     {"copy", "QWidgetTextControl", "&Copy"},
        {"paste", "QWidgetTextControl", "&Paste"}, {"select_all", "QWidgetTextControl", "Select All"},
        {"save", "QPlatformTheme", "Save"},        {"save_as", "QFileDialog", "Save As"},
        {"cancel", "QPlatformTheme", "Cancel"},
    };
    int compared = 0;
    for (AppLanguage language : AppLanguages::explicitCases()) {
        const QString suffix = QtTranslations::catalogueSuffix(language);
        QTranslator catalogue;
        // English has an empty suffix and needs no catalogue. Another language whose catalogue
        // can't be loaded is passed over, not failed.
        if (!suffix.isEmpty() && !catalogue.load(QStringLiteral("qtbase_") + suffix, QtTranslations::installedFolder()))
            continue;
        const auto l10n = l10nWith(PlatformKeys::Words::desktop, language);
        for (const auto &command : commands) {
            QString toolkit = suffix.isEmpty() ? QString() : catalogue.translate(command.context, command.source);
            // The toolkit shows its source text when it has no translation, so the comparison
            // falls back in the same way. For English that is the case for each command.
            if (toolkit.isEmpty())
                toolkit = QString::fromLatin1(command.source);
            // Both sides are brought to the bare word: ours loses the trailing dots of "Save
            // As...", the toolkit's its access key.
            EXPECT_EQ(dialogTitle(l10n->translate(QLatin1String(command.key))), withoutAccessKey(toolkit))
                << command.key << " in " << AppLanguages::rawValue(language).toStdString();
            ++compared;
        }
    }
    // English alone adds one comparison per command, 9 in all. A total no higher than that means
    // that no other catalogue was loaded, so the test reports itself as skipped; a single
    // catalogue more would give 18.
    if (compared <= int(std::size(commands)))
        GTEST_SKIP() << "the toolkit's catalogues are not installed in "
                     << QtTranslations::installedFolder().toStdString();
}

TEST(StringTable, OffTheMacNoTextUsesTheMacsWordForACommand)
{
    // Every row, also those added later, says the desktops' word for a command once the desktop
    // rows apply: a new text that uses the Mac's needs a desktop row beside it.
    const struct {
        AppLanguage language;
        const char *pattern;
    } macWords[] = {
        {AppLanguage::de, "\\b([Ss]ichern|[Gg]esichert\\w*|sicherst|Ablage|Widerrufen|[Ee]insetzen)\\b"},
        {AppLanguage::ja, "取り消す|ペースト|別名で保存|カット"},
        {AppLanguage::zhHans, "撤销"},
        {AppLanguage::zhHant, "拷貝|還原"},
        {AppLanguage::ko, "오려두기|복사하기|실행 복귀"},
    };
    for (const auto &words : macWords) {
        const auto l10n = l10nWith(PlatformKeys::Words::desktop, words.language);
        const QRegularExpression rx(QString::fromUtf8(words.pattern));
        // The keys come from the table but the texts from the lookup, so what is checked is the
        // wording after the desktop rows have replaced the Mac's.
        for (const StringRow &row : allRows()) {
            const QString text = l10n->translate(QLatin1String(row.key));
            EXPECT_FALSE(rx.match(text).hasMatch())
                << row.key << " in " << AppLanguages::rawValue(words.language).toStdString() << ": "
                << text.toStdString();
        }
    }
}
