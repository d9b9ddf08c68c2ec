// The text of a recovery copy, taken a slice at a time: whatever is edited between the slices,
// the finished copy is the text as it stands when the last slice is taken.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "editor/IncrementalTextCopy.h"
#include "editor/MarkdownTextView.h"

namespace {

QString sampleText()
{
    // Several slices long, with lines, characters outside the basic plane and a no-break space.
    QString text;
    for (int i = 0; text.size() < 3 * IncrementalTextCopy::sliceLength + 123; ++i)
        text += QStringLiteral("line %1 caf\u00e9 \U0001F600\u00a0end\n").arg(i);
    return text;
}

} // namespace

TEST(IncrementalTextCopy, EditsBetweenTheSlicesAreInTheFinishedCopy)
{
    const qsizetype slice = IncrementalTextCopy::sliceLength;
    const struct {
        const char *what;
        std::function<void(MarkdownTextView &)> edit;
    } cases[] = {
        {"nothing", [](MarkdownTextView &) {}},
        {"typing in the part copied",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{100, 0}, QStringLiteral("typed"), {105, 0}});
         }},
        {"a line break typed in the part copied",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{10, 0}, QStringLiteral("\n\n"), {12, 0}});
         }},
        {"deleting in the part copied",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{50, 300}, QString(), {50, 0}});
         }},
        {"deleting across the end of the part copied",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{slice - 40, 100}, QString(), {slice - 40, 0}});
         }},
        {"typing beyond it",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{2 * slice, 0}, QStringLiteral("later"), {0, 0}});
         }},
        {"typing right at its end",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{slice, 0}, QStringLiteral("x"), {0, 0}});
         }},
        {"typing in the second slice",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{slice + 7, 0}, QStringLiteral("typed"), {slice + 12, 0}});
         }},
        {"deleting across two slices copied",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{slice - 10, slice + 20}, QString(), {slice - 10, 0}});
         }},
        {"a paste longer than a slice in the first",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{30, 0}, QStringLiteral("pasted ").repeated(slice / 5), {30, 0}});
         }},
        {"typing at the very start",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{0, 0}, QStringLiteral("first "), {0, 0}});
         }},
        // Edits that keep the length: the copy's length alone cannot tell them.
        {"overtyping in the part copied",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{20, 3}, QStringLiteral("[x]"), {23, 0}});
         }},
        {"overtyping across the end of a slice copied",
         [slice](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{slice - 3, 6}, QStringLiteral("ABCDEF"), {slice + 3, 0}});
         }},
        {"the whole text replaced", [](MarkdownTextView &v) { v.setString(QStringLiteral("short now")); }},
        {"everything deleted",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{0, v.length()}, QString(), {0, 0}});
         }},
    };
    // Each edit made after the first slice, and again after the third: the part copied is then
    // several slices, and an edit falls inside one of them or across their ends.
    for (const int slicesBefore : {1, 3})
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(slicesBefore);
            MarkdownTextView view;
            view.setString(sampleText());
            IncrementalTextCopy copy(&view);
            std::optional<QString> done;
            copy.start([&](QStringList slices) { done = slices.join(QString()); });
            for (int slice = 0; slice < slicesBefore; ++slice)
                ASSERT_FALSE(copy.step());
            c.edit(view);
            // A later start while the copy runs goes on with it.
            copy.start([&](QStringList slices) { done = slices.join(QString()); });
            int steps = 0;
            while (!copy.step())
                ASSERT_LT(++steps, 100);
            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(*done, view.string());
            EXPECT_FALSE(copy.isRunning());
        }
}

TEST(IncrementalTextCopy, ACancelledCopyTellsNobody)
{
    MarkdownTextView view;
    view.setString(sampleText());
    IncrementalTextCopy copy(&view);
    bool told = false;
    copy.start([&](QStringList) { told = true; });
    copy.step();
    copy.cancel();
    EXPECT_FALSE(copy.isRunning());
    EXPECT_TRUE(copy.step());
    EXPECT_FALSE(told);
}

// An edit inside the part copied is carried into its slice: the copy goes on where it was, it
// neither starts over nor copies that part again.
TEST(IncrementalTextCopy, AnEditInACopiedSliceCostsNoFurtherSlices)
{
    const qsizetype slice = IncrementalTextCopy::sliceLength;
    for (const qsizetype position : {qsizetype(5), slice + 7, 2 * slice, 3 * slice - 1}) {
        SCOPED_TRACE(position);
        MarkdownTextView view;
        view.setString(sampleText()); // three slices and a little more
        IncrementalTextCopy copy(&view);
        std::optional<QString> done;
        copy.start([&](QStringList slices) { done = slices.join(QString()); });
        for (int step = 0; step < 3; ++step)
            ASSERT_FALSE(copy.step());
        view.applyEdit(TextEdit{{position, 0}, QStringLiteral("typed"), {position + 5, 0}});
        EXPECT_TRUE(copy.step()); // the last slice, and done
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, view.string());
    }
    // Several edits in one copy, forward and back across the slices copied.
    MarkdownTextView view;
    view.setString(sampleText());
    IncrementalTextCopy copy(&view);
    std::optional<QString> done;
    copy.start([&](QStringList slices) { done = slices.join(QString()); });
    for (int step = 0; step < 3; ++step)
        ASSERT_FALSE(copy.step());
    for (const qsizetype position : {2 * slice, 2 * slice + 3, qsizetype(5), slice + 7, 3 * slice - 1, slice})
        view.applyEdit(TextEdit{{position, 0}, QStringLiteral("typed"), {position + 5, 0}});
    EXPECT_TRUE(copy.step());
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(*done, view.string());
}

// An edit across the end of a copied slice: the copy keeps what is still the same before it and
// goes on from the edit, never starting over (nor keeping the later slices, which no longer fit).
TEST(IncrementalTextCopy, AnEditAcrossASlicesEndGoesOnFromTheEdit)
{
    const qsizetype slice = IncrementalTextCopy::sliceLength;
    for (const QString &replacement : {QStringLiteral("ABCDEF"), QStringLiteral("AB"), QStringLiteral("ABCDEFGHIJ")}) {
        SCOPED_TRACE(replacement.toStdString());
        MarkdownTextView view;
        view.setString(sampleText());
        IncrementalTextCopy copy(&view);
        std::optional<QString> done;
        copy.start([&](QStringList slices) { done = slices.join(QString()); });
        for (int step = 0; step < 3; ++step)
            ASSERT_FALSE(copy.step());
        view.applyEdit(TextEdit{{slice - 3, 6}, replacement, {slice - 3 + replacement.size(), 0}});
        // From the edit to the end, a slice at a time (a pair of surrogates may lengthen one).
        const int most = int((view.length() - (slice - 3) + slice - 1) / slice);
        int steps = 1;
        while (!copy.step())
            ASSERT_LT(++steps, 100);
        EXPECT_LE(steps, most);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(*done, view.string());
    }
}
