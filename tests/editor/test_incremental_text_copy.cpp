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
        {"typing at the very start",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{0, 0}, QStringLiteral("first "), {0, 0}});
         }},
        {"the whole text replaced", [](MarkdownTextView &v) { v.setString(QStringLiteral("short now")); }},
        {"everything deleted",
         [](MarkdownTextView &v) {
             v.applyEdit(TextEdit{{0, v.length()}, QString(), {0, 0}});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MarkdownTextView view;
        view.setString(sampleText());
        IncrementalTextCopy copy(&view);
        std::optional<QString> done;
        copy.start([&](QString text) { done = std::move(text); });
        ASSERT_FALSE(copy.step()); // one slice copied
        c.edit(view);
        // A later start while the copy runs goes on with it.
        copy.start([&](QString text) { done = std::move(text); });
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
    copy.start([&](QString) { told = true; });
    copy.step();
    copy.cancel();
    EXPECT_FALSE(copy.isRunning());
    EXPECT_TRUE(copy.step());
    EXPECT_FALSE(told);
}
