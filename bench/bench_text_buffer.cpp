// The document's text buffer on a 20 MB text (ten million UTF-16 code units of ordinary notes),
// each figure beside a plain QString doing the same work in the same run: taking the text in,
// single characters typed at random places, line lookups, and the whole text after an edit.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "BenchSupport.h"
#include "text/TextBuffer.h"

namespace {

constexpr qsizetype textBytes = 20 * 1000 * 1000; // the file on disk, ASCII: as many code units
constexpr int inserts = 10000;
constexpr int baselineInserts = 200; // a plain string moves half of itself per insert
constexpr int lookups = 200000;

struct Random {
    quint64 state = 0x9E3779B97F4A7C15ull;
    qsizetype below(qsizetype bound)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return qsizetype((state >> 33) % quint64(bound));
    }
};

// What a plain string needs to answer line questions: where every line starts.
std::vector<qsizetype> lineStartsOf(const QString &text)
{
    std::vector<qsizetype> starts{0};
    const char16_t *data = QStringView(text).utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (data[i] == u'\n')
            starts.push_back(i + 1);
    return starts;
}

qsizetype lineOf(const std::vector<qsizetype> &starts, qsizetype position)
{
    return qsizetype(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Bench::printMachine();
    const QString text = QString::fromLatin1(Bench::ordinaryNotes(textBytes));
    const std::vector<qsizetype> expectedStarts = lineStartsOf(text);
    std::printf("text: %lld code units (%.1f MB as UTF-16), %zu lines\n", (long long)text.size(),
                double(text.size()) * 2 / 1e6, expectedStarts.size());

    // ---- Taking the text in: the buffer slices it and counts its line feeds; the plain string
    // is kept as it is and its line starts found.
    {
        const double buffer = Bench::medianMs([&] {
            const TextBuffer taken(text);
            Bench::check(taken.lineCount() == qsizetype(expectedStarts.size()), "the buffer counts every line");
        });
        const double baseline = Bench::medianMs([&] {
            const QString kept = text;
            Bench::check(lineStartsOf(kept).size() == expectedStarts.size(), "the baseline counts every line");
        });
        Bench::report("take in 20 MB (vs QString + line starts)", buffer, baseline, 1.5);

        // What the buffer allocates beside the string it slices (its pieces, chunks and sums).
        const size_t before = mallinfo2().uordblks;
        const TextBuffer held(text);
        const double extra = double(mallinfo2().uordblks - before) / double(text.size() * 2);
        Bench::check(held.toString().isSharedWith(text), "the text handed in is the buffer's text");
        Bench::reportAbsolute("memory beside the text, held (x its UTF-16 size)", extra, "x", 0.05);
    }

    // ---- Typing: one character at a time at random places.
    {
        TextBuffer buffer(text);
        QString model = text;
        Random random;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < inserts; ++i)
            buffer.replace({random.below(buffer.length() + 1), 0}, u"x", TextBuffer::EditKind::typing);
        const double typed = elapsedMs(timer);

        Random again;
        timer.start();
        for (int i = 0; i < baselineInserts; ++i)
            model.insert(again.below(model.size() + 1), u'x');
        // The plain string moves half of itself per character: 200 timed, the figure scaled up.
        const double baselineTyped = elapsedMs(timer) * inserts / baselineInserts;
        Bench::report("10,000 characters typed at random places", typed, baselineTyped, 0.1);
        Bench::reportAbsolute("one character typed at a random place", typed * 1000 / inserts, "us", 50);

        // The same, with a snapshot taken after each edit and held until the next, as the view's
        // refreshes and the recovery copy hold them.
        TextBuffer held(text);
        TextSnapshot snapshot = held.snapshot();
        Random third;
        timer.start();
        for (int i = 0; i < inserts; ++i) {
            held.replace({third.below(held.length() + 1), 0}, u"x", TextBuffer::EditKind::typing);
            snapshot = held.snapshot();
        }
        const double heldTyped = elapsedMs(timer);
        Bench::report("the same, a snapshot held across each", heldTyped, baselineTyped, 0.1);
        Bench::check(held.length() == text.size() + inserts && buffer.length() == text.size() + inserts,
                     "every character went in");

        // What the text costs after edits spread over all of it: a save's flat copy, then the
        // next keystroke; the history is let go first (its removed and added characters are
        // its own).
        {
            TextBuffer spread(QString::fromLatin1(Bench::ordinaryNotes(textBytes)));
            const size_t start = mallinfo2().uordblks;
            Random places;
            for (int i = 0; i < inserts; ++i)
                spread.replace({places.below(spread.length() + 1), 0}, u"x", TextBuffer::EditKind::typing);
            spread.clearHistory();
            Bench::check(spread.toString().size() == text.size() + inserts, "the saved text holds every edit");
            spread.replace({0, 0}, u"y", TextBuffer::EditKind::typing);
            spread.clearHistory();
            // Everything the buffer holds, the text included, over the text's own size.
            const double held =
                double(mallinfo2().uordblks - start + size_t(text.size()) * 2) / double(text.size() * 2);
            Bench::reportAbsolute("held after 10,000 spread edits, a save and a key", held, "x", 1.1);
        }

        // Undo of the whole run of edits.
        timer.start();
        int steps = 0;
        while (buffer.undo())
            ++steps;
        Bench::check(steps > 0 && buffer.toString() == text, "undo gives back the text");
        std::printf("undo of all of them: %d steps\n", steps);
        Bench::reportAbsolute("one of those steps undone", elapsedMs(timer) * 1000 / std::max(steps, 1), "us", 50);
    }

    // ---- Line lookups, both ways, at random places of an edited text.
    {
        TextBuffer buffer(text);
        QString model = text;
        Random random;
        for (int i = 0; i < 1000; ++i) {
            const qsizetype at = random.below(model.size() + 1);
            const QString typed = i % 10 == 0 ? QStringLiteral("\n") : QStringLiteral("y");
            buffer.replace({at, 0}, typed);
            model.insert(at, typed);
        }
        const std::vector<qsizetype> starts = lineStartsOf(model);
        const TextSnapshot snapshot = buffer.snapshot();
        std::vector<qsizetype> positions(lookups);
        std::vector<qsizetype> lines(lookups);
        for (int i = 0; i < lookups; ++i) {
            positions[size_t(i)] = random.below(model.size() + 1);
            lines[size_t(i)] = random.below(qsizetype(starts.size()));
        }
        qsizetype sum = 0;
        qsizetype expected = 0;
        const double lineAt = Bench::medianMs([&] {
            sum = 0;
            for (const qsizetype p : positions)
                sum += snapshot.lineAt(p);
        });
        const double baselineLineAt = Bench::medianMs([&] {
            expected = 0;
            for (const qsizetype p : positions)
                expected += lineOf(starts, p);
        });
        Bench::check(sum == expected, "lineAt finds the lines a plain reading finds");
        Bench::report("lineAt, 200,000 (vs binary search of line starts)", lineAt, baselineLineAt, 10);
        const double lineStart = Bench::medianMs([&] {
            sum = 0;
            for (const qsizetype l : lines)
                sum += snapshot.lineStart(l);
        });
        const double baselineLineStart = Bench::medianMs([&] {
            expected = 0;
            for (const qsizetype l : lines)
                expected += starts[size_t(l)];
        });
        Bench::check(sum == expected, "lineStart finds the starts a plain reading finds");
        Bench::reportBeside("lineStart, 200,000 (vs reading line starts)", lineStart, baselineLineStart);
        Bench::reportAbsolute("lineAt, one lookup", lineAt * 1000 / lookups, "us", 2);
        Bench::reportAbsolute("lineStart, one lookup", lineStart * 1000 / lookups, "us", 2);
    }

    // ---- Replace All: every "list" of the text replaced in one group, from the end backwards as
    // the window's Replace All does; the baseline builds the replaced text in one pass.
    {
        std::vector<qsizetype> matches;
        const QString needle = QStringLiteral("list");
        for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size()))
            matches.push_back(at);
        TextBuffer buffer(text);
        QElapsedTimer timer;
        timer.start();
        buffer.beginEditGroup({0, 0});
        for (auto it = matches.rbegin(); it != matches.rend(); ++it)
            buffer.replace({*it, needle.size()}, u"entry");
        buffer.endEditGroup({0, 0});
        const double replaced = elapsedMs(timer);
        QString expected;
        const double baseline = Bench::medianMs([&] {
            expected.clear();
            expected.reserve(text.size() + qsizetype(matches.size()));
            qsizetype from = 0;
            for (const qsizetype at : matches) {
                expected.append(QStringView(text).mid(from, at - from));
                expected.append(u"entry");
                from = at + needle.size();
            }
            expected.append(QStringView(text).mid(from));
        });
        std::printf("Replace All: %zu matches\n", matches.size());
        Bench::report("Replace All in one group (vs one pass building it)", replaced, baseline, 10);
        Bench::check(buffer.toString() == expected, "Replace All gives the replaced text");
        timer.start();
        buffer.undo();
        Bench::reportBeside("its undo", elapsedMs(timer), baseline);
        Bench::check(buffer.toString() == text, "undo gives back the text");
    }

    // ---- The whole text after an edit: one flat copy, then shared; the plain string's copy
    // after the same edit is the baseline.
    {
        TextBuffer buffer(text);
        int edits = 0;
        QString flat;
        const double first = Bench::medianMs([&] {
            buffer.replace({buffer.length() / 2, 0}, u"z");
            ++edits;
            flat = buffer.toString();
        });
        QString model = text;
        QString copy;
        const double baseline = Bench::medianMs([&] {
            model.insert(model.size() / 2, u'z');
            copy = model;
            copy.detach();
        });
        Bench::report("toString after an edit (vs QString edit + copy)", first, baseline, 1.5);
        Bench::check(flat.size() == text.size() + edits, "the flat copy holds the edit");
        // The key after a flat copy: the pieces move into that copy (the copy itself not timed).
        Random places;
        std::vector<double> keys;
        for (int i = 0; i < 20; ++i) {
            const QString saved = buffer.toString();
            QElapsedTimer key;
            key.start();
            buffer.replace({places.below(buffer.length() + 1), 0}, u"k", TextBuffer::EditKind::typing);
            keys.push_back(elapsedMs(key));
        }
        std::sort(keys.begin(), keys.end());
        Bench::reportAbsolute("a key typed after a flat copy (median)", keys[keys.size() / 2], "ms", 1);
        flat = buffer.toString();
        // The flat copy let go once its work is done: the pieces move into it, and the storage
        // they held before goes (here the text first handed in stays: the benchmark holds it).
        QElapsedTimer release;
        release.start();
        buffer.releaseFlatCopy();
        Bench::reportAbsolute("releaseFlatCopy after an edit", elapsedMs(release), "ms", 5);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i)
            Bench::check(buffer.toString().isSharedWith(flat), "a second toString is the same copy");
        Bench::reportAbsolute("toString again, unchanged (per call)", elapsedMs(timer), "us", 1);
    }
    return Bench::exitStatus();
}
