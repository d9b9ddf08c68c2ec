// Files the text view cannot hold exactly or lay out quickly open read-only, with a notice that
// stays, while copying and Save As work on the file's exact text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::protectedNoticeOf;
using TestSupport::readFile;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

class ProtectedTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    // The language is shared by the whole process and one test switches it to French, so it goes
    // back to English here even when that test stops early.
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }
    QString make(const QString &name, const QByteArray &bytes)
    {
        writeFile(dir.filePath(name), bytes);
        return dir.filePath(name);
    }
    QTemporaryDir dir;
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
};

TEST_F(ProtectedTest, CharactersTheViewCannotHoldOpenReadOnlyAndSaveAsKeepsThem)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // U+2029, U+FDD0 and U+FDD1 in UTF-8.
    const QList<Case> cases = {
        {"para.txt", "one\xE2\x80\xA9two\n"}, {"fdd0.txt", "a\xEF\xB7\x90z\n"}, {"fdd1.txt", "a\xEF\xB7\x91z\n"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = make(QString::fromLatin1(k.name), k.bytes);
        EditorWindowController c(file);
        EXPECT_TRUE(c.isProtectedView());
        EXPECT_TRUE(textViewOf(c)->isReadOnly());
        EXPECT_FALSE(protectedNoticeOf(c)->isHidden());
        EXPECT_EQ(protectedNoticeOf(c)->text(), tr_(QStringLiteral("protected_special_chars")));
        // The notice follows the interface language.
        L10n::shared().setLanguage(AppLanguage::fr);
        EXPECT_EQ(protectedNoticeOf(c)->text(), tr_(QStringLiteral("protected_special_chars")));
        L10n::shared().setLanguage(AppLanguage::en);
        EXPECT_EQ(c.document().text(), QString::fromUtf8(k.bytes));

        const QString copy = dir.filePath(QStringLiteral("copy-") + QString::fromLatin1(k.name));
        panels.saveAnswers.append(copy);
        c.saveDocumentAs();
        EXPECT_EQ(readFile(copy), k.bytes);
        EXPECT_EQ(readFile(file), k.bytes);
        EXPECT_FALSE(c.document().isModified());
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// Any line length opens editable: the view lays a long line out in pieces, which copying,
// typing and saving never see.
TEST_F(ProtectedTest, AnOverlongLineOpensEditableAndSavesBackExactly)
{
    QByteArray line(200001, 'x');
    for (qsizetype i = 0; i < line.size(); i += 7)
        line[i] = char('a' + (i / 7) % 26);
    const QByteArray bytes = "short line\n" + line + "\nlast\n";
    const QString file = make(QStringLiteral("long.json"), bytes);
    EditorWindowController c(file);
    EXPECT_FALSE(c.isProtectedView());
    EXPECT_TRUE(protectedNoticeOf(c)->isHidden());
    EXPECT_FALSE(textViewOf(c)->isReadOnly());
    EXPECT_EQ(c.document().text(), QString::fromLatin1(bytes));

    // A selection spanning several pieces copies the exact characters, no piece breaks.
    const TextRange range{5, MarkdownTextView::pieceLength * 3};
    textViewOf(c)->setSelectedRange(range);
    textViewOf(c)->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(bytes.mid(5, range.length)));

    // Typed at the end of the long line and saved: the file is the one read, with that edit alone.
    textViewOf(c)->setSelectedRange({qsizetype(11 + line.size()), 0});
    QKeyEvent key(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QApplication::sendEvent(textViewOf(c), &key);
    EXPECT_TRUE(c.document().isModified());
    c.saveDocument();
    EXPECT_FALSE(c.document().isModified());
    EXPECT_EQ(readFile(file), "short line\n" + line + "t\nlast\n");
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ProtectedTest, ConvertingTheEncodingSavesTheExactText)
{
    const QByteArray bytes = "keep\xE2\x80\xA9this\r\n";
    const QString file = make(QStringLiteral("keep.txt"), bytes);
    EditorWindowController c(file);
    ASSERT_TRUE(c.isProtectedView());
    // The signal is raised directly, as if the user had picked the encoding in the status bar. The
    // save that follows writes the converted bytes over the same file.
    emit statusBarOf(c)->convertEncodingRequested(TextFileEncoding::preset(QStringLiteral("UTF-16 LE")));
    c.saveDocument();
    const QByteArray written = readFile(file);
    EXPECT_EQ(written.left(2), QByteArray("\xFF\xFE", 2));
    // The two byte order mark bytes are skipped and the rest is counted in 16-bit units: 11 units
    // here, so a 24-byte file. Both U+2029 and the CRLF must survive.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(written.constData() + 2), (written.size() - 2) / 2),
              QStringLiteral("keep\u2029this\r\n"));
}

} // namespace
