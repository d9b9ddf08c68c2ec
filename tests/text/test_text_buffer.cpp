// The document's text buffer: lines of every shape against a plain reading of the same text,
// edits with the changes they report, snapshots that stay as they were, and the undo history
// with its typing steps, groups, selections and clean point.
#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <vector>

#include "text/TextBuffer.h"

void PrintTo(const TextRange &value, std::ostream *out)
{
    *out << "{" << value.location << ", " << value.length << "}";
}

void PrintTo(const TextChange &value, std::ostream *out)
{
    *out << "{at " << value.position << ", -" << value.removed << " +" << value.added << ", line " << value.firstLine
         << " " << (value.lineDelta >= 0 ? "+" : "") << value.lineDelta << "}";
}

namespace {

// The lines of `text` read the slow way: split at every line feed.
std::vector<TextRange> expectedLines(const QString &text)
{
    std::vector<TextRange> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            lines.push_back({start, i - start});
            start = i + 1;
        }
    }
    return lines;
}

// Every line query of `snapshot` against the slow reading of `text`.
void expectLinesOf(const TextSnapshot &snapshot, const QString &text)
{
    const std::vector<TextRange> lines = expectedLines(text);
    ASSERT_EQ(snapshot.length(), text.size());
    ASSERT_EQ(snapshot.lineCount(), qsizetype(lines.size()));
    for (qsizetype line = 0; line < qsizetype(lines.size()); ++line) {
        EXPECT_EQ(snapshot.lineRange(line), lines[size_t(line)]) << "line " << line;
        EXPECT_EQ(snapshot.lineStart(line), lines[size_t(line)].location) << "line " << line;
        // Every position of the line, its "\n" included, belongs to it.
        for (qsizetype p = lines[size_t(line)].location; p <= lines[size_t(line)].end(); ++p)
            EXPECT_EQ(snapshot.lineAt(p), line) << "position " << p;
    }
    // Out of range: clamped.
    EXPECT_EQ(snapshot.lineAt(-5), 0);
    EXPECT_EQ(snapshot.lineAt(text.size() + 5), qsizetype(lines.size()) - 1);
    EXPECT_EQ(snapshot.lineRange(-1), lines.front());
    EXPECT_EQ(snapshot.lineRange(qsizetype(lines.size()) + 3), lines.back());
    EXPECT_EQ(snapshot.toString(), text);
}

struct LinesCase {
    const char *name;
    QString text;
};

void PrintTo(const LinesCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextBufferLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextBufferLines, MatchAPlainReading)
{
    const TextBuffer buffer(GetParam().text);
    expectLinesOf(buffer.snapshot(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextBufferLines,
                         ::testing::Values(LinesCase{"empty", QString()}, LinesCase{"one line", u"abc"_qs},
                                           LinesCase{"only a line feed", u"\n"_qs},
                                           LinesCase{"two line feeds", u"\n\n"_qs},
                                           LinesCase{"trailing line feed", u"ab\ncd\n"_qs},
                                           LinesCase{"leading line feed", u"\nab"_qs},
                                           LinesCase{"other breaks are characters", u"a\u2028b\rc\u0085d"_qs},
                                           LinesCase{"surrogates", u"\U0001F600\n\U0001F600x\n"_qs}));

struct EditCase {
    const char *name;
    QString before;
    TextRange range;
    QString replacement;
    QString after;
    TextChange change;
};

void PrintTo(const EditCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextBufferEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextBufferEdits, ChangeTheTextAndReportTheirLines)
{
    const EditCase &k = GetParam();
    TextBuffer buffer(k.before);
    std::vector<TextChange> reported;
    buffer.addChangeListener([&](const TextChange &change) { reported.push_back(change); });
    EXPECT_EQ(buffer.replace(k.range, k.replacement), k.change);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), k.change);
    expectLinesOf(buffer.snapshot(), k.after);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TextBufferEdits,
    ::testing::Values(EditCase{"insert into empty", QString(), {0, 0}, u"a\nb"_qs, u"a\nb"_qs, {0, 0, 3, 0, 1}},
                      EditCase{"insert a line feed", u"ab\ncd"_qs, {4, 0}, u"\n"_qs, u"ab\nc\nd"_qs, {4, 0, 1, 1, 1}},
                      EditCase{"remove a line feed", u"ab\ncd"_qs, {2, 1}, QString(), u"abcd"_qs, {2, 1, 0, 0, -1}},
                      EditCase{
                          "replace across lines", u"a\nb\nc\nd"_qs, {1, 4}, u"X"_qs, u"aX\nd"_qs, {1, 4, 1, 0, -2}},
                      EditCase{"at the end", u"a\n"_qs, {2, 0}, u"z"_qs, u"a\nz"_qs, {2, 0, 1, 1, 0}},
                      EditCase{"range clamped", u"abc"_qs, {2, 10}, u"!"_qs, u"ab!"_qs, {2, 1, 1, 0, 0}}));

TEST(TextBuffer, SnapshotsStayAsTheyWereAfterEdits)
{
    TextBuffer buffer(u"one\ntwo\nthree"_qs);
    const TextSnapshot before = buffer.snapshot();
    buffer.replace({4, 3}, u"2\n2"_qs);
    const TextSnapshot middle = buffer.snapshot();
    buffer.replace({0, buffer.length()}, QString());
    expectLinesOf(before, u"one\ntwo\nthree"_qs);
    expectLinesOf(middle, u"one\n2\n2\nthree"_qs);
    expectLinesOf(buffer.snapshot(), QString());
    EXPECT_NE(before.revision(), middle.revision());
    EXPECT_EQ(buffer.snapshot().revision(), buffer.snapshot().revision());
}

TEST(TextBuffer, AnUneditedTextIsTheStringHandedIn)
{
    const QString text = u"# Notes\nsome text\n"_qs.repeated(3); // held on the heap, as a loaded file is
    const TextBuffer buffer(text);
    EXPECT_TRUE(buffer.toString().isSharedWith(text));
    EXPECT_EQ(buffer.toString().constData(), text.constData());
}

TEST(TextBuffer, TypingJoinsWordRunsAndUndoGivesBackTheSelection)
{
    TextBuffer buffer;
    const QString typed = u"ab cd"_qs;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        buffer.setSelectionsForNextStep({i, 0}, {i + 1, 0});
        buffer.replace({i, 0}, typed.mid(i, 1), TextBuffer::EditKind::typing);
    }
    EXPECT_EQ(buffer.toString(), typed);
    EXPECT_EQ(buffer.undo(), TextRange(3, 0)); // "cd", the word begun after the space
    EXPECT_EQ(buffer.toString(), u"ab "_qs);
    EXPECT_EQ(buffer.undo(), TextRange(0, 0)); // "ab " at once
    EXPECT_EQ(buffer.toString(), QString());
    EXPECT_FALSE(buffer.canUndo());
    EXPECT_EQ(buffer.redo(), TextRange(3, 0));
    EXPECT_EQ(buffer.redo(), TextRange(5, 0));
    EXPECT_EQ(buffer.toString(), typed);
    EXPECT_FALSE(buffer.redo());
}

TEST(TextBuffer, TheCleanPointComesBackByUndo)
{
    TextBuffer buffer(u"x"_qs);
    EXPECT_TRUE(buffer.isClean());
    buffer.replace({1, 0}, u"y"_qs);
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_TRUE(buffer.isClean());
    buffer.redo();
    EXPECT_FALSE(buffer.isClean());
    buffer.markClean();
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());
    buffer.replace({0, 0}, u"z"_qs); // the clean state is undone and now out of reach
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());
}

} // namespace
