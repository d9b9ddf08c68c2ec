// What a window shows while a file opens: the busy cursor and the status bar's "Opening" for a
// file large enough to take a noticeable time, put up before the work and taken down after it,
// whether the file opened or was refused.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <optional>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/OpeningFeedback.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

std::optional<Qt::CursorShape> cursorNow()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// Ordinary Markdown lines, `bytes` long.
QByteArray markdown(qsizetype bytes)
{
    QByteArray out;
    while (out.size() < bytes)
        out += "- an item of a list with some words in it\n";
    out.truncate(bytes);
    return out;
}

class OpeningFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        controller.page()->show();
        ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    void TearDown() override
    {
        Alert::setResponder(nullptr);
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    // The cursor and the status message at the moment the text reaches the view.
    struct Seen {
        std::optional<Qt::CursorShape> cursor;
        QString status;
        bool any = false;
    };
    Seen loadWatching(const QString &path, bool *loaded = nullptr)
    {
        Seen seen;
        auto connection = QObject::connect(textViewOf(controller), &MarkdownTextView::textReplaced, [&] {
            if (seen.any)
                return;
            seen.any = true;
            seen.cursor = cursorNow();
            seen.status = statusBarOf(controller)->statusMessage();
        });
        const bool ok = controller.loadFile(path);
        QObject::disconnect(connection);
        if (loaded)
            *loaded = ok;
        return seen;
    }

    QTemporaryDir dir;
    EditorWindowController controller;
};

TEST(OpeningFeedbackRule, NoticeableFromAboutATenthOfASecondOfWork)
{
    struct Case {
        qint64 bytes;
        bool noticeable;
    };
    for (const Case &c : {Case{0, false}, Case{100 * 1024, false}, Case{OpeningFeedback::noticeableBytes - 1, false},
                          Case{OpeningFeedback::noticeableBytes, true}, Case{20 * 1024 * 1024, true}})
        EXPECT_EQ(OpeningFeedback::isNoticeable(c.bytes), c.noticeable) << c.bytes;
}

TEST_F(OpeningFeedbackTest, ALargeFileOpensUnderTheBusyCursorAndTheOpeningMessage)
{
    const QString path = dir.filePath(QStringLiteral("large notes.md"));
    writeFile(path, markdown(OpeningFeedback::noticeableBytes + 4096));
    bool loaded = false;
    const Seen seen = loadWatching(path, &loaded);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(seen.any);
    EXPECT_EQ(seen.cursor, Qt::WaitCursor);
    EXPECT_EQ(seen.status, t("opening_file").replace(QStringLiteral("%@"), QStringLiteral("large notes.md")));
    EXPECT_TRUE(seen.status.contains(QStringLiteral("large notes.md")));
    // Afterwards: the cursor is the windows' own again, the bar says what a loaded file says.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(statusBarOf(controller)->statusMessage(), t("status_saved"));
}

TEST_F(OpeningFeedbackTest, ASmallFileOpensWithoutEither)
{
    const QString path = dir.filePath(QStringLiteral("small.md"));
    writeFile(path, markdown(64 * 1024));
    const QString before = statusBarOf(controller)->statusMessage();
    const Seen seen = loadWatching(path);
    ASSERT_TRUE(seen.any);
    EXPECT_EQ(seen.cursor, std::nullopt);
    EXPECT_EQ(seen.status, before);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(OpeningFeedbackTest, ARefusedFileEndsInItsAlertWithoutTheBusyCursor)
{
    // Large, and refused as binary: the alert comes, with the normal cursor, and the bar says
    // again what it said before.
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QByteArray bytes = markdown(OpeningFeedback::noticeableBytes + 4096);
    for (int i = 0; i < 8192; i += 4)
        bytes.replace(i, 4, QByteArray("\x00\x00\xff\x89", 4));
    writeFile(path, bytes);
    statusBarOf(controller)->setStatusMessage(QStringLiteral("before"));
    int alerts = 0;
    std::optional<Qt::CursorShape> cursorAtAlert = Qt::ArrowCursor;
    QString statusAtAlert;
    Alert::setResponder([&](Alert &) {
        ++alerts;
        cursorAtAlert = cursorNow();
        statusAtAlert = statusBarOf(controller)->statusMessage();
        return int(Alert::firstButton);
    });
    EXPECT_FALSE(controller.loadFile(path));
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(cursorAtAlert, std::nullopt);
    EXPECT_EQ(statusAtAlert, QStringLiteral("before"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(statusBarOf(controller)->statusMessage(), QStringLiteral("before"));
}

TEST_F(OpeningFeedbackTest, AWindowNotOnScreenLeavesTheBarAloneButStillShowsTheCursor)
{
    // A new document's window appears once its file is loaded: only the cursor tells.
    EditorWindowController hidden;
    const QString path = dir.filePath(QStringLiteral("later.md"));
    writeFile(path, markdown(OpeningFeedback::noticeableBytes + 4096));
    std::optional<Qt::CursorShape> cursor;
    QString status;
    QObject::connect(textViewOf(hidden), &MarkdownTextView::textReplaced, [&] {
        cursor = cursorNow();
        status = statusBarOf(hidden)->statusMessage();
    });
    ASSERT_TRUE(hidden.loadFile(path));
    EXPECT_EQ(cursor, Qt::WaitCursor);
    EXPECT_FALSE(status.contains(QStringLiteral("later.md")));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
