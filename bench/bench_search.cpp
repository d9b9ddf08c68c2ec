// Searching a 20 MB document with 100,000 matches, against a plain case-insensitive indexOf loop
// over the same text in the same run.
#include <QApplication>
#include <QString>

#include <cstdio>

#include "BenchSupport.h"
#include "editor/SearchEngine.h"

namespace {

// About 20 MB of prose-like lines, with "Needle" in varying case 100,000 times. With `accents`,
// one word in fifty carries a precomposed or decomposed accent, as in French or German notes.
QString makeDocument(bool accents)
{
    const QString words[] = {"alpha", "river", "stone", "market", "window", "garden", "silver", "orbit"};
    const QString accented[] = {QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301"), QStringLiteral("M\u00FCnze"),
                                QStringLiteral("na\u00EFve")};
    const QString needles[] = {"needle", "Needle", "NEEDLE", "nEEdle"};
    QString text;
    text.reserve(20 * 1024 * 1024 + 1024);
    qsizetype placed = 0;
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const qsizetype target = 20 * 1024 * 1024;
    const qsizetype spacing = target / 100000; // one needle about every 209 characters
    qsizetype sinceNeedle = 0;
    while (text.size() < target) {
        if (sinceNeedle >= spacing && placed < 100000) {
            text += needles[placed % 4];
            ++placed;
            sinceNeedle = 0;
        } else if (accents && next() % 50 == 0) {
            text += accented[next() % 4];
        } else {
            text += words[next() % 8];
        }
        const qsizetype before = text.size();
        text += (next() % 12 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        sinceNeedle += text.size() - before + 6;
    }
    return text;
}

qsizetype indexOfLoop(const QString &text, const QString &needle)
{
    qsizetype count = 0;
    const QStringView view(text);
    for (qsizetype at = view.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = view.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
        ++count;
    return count;
}

void benchSearch(const char *name, const QString &text)
{
    const QString needle = QStringLiteral("needle");
    qsizetype baselineCount = 0;
    qsizetype engineCount = 0;
    const double baseline = Bench::medianMs([&] { baselineCount = indexOfLoop(text, needle); });
    const double engine = Bench::medianMs([&] { engineCount = SearchEngine::findAll(text, needle, false).size(); });
    std::printf("%s: %lld code units, %lld matches (indexOf loop: %lld)\n", name, (long long)text.size(),
                (long long)engineCount, (long long)baselineCount);
    Bench::report(name, engine, baseline, 3.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    Bench::printMachine();

    const QString plain = makeDocument(false);
    benchSearch("search 20 MB, 100,000 matches, ignoring case", plain);
    const QString accented = makeDocument(true);
    benchSearch("search 20 MB with accents, 100,000 matches, ignoring case", accented);
    {
        const double baseline = Bench::medianMs([&] { indexOfLoop(plain, QStringLiteral("needle")); });
        const double exact = Bench::medianMs([&] { SearchEngine::findAll(plain, QStringLiteral("Needle"), true); });
        Bench::report("search 20 MB, exact case", exact, baseline, 3.0);
        const double composed =
            Bench::medianMs([&] { SearchEngine::findAll(accented, QStringLiteral("caf\u00E9"), false); });
        Bench::report("search 20 MB with accents for an accented word", composed, baseline, 3.0);
    }
    return 0;
}
