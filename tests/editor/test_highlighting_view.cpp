/*
 * Checks a highlighter that lays Markdown colours over a text document, and the palette those
 * colours come from. Most tests fill a plain text view, run a pass with tint(), sometimes edit
 * through a cursor, then read back what a line shows with shown(). The formats are read from each
 * block's layout, so the tests see the display only and can separately check that text, undo and
 * modified state stay put. The last test needs no document and checks colour contrast alone.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "editor/MarkdownTintHighlighter.h"
#include "text/MarkdownHighlighting.h"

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

// The formats shown on one line as "start+length:colour[:semibold]" entries.
std::string shown(QTextDocument &document, int blockNumber)
{
    std::string out;
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    // Starts count from the beginning of the block, not of the document. Each entry ends in a
    // space, so expected strings do too, and a line without formats gives "".
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        out += std::to_string(range.start) + "+" + std::to_string(range.length) + ":" +
               range.format.foreground().color().name().toStdString();
        if (range.format.fontWeight() == QFont::DemiBold)
            out += ":semibold";
        out += " ";
    }
    return out;
}

void tint(MarkdownTintHighlighter &highlighter, QTextDocument &document)
{
    // The raw text has one separator character between blocks, so offsets in it match document
    // positions.
    highlighter.setRuns(*MH::highlight(document.toRawText(), true), testPalette());
}

class TintHighlighterTest : public ::testing::Test {
protected:
    QPlainTextEdit view;
    // Members are initialised in declaration order, so the view must stay above the two members
    // that use its document.
    QTextDocument &document = *view.document();
    MarkdownTintHighlighter *highlighter = new MarkdownTintHighlighter(view.document());
};

TEST_F(TintHighlighterTest, ShowsRunsWithoutTouchingTextUndoOrModifiedState)
{
    view.setPlainText(u"# Title\nplain `code`"_qs);
    document.setModified(false);
    // Created after the text is set, so that only changes made by the pass would be counted.
    QSignalSpy changes(&document, &QTextDocument::contentsChange);
    tint(*highlighter, document);

    EXPECT_EQ(shown(document, 0), "0+1:#e0453b:semibold 1+6:#000000:semibold ");
    // The code run starts at document position 14, but its block starts at 8, hence 6. The
    // backticks belong to the run.
    EXPECT_EQ(shown(document, 1), "6+6:#e0453b ");
    EXPECT_FALSE(document.isModified());
    EXPECT_FALSE(document.isUndoAvailable());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(document.toRawText(), u"# Title\u2029plain `code`"_qs);
}

TEST_F(TintHighlighterTest, RunsTravelWithTheTextUntilTheNextPass)
{
    view.setPlainText(u"x **bold** y\n`c`"_qs);
    tint(*highlighter, document);
    ASSERT_EQ(shown(document, 0), "2+8:#000000:semibold ");

    QTextCursor cursor(&document);
    cursor.setPosition(0);
    cursor.insertText(u"ab"_qs); // before the run: it moves right
    EXPECT_EQ(shown(document, 0), "4+8:#000000:semibold ");
    // Position 7 falls after "**b": three characters keep the tint before the typed pair, and the
    // other five resume at 9.
    cursor.setPosition(7);
    cursor.insertText(u"ZZ"_qs); // inside it: the typed text is plain, the run is split
    EXPECT_EQ(shown(document, 0), "4+3:#000000:semibold 9+5:#000000:semibold ");
    EXPECT_EQ(shown(document, 1), "0+3:#e0453b "); // the next line kept its tint

    tint(*highlighter, document); // the next pass finds "**boZZld**" whole again
    EXPECT_EQ(shown(document, 0), "4+10:#000000:semibold ");
}

TEST_F(TintHighlighterTest, PastedLinesAreShownPlainAndTheLinesAroundThemKeepTheirTint)
{
    view.setPlainText(u"**a** x\n`b`"_qs);
    tint(*highlighter, document);
    QTextCursor cursor(&document);
    // Just before "x", so the paste makes four lines: "**a** 1", "**2**", "3x" and "`b`".
    cursor.setPosition(6);
    cursor.insertText(u"1\n**2**\n3"_qs);
    EXPECT_EQ(shown(document, 0), "0+5:#000000:semibold ");
    EXPECT_EQ(shown(document, 1), ""); // pasted: plain until the next pass
    EXPECT_EQ(shown(document, 2), "");
    EXPECT_EQ(shown(document, 3), "0+3:#e0453b ");
}

TEST_F(TintHighlighterTest, PlainPassTakesEveryTintAway)
{
    view.setPlainText(u"## a\n> b"_qs);
    tint(*highlighter, document);
    // Without this check, the empty results below could also come from a line that never had a
    // tint.
    ASSERT_FALSE(shown(document, 1).empty());
    highlighter->setRuns(*MH::highlight(document.toRawText(), false), testPalette());
    EXPECT_EQ(shown(document, 0), "");
    EXPECT_EQ(shown(document, 1), "");
    EXPECT_TRUE(highlighter->runs().empty());
}

TEST_F(TintHighlighterTest, NewPassRepaintsOnlyChangedLines)
{
    view.setPlainText(u"**a**\nplain\n**c**"_qs);
    tint(*highlighter, document);
    // A line whose formats were cleared behind the highlighter's back is left alone by a pass
    // that does not change it, and the changed line is repainted.
    const QTextBlock first = document.findBlockByNumber(0);
    first.layout()->clearFormats();
    document.markContentsDirty(first.position(), first.length());
    QTextCursor cursor(&document);
    // The second line starts at 6, so this makes it "pl**b**ain", with the bold run at 2.
    cursor.setPosition(8);
    cursor.insertText(u"**b**"_qs);
    tint(*highlighter, document);
    EXPECT_EQ(shown(document, 0), "");
    EXPECT_EQ(shown(document, 1), "2+5:#000000:semibold ");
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
