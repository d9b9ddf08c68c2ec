/*
 * Scores a text against small lists of frequent words and names the language that has a clear
 * lead. guess counts the short words of the text's opening in one pass, then adds up the counts of
 * the listed words for each candidate and compares the best score with the runner-up.
 * knownLanguages reads its codes from the same table.
 */
#include "text/LanguageGuess.h"

#include <QHash>
#include <QSet>

#include <array>

namespace LanguageGuess {
namespace {

struct Language {
    const char16_t *code;
    std::initializer_list<const char16_t *> words;
};

// Words frequent in one language and rare in the others (what two languages share counts for both).
const std::array<Language, 4> &languages()
{
    // Entries must be lower case, letters only and at most six letters long, because guess counts
    // words in that form; any other entry would never score.
    static const std::array<Language, 4> table = {{
        {u"en", {u"the", u"and", u"of",  u"to",  u"is", u"that", u"it",    u"with", u"for",  u"this",
                 u"you", u"are", u"was", u"not", u"be", u"have", u"which", u"from", u"they", u"will"}},
        {u"de", {u"der", u"die", u"und",  u"das",  u"ist", u"nicht", u"ein", u"eine", u"zu",   u"mit",
                 u"den", u"von", u"sich", u"auch", u"ich", u"auf",   u"für", u"dem",  u"wird", u"sind"}},
        {u"fr", {u"le", u"les", u"et",   u"des", u"est", u"une",  u"dans", u"pour", u"pas",  u"qui",
                 u"du", u"sur", u"avec", u"ce",  u"au",  u"sont", u"mais", u"nous", u"vous", u"aux"}},
        {u"es", {u"el",  u"los", u"las", u"y",    u"que",  u"es",  u"una",  u"por", u"con", u"para",
                 u"del", u"se",  u"lo",  u"como", u"pero", u"más", u"está", u"son", u"muy", u"sus"}},
    }};
    return table;
}

} // namespace

QStringList knownLanguages()
{
    QStringList codes;
    for (const Language &language : languages())
        codes.append(QString::fromUtf16(language.code));
    return codes;
}

QString guess(QStringView text, const QStringList &candidates)
{
    // The opening of the text is enough to tell, and keeps the cost flat for any size.
    constexpr qsizetype sampleLength = 20000;
    constexpr int enough = 3;
    const QStringView sample = text.left(sampleLength);

    QHash<QString, int> counts;
    qsizetype i = 0;
    while (i < sample.size()) {
        while (i < sample.size() && !sample[i].isLetter())
            ++i;
        const qsizetype start = i;
        while (i < sample.size() && sample[i].isLetter())
            ++i;
        if (i > start && i - start <= 6)
            ++counts[sample.mid(start, i - start).toString().toLower()];
    }

    QString best;
    int bestScore = 0;
    int secondScore = 0;
    for (const Language &language : languages()) {
        const QString code = QString::fromUtf16(language.code);
        // Codes are compared exactly, so "de_DE" does not select "de"; a language left out here
        // cannot be the runner-up either.
        if (!candidates.contains(code))
            continue;
        int score = 0;
        for (const char16_t *word : language.words)
            score += counts.value(QString::fromUtf16(word));
        if (score > bestScore) {
            // A beaten leader becomes the runner-up. A later score equal to the best lands there
            // too, so a tie of 5 and 5 is tested as 5 < 7 and gives no answer, whatever the
            // table's order.
            secondScore = bestScore;
            bestScore = score;
            best = code;
        } else if (score > secondScore) {
            secondScore = score;
        }
    }
    // A clear lead only: a text that mixes two languages keeps the fallback.
    if (bestScore < enough || bestScore < secondScore * 3 / 2)
        return {};
    return best;
}

} // namespace LanguageGuess
