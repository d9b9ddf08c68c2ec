// The document's text buffer: lines of every shape against a plain reading of the same text,
// edits with the changes they report (on the edges of the buffer's pieces too), snapshots that
// stay as they were and share their one flat copy, and the undo history with its typing steps,
// groups, selections and clean point.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>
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

using Kind = TextBuffer::EditKind;

TextRange range(qsizetype location, qsizetype length = 0)
{
    return {location, length};
}

// A text held on the heap, as a loaded file is (a literal's text is never shared).
QString heap(const QString &text)
{
    QString copy;
    copy.reserve(text.size());
    copy.append(text);
    return copy;
}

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

// Every line query of `snapshot` against the slow reading of `text`, and its pieces.
void expectLinesOf(const TextSnapshot &snapshot, const QString &text)
{
    const std::vector<TextRange> lines = expectedLines(text);
    ASSERT_EQ(snapshot.length(), text.size());
    ASSERT_EQ(snapshot.toString(), text);
    ASSERT_EQ(snapshot.lineCount(), qsizetype(lines.size()));
    for (qsizetype line = 0; line < qsizetype(lines.size()); ++line) {
        const TextRange expected = lines[size_t(line)];
        ASSERT_EQ(snapshot.lineRange(line), expected) << "line " << line;
        ASSERT_EQ(snapshot.lineStart(line), expected.location) << "line " << line;
        // Every position of the line, its "\n" included, belongs to it.
        for (qsizetype p = expected.location; p <= expected.end(); ++p)
            ASSERT_EQ(snapshot.lineAt(p), line) << "position " << p;
    }
    // Out of range: clamped.
    EXPECT_EQ(snapshot.lineAt(-5), 0);
    EXPECT_EQ(snapshot.lineAt(text.size() + 5), qsizetype(lines.size()) - 1);
    EXPECT_EQ(snapshot.lineRange(-1), lines.front());
    EXPECT_EQ(snapshot.lineRange(qsizetype(lines.size()) + 3), lines.back());
    EXPECT_EQ(snapshot.lineStart(qsizetype(lines.size()) + 3), lines.back().location);
    // The pieces: in order, none empty, together the text.
    qsizetype next = 0;
    snapshot.forEachPiece({0, text.size()}, [&](QStringView piece, qsizetype start) {
        EXPECT_EQ(start, next);
        EXPECT_FALSE(piece.isEmpty());
        EXPECT_EQ(piece, QStringView(text).mid(start, piece.size()));
        next = start + piece.size();
        return true;
    });
    EXPECT_EQ(next, text.size());
}

// Where the pieces of `snapshot` begin.
std::vector<qsizetype> pieceStarts(const TextSnapshot &snapshot)
{
    std::vector<qsizetype> starts;
    snapshot.forEachPiece({0, snapshot.length()}, [&](QStringView, qsizetype start) {
        starts.push_back(start);
        return true;
    });
    return starts;
}

// ---- Lines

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
                                           LinesCase{"other breaks are characters", u"a\u2028b\rc\u0085d\u2029e"_qs},
                                           LinesCase{"surrogates", u"\U0001F600\n\U0001F600x\n"_qs},
                                           // Long enough for many pieces: line feeds on and next to every piece edge.
                                           LinesCase{"many pieces of lines", u"line\n"_qs.repeated(5000)},
                                           LinesCase{"many pieces of line feeds", u"\n"_qs.repeated(20000)},
                                           LinesCase{"one long line", u"x"_qs.repeated(30000)},
                                           LinesCase{"pairs over piece edges", u"a\U0001F600\n"_qs.repeated(6000)}));

TEST(TextBuffer, PiecesNeverPartASurrogatePair)
{
    // Pairs at odd and even offsets, so that some cut would fall inside one.
    for (const QString &unit : {u"\U0001F600"_qs, u"a\U0001F600"_qs, u"ab\U0001F600"_qs}) {
        const QString text = heap(unit.repeated(9000));
        TextBuffer buffer(text);
        const std::vector<qsizetype> starts = pieceStarts(buffer.snapshot());
        ASSERT_GT(starts.size(), 2u) << "the text should span several pieces";
        for (const qsizetype start : starts)
            EXPECT_FALSE(text[start].isLowSurrogate()) << "a piece starts inside a pair at " << start;
        // Typing a pair's two halves one by one at a piece edge still gives whole pairs back.
        const qsizetype edge = starts[1];
        buffer.replace(range(edge), QString(QChar(0xD83D)), Kind::typing);
        buffer.replace(range(edge + 1), QString(QChar(0xDE03)), Kind::typing);
        QString expected = text;
        expected.insert(edge, u"\U0001F603"_qs);
        EXPECT_EQ(buffer.toString(), expected);
        EXPECT_EQ(buffer.text(range(edge, 2)), u"\U0001F603"_qs);
        for (const qsizetype start : pieceStarts(buffer.snapshot()))
            EXPECT_FALSE(expected[start].isLowSurrogate()) << "a piece starts inside a pair at " << start;
    }

    // Whole pieces taken out from between the two halves of a pair: the halves meet in one piece.
    QString halves =
        heap(u"x"_qs.repeated(5000) + QChar(0xD83D) + u"y"_qs.repeated(20000) + QChar(0xDE00) + u"z"_qs.repeated(5000));
    TextBuffer buffer(halves);
    const std::vector<qsizetype> starts = pieceStarts(buffer.snapshot());
    const auto firstAfterHigh = std::upper_bound(starts.begin(), starts.end(), qsizetype(5000));
    const auto firstAtLow = std::upper_bound(starts.begin(), starts.end(), qsizetype(25001)) - 1;
    ASSERT_LT(firstAfterHigh, firstAtLow);
    // From the first edge past the high half to the last edge before the low one, then the rest.
    buffer.replace(range(*firstAfterHigh, *firstAtLow - *firstAfterHigh), QString());
    halves.remove(*firstAfterHigh, *firstAtLow - *firstAfterHigh);
    const qsizetype high = halves.indexOf(QChar(0xD83D));
    buffer.replace(range(high + 1, halves.indexOf(QChar(0xDE00)) - high - 1), QString());
    halves.remove(high + 1, halves.indexOf(QChar(0xDE00)) - high - 1);
    ASSERT_EQ(buffer.toString(), halves);
    for (const qsizetype start : pieceStarts(buffer.snapshot()))
        EXPECT_FALSE(halves[start].isLowSurrogate()) << "a piece starts inside a pair at " << start;
}

// ---- Edits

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
                      EditCase{"on a line feed", u"ab\ncd"_qs, {2, 0}, u"x"_qs, u"abx\ncd"_qs, {2, 0, 1, 0, 0}},
                      EditCase{
                          "replace across lines", u"a\nb\nc\nd"_qs, {1, 4}, u"X"_qs, u"aX\nd"_qs, {1, 4, 1, 0, -2}},
                      EditCase{"at the end", u"a\n"_qs, {2, 0}, u"z"_qs, u"a\nz"_qs, {2, 0, 1, 1, 0}},
                      EditCase{"everything removed", u"a\nb\n"_qs, {0, 4}, QString(), QString(), {0, 4, 0, 0, -2}},
                      EditCase{"range clamped", u"abc"_qs, {2, 10}, u"!"_qs, u"ab!"_qs, {2, 1, 1, 0, 0}}));

// Edits on a text of many pieces, each against the same edit of a plain string: short and long,
// across piece edges and across most of the text.
TEST(TextBuffer, EditsAcrossPiecesMatchAPlainString)
{
    QString model = heap(u"line of text\n"_qs.repeated(8000)); // about 25 pieces
    TextBuffer buffer(model);
    const std::vector<qsizetype> edges = pieceStarts(buffer.snapshot());
    ASSERT_GT(edges.size(), 10u);
    struct Edit {
        TextRange range;
        QString replacement;
    };
    const qsizetype edge = edges[3];
    const std::vector<Edit> edits{
        {range(edge), u"x"_qs},                              // at a piece's start
        {range(edge - 1, 2), u"yz\n"_qs},                    // over an edge
        {range(edge - 10, 20), QString()},                   // an edge removed
        {range(edges[5] - 3, edges[8] - edges[5]), u"+"_qs}, // several pieces into one character
        {range(edges[2]), u"long\n"_qs.repeated(3000)},      // pieces of their own put in
        {range(100, model.size() - 200), u"\n"_qs},          // almost everything
        {range(0, 0), u"a\U0001F600\n"_qs.repeated(2000)},
    };
    std::vector<std::pair<TextSnapshot, QString>> kept;
    for (const Edit &edit : edits) {
        kept.emplace_back(buffer.snapshot(), model);
        const qsizetype end = std::min(edit.range.end(), model.size());
        const TextChange change = buffer.replace(edit.range, edit.replacement);
        EXPECT_EQ(change.firstLine, QStringView(model).left(edit.range.location).count(u'\n'));
        EXPECT_EQ(change.lineDelta,
                  edit.replacement.count(u'\n') -
                      QStringView(model).mid(edit.range.location, end - edit.range.location).count(u'\n'));
        model.replace(edit.range.location, end - edit.range.location, edit.replacement);
        expectLinesOf(buffer.snapshot(), model);
    }
    // Every snapshot taken on the way still holds its text.
    for (const auto &[snapshot, text] : kept)
        expectLinesOf(snapshot, text);
    // And undo walks back through every one of them.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        ASSERT_TRUE(buffer.undo());
        EXPECT_EQ(buffer.toString(), it->second);
    }
    EXPECT_FALSE(buffer.canUndo());
}

// ---- Snapshots

TEST(TextBuffer, SnapshotsStayAsTheyWereAfterEdits)
{
    TextBuffer buffer(u"one\ntwo\nthree"_qs);
    const TextSnapshot before = buffer.snapshot();
    buffer.replace({4, 3}, u"2\n2"_qs);
    const TextSnapshot middle = buffer.snapshot();
    buffer.replace({0, buffer.length()}, QString());
    buffer.undo();
    buffer.replace({0, 0}, u"zero\n"_qs);
    expectLinesOf(before, u"one\ntwo\nthree"_qs);
    expectLinesOf(middle, u"one\n2\n2\nthree"_qs);
    expectLinesOf(buffer.snapshot(), u"zero\none\n2\n2\nthree"_qs);
    EXPECT_NE(before.revision(), middle.revision());
    EXPECT_NE(middle.revision(), buffer.snapshot().revision());
    EXPECT_EQ(buffer.snapshot().revision(), buffer.snapshot().revision());
    EXPECT_EQ(TextSnapshot().length(), 0);
    EXPECT_EQ(TextSnapshot().lineCount(), 1);
}

TEST(TextBuffer, AnUneditedTextIsTheStringHandedIn)
{
    const QString text = heap(u"# Notes\nsome text\n"_qs.repeated(1000)); // several pieces
    TextBuffer buffer(text);
    EXPECT_TRUE(buffer.toString().isSharedWith(text));
    EXPECT_EQ(buffer.snapshot().text({0, text.size()}).constData(), text.constData());

    const QString other = heap(u"other\n"_qs.repeated(900));
    buffer.setText(other);
    EXPECT_TRUE(buffer.toString().isSharedWith(other));
    // The pieces are slices of that string, not copies of it.
    buffer.snapshot().forEachPiece({0, other.size()}, [&](QStringView piece, qsizetype start) {
        EXPECT_EQ(piece.data(), other.constData() + start);
        return true;
    });
}

TEST(TextBuffer, OneFlatCopyPerSnapshotSharedByAllItsCopies)
{
    TextBuffer buffer(heap(u"abc\n"_qs.repeated(5000)));
    buffer.replace(range(10), u"!"_qs);
    const TextSnapshot snapshot = buffer.snapshot();
    const TextSnapshot copy = snapshot;
    const QString first = snapshot.toString();
    EXPECT_TRUE(copy.toString().isSharedWith(first));
    EXPECT_TRUE(buffer.toString().isSharedWith(first));
    buffer.replace(range(0), u"?"_qs);
    EXPECT_FALSE(buffer.toString().isSharedWith(first));
    EXPECT_TRUE(snapshot.toString().isSharedWith(first));
}

TEST(TextBuffer, EditsSpreadOverTheTextMoveIntoTheFlatCopyOnceMade)
{
    // Every piece written again by an edit, while the rest still holds the string first handed
    // in: once a flat copy exists (a save), the next edit points the pieces into it, so the text
    // is held once.
    QString model = heap(u"spread edits\n"_qs.repeated(20000));
    TextBuffer buffer(model);
    const TextSnapshot before = buffer.snapshot();
    const std::vector<qsizetype> starts = pieceStarts(before);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        buffer.replace(range(*it + 1), u"+"_qs, Kind::typing);
        model.insert(*it + 1, u'+');
    }
    const QString saved = buffer.toString();
    buffer.replace(range(0), u"!"_qs, Kind::typing);
    model.insert(0, u'!');
    qsizetype intoSaved = 0;
    buffer.snapshot().forEachPiece({0, buffer.length()}, [&](QStringView piece, qsizetype) {
        intoSaved += piece.data() >= saved.constData() && piece.data() < saved.constData() + saved.size();
        return true;
    });
    EXPECT_GE(intoSaved, qsizetype(starts.size()) - 2); // all but the piece just edited
    expectLinesOf(buffer.snapshot(), model);
    expectLinesOf(before, u"spread edits\n"_qs.repeated(20000));
    while (buffer.undo())
        ;
    EXPECT_EQ(buffer.toString(), u"spread edits\n"_qs.repeated(20000));
}

TEST(TextBuffer, ItsFlatCopyLetGoTheTextIsHeldOnce)
{
    QString model = heap(u"held once\n"_qs.repeated(10000));
    TextBuffer buffer(model);
    buffer.replace(range(5), u"!"_qs);
    model.insert(5, u'!');
    const TextSnapshot reading = buffer.snapshot(); // a worker still reading the state
    const QString flat = reading.toString();
    int changes = 0;
    buffer.addChangeListener([&](const TextChange &) { ++changes; });
    buffer.releaseFlatCopy();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(buffer.snapshot().revision(), reading.revision()); // the same text
    // The pieces are slices of the flat copy now, which the text gives back without a copy.
    EXPECT_TRUE(buffer.toString().isSharedWith(flat));
    buffer.snapshot().forEachPiece({0, buffer.length()}, [&](QStringView piece, qsizetype start) {
        EXPECT_EQ(piece.data(), flat.constData() + start);
        return true;
    });
    expectLinesOf(reading, model);
    expectLinesOf(buffer.snapshot(), model);
    buffer.undo();
    EXPECT_EQ(buffer.toString(), u"held once\n"_qs.repeated(10000));
    buffer.releaseFlatCopy(); // no flat copy of this state yet: nothing to do
    EXPECT_EQ(buffer.toString(), u"held once\n"_qs.repeated(10000));
}

TEST(TextBuffer, SnapshotsAreReadOnOtherThreadsWhileTheBufferEdits)
{
    QString model = heap(u"worker thread line\n"_qs.repeated(4000));
    TextBuffer buffer(model);
    buffer.replace(range(5), u"x"_qs);
    model.insert(5, u"x"_qs);
    const TextSnapshot snapshot = buffer.snapshot();
    std::vector<QString> seen(4);
    std::vector<std::thread> readers;
    for (size_t k = 0; k < seen.size(); ++k)
        readers.emplace_back([&snapshot, &seen, k] {
            seen[k] = snapshot.toString();
            seen[k].detach(); // reads every character
        });
    for (int i = 0; i < 200; ++i)
        buffer.replace(range(i * 7), u"y"_qs, Kind::typing);
    for (std::thread &reader : readers)
        reader.join();
    for (const QString &text : seen)
        EXPECT_EQ(text, model);
    expectLinesOf(snapshot, model);
}

// ---- The undo history

// One thing a user does, as the view tells the buffer.
struct Action {
    enum Type { type, backspace, del, moveCaret, command } what;
    QString text = {}; // typed, or the command's replacement
    qsizetype at = -1;
    qsizetype length = 0; // the command's range
};
Action typing(const char16_t *text)
{
    return {Action::type, QString::fromUtf16(text)};
}
Action backspace()
{
    return {Action::backspace};
}
Action del()
{
    return {Action::del};
}
Action moveTo(qsizetype at)
{
    return {Action::moveCaret, QString(), at};
}
Action command(qsizetype at, qsizetype length, const char16_t *text)
{
    return {Action::command, QString::fromUtf16(text), at, length};
}

struct UndoCase {
    const char *name;
    const char16_t *before;
    qsizetype caret;
    std::vector<Action> actions;
    // The text after each undo, back to `before`.
    std::vector<const char16_t *> undone;
};

void PrintTo(const UndoCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextBufferUndo : public ::testing::TestWithParam<UndoCase> {};

TEST_P(TextBufferUndo, TakesBackAStepAtATime)
{
    const UndoCase &k = GetParam();
    TextBuffer buffer(QString::fromUtf16(k.before));
    qsizetype caret = k.caret;
    for (const Action &a : k.actions) {
        switch (a.what) {
        case Action::type:
            // Character by character, as keys come.
            for (const QChar c : a.text) {
                buffer.replace(range(caret), QString(c), Kind::typing);
                ++caret;
            }
            break;
        case Action::backspace:
            buffer.replace(range(caret - 1, 1), QString(), Kind::typing);
            --caret;
            break;
        case Action::del:
            buffer.replace(range(caret, 1), QString(), Kind::typing);
            break;
        case Action::moveCaret:
            caret = a.at;
            buffer.breakTypingStep();
            break;
        case Action::command:
            buffer.replace(range(a.at, a.length), a.text);
            caret = a.at + a.text.size();
            break;
        }
    }
    std::vector<QString> texts{buffer.toString()};
    for (const char16_t *expected : k.undone) {
        ASSERT_TRUE(buffer.undo()) << "undo " << texts.size();
        EXPECT_EQ(buffer.toString(), QString::fromUtf16(expected)) << "undo " << texts.size();
        texts.push_back(buffer.toString());
    }
    EXPECT_FALSE(buffer.canUndo());
    // Redo walks forward through the same texts.
    texts.pop_back();
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        ASSERT_TRUE(buffer.redo());
        EXPECT_EQ(buffer.toString(), *it);
    }
    EXPECT_FALSE(buffer.canRedo());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TextBufferUndo,
    ::testing::Values(
        UndoCase{"a word at once", u"", 0, {typing(u"hello")}, {u""}},
        UndoCase{"words and spaces at once", u"", 0, {typing(u"typed words here")}, {u""}},
        UndoCase{"a line break ends the step", u"", 0, {typing(u"ab\ncd")}, {u"ab\n", u"ab", u""}},
        UndoCase{"backspaces join", u"hello", 5, {backspace(), backspace(), backspace()}, {u"hello"}},
        UndoCase{"deletes join", u"hello", 1, {del(), del(), del()}, {u"hello"}},
        UndoCase{"typing then backspace are two", u"", 0, {typing(u"abc"), backspace()}, {u"abc", u""}},
        UndoCase{"backspace over a line break is its own",
                 u"a\nb",
                 3,
                 {backspace(), backspace(), backspace()},
                 {u"a", u"a\n", u"a\nb"}},
        UndoCase{"a caret move ends the step", u"", 0, {typing(u"ab"), moveTo(0), typing(u"cd")}, {u"ab", u""}},
        UndoCase{"typing elsewhere without a move", u"xy", 2, {typing(u"a"), moveTo(0), typing(u"b")}, {u"xya", u"xy"}},
        UndoCase{"a command between", u"", 0, {typing(u"ab"), command(0, 0, u"#"), typing(u"c")}, {u"#ab", u"ab", u""}},
        UndoCase{"commands are a step each", u"abc", 0, {command(0, 1, u"A"), command(1, 1, u"B")}, {u"Abc", u"abc"}}));

TEST(TextBuffer, TypingOverASelectionAndOnIsOneStep)
{
    TextBuffer buffer(u"one two"_qs);
    buffer.setSelectionsForNextStep(range(4, 3), range(5));
    buffer.replace(range(4, 3), u"s"_qs, Kind::typing);
    buffer.setSelectionsForNextStep(range(5), range(6));
    buffer.replace(range(5), u"i"_qs, Kind::typing);
    buffer.setSelectionsForNextStep(range(6), range(7));
    buffer.replace(range(6), u"x"_qs, Kind::typing);
    EXPECT_EQ(buffer.toString(), u"one six"_qs);
    EXPECT_EQ(buffer.undo(), range(4, 3)); // the selection typed over comes back
    EXPECT_EQ(buffer.toString(), u"one two"_qs);
    EXPECT_EQ(buffer.redo(), range(7));
    EXPECT_EQ(buffer.toString(), u"one six"_qs);
}

TEST(TextBuffer, StepsGiveBackTheirSelections)
{
    TextBuffer buffer;
    auto type = [&](const QString &typed, qsizetype at) {
        for (qsizetype i = 0; i < typed.size(); ++i) {
            buffer.setSelectionsForNextStep(range(at + i), range(at + i + 1));
            buffer.replace(range(at + i), typed.mid(i, 1), Kind::typing);
        }
    };
    type(u"ab"_qs, 0);
    buffer.breakTypingStep(); // the caret went away and came back
    type(u" cd"_qs, 2);
    EXPECT_EQ(buffer.undo(), range(2)); // " cd": the caret before its first character
    EXPECT_EQ(buffer.undo(), range(0));
    EXPECT_FALSE(buffer.undo());
    EXPECT_EQ(buffer.redo(), range(2)); // the caret after the step's last character
    EXPECT_EQ(buffer.redo(), range(5));
    EXPECT_FALSE(buffer.redo());

    // A command without selections given: its range before, a caret after its text.
    buffer.replace(range(1, 2), u"XYZ"_qs);
    EXPECT_EQ(buffer.undo(), range(1, 2));
    EXPECT_EQ(buffer.redo(), range(4));
}

TEST(TextBuffer, AGroupIsOneStepWhateverItsEdits)
{
    // Replace All, from the end backwards, with typing in between that must not join the group.
    TextBuffer buffer(u"a-b-c-d"_qs);
    std::vector<TextChange> reported;
    buffer.addChangeListener([&](const TextChange &change) { reported.push_back(change); });
    buffer.replace(range(7), u"!"_qs, Kind::typing);
    buffer.beginEditGroup(range(0, 8));
    for (const qsizetype at : {5, 3, 1}) {
        buffer.beginEditGroup(range(0)); // nested: part of the outer group
        buffer.replace(range(at, 1), u"+\n"_qs, Kind::typing);
        buffer.endEditGroup(range(0));
        EXPECT_FALSE(buffer.canUndo()); // not while a group is open
    }
    buffer.endEditGroup(range(11));
    buffer.replace(range(11), u"?"_qs, Kind::typing); // after the group: a step of its own
    EXPECT_EQ(buffer.toString(), u"a+\nb+\nc+\nd!?"_qs);

    reported.clear();
    buffer.undo();
    EXPECT_EQ(buffer.undo(), range(0, 8));
    EXPECT_EQ(buffer.toString(), u"a-b-c-d!"_qs);
    // Each change of the group taken back and reported, last first, in the text of its moment.
    const std::vector<TextChange> expected{{11, 1, 0, 3, 0}, {1, 2, 1, 0, -1}, {3, 2, 1, 0, -1}, {5, 2, 1, 0, -1}};
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(buffer.redo(), range(11));
    EXPECT_EQ(buffer.toString(), u"a+\nb+\nc+\nd!"_qs);

    // A group that changed nothing makes no step.
    buffer.beginEditGroup(range(0));
    buffer.endEditGroup(range(0));
    buffer.undo();
    EXPECT_EQ(buffer.toString(), u"a-b-c-d!"_qs);
}

TEST(TextBuffer, ListenersHearEveryChangeAndMayLeave)
{
    TextBuffer buffer(u"x"_qs);
    int first = 0;
    std::vector<qsizetype> lengths; // as each change finds the text: already changed
    int id = 0;
    id = buffer.addChangeListener([&](const TextChange &) {
        ++first;
        buffer.removeChangeListener(id); // while being called
    });
    buffer.addChangeListener([&](const TextChange &) { lengths.push_back(buffer.length()); });
    buffer.replace(range(0), u"a"_qs);
    buffer.replace(range(0, 1), QString());
    buffer.setText(u"whole\nnew"_qs);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(lengths, (std::vector<qsizetype>{2, 1, 9}));
    EXPECT_FALSE(buffer.canUndo());
}

// ---- The clean point

TEST(TextBuffer, TheCleanPointComesBackByUndoAndGoesByRedo)
{
    TextBuffer buffer(u"x"_qs);
    EXPECT_TRUE(buffer.isClean());
    buffer.replace(range(1), u"y"_qs);
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_TRUE(buffer.isClean());
    buffer.redo();
    EXPECT_FALSE(buffer.isClean());
    buffer.markClean(); // saved as "xy"
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());
    buffer.redo();
    EXPECT_TRUE(buffer.isClean());
    buffer.undo();
    buffer.replace(range(0), u"z"_qs); // the saved state is undone, and now out of reach
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());
}

TEST(TextBuffer, AGroupUnderWayIsNotClean)
{
    // The window asks as each change of a command arrives, before the group's step is made.
    TextBuffer buffer(u"x"_qs);
    std::vector<bool> clean;
    buffer.addChangeListener([&](const TextChange &) { clean.push_back(buffer.isClean()); });
    buffer.beginEditGroup(range(0));
    EXPECT_TRUE(buffer.isClean());
    buffer.replace(range(0), u"a"_qs);
    buffer.endEditGroup(range(1));
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_TRUE(buffer.isClean());
    EXPECT_EQ(clean, (std::vector<bool>{false, true}));
}

TEST(TextBuffer, TypingAfterASaveIsAStepOfItsOwn)
{
    TextBuffer buffer;
    buffer.replace(range(0), u"a"_qs, Kind::typing);
    buffer.markClean();
    buffer.replace(range(1), u"b"_qs, Kind::typing);
    EXPECT_FALSE(buffer.isClean());
    buffer.undo();
    EXPECT_EQ(buffer.toString(), u"a"_qs);
    EXPECT_TRUE(buffer.isClean());
}

TEST(TextBuffer, TheCleanPointForgottenOrClearedWithTheHistory)
{
    TextBuffer buffer(u"x"_qs);
    buffer.replace(range(1), u"y"_qs);
    buffer.forgetCleanPoint(); // the file on disk changed under us
    buffer.undo();
    EXPECT_FALSE(buffer.isClean());

    buffer.markClean();
    buffer.clearHistory(); // the text is still the saved one
    EXPECT_TRUE(buffer.isClean());
    EXPECT_FALSE(buffer.canUndo());
    EXPECT_FALSE(buffer.canRedo());
    buffer.replace(range(0), u"w"_qs);
    buffer.clearHistory();
    EXPECT_FALSE(buffer.isClean());

    // A whole new text has no clean point until it is marked.
    buffer.setText(u"loaded"_qs);
    EXPECT_FALSE(buffer.isClean());
    buffer.markClean();
    EXPECT_TRUE(buffer.isClean());
}

} // namespace
