/*
 * Runs lists of item texts through AccessKeys::assign and compares the marked texts with literal
 * expectations. One test body serves the whole table: it also takes the marks off again, which
 * must give back the input text, and checks that no key comes twice within a list.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "text/AccessKeys.h"

using AccessKeys::Item;

namespace {

struct KeysCase {
    const char *name;
    // In these cases an item is its shown text, its English text and its fixed key, with {} where
    // it has none.
    QList<Item> items;
    QStringList expected;
};

void PrintTo(const KeysCase &c, std::ostream *os)
{
    *os << c.name;
}

class AccessKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(AccessKeysTest, MarksOneFreeLetterEach)
{
    const KeysCase &c = GetParam();
    const QStringList marked = AccessKeys::assign(c.items);
    EXPECT_EQ(marked, c.expected);
    QSet<QChar> keys;
    for (qsizetype i = 0; i < marked.size(); ++i) {
        // Covers added parentheses and doubled ampersands too: "&Q&&A" must come back as "Q&A".
        EXPECT_EQ(AccessKeys::plain(marked[i]), c.items[i].text) << marked[i].toStdString();
        const QChar key = AccessKeys::keyOf(marked[i]);
        // Texts left without a key, such as "a" after "&A", give a null key; several of them in
        // one list are no duplicates.
        if (!key.isNull()) {
            EXPECT_FALSE(keys.contains(key)) << "twice: " << QString(key).toStdString();
            keys.insert(key);
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<KeysCase> &info)
{
    // googletest accepts only letters, digits and underscores in a test name. The cast is needed
    // because isalnum is undefined for a negative char.
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// File holds F, so Format falls back to its "o". Datei has no F to mark and gets D instead. "New"
// after "&New Tab" has no later word to turn to and takes its "e". A title without Latin letters
// or a fixed key borrows from the English text: W from "Window".
INSTANTIATE_TEST_SUITE_P(
    Rule, AccessKeysTest,
    ::testing::Values(
        KeysCase{"english bar",
                 {{"Brimvale", "Brimvale", {}},
                  {"File", "File", u'F'},
                  {"Edit", "Edit", u'E'},
                  {"Format", "Format", {}},
                  {"View", "View", u'V'},
                  {"Keep Awake", "Keep Awake", {}},
                  {"Window", "Window", {}},
                  {"Help", "Help", u'H'}},
                 {"&Brimvale", "&File", "&Edit", "F&ormat", "&View", "&Keep Awake", "&Window", "&Help"}},
        // The fixed keys go first even when a fixed item stands later than one that would take it.
        KeysCase{"fixed keys win over earlier items",
                 {{"Options", "Options", {}}, {"Open...", "Open...", u'O'}, {"Save", "Save", u'S'}},
                 {"O&ptions", "&Open...", "&Save"}},
        KeysCase{"a later word when the first letter is taken",
                 {{"New Tab", "New Tab", {}}, {"New", "New", {}}, {"Open Recent", "Open Recent", {}}},
                 {"&New Tab", "N&ew", "&Open Recent"}},
        KeysCase{"german, the fixed key is not in the text",
                 {{"Datei", "File", u'F'}, {"Bearbeiten", "Edit", u'E'}, {"Ansicht", "View", u'V'}},
                 {"&Datei", "B&earbeiten", "&Ansicht"}},
        KeysCase{"a letter with an accent is never a key",
                 {{"Öffnen", "Open", u'O'}, {"Édition", "Edit", u'E'}},
                 {"Ö&ffnen", "É&dition"}},
        KeysCase{
            "japanese titles take the english key in parentheses",
            {{"ファイル", "File", u'F'}, {"編集", "Edit", u'E'}, {"表示", "View", u'V'}, {"ウインドウ", "Window", {}}},
            {"ファイル(&F)", "編集(&E)", "表示(&V)", "ウインドウ(&W)"}},
        KeysCase{"the parentheses stand before the dots",
                 {{"開く…", "Open…", u'O'}, {"保存...", "Save As...", {}}},
                 {"開く(&O)…", "保存(&S)..."}},
        KeysCase{"a latin word in a chinese text is marked in place",
                 {{"导出 HTML…", "Export HTML…", {}}, {"语言 / Language", "Language", {}}},
                 {"导出 &HTML…", "语言 / &Language"}},
        KeysCase{"an ampersand stays an ampersand", {{"Q&A", "Q&A", {}}}, {"&Q&&A"}},
        KeysCase{"separators and texts no letter fits",
                 {{"", "", {}}, {"A", "A", {}}, {"a", "a", {}}, {"…", "…", {}}},
                 {"", "&A", "a", "…"}}),
    caseName);

} // namespace
