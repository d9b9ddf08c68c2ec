#include <gtest/gtest.h>

#include <QTextLayout>

#include <string>
#include <vector>

#include "editor/MarkdownTintHighlighter.h"
#include "text/MarkdownHighlighting.h"
#include "text/TextBuffer.h"

namespace MH = MarkdownHighlighting;
using MH::Colour;

namespace {

// Fixed colours let the expected strings spell out hex values. Text and label are both black, so
// these tests cannot tell one from the other.
TintPalette testPalette()
{
    TintPalette p;
    p.text = p.label = QColor(Qt::black);
    p.secondary = QColor(Qt::gray);
    p.link = QColor(Qt::blue);
    p.accent = markdownAccentColour();
    return p;
}

// A buffer, its tint, and the formats each line was last laid out with, as a text view lays them
// out: every line of a new text, the lines an edit touched (after the tint heard of the edit), and
// the lines the tint asks for again; a line keeps its layout otherwise.
class TintHighlighterTest : public ::testing::Test {
protected:
    TintHighlighterTest()
    {
        buffer.addChangeListener([this](const TextChange &change) {
            ++changes;
            highlighter.textChanged(change);
            // The view's lines move with the change; those it touched are laid out anew.
            const qsizetype lastAfter = buffer.lineAt(change.position + change.added);
            const qsizetype lastBefore = lastAfter - change.lineDelta;
            laidOut.erase(laidOut.begin() + change.firstLine,
                          laidOut.begin() + std::min<qsizetype>(lastBefore + 1, laidOut.size()));
            laidOut.insert(laidOut.begin() + change.firstLine, size_t(lastAfter - change.firstLine + 1), {});
            layOut(change.firstLine, lastAfter);
        });
    }

    void setText(const QString &text)
    {
        buffer.setText(text);
        buffer.clearHistory();
        buffer.markClean();
        changes = 0;
    }
    void insert(qsizetype position, const QString &text) { buffer.replace({position, 0}, text); }

    void layOut(qsizetype first, qsizetype last)
    {
        laidOut.resize(size_t(buffer.lineCount()));
        for (qsizetype line = first; line <= last && line < buffer.lineCount(); ++line) {
            const TextRange range = buffer.lineRange(line);
            std::string out;
            for (const QTextLayout::FormatRange &format : highlighter.formats(range)) {
                out += std::to_string(format.start - range.location) + "+" + std::to_string(format.length) + ":" +
                       format.format.foreground().color().name().toStdString();
                if (format.format.fontWeight() == QFont::DemiBold)
                    out += ":semibold";
                out += " ";
            }
            laidOut[size_t(line)] = out;
        }
    }

    // The formats shown on one line as "start+length:colour[:semibold]" entries.
    std::string shown(qsizetype line) const { return laidOut.at(size_t(line)); }

    void tint() { highlighter.setRuns(*MH::highlight(buffer.toString(), true), testPalette()); }

    TextBuffer buffer;
    std::vector<std::string> laidOut;
    int changes = 0;
    MarkdownTintHighlighter highlighter{buffer, [this](qsizetype first, qsizetype last) { layOut(first, last); }};
};

TEST_F(TintHighlighterTest, ShowsRunsWithoutTouchingTextUndoOrModifiedState)
{
    setText(u"# Title\nplain `code`"_qs);
    tint();

    EXPECT_EQ(shown(0), "0+1:#e0453b:semibold 1+6:#000000:semibold ");
    EXPECT_EQ(shown(1), "6+6:#e0453b ");
    EXPECT_TRUE(buffer.isClean());
    EXPECT_FALSE(buffer.canUndo());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(buffer.toString(), u"# Title\nplain `code`"_qs);
}

TEST_F(TintHighlighterTest, RunsTravelWithTheTextUntilTheNextPass)
{
    setText(u"x **bold** y\n`c`"_qs);
    tint();
    ASSERT_EQ(shown(0), "2+8:#000000:semibold ");

    insert(0, u"ab"_qs); // before the run: it moves right
    EXPECT_EQ(shown(0), "4+8:#000000:semibold ");
    insert(7, u"ZZ"_qs); // inside it: the typed text is plain, the run is split
    EXPECT_EQ(shown(0), "4+3:#000000:semibold 9+5:#000000:semibold ");
    EXPECT_EQ(shown(1), "0+3:#e0453b "); // the next line kept its tint

    tint(); // the next pass finds "**boZZld**" whole again
    EXPECT_EQ(shown(0), "4+10:#000000:semibold ");
}

TEST_F(TintHighlighterTest, PastedLinesAreShownPlainAndTheLinesAroundThemKeepTheirTint)
{
    setText(u"**a** x\n`b`"_qs);
    tint();
    insert(6, u"1\n**2**\n3"_qs);
    EXPECT_EQ(shown(0), "0+5:#000000:semibold ");
    EXPECT_EQ(shown(1), ""); // pasted: plain until the next pass
    EXPECT_EQ(shown(2), "");
    EXPECT_EQ(shown(3), "0+3:#e0453b ");
}

TEST_F(TintHighlighterTest, PlainPassTakesEveryTintAway)
{
    setText(u"## a\n> b"_qs);
    tint();
    ASSERT_FALSE(shown(1).empty());
    highlighter.setRuns(*MH::highlight(buffer.toString(), false), testPalette());
    EXPECT_EQ(shown(0), "");
    EXPECT_EQ(shown(1), "");
    EXPECT_TRUE(highlighter.runs().empty());
}

TEST_F(TintHighlighterTest, NewPassRepaintsOnlyChangedLines)
{
    setText(u"**a**\nplain\n**c**"_qs);
    tint();
    // A line whose formats were cleared behind the highlighter's back is left alone by a pass
    // that does not change it, and the changed line is repainted.
    laidOut[0].clear();
    insert(8, u"**b**"_qs);
    tint();
    EXPECT_EQ(shown(0), "");
    EXPECT_EQ(shown(1), "2+5:#000000:semibold ");
}

TEST_F(TintHighlighterTest, APieceOfALongLineGetsTheRunsWithinIt)
{
    // The view lays a long line out in pieces and asks for each piece's formats on its own.
    setText(u"ab **bold** `code` end"_qs);
    tint();
    const struct {
        TextRange piece;
        std::vector<std::pair<int, int>> formats; // start (in the text) and length
    } cases[] = {
        {{0, 3}, {}}, {{0, 5}, {{3, 2}}}, {{5, 8}, {{5, 6}, {12, 1}}}, {{12, 10}, {{12, 6}}}, {{18, 4}, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const QTextLayout::FormatRange &format : highlighter.formats(c.piece))
            got.push_back({format.start, format.length});
        EXPECT_EQ(got, c.formats) << c.piece.location << "+" << c.piece.length;
    }
}

TEST(TintPaletteTest, AccentKeptOnLightAndLightenedOnDark)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Link, QColor(0, 0, 255));
    light.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
    const TintPalette onLight = TintPalette::fromPalette(light);
    EXPECT_EQ(onLight.accent, markdownAccentColour());
    EXPECT_EQ(onLight.link, QColor(0, 0, 255));

    QPalette dark;
    const QColor background(30, 30, 30);
    dark.setColor(QPalette::Base, background);
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // By the WCAG formula this blue reaches only about 1.9:1 on the background, below the 3:1
    // checked below.
    dark.setColor(QPalette::Link, QColor(0, 0, 255)); // unreadable as it is
    dark.setColor(QPalette::PlaceholderText, QColor(60, 60, 60));
    const TintPalette onDark = TintPalette::fromPalette(dark);
    for (const QColor &c : {onDark.accent, onDark.link, onDark.secondary})
        EXPECT_GE(contrastRatio(c, background), 3.0) << c.name().toStdString();
    // White would pass the contrast check too, so comparing channels makes sure the hue survives
    // the lightening.
    EXPECT_GT(onDark.link.blueF(), onDark.link.redF());     // still a blue
    EXPECT_GT(onDark.accent.redF(), onDark.accent.blueF()); // still a red
}

} // namespace
