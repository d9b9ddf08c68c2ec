// The text of a recovery copy is the buffer's snapshot, taken at once on the main thread and read
// on the writer's: whatever is edited while the copy is written, the copy is the text exactly as
// it stood when it was taken, and the buffer has every edit.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"
#include "support/TestSupport.h"
#include "text/TextBuffer.h"

namespace {

constexpr qsizetype sampleLength = 3 * 16 * 1024 + 123;

QString sampleText()
{
    // Many pieces long, with lines, characters outside the basic plane and a no-break space.
    QString text;
    for (int i = 0; text.size() < sampleLength; ++i)
        text += QStringLiteral("line %1 caf\u00e9 \U0001F600\u00a0end\n").arg(i);
    return text;
}

} // namespace

TEST(RecoverySnapshot, EditsWhileTheCopyIsWrittenStayOutOfIt)
{
    const qsizetype part = 16 * 1024;
    const struct {
        const char *what;
        std::function<void(TextBuffer &)> edit;
    } cases[] = {
        {"nothing", [](TextBuffer &) {}},
        {"typing near the start",
         [](TextBuffer &b) {
             b.replace({100, 0}, u"typed", TextBuffer::EditKind::typing);
         }},
        {"a line break typed",
         [](TextBuffer &b) {
             b.replace({10, 0}, u"\n\n");
         }},
        {"deleting",
         [](TextBuffer &b) {
             b.replace({50, 300}, u"");
         }},
        {"deleting across parts",
         [part](TextBuffer &b) {
             b.replace({part - 10, part + 20}, u"");
         }},
        {"typing at the end",
         [](TextBuffer &b) {
             b.replace({b.length(), 0}, u"later");
         }},
        {"a paste longer than a part",
         [part](TextBuffer &b) {
             b.replace({30, 0}, QStringLiteral("pasted ").repeated(part / 5));
         }},
        {"overtyping, the length kept",
         [part](TextBuffer &b) {
             b.replace({part - 3, 6}, u"ABCDEF");
         }},
        {"the whole text replaced", [](TextBuffer &b) { b.setText(QStringLiteral("short now")); }},
        {"everything deleted",
         [](TextBuffer &b) {
             b.replace({0, b.length()}, u"");
         }},
        {"many edits, then undo",
         [](TextBuffer &b) {
             for (int i = 0; i < 200; ++i)
                 b.replace({qsizetype(i) * 97, 1}, u"xy", TextBuffer::EditKind::typing);
             b.undo();
         }},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecoveryStore store(dir.filePath(QStringLiteral("recovery")));
    ASSERT_TRUE(store.open());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TextBuffer buffer(sampleText());
        // Edited once before, so the copy is of a text made of edited pieces too.
        buffer.replace({5, 0}, u"first ");
        const QString before = buffer.toString();
        const QString copyPath = store.copyPathFor(store.nextSerial());
        store.writer().write(copyPath, store.headerFor(std::nullopt, TextFileEncoding()), {}, nullptr, {},
                             buffer.snapshot());
        // Edited on this thread while the writer reads the snapshot on its own.
        c.edit(buffer);
        store.writer().waitUntilIdle();
        const std::optional<RecoveryCopy> copy = RecoveryStore::parse(TestSupport::readFile(copyPath));
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->text, before);
        TextBuffer model(before);
        c.edit(model);
        EXPECT_EQ(buffer.toString(), model.toString());
    }
}
