// Hostile and extreme files through the window's real load path: each opens editable, however
// many or long its lines, or is refused with a message that leaves the document as it was.
// Whatever opens writes back exactly the bytes it came with, and an edit alone changes them.
// The times are measured by bench/bench_hostile.cpp, not here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "codec/EncodingHelper.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/SidebarView.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::sidebarOf;

using TestSupport::protectedNoticeOf;
using TestSupport::readFile;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

constexpr qsizetype limit = EncodingHelper::sizeLimitBytes;

// `size` bytes of `line` repeated, each copy followed by LF (the last one cut where the size ends).
QByteArray repeatedLines(const QByteArray &line, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(line).append('\n');
    bytes.truncate(size);
    return bytes;
}

class HostileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
    }
    QString make(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.filePath(name);
        writeFile(file, bytes);
        return file;
    }
    // Saves the document under a new name and returns the bytes written.
    QByteArray savedCopy(EditorWindowController &c)
    {
        const QString copy = dir.filePath(QStringLiteral("copy-%1").arg(++copies));
        c.document().adoptFileState(copy, c.document().fileEncoding(), std::nullopt);
        c.document().setModified(true);
        c.saveDocument();
        return readFile(copy);
    }
    // Types `text` at the very end, key by key, as the user does.
    static void typeAtEnd(EditorWindowController &c, const QString &text)
    {
        MarkdownTextView *view = textViewOf(c);
        view->setSelectedRange({view->length(), 0});
        for (const QChar ch : text) {
            QKeyEvent key(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
            QApplication::sendEvent(view, &key);
        }
    }

    QTemporaryDir dir;
    ScriptedAlerts alerts;
    int copies = 0;
};

} // namespace

TEST_F(HostileFileTest, LargeFilesOpenEditableAndWriteBackTheirBytes)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"one-line.txt", QByteArray(limit, 'a')},
        // 1.2 million lines.
        {"stars-and-ticks.md", repeatedLines("*`**``***```*_`*", limit)},
        {"stars-and-ticks-one-line.md", QByteArray(limit / 2, '*') + QByteArray(limit / 2, '`')},
        // The last byte alone is not UTF-8: the whole file is read as Latin-1, every byte kept
        // (in 567,000 lines).
        {"bad-end.txt", repeatedLines("plain ascii text of an ordinary line", limit - 1) + '\xFF'},
        {"ordinary-notes.md", repeatedLines("an ordinary line of notes, long enough to be a sentence or two", limit)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = make(QString::fromLatin1(k.name), k.bytes);
        auto c = std::make_unique<EditorWindowController>(file);
        EXPECT_TRUE(alerts.shown.isEmpty());
        ASSERT_EQ(c->document().filePath(), file);
        EXPECT_FALSE(c->isProtectedView());
        EXPECT_FALSE(textViewOf(*c)->isReadOnly());
        EXPECT_EQ(c->protectedReasonKey(), QString());
        EXPECT_EQ(c->document().text().size(), k.bytes.size());
        EXPECT_FALSE(c->document().isModified());
        EXPECT_EQ(savedCopy(*c), k.bytes);
        // Edited at the end and saved: the bytes read, with the edit alone.
        typeAtEnd(*c, QStringLiteral("end!"));
        EXPECT_TRUE(c->document().isModified());
        c->saveDocument();
        EXPECT_FALSE(c->document().isModified());
        EXPECT_EQ(readFile(*c->document().filePath()), k.bytes + "end!");
        EXPECT_TRUE(alerts.shown.isEmpty());
    }
    const QString badEnd = dir.filePath(QStringLiteral("bad-end.txt"));
    auto c = std::make_unique<EditorWindowController>(badEnd);
    EXPECT_EQ(c->document().fileEncoding().name, QStringLiteral("Latin-1"));
    EXPECT_EQ(c->document().text().back(), QChar(0xFF));
}

TEST_F(HostileFileTest, AMillionHeadingsOpenEditableAndFillTheOutline)
{
    constexpr int count = 1000000;
    QByteArray bytes;
    bytes.reserve(count * 16);
    for (int i = 0; i < count; ++i)
        bytes.append("# Heading ").append(QByteArray::number(i)).append('\n');
    const QString file = make(QStringLiteral("headings.md"), bytes);
    auto c = std::make_unique<EditorWindowController>(file);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(c->protectedReasonKey(), QString());
    EXPECT_FALSE(textViewOf(*c)->isReadOnly());
    c->setSidebarVisible(true, SidebarTab::outline);
    ASSERT_NE(sidebarOf(*c), nullptr);
    const QList<OutlineHeading> &headings = sidebarOf(*c)->headings();
    ASSERT_EQ(headings.size(), count);
    EXPECT_EQ(headings.last().title, QStringLiteral("Heading 999999"));
    EXPECT_EQ(headings.last().lineIndex, count - 1);
    // A click on the last heading reaches it.
    emit sidebarOf(*c)->headingSelected(headings.last());
    EXPECT_EQ(textViewOf(*c)->snapshot().lineAt(textViewOf(*c)->cursorPosition()), count - 1);
}

TEST_F(HostileFileTest, ZeroBytesAfterTheBinarySampleAreKeptThroughAnEdit)
{
    QByteArray bytes = repeatedLines("text before the zero bytes", 8192);
    bytes += QByteArray("\0middle\0\0end\n", 13);
    const QString file = make(QStringLiteral("nul.txt"), bytes);
    auto c = std::make_unique<EditorWindowController>(file);
    EXPECT_TRUE(alerts.shown.isEmpty());
    ASSERT_EQ(c->document().filePath(), file);
    EXPECT_EQ(c->document().text().indexOf(QChar(0)), 8192);
    // An edit elsewhere leaves every zero byte where it was.
    ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral(">"), {1, 0}}));
    c->saveDocument();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(readFile(file), ">" + bytes);

    // A zero byte inside the sample is a binary file: refused, and the window stays untitled.
    const QString binary = make(QStringLiteral("early.bin"), QByteArray("ab\0cd", 5));
    auto refused = std::make_unique<EditorWindowController>(binary);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("binary_refused"));
    EXPECT_FALSE(refused->document().filePath().has_value());
}

TEST_F(HostileFileTest, UTF16WithAnOddByteCount)
{
    const QByteArray littleEndian("h\0e\0l\0l\0o\0\n\0", 12);
    // With its mark the text cannot be UTF-16 as a whole: the chain reads it as Latin-1, and
    // every byte (the odd one too) is written back as it was.
    const QByteArray marked = QByteArray("\xFF\xFE", 2) + littleEndian + 'X';
    auto c = std::make_unique<EditorWindowController>(make(QStringLiteral("marked.txt"), marked));
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(c->document().fileEncoding().name, QStringLiteral("Latin-1"));
    EXPECT_EQ(savedCopy(*c), marked);

    // Without a mark its zero bytes make it a binary file.
    auto refused = std::make_unique<EditorWindowController>(make(QStringLiteral("plain.txt"), littleEndian + 'X'));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("binary_refused"));
    EXPECT_FALSE(refused->document().filePath().has_value());
}

TEST_F(HostileFileTest, AFileThatChangesWhileReadIsRefusedOrReadWhole)
{
    // Another program keeps growing the file and cutting it back while the window opens it.
    // Each opening either refuses with a message, the document left as it was, or shows one
    // state the file really had: the base, possibly with part of the growth.
    // Lines of ordinary length, so that every state of the file stays editable.
    const QByteArray base = repeatedLines("a line of the base text, as long as an ordinary line of prose", 8 << 20);
    const QByteArray growth = repeatedLines("grown by another program, a line of ordinary length", 1 << 20);
    const QString file = make(QStringLiteral("moving.txt"), base);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        while (!stop.load()) {
            for (qsizetype at = 0; at < growth.size() && !stop.load(); at += 4096)
                (void)!::pwrite(fd, growth.constData() + at, 4096, off_t(base.size() + at));
            (void)!::ftruncate(fd, off_t(base.size()));
        }
        ::close(fd);
    });

    auto c = std::make_unique<EditorWindowController>();
    ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("unsaved"), {7, 0}}));
    int refusals = 0;
    int loads = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        const qsizetype alertsBefore = alerts.shown.size();
        if (c->loadFile(file)) {
            ++loads;
            const QString text = c->document().text();
            ASSERT_TRUE(text.startsWith(QString::fromLatin1(base)));
            EXPECT_TRUE(QString::fromLatin1(growth).startsWith(QStringView(text).mid(base.size())));
            EXPECT_EQ(alerts.shown.size(), alertsBefore);
            EXPECT_FALSE(c->document().isModified());
            ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("unsaved"), {7, 0}}));
        } else {
            ++refusals;
            ASSERT_EQ(alerts.shown.size(), alertsBefore + 1);
            EXPECT_EQ(alerts.shown.last().messageText, t("open_failed"));
            EXPECT_EQ(alerts.shown.last().informativeText, t("fs_error_changed_while_reading"));
            EXPECT_TRUE(c->document().isModified());
            EXPECT_TRUE(c->document().text().startsWith(QStringLiteral("unsaved")));
        }
    }
    stop = true;
    writer.join();
    RecordProperty("refusals", refusals);
    RecordProperty("loads", loads);
}

TEST_F(HostileFileTest, PipesAndDevicesAreRefusedWithoutBeingOpened)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening the pipe would wait for a writer; reading the devices would never end.
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom")}) {
        SCOPED_TRACE(path.toStdString());
        const qsizetype alertsBefore = alerts.shown.size();
        auto c = std::make_unique<EditorWindowController>(path);
        ASSERT_EQ(alerts.shown.size(), alertsBefore + 1);
        EXPECT_EQ(alerts.shown.last().messageText, t("open_failed"));
        EXPECT_EQ(alerts.shown.last().informativeText, t("fs_error_not_regular"));
        EXPECT_FALSE(c->document().filePath().has_value());
        EXPECT_TRUE(c->document().text().isEmpty());
    }
}

TEST_F(HostileFileTest, LongLinesWithoutPlacesToBreakStayEditableAndExact)
{
    // Lines the wrapping finds no place to break in (one long word, runs of markup, an encoded
    // blob): editable, and an edit in the middle of one is saved with every other character as
    // it was. (How fast a keystroke there is: bench/bench_hostile.cpp.)
    const qsizetype n = 200000;
    const struct {
        const char *what;
        QByteArray line;
    } cases[] = {
        {"200,000 of one letter", QByteArray(n, 'a')},
        {"200,000 of '*' and '`'", QByteArray("*`").repeated(n / 2)},
        {"200,000 in runs of '*' then '`'", QByteArray("****````").repeated(n / 8)},
        {"a 60,000-letter word among words", "start " + QByteArray(60000, 'a') + " end"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const QByteArray bytes = "# Title\n" + k.line + "\nlast line\n";
        const QString file = make(QStringLiteral("line.md"), bytes);
        auto c = std::make_unique<EditorWindowController>(file);
        ASSERT_FALSE(c->isProtectedView());
        EXPECT_FALSE(textViewOf(*c)->isReadOnly());
        EXPECT_EQ(c->document().text(), QString::fromLatin1(bytes));
        const qsizetype middle = 8 + k.line.size() / 2;
        ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{middle, 0}, QStringLiteral("|"), {middle + 1, 0}}));
        c->saveDocument();
        QByteArray expected = bytes;
        expected.insert(middle, '|');
        EXPECT_EQ(readFile(file), expected);
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}

namespace {

QString cursorText(const EditorWindowController &c)
{
    return statusBarOf(c)->findChild<QToolButton *>(QStringLiteral("cursorButton"))->text();
}

} // namespace

TEST_F(HostileFileTest, TwentyMegabytesOfShortLinesOpenEditable)
{
    // What froze the window for a minute and a half and took 9 GB when every line was a block of
    // a text document. The text view lays out only the lines on screen: these open editable.
    const struct {
        const char *name;
        QByteArray bytes;
        QByteArray text;      // the document's text (its breaks as "\n")
        qsizetype lineLength; // with its break
    } cases[] = {
        {"newlines.txt", QByteArray(limit, '\n'), QByteArray(limit, '\n'), 1},
        // Lone CRs are breaks like LF; saving writes every break as the document's line ending,
        // LF here, as it does for any file of lone CRs.
        {"returns.txt", QByteArray(limit, '\r'), QByteArray(limit, '\n'), 1},
        {"ab.txt", repeatedLines("ab", limit), repeatedLines("ab", limit), 3},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = make(QString::fromLatin1(k.name), k.bytes);
        auto c = std::make_unique<EditorWindowController>();
        c->page()->show();
        // The window answers its event loop once the file is in.
        bool answered = false;
        QTimer::singleShot(0, c.get(), [&answered] { answered = true; });
        ASSERT_TRUE(c->loadFile(file));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return answered; }));
        EXPECT_TRUE(alerts.shown.isEmpty());

        MarkdownTextView *view = textViewOf(*c);
        ASSERT_FALSE(c->isProtectedView());
        EXPECT_EQ(c->documentView(), view);
        EXPECT_FALSE(view->isHidden());
        EXPECT_FALSE(view->isReadOnly());
        EXPECT_EQ(view->length(), k.text.size());
        EXPECT_EQ(c->protectedReasonKey(), QString());
        EXPECT_TRUE(protectedNoticeOf(*c)->isHidden());
        ASSERT_EQ(c->document().text(), QString::fromLatin1(k.text));

        // Go to Line lands on the line's start, in view, and the status bar says so.
        const qsizetype target = 1000000; // 1-based
        c->jumpToLine(target - 1);
        const qsizetype landed = (target - 1) * k.lineLength;
        EXPECT_EQ(view->selectedRange(), (TextRange{landed, 0}));
        const qsizetype shownLine = view->snapshot().lineAt(landed);
        EXPECT_GE(shownLine, view->visibleLineRange().first);
        EXPECT_LE(shownLine, view->visibleLineRange().second);
        EXPECT_EQ(cursorText(*c), QStringLiteral("Ln %1, Col 1").arg(target));

        // A copy of a selection over many lines gives the text's own characters.
        const TextRange selection{landed + 1, 5000};
        view->setSelectedRange(selection);
        view->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(k.text.mid(selection.location, 5000)));

        // Save As writes the text back; typed into at the end, the save has that edit alone.
        EXPECT_FALSE(c->document().isModified());
        EXPECT_EQ(savedCopy(*c), k.text);
        typeAtEnd(*c, QStringLiteral("x"));
        EXPECT_TRUE(c->document().isModified());
        c->saveDocument();
        EXPECT_EQ(readFile(*c->document().filePath()), k.text + "x");
        EXPECT_TRUE(alerts.shown.isEmpty());
    }
}

TEST_F(HostileFileTest, AnyNumberOfLinesOpensEditable)
{
    // The counts that once chose between an editable view and a read-only one (at most 100 lines,
    // past 20 at most one per 4 characters, when the bound was lowered): each opens editable.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"100 lines", QByteArray("abcdefgh\n").repeated(99) + "last"},
        {"101 lines", QByteArray("abcdefgh\n").repeated(100) + "last"},
        {"a break at the end makes a line", QByteArray("abcdefgh\n").repeated(100)},
        {"CR LF is one break", QByteArray("abcdefgh\r\n").repeated(99) + "last"},
        {"a lone CR is one break", QByteArray("abcdefgh\r").repeated(100) + "last"},
        {"20 empty lines", QByteArray(19, '\n')},
        {"31 short lines", QByteArray("a\n").repeated(30) + "a"},
        {"600,000 short lines", QByteArray("a\n").repeated(600000)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        const QString file = make(QStringLiteral("bound.txt"), k.bytes);
        auto c = std::make_unique<EditorWindowController>(file);
        EXPECT_FALSE(c->isProtectedView());
        EXPECT_EQ(c->documentView(), textViewOf(*c));
        EXPECT_FALSE(textViewOf(*c)->isReadOnly());
        EXPECT_EQ(c->protectedReasonKey(), QString());
        EXPECT_EQ(savedCopy(*c), k.bytes.contains('\r') && !k.bytes.contains("\r\n")
                                     ? QByteArray(k.bytes).replace('\r', '\n')
                                     : k.bytes);
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}
