// The preview's engine once no window shows a preview: in the real web engine, its page processes
// end after the delay (at once when memory is short) and the next preview starts it again with
// the current text, where the last one stood; a preview shown again in time keeps its engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>
#include <unistd.h>

#include "editor/DocumentPreview.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PreviewTestSupport.h"
#include "editor/PrintSettings.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "platform/DelayedTask.h"
#include "preview/PreviewPage.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using PreviewTest::eval;
using TestSupport::splitViewOf;
using TestSupport::textViewOf;

namespace {

// The processes below this one (the engine's helpers), by their command lines. The engine's
// pre-started helpers stay while its sandbox is on (they start pages inside it); only without the
// sandbox does the program start none of them.
QStringList helperProcesses()
{
    const QByteArray self = QByteArray::number(::getpid());
    QHash<QByteArray, QByteArray> parentOf;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z")
            parentOf.insert(entry.toUtf8(), fields.at(1));
    }
    QStringList helpers;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        QByteArray up = it.value();
        for (int depth = 0; depth < 16 && !up.isEmpty() && up != "0" && up != self; ++depth)
            up = parentOf.value(up);
        if (up != self)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(it.key())));
        cmdline.open(QIODevice::ReadOnly);
        const QString command = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' ')).trimmed();
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") && command.contains(QLatin1String("=zygote")))
            continue;
        helpers.append(command);
    }
    helpers.sort();
    return helpers;
}

bool haveMarked()
{
    return !MarkdownRenderer::shared().markedJS().isEmpty();
}

class PreviewEngineEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        // Plenty of memory, whatever the machine has: only the tests that say so run short.
        DocumentPreview::setMemoryReport([] { return QByteArray("MemTotal: 8000000 kB\nMemAvailable: 6000000 kB\n"); });
    }
    void TearDown() override { DocumentPreview::setMemoryReport({}); }

    std::unique_ptr<EditorWindowController> open(const QString &name, const QString &text)
    {
        const QString file = m_dir.filePath(name);
        TestSupport::writeFile(file, text.toUtf8());
        auto c = std::make_unique<EditorWindowController>(file);
        c->page()->resize(900, 600);
        c->page()->show();
        return c;
    }
    static PreviewPage *page(EditorWindowController &c)
    {
        auto *web = qobject_cast<QWebEngineView *>(c.previewView());
        return web ? qobject_cast<PreviewPage *>(web->page()) : nullptr;
    }
    static bool waitForLoad(PreviewPage *page)
    {
        if (!page)
            return false;
        bool finished = false;
        auto connection = QObject::connect(page, &PreviewPage::refreshFinished, [&] { finished = true; });
        const bool ok = TestSupport::waitUntil([&] { return finished; }, 30000);
        QObject::disconnect(connection);
        return ok;
    }
    static QString content(EditorWindowController &c)
    {
        return eval(page(c), QStringLiteral("document.getElementById('content').innerHTML")).toString();
    }
    // The block of the text at the top of the preview, and how far it is above the top.
    static QVariantList scrollPlace(EditorWindowController &c)
    {
        return eval(page(c), PreviewPage::scrollPlaceScript()).toList();
    }
    static std::string placeText(const QVariantList &place)
    {
        return QStringLiteral("block %1, %2 px")
            .arg(place.value(0).toInt())
            .arg(place.value(1).toDouble())
            .toStdString();
    }
    static void typeAtEnd(EditorWindowController &c, const QString &text)
    {
        const TextRange end{c.document().text().size(), 0};
        ASSERT_TRUE(textViewOf(c)->shouldChangeText(end, text));
        textViewOf(c)->replaceCharacters(end, text);
        textViewOf(c)->didChangeText();
    }
    static QString longText()
    {
        QString text = QStringLiteral("# Top\n\n");
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("Paragraph %1 of a long document.\n\n").arg(i);
        return text;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(PreviewEngineMemory, ShortWhenLessThanATenthIsAvailable)
{
    const struct {
        const char *report;
        bool isShort;
    } cases[] = {
        {"MemTotal:       8000000 kB\nMemFree: 100 kB\nMemAvailable:    799999 kB\n", true},
        {"MemTotal:       8000000 kB\nMemAvailable:    800000 kB\n", false},
        {"MemTotal: 8000000 kB\nMemAvailable: 6000000 kB\n", false},
        {"MemAvailable: 10 kB\nMemTotal: 8000000 kB\n", true}, // in any order
        {"MemTotal: 8000000 kB\n", false},                     // an old kernel: nothing known
        {"MemTotal: 8000000 kB\nMemAvailableX: 10 kB\n", false},
        {"", false},
        {"MemTotal: lots\nMemAvailable: 10 kB\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DocumentPreview::memoryIsShort(c.report), c.isShort) << c.report;
}

TEST_F(PreviewEngineEndTest, TheEngineEndsOnceHiddenForTheDelayAndTheNextPreviewShowsTheCurrentTextWhereItStood)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    ManualTaskClock clock;
    auto c = open(QStringLiteral("notes.md"), longText());
    c->setViewMode(EditorViewMode::preview);
    ASSERT_TRUE(waitForLoad(page(*c)));
    WebPreview *engine = WebPreview::loaded();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([] { return !helperProcesses().isEmpty(); }, 30000))
        << "the engine showed a page without a process for it";
    // The reader scrolls the preview half way down. The blocks far from the screen are laid out
    // as they come near it: the place settles once they are.
    engine->scrollToRatio(c->previewView(), 0.5);
    QVariantList place;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QVariantList before = place;
        place = scrollPlace(*c);
        return place == before && place.value(0).toInt() > 10;
    })) << placeText(place);

    c->setViewMode(EditorViewMode::edit);
    // Where the hidden page stands (the window took note as it hid it; the page answers in turn).
    place = scrollPlace(*c);
    typeAtEnd(*c, QStringLiteral("\n## Written while hidden\n"));
    const int delay = DocumentPreview::engineIdleDelayMs();
    EXPECT_EQ(delay, 60 * 1000);
    clock.advance(delay - 1);
    ASSERT_NE(c->previewView(), nullptr) << "the engine ended before its time";
    EXPECT_TRUE(engine->isRunning());

    clock.advance(1);
    EXPECT_EQ(c->previewView(), nullptr);
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(splitViewOf(*c)->count(), 1) << "the view that went is still in the window";
    EXPECT_TRUE(TestSupport::waitUntil([] { return helperProcesses().isEmpty(); }, 30000))
        << helperProcesses().join(QLatin1Char('\n')).toStdString();

    // The next preview starts the engine again: the current text, the same line at its top as before.
    c->setViewMode(EditorViewMode::preview);
    ASSERT_NE(c->previewView(), nullptr);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(splitViewOf(*c)->widget(1), c->previewView());
    EXPECT_TRUE(c->previewView()->isVisible());
    ASSERT_TRUE(waitForLoad(page(*c)));
    EXPECT_TRUE(content(*c).contains(QStringLiteral("Written while hidden</h2>"))) << content(*c).toStdString();
    // The block that was at the top is as far above it as it was (within a pixel or two: the
    // engine scrolls in whole pixels).
    double above = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        above = eval(page(*c), QStringLiteral("-document.getElementById('content').children[%1]"
                                              ".getBoundingClientRect().top")
                                   .arg(place.value(0).toInt()))
                    .toDouble();
        return std::abs(above - place.value(1).toDouble()) < 2;
    })) << above
        << " px above the top, for " << placeText(place);
    EXPECT_FALSE(helperProcesses().isEmpty());

    // Shown, the engine stays however long.
    clock.advance(10 * delay);
    EXPECT_TRUE(engine->isRunning());
}

TEST_F(PreviewEngineEndTest, APreviewShownAgainInTimeKeepsItsEngineAndTheLastWindowToShowOneCounts)
{
    ManualTaskClock clock;
    auto first = open(QStringLiteral("first.md"), QStringLiteral("# First\n"));
    auto second = open(QStringLiteral("second.md"), QStringLiteral("# Second\n"));
    first->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*first)));
    QWidget *view = first->previewView();
    ASSERT_TRUE(TestSupport::waitUntil([] { return !helperProcesses().isEmpty(); }, 30000));
    const QStringList helpers = helperProcesses();
    const int delay = DocumentPreview::engineIdleDelayMs();

    first->setViewMode(EditorViewMode::edit);
    clock.advance(delay - 1000);
    first->setViewMode(EditorViewMode::split);
    EXPECT_EQ(first->previewView(), view);
    EXPECT_EQ(helperProcesses(), helpers) << "the engine started again";
    clock.advance(2 * delay);
    EXPECT_EQ(first->previewView(), view);
    EXPECT_TRUE(WebPreview::loaded()->isRunning());

    // With two windows the engine waits for the one that showed a preview last.
    second->setViewMode(EditorViewMode::preview);
    ASSERT_TRUE(waitForLoad(page(*second)));
    first->setViewMode(EditorViewMode::edit);
    clock.advance(delay / 2);
    second->setViewMode(EditorViewMode::edit);
    clock.advance(delay / 2);
    EXPECT_TRUE(WebPreview::loaded()->isRunning()) << "the engine ended a minute after the first window, not the last";
    EXPECT_NE(first->previewView(), nullptr);
    clock.advance(delay / 2);
    EXPECT_FALSE(WebPreview::loaded()->isRunning());
    EXPECT_EQ(first->previewView(), nullptr);
    EXPECT_EQ(second->previewView(), nullptr);
}

TEST_F(PreviewEngineEndTest, ShortOfMemoryTheEngineEndsAtOnceOrAtTheNextLook)
{
    ManualTaskClock clock;
    auto c = open(QStringLiteral("notes.md"), QStringLiteral("# Notes\n"));
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    bool memoryShort = true;
    DocumentPreview::setMemoryReport([&] {
        return memoryShort ? QByteArray("MemTotal: 8000000 kB\nMemAvailable: 100000 kB\n")
                           : QByteArray("MemTotal: 8000000 kB\nMemAvailable: 6000000 kB\n");
    });
    c->setViewMode(EditorViewMode::edit);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return c->previewView() == nullptr; }));
    EXPECT_FALSE(WebPreview::loaded()->isRunning());

    // Memory running short while the engine waits: it ends at the next look.
    memoryShort = false;
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    c->setViewMode(EditorViewMode::edit);
    QCoreApplication::processEvents();
    clock.advance(DocumentPreview::memoryCheckMs);
    ASSERT_NE(c->previewView(), nullptr);
    memoryShort = true;
    clock.advance(DocumentPreview::memoryCheckMs);
    EXPECT_EQ(c->previewView(), nullptr);
    EXPECT_FALSE(WebPreview::loaded()->isRunning());
    EXPECT_TRUE(TestSupport::waitUntil([] { return helperProcesses().isEmpty(); }, 30000))
        << helperProcesses().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PreviewEngineEndTest, APagePrintedWhenTheDelayEndsKeepsTheEngineUntilPrintedAndPrintingStartsItAgain)
{
    ManualTaskClock clock;
    auto c = open(QStringLiteral("printed.md"), QStringLiteral("# Printed\n\ntext\n"));
    int printed = 0;
    ScriptedPrintDialogs dialogs;
    dialogs.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("printed-%1.pdf").arg(++printed)));
    };
    c->setViewMode(EditorViewMode::preview);
    ASSERT_TRUE(waitForLoad(page(*c)));
    c->printDocument();
    ASSERT_TRUE(c->isPrintingPreview());
    // The source shown while the engine lays the page out, and the delay over at once.
    c->setViewMode(EditorViewMode::edit);
    clock.advance(DocumentPreview::engineIdleDelayMs());
    EXPECT_EQ(c->previewView(), nullptr);
    EXPECT_TRUE(WebPreview::loaded()->isRunning()) << "the engine ended under a page it printed";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !c->isPrintingPreview(); }, 60000));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !WebPreview::loaded()->isRunning(); }, 30000));
    EXPECT_GT(QFileInfo(m_dir.filePath(QStringLiteral("printed-1.pdf"))).size(), 0);
    EXPECT_TRUE(TestSupport::waitUntil([] { return helperProcesses().isEmpty(); }, 30000))
        << helperProcesses().join(QLatin1Char('\n')).toStdString();

    // The next preview prints as the first did.
    c->setViewMode(EditorViewMode::preview);
    ASSERT_TRUE(waitForLoad(page(*c)));
    c->printDocument();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !c->isPrintingPreview(); }, 60000));
    EXPECT_GT(QFileInfo(m_dir.filePath(QStringLiteral("printed-2.pdf"))).size(), 0);
    EXPECT_EQ(dialogs.printDialogsShown, 2);
    PrintSettings::shared().setOutputFileName(QString());
}
