// The status bar's word count in a window: a click on the count switches every window between
// characters and words and is remembered; a long document is counted off the keystroke, on a
// worker thread after the typing settles, and the last count stays on show meanwhile.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/WordCounter.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::statusBarOf;
using TestSupport::textViewOf;

namespace {

class WordCountWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        QSettings().remove(QLatin1String(EditorWindowController::countUnitSettingsKey));
    }
    void TearDown() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        QSettings().remove(QLatin1String(EditorWindowController::countUnitSettingsKey));
    }

    static QLabel *countLabel(const EditorWindowController &c)
    {
        return statusBarOf(c)->findChild<QLabel *>(QStringLiteral("countLabel"));
    }
    static QString counts(const EditorWindowController &c) { return countLabel(c)->text(); }
    static void clickCount(const EditorWindowController &c) { QTest::mouseClick(countLabel(c), Qt::LeftButton); }

    void load(EditorWindowController &c, const QByteArray &bytes, const char *name = "notes.md")
    {
        const QString path = dir.filePath(QLatin1String(name));
        TestSupport::writeFile(path, bytes);
        ASSERT_TRUE(c.loadFile(path));
    }

    QTemporaryDir dir;
};

TEST_F(WordCountWindowTest, AClickSwitchesEveryWindowToWordsAndBackAndIsRemembered)
{
    EditorWindowController c;
    load(c, "Grüße aus Köln,\nschöne Straße.\n");
    EditorWindowController other;
    EXPECT_EQ(counts(c), "31 Chars");

    clickCount(c);
    EXPECT_EQ(counts(c), "5 Words");
    EXPECT_EQ(counts(other), "0 Words");     // the other window follows at once
    textViewOf(c)->setSelectedRange({6, 8}); // "aus Köln"
    EXPECT_EQ(counts(c), "Selected 2 / 5 Words");
    textViewOf(c)->setSelectedRange({16, 0});
    textViewOf(c)->insertTyped(QStringLiteral("sehr "));
    EXPECT_EQ(counts(c), "6 Words"); // a short document counts on every keystroke

    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(counts(c), "6 Wörter");
    L10n::shared().setLanguage(AppLanguage::en);

    // A window made later starts with the remembered choice.
    EditorWindowController later;
    load(later, "日本語のテキストです", "ja.txt");
    EXPECT_EQ(counts(later), "4 Words");

    clickCount(later);
    EXPECT_EQ(counts(c), "36 Chars");
    EXPECT_EQ(counts(later), "10 Chars");
    EXPECT_EQ(QSettings().value(QLatin1String(EditorWindowController::countUnitSettingsKey)).toString(), "characters");
}

TEST_F(WordCountWindowTest, ALongDocumentIsCountedAfterTheTypingSettles)
{
    ManualTaskClock clock;
    const QByteArray line = "one two three four five six seven eight nine ten\n"; // 10 words
    const int lines = int(WordCounter::countAtOnceLength / line.size()) * 4;
    EditorWindowController c;
    load(c, line.repeated(lines));
    clickCount(c);
    WordCounter *counter = c.wordCounter();
    ASSERT_NE(counter, nullptr);
    QSignalSpy counted(counter, &WordCounter::counted);

    // Not counted on the click itself: the count waits for the text to settle, then runs away
    // from the window's thread.
    EXPECT_EQ(counts(c), QStringLiteral("… Words"));
    clock.advance(WordCounter::settleMs);
    ASSERT_TRUE(counted.wait(10000));
    EXPECT_EQ(counts(c), QStringLiteral("%1 Words").arg(lines * 10));

    // Typing keeps the last count on show until the new one is in.
    textViewOf(c)->setSelectedRange({0, 0});
    textViewOf(c)->insertTyped(QStringLiteral("zero "));
    EXPECT_EQ(counts(c), QStringLiteral("%1 Words").arg(lines * 10));
    EXPECT_TRUE(counter->isCounting());
    // A short selection of the long text is counted at once.
    textViewOf(c)->setSelectedRange({0, 8}); // "zero one"
    EXPECT_EQ(counts(c), QStringLiteral("Selected 2 / %1 Words").arg(lines * 10));
    counted.clear();
    clock.advance(WordCounter::settleMs);
    ASSERT_TRUE(counted.wait(10000));
    EXPECT_EQ(counts(c), QStringLiteral("Selected 2 / %1 Words").arg(lines * 10 + 1));
    EXPECT_FALSE(counter->isCounting());
}

TEST_F(WordCountWindowTest, AWindowClosedDuringACountDropsIt)
{
    ManualTaskClock clock;
    const QByteArray text = QByteArray("word ").repeated(int(WordCounter::countAtOnceLength));
    auto c = std::make_unique<EditorWindowController>();
    load(*c, text);
    clickCount(*c);
    clock.advance(WordCounter::settleMs); // the count starts on a worker thread
    c.reset();                            // and its window goes at once
    // The worker's answer finds no window and is dropped: nothing to crash on.
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
