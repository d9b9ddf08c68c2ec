// The reading view's line index against a plain reading of the same text: its lines (breaks and
// pieces of long lines), the line of every position, and the status bar's line and column, which
// must be exactly those of TextNavigation::lineAndColumn.
#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <vector>

#include "text/LineStartIndex.h"
#include "text/TextLines.h"
#include "text/TextNavigation.h"

namespace TextNavigation {
void PrintTo(const LineColumn &value, std::ostream *out)
{
    *out << "line " << value.line << ", column " << value.column;
}
} // namespace TextNavigation

void PrintTo(const TextRange &value, std::ostream *out)
{
    *out << "{" << value.location << ", " << value.length << "}";
}

namespace {

// The lines as the view shows them, read the slow way: split at every break of the editor's
// rule, then every line longer than `piece` cut after `piece` units (not inside a surrogate pair).
std::vector<TextRange> expectedLines(const QString &text, qsizetype piece)
{
    std::vector<TextRange> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (true) {
        if (i == text.size()) {
            lines.push_back({start, i - start});
            return lines;
        }
        if (const qsizetype breakLength = TextLines::breakLengthAt(text, i)) {
            lines.push_back({start, i - start});
            i += breakLength;
            start = i;
            continue;
        }
        if (i - start >= piece && !text[i].isLowSurrogate()) {
            lines.push_back({start, i - start});
            start = i;
        }
        ++i;
    }
}

QString manyLines()
{
    // More lines than the index stores, of lengths 0 to 40, with every kind of break.
    const QString breaks[] = {QStringLiteral("\n"),   QStringLiteral("\r\n"), QStringLiteral("\r"),
                              QString(QChar(0x2028)), QString(QChar(0x2029)), QString(QChar(0x0085))};
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString(i % 41, QChar(u'a' + i % 26)) + breaks[i % 6];
    return text;
}

struct IndexCase {
    const char *name;
    QString text;
    qsizetype piece;
};

std::vector<IndexCase> cases()
{
    const QString face = QString::fromUtf16(u"\U0001F600");
    return {
        {"empty", QString(), 16},
        {"one line", QStringLiteral("abc"), 16},
        {"ends in a break", QStringLiteral("a\n"), 16},
        {"only breaks", QStringLiteral("\n\n\r\r\n\n"), 16},
        {"CR LF is one break", QStringLiteral("a\r\nb\rc\nd"), 16},
        {"separators end lines", QStringLiteral("a\u2028b\u2029c\u0085d"), 16},
        {"a long line in pieces", QString(40, u'x') + QStringLiteral("\nshort\n") + QString(16, u'y'), 16},
        {"a piece full right before a break", QString(16, u'z') + QStringLiteral("\n") + QString(32, u'z'), 16},
        {"a piece never splits a pair", QString(15, u'a') + face + face + QString(20, u'b'), 16},
        {"more lines than one stored stretch", manyLines(), 16},
        {"many lines with long ones", manyLines().repeated(3) + QString(100, u'q'), 17},
    };
}

TEST(LineStartIndexTest, LinesAndTheLineOfEveryPositionMatchAPlainReading)
{
    for (const IndexCase &k : cases()) {
        SCOPED_TRACE(k.name);
        const LineStartIndex index(k.text, k.piece);
        const std::vector<TextRange> lines = expectedLines(k.text, k.piece);
        ASSERT_EQ(index.lineCount(), qsizetype(lines.size()));
        for (qsizetype line = 0; line < index.lineCount(); ++line) {
            ASSERT_EQ(index.line(line), lines[size_t(line)]) << "line " << line;
            // Every position from the line's start up to the next line's start is on it.
            const qsizetype end = line + 1 < index.lineCount() ? lines[size_t(line + 1)].location : k.text.size() + 1;
            for (qsizetype at = lines[size_t(line)].location; at < end; ++at)
                ASSERT_EQ(index.lineAt(at), line) << "position " << at;
        }
        EXPECT_EQ(index.line(index.lineCount() + 5), lines.back()); // clamped
        EXPECT_EQ(index.lineAt(k.text.size() + 5), index.lineCount() - 1);
    }
}

// The same rule written out by hand for a few texts, so that a change to the break rule itself
// (which the plain reading above shares) is caught too.
TEST(LineStartIndexTest, LinesOfAFewTextsAreTheseRanges)
{
    const QString face = QString::fromUtf16(u"\U0001F600");
    const struct {
        const char *name;
        QString text;
        std::vector<TextRange> lines;
    } literal[] = {
        {"empty", QString(), {{0, 0}}},
        {"ends in a break", QStringLiteral("a\n"), {{0, 1}, {2, 0}}},
        {"CR LF is one break", QStringLiteral("a\r\nb\rc\nd"), {{0, 1}, {3, 1}, {5, 1}, {7, 1}}},
        {"only breaks", QStringLiteral("\n\n\r\r\n\n"), {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}}},
        {"separators end lines", QStringLiteral("a\u2028b\u2029c\u0085d"), {{0, 1}, {2, 1}, {4, 1}, {6, 1}}},
        {"a long line in pieces",
         QString(40, u'x') + QStringLiteral("\nshort\n") + QString(16, u'y'),
         {{0, 16}, {16, 16}, {32, 8}, {41, 5}, {47, 16}}},
        {"a piece full right before a break",
         QString(16, u'z') + QStringLiteral("\n") + QString(32, u'z'),
         {{0, 16}, {17, 16}, {33, 16}}},
        {"a piece never splits a pair",
         QString(15, u'a') + face + face + QString(20, u'b'),
         {{0, 17}, {17, 16}, {33, 6}}},
    };
    for (const auto &c : literal) {
        SCOPED_TRACE(c.name);
        const LineStartIndex index(c.text, 16);
        std::vector<TextRange> lines;
        for (qsizetype line = 0; line < index.lineCount(); ++line)
            lines.push_back(index.line(line));
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(LineStartIndexTest, StatusBarLineAndColumnAreThoseOfTheTextNavigation)
{
    for (const IndexCase &k : cases()) {
        SCOPED_TRACE(k.name);
        const LineStartIndex index(k.text, k.piece);
        for (qsizetype at = 0; at <= k.text.size(); ++at)
            ASSERT_EQ(index.lineColumn(at), TextNavigation::lineAndColumn(at, k.text)) << "position " << at;
        EXPECT_EQ(index.breakCount() + 1, TextNavigation::lineAndColumn(k.text.size(), k.text).line);
    }
}

TEST(LineStartIndexTest, TwentyMillionEmptyLinesTakeLittleRoomBesideTheText)
{
    const QString text(20'000'000, u'\n');
    const LineStartIndex index(text, 4096);
    EXPECT_EQ(index.lineCount(), 20'000'001);
    EXPECT_EQ(index.line(12'345'678), (TextRange{12'345'678, 0}));
    EXPECT_EQ(index.lineAt(19'999'999), 19'999'999);
    EXPECT_EQ(index.lineColumn(20'000'000), (TextNavigation::LineColumn{20'000'001, 1}));
    EXPECT_EQ(index.text().constData(), text.constData()); // the text is shared, not copied
}

} // namespace
