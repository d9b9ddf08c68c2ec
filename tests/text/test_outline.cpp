/*
 * Compares the headings that Outline::extract finds, each with level, title and line index,
 * against literal lists. The table takes the rules for fences, hashes, closing runs and line
 * breaks one at a time. The last test instead recounts each heading's line with
 * TextLines::forEachLine, so the outline and the editor's line walk cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "text/Outline.h"
#include "text/TextLines.h"

namespace {

using Headings = QList<OutlineHeading>;

QString text(const char16_t *utf16)
{
    return QString::fromUtf16(utf16);
}

// The line that the editor's navigation puts `position` on, counted the same way Go to Line does.
qsizetype lineOfPosition(const QString &document, qsizetype position)
{
    qsizetype line = 0;
    qsizetype found = -1;
    TextLines::forEachLine(document, [&](qsizetype start, qsizetype length) {
        // The upper bound is inclusive, so a position at the very end of a line, or on an empty
        // one, still belongs to it. Returning false ends the walk; if no line fits, the result
        // stays -1.
        if (position >= start && position <= start + length) {
            found = line;
            return false;
        }
        ++line;
        return true;
    });
    return found;
}

} // namespace

// Stands outside the unnamed namespace, next to the global OutlineHeading, because googletest
// finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const OutlineHeading &h)
{
    return out << "{" << h.level << ", \"" << h.title.toStdString() << "\", " << h.lineIndex << "}";
}

TEST(Outline, EightLineDocumentKeepsLevelsOneToFourOutsideFences)
{
    // Skipped lines still count: five hashes, "#F" without a space and the fenced lines give no
    // heading, yet D has index 7.
    const QString document = QStringLiteral("# A\n## B\n##### E\n#F\n```\n# hidden\n```\n#### D ##");
    EXPECT_EQ(Outline::extract(document), (Headings{{1, "A", 0}, {2, "B", 1}, {4, "D", 7}}));
}

struct OutlineCase {
    const char *name;
    QString document;
    Headings expected;
};

class OutlineCases : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineCases, Extract)
{
    EXPECT_EQ(Outline::extract(GetParam().document), GetParam().expected);
}

// Either marker closes a fence opened by the other, even with a word after it: "```python" ends
// "~~~". A closing run is dropped only after white space, so "# C#" keeps its title "C#".
INSTANTIATE_TEST_SUITE_P(
    Headings, OutlineCases,
    ::testing::Values(
        OutlineCase{"TildeFenceClosedByBackticks", "~~~\n# hidden\n```python\n# shown", {{1, "shown", 3}}},
        OutlineCase{"BacktickFenceClosedByTildes", "```\n## hidden\n~~~\n## shown", {{2, "shown", 3}}},
        OutlineCase{"UnclosedFenceHidesTheRest", "# top\n```\n# a\n# b", {{1, "top", 0}}},
        OutlineCase{"IndentedFenceAndHeading", "   ```\n# in\n\t~~~ \n  ## Indented", {{2, "Indented", 3}}},
        OutlineCase{"TwoBackticksAreNoFence", "``\n# seen", {{1, "seen", 1}}},
        OutlineCase{"ClosingRunNeedsWhiteSpace",
                    "# ##\n# C#\n# Title ##\n# x #  ",
                    {{1, "##", 0}, {1, "C#", 1}, {1, "Title", 2}, {1, "x", 3}}},
        OutlineCase{"OnlyTheLastRunIsClosing", "# A ## B ##", {{1, "A ## B", 0}}},
        OutlineCase{"LoneHashesAreNoHeading", "#\n#   \n##\n##\t\n#Title", {}},
        OutlineCase{"TabAfterHashes", "###\tTabbed", {{3, "Tabbed", 0}}},
        OutlineCase{"NoBreakSpaceAfterHashesIsNoHeading", text(u"#\u00a0Title"), {}},
        OutlineCase{"FiveOrMoreHashesAreNoHeading", "##### five\n###### six", {}},
        OutlineCase{"TitleTrimmed", "##   spaced out   ", {{2, "spaced out", 0}}},
        OutlineCase{"CrLfBreaks", "intro\r\n\r\n# Third\r\n", {{1, "Third", 2}}},
        OutlineCase{"LoneCrBreaks", "a\r# B\rc\r## D", {{1, "B", 1}, {2, "D", 3}}},
        OutlineCase{
            "UnicodeLineBreaks", text(u"a\u2028# B\u0085# C\u2029# D"), {{1, "B", 1}, {1, "C", 2}, {1, "D", 3}}},
        OutlineCase{"EmptyText", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Form feed and vertical tab do not end a line for the editor, so they never shift the lines
// after them; a heading after one sits on the line the cursor will reach.
TEST(Outline, FormFeedAndVerticalTabDoNotStartLines)
{
    const QString document = QStringLiteral("page one\f# not its own line\n\v# Two\n# Three\f");
    EXPECT_EQ(Outline::extract(document), (Headings{{1, "Two", 1}, {1, "Three", 2}}));
}

TEST(Outline, LineIndexIsTheNavigationLineOfTheHeading)
{
    const QString document =
        text(u"x\r\ny\rz\u2028w\u0085v\u2029u\r\n\f\v# One\r\n\r\n  ## Two ##\n```\n# no\n~~~\n#### Four\r");
    const Headings headings = Outline::extract(document);
    ASSERT_EQ(headings.size(), 3);
    for (const OutlineHeading &heading : headings) {
        // indexOf takes the first occurrence, so a title must not appear earlier in the document.
        const qsizetype at = document.indexOf(heading.title);
        ASSERT_GE(at, 0);
        EXPECT_EQ(lineOfPosition(document, at), heading.lineIndex) << heading;
    }
}
