#include <gtest/gtest.h>

#include <QString>

#include <atomic>

#include "text/WordCount.h"

namespace {

struct WordCase {
    const char16_t *text;
    qsizetype words;
};

class WordCountTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordCountTest, CountsWordsByTheBreakRules)
{
    const WordCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(WordCount::countWords(text), c.words) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WordCountTest,
    ::testing::Values(WordCase{u"", 0}, WordCase{u"   \n\t ", 0}, WordCase{u"-- ... !?", 0},
                      // English: contractions and decimal numbers stay whole, punctuation is no word.
                      WordCase{u"The quick brown fox jumps over the lazy dog.", 9},
                      WordCase{u"Don't stop: it's 3.14, not 3,14!", 6},
                      WordCase{u"# Heading\n\n- one item\n- *two* items\n", 5},
                      // German: umlauts, ß and a composed umlaut written as base and mark stay inside a word.
                      WordCase{u"Grüße aus Köln, schöne Straße.", 5}, WordCase{u"Gru\u0308\u00dfe aus Ko\u0308ln", 3},
                      WordCase{u"Das Donaudampfschifffahrtsgesellschaftskapitänspatent ist lang.", 4},
                      // Japanese is written without spaces: the words come from ICU's dictionary, so a sentence
                      // is neither one word nor one word per character (私/は/東京/に/住ん/で/い/ます).
                      WordCase{u"私は東京に住んでいます。", 8}, WordCase{u"日本語のテキストです", 4},
                      // An emoji and a symbol are no words.
                      WordCase{u"ok 😀 → done", 2}));

TEST(WordCountTest, CountsTheWordsASelectionTouches)
{
    const QString text = QStringLiteral("alpha beta gamma delta");
    EXPECT_EQ(WordCount::countWordsIn(text, {0, 10}), 2);
    EXPECT_EQ(WordCount::countWordsIn(text, {2, 7}), 2); // "pha be": two parts of words
    EXPECT_EQ(WordCount::countWordsIn(text, {5, 1}), 0); // a space only
    EXPECT_EQ(WordCount::countWordsIn(text, {0, 0}), 0);
    EXPECT_EQ(WordCount::countWordsIn(text, {17, 100}), 1); // clamped to the text
    EXPECT_EQ(WordCount::countWordsIn(text, {-3, 8}), 1);
}

TEST(WordCountTest, ALongTextCountsTheSameInPieces)
{
    // Pieces are cut where no word goes on, so a text far longer than one piece, in Latin and in
    // Japanese, counts exactly what its parts count.
    QString latin;
    QString japanese;
    for (int i = 0; i < 40000; ++i) {
        latin += QStringLiteral("Grüße aus Köln, ");
        japanese += QStringLiteral("日本語のテキストです。\n");
    }
    EXPECT_EQ(WordCount::countWords(latin), 3 * 40000);
    EXPECT_EQ(WordCount::countWords(japanese), 4 * 40000);
    const std::atomic<bool> goOn{false};
    EXPECT_EQ(WordCount::countWords(latin, goOn), 3 * 40000);
}

TEST(WordCountTest, ACancelledCountGivesUp)
{
    const QString text = QString(QStringLiteral("word ")).repeated(200000);
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(WordCount::countWords(text, cancelled), -1);
}

} // namespace
