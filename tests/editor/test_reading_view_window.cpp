// What the reading view of a file of very many lines did, now in the one editable text view, which
// lays out only the lines on screen whatever their number: keys, mouse, copy, search, status bar,
// word wrap, printing and long lines in pieces. (The 20 MB files themselves: test_hostile_files.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PrintSettings.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::protectedNoticeOf;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;

void PrintTo(const TextRange &value, std::ostream *out)
{
    *out << "{" << value.location << ", " << value.length << "}";
}

namespace {

class ManyLinesTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }

    // A shown window with `bytes` loaded from a file of its own.
    std::unique_ptr<EditorWindowController> open(const QByteArray &bytes, const char *name = "many.md")
    {
        const QString path = dir.filePath(QLatin1String(name));
        TestSupport::writeFile(path, bytes);
        auto c = std::make_unique<EditorWindowController>();
        c->page()->resize(900, 600);
        c->page()->show();
        EXPECT_TRUE(c->loadFile(path));
        EXPECT_EQ(c->documentView(), textViewOf(*c));
        return c;
    }
    static QString cursor(const EditorWindowController &c)
    {
        return statusBarOf(c)->findChild<QToolButton *>(QStringLiteral("cursorButton"))->text();
    }
    static QString counts(const EditorWindowController &c)
    {
        return statusBarOf(c)->findChild<QLabel *>(QStringLiteral("countLabel"))->text();
    }
    static void key(QWidget *view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(view, Qt::Key(key), modifiers);
    }
    // The line of the view the caret is on.
    static qsizetype caretLine(const MarkdownTextView &view) { return view.snapshot().lineAt(view.cursorPosition()); }
    static bool isShown(const MarkdownTextView &view, qsizetype line)
    {
        const auto [first, last] = view.visibleLineRange();
        return line >= first && line <= last;
    }

    QTemporaryDir dir;
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
};

// "line 0\n" ... "line 299\n": 300 lines and an empty last one.
QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append("line ").append(QByteArray::number(i)).append('\n');
    return bytes;
}

TEST_F(ManyLinesTest, KeysMoveTheCaretAndTheViewFollows)
{
    const QByteArray bytes = numberedLines(300);
    auto c = open(bytes);
    MarkdownTextView *view = textViewOf(*c);
    EXPECT_EQ(view->firstVisibleLine(), 0);
    EXPECT_EQ(cursor(*c), "Ln 1, Col 1");

    key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->cursorPosition(), bytes.size());
    EXPECT_TRUE(isShown(*view, 300));
    EXPECT_EQ(cursor(*c), "Ln 301, Col 1");

    // Page Up takes the caret a page of lines up, and the view with it.
    const qsizetype firstBefore = view->firstVisibleLine();
    key(view, Qt::Key_PageUp);
    const qsizetype page = 300 - caretLine(*view);
    EXPECT_GT(page, 5);
    EXPECT_LT(view->firstVisibleLine(), firstBefore);
    EXPECT_TRUE(isShown(*view, caretLine(*view)));

    // Up and Down keep the column; Right steps over a line break; Home and End stay on the line.
    textViewOf(*c)->setSelectedRange({bytes.indexOf("line 10\n") + 3, 0});
    key(view, Qt::Key_Down);
    EXPECT_EQ(view->cursorPosition(), bytes.indexOf("line 11\n") + 3);
    key(view, Qt::Key_End);
    EXPECT_EQ(view->cursorPosition(), bytes.indexOf("line 11\n") + 7);
    key(view, Qt::Key_Right);
    EXPECT_EQ(view->cursorPosition(), bytes.indexOf("line 12\n"));
    EXPECT_EQ(cursor(*c), "Ln 13, Col 1");
    key(view, Qt::Key_Left);
    key(view, Qt::Key_Home);
    EXPECT_EQ(view->cursorPosition(), bytes.indexOf("line 11\n"));

    // Shift extends the selection; Ctrl+Home goes to the start.
    key(view, Qt::Key_Down, Qt::ShiftModifier);
    key(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(c->document().text().mid(view->selectedRange().location, view->selectedRange().length),
              QStringLiteral("line 11\nline 12"));
    EXPECT_EQ(counts(*c), QStringLiteral("Selected 15 / %1 Chars").arg(bytes.size()));
    key(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 0}));
    EXPECT_EQ(view->firstVisibleLine(), 0);

    // The text is editable: typing, deleting and a new line go in where the caret is.
    key(view, Qt::Key_A);
    key(view, Qt::Key_Delete);
    key(view, Qt::Key_Return);
    EXPECT_EQ(c->document().text(), QStringLiteral("a\n") + QString::fromLatin1(bytes.mid(1)));
    EXPECT_TRUE(c->document().isModified());
}

TEST_F(ManyLinesTest, SelectAllAndCopyGiveTheExactText)
{
    // No-break spaces, a tab, a surrogate pair and U+2028 kept as they are.
    QByteArray bytes = numberedLines(100);
    bytes.insert(20, "a\xC2\xA0"
                     "b\t\xF0\x9F\x98\x80\xE2\x80\xA8z");
    auto c = open(bytes);
    MarkdownTextView *view = textViewOf(*c);
    key(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedRange(), (TextRange{0, c->document().text().size()}));
    key(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(bytes));

    // A line longer than a piece is shown in pieces; a copy across them has no breaks of theirs.
    const QByteArray longLine = QByteArray("0123456789").repeated(1000);
    auto wide = open(numberedLines(60) + longLine + "\nend\n", "wide.txt");
    const qsizetype start = numberedLines(60).size();
    ASSERT_GT(longLine.size(), 2 * MarkdownTextView::pieceLength);
    textViewOf(*wide)->setSelectedRange({start + 4000, 2000});
    textViewOf(*wide)->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(longLine.mid(4000, 2000)));
    EXPECT_EQ(cursor(*wide), "Ln 61, Col 4001");
}

TEST_F(ManyLinesTest, TheMouseSelectsAndCopiesWhatItCovers)
{
    const QByteArray bytes = numberedLines(200);
    auto c = open(bytes);
    MarkdownTextView *view = textViewOf(*c);
    QWidget *port = view->viewport();
    // From the first line (below the inset above it) to the middle of the view.
    const QPointF from(2, 30);
    const QPointF to(60, port->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    EXPECT_EQ(view->cursorPosition(), 0);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(port, &release);
    const TextRange selected = view->selectedRange();
    EXPECT_EQ(selected.location, 0);
    EXPECT_GT(view->snapshot().lineAt(selected.end()), view->snapshot().lineAt(selected.location));
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), c->document().text().mid(selected.location, selected.length));
}

TEST_F(ManyLinesTest, SearchShowsTheCurrentMatchAndGoToLineLands)
{
    QByteArray bytes = numberedLines(400);
    bytes.replace("line 150\n", "line 150 needle\n");
    bytes.replace("line 390\n", "line 390 needle\n");
    auto c = open(bytes);
    MarkdownTextView *view = textViewOf(*c);
    c->showFindBar(false);
    c->performSearch(QStringLiteral("needle"), false);
    ASSERT_EQ(c->searchMatches().size(), 2);
    for (const TextRange &match : c->searchMatches())
        EXPECT_EQ(c->document().text().mid(match.location, match.length), QStringLiteral("needle"));
    EXPECT_EQ(c->currentMatchIndex(), 0);
    EXPECT_TRUE(isShown(*view, view->snapshot().lineAt(c->searchMatches()[0].location)));
    c->performFindNext();
    EXPECT_EQ(c->currentMatchIndex(), 1);
    EXPECT_TRUE(isShown(*view, view->snapshot().lineAt(c->searchMatches()[1].location)));
    // The search moves the view only; a selection of the match copies the needle.
    EXPECT_EQ(view->selectedRange(), (TextRange{0, 0}));
    view->setSelectedRange(c->searchMatches()[1]);
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("needle"));
    c->hideFindBar();

    c->jumpToLine(199);
    EXPECT_EQ(view->selectedRange(), (TextRange{bytes.indexOf("line 199\n"), 0}));
    EXPECT_TRUE(isShown(*view, 199));
    EXPECT_EQ(cursor(*c), "Ln 200, Col 1");
    // Past the end: the last line.
    c->jumpToLine(5000);
    EXPECT_EQ(view->cursorPosition(), bytes.size());
}

TEST_F(ManyLinesTest, CountsOfACrLfDocumentCountTwoPerBreak)
{
    const QByteArray bytes = QByteArray("ab\r\n").repeated(60);
    auto c = open(bytes, "crlf.txt");
    EXPECT_EQ(c->document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_EQ(counts(*c), QStringLiteral("%1 Chars").arg(bytes.size()));
    textViewOf(*c)->setSelectedRange({1, 6}); // "b", a break, "ab", a break, "a"
    EXPECT_EQ(counts(*c), QStringLiteral("Selected 8 / %1 Chars").arg(bytes.size()));
    EXPECT_EQ(cursor(*c), "Ln 1, Col 2");
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    panels.saveAnswers.append(copy);
    c->saveDocumentAs();
    EXPECT_EQ(TestSupport::readFile(copy), bytes);
}

TEST_F(ManyLinesTest, ExportAndWordWrapWorkOnTheExactTextAndAnOrdinaryFileOpensInTheSameView)
{
    QByteArray bytes = numberedLines(100);
    bytes.append("# the very last heading\n");
    auto c = open(bytes);
    const QString page = dir.filePath(QStringLiteral("page.html"));
    panels.saveAnswers.append(page);
    c->exportHTML();
    EXPECT_TRUE(TestSupport::readFile(page).contains("the very last heading"));

    EXPECT_TRUE(textViewOf(*c)->wordWrap());
    c->toggleWordWrap();
    EXPECT_FALSE(textViewOf(*c)->wordWrap());
    c->toggleWordWrap();
    EXPECT_TRUE(textViewOf(*c)->wordWrap());

    const QString ordinary = dir.filePath(QStringLiteral("short.md"));
    TestSupport::writeFile(ordinary, "just\na few lines\n");
    ASSERT_TRUE(c->loadFile(ordinary));
    EXPECT_EQ(c->documentView(), textViewOf(*c));
    EXPECT_FALSE(textViewOf(*c)->isHidden());
    EXPECT_FALSE(c->isProtectedView());
    EXPECT_TRUE(protectedNoticeOf(*c)->isHidden());
    EXPECT_EQ(textViewOf(*c)->length(), QStringLiteral("just\na few lines\n").size());
    EXPECT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral(">"), {1, 0}}));
    EXPECT_EQ(c->document().text(), QStringLiteral(">just\na few lines\n"));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ManyLinesTest, PrintingLaysOutTheExactLinesOnPages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    auto c = open(numberedLines(120) + "the last line\n", "print.txt");
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    ScriptedPrintDialogs dialogs;
    dialogs.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    c->printDocument();
    EXPECT_EQ(dialogs.printDialogsShown, 1);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("line 0\n"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("line 119\n")));
    EXPECT_TRUE(printed.contains(QStringLiteral("the last line")));
    EXPECT_GE(printed.count(QChar(u'\f')), 2); // more than one page
}

} // namespace

// End on a wrapped row that is not the line's last stays on that row without splitting the
// character it ends with: a pair of surrogates is one character.
TEST_F(ManyLinesTest, EndOnAWrappedRowKeepsASurrogatePairWhole)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two code units
    text += u'\n';
    auto c = open(text.toUtf8().repeated(60), "pairs.md");
    MarkdownTextView *view = textViewOf(*c);
    ASSERT_TRUE(view->wordWrap());
    view->setSelectedRange({0, 0});
    key(view, Qt::Key_End);
    const qsizetype end = view->cursorPosition();
    ASSERT_GT(end, 0);
    ASSERT_LT(end, 400) << "the first line does not wrap in this window";
    EXPECT_FALSE(QChar::isLowSurrogate(c->document().text().at(end).unicode())) << "caret at " << end;
    key(view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedRange(), (TextRange{0, end}));
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), c->document().text().left(end));
}

// A line longer than a piece is shown as several: Left at the start of a later piece goes to the
// character before it, Right back; and a click lands on the character under the pointer, the
// text's inset from the view's edge included.
TEST_F(ManyLinesTest, LeftLeavesALongLinesPieceAndAClickLandsUnderThePointer)
{
    QByteArray bytes = numberedLines(60);
    auto probe = open(bytes, "probe.md");
    const qsizetype piece = MarkdownTextView::pieceLength;
    probe.reset();
    bytes = QByteArray(3 * piece + 10, 'a') + '\n' + bytes;
    auto c = open(bytes);
    MarkdownTextView *view = textViewOf(*c);
    for (const qsizetype start : {piece, 2 * piece}) {
        SCOPED_TRACE(start);
        view->setSelectedRange({start, 0});
        key(view, Qt::Key_Left);
        EXPECT_EQ(view->cursorPosition(), start - 1);
        key(view, Qt::Key_Right);
        EXPECT_EQ(view->cursorPosition(), start);
    }

    const qsizetype target = bytes.indexOf("line 7\n") + 3;
    view->setSelectedRange({target, 0});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return isShown(*view, view->snapshot().lineAt(target)); }));
    const QRectF box = view->characterRect(target);
    ASSERT_GT(box.width(), 0);
    view->setSelectedRange({target - 3, 0}); // the start of the same line: the view stays
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(box.left() + 1), int(box.center().y())));
    EXPECT_EQ(view->cursorPosition(), target);
}
