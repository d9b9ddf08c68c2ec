// What a screen reader reads of the text view and how it edits it, through the toolkit's own
// accessibility interfaces, as the bridge to the accessibility bus asks them: the text, its
// lines, words and sentences, the caret and the selection as they move, where characters show,
// and edits that are one undo step each, refused by a read-only view.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <vector>

#include "editor/MarkdownTextView.h"

namespace {

QAccessibleInterface *accessibleOf(MarkdownTextView &view)
{
    return QAccessible::queryAccessibleInterface(&view);
}

// The events the view sends while a reader listens.
struct Heard {
    QAccessible::Event type;
    int position = -1;
    QString text;
};
std::vector<Heard> *g_heard = nullptr;

void listen(QAccessibleEvent *event)
{
    if (!g_heard || !qobject_cast<MarkdownTextView *>(event->object()))
        return;
    Heard heard{event->type()};
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        heard.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextInserted:
        heard.position = static_cast<QAccessibleTextInsertEvent *>(event)->changePosition();
        heard.text = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        heard.position = static_cast<QAccessibleTextRemoveEvent *>(event)->changePosition();
        heard.text = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        heard.position = static_cast<QAccessibleTextUpdateEvent *>(event)->changePosition();
        heard.text = static_cast<QAccessibleTextUpdateEvent *>(event)->textRemoved() + u'>' +
                     static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
        break;
    default:
        break;
    }
    g_heard->push_back(heard);
}

// A reader listening for the test's length.
class Listener {
public:
    Listener()
    {
        g_heard = &heard;
        m_previous = QAccessible::installUpdateHandler(&listen);
        QAccessible::setActive(true);
    }
    ~Listener()
    {
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        g_heard = nullptr;
    }
    bool has(QAccessible::Event type, int position, const QString &text = {}) const
    {
        for (const Heard &h : heard)
            if (h.type == type && h.position == position && (text.isNull() || h.text == text))
                return true;
        return false;
    }
    std::vector<Heard> heard;

private:
    QAccessible::UpdateHandler m_previous = nullptr;
};

// Line 0 holds two sentences, line 1 is empty, line 2 has a character of two code units.
const QString sample =
    QStringLiteral("Alpha beta. Gamma delta.\n\nx") + QString::fromUtf8("\xF0\x9F\x98\x80") + u"y"_qs;

TEST(TextViewAccessible, IsAnEditableManyLineTextOfTheViewsOwnPositions)
{
    MarkdownTextView view;
    view.setString(sample);
    QAccessibleInterface *accessible = accessibleOf(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().multiLine);
    EXPECT_TRUE(accessible->state().editable);
    EXPECT_FALSE(accessible->state().readOnly);
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    EXPECT_EQ(text->characterCount(), sample.size());
    EXPECT_EQ(text->text(0, 5), u"Alpha"_qs);
    EXPECT_EQ(text->text(26, -1), sample.mid(26));

    const struct {
        const char *name;
        int offset;
        QAccessible::TextBoundaryType boundary;
        int start, end;
    } units[] = {
        {"a line with its break", 3, QAccessible::LineBoundary, 0, 25},
        {"the break belongs to its line", 24, QAccessible::LineBoundary, 0, 25},
        {"an empty line", 25, QAccessible::LineBoundary, 25, 26},
        {"the last line", 28, QAccessible::LineBoundary, 26, 30},
        {"the end of the text", 30, QAccessible::LineBoundary, 26, 30},
        {"a word", 8, QAccessible::WordBoundary, 6, 10},
        {"a sentence", 14, QAccessible::SentenceBoundary, 12, 24},
        {"a character of two code units", 27, QAccessible::CharBoundary, 27, 29},
        {"no character at the end", 30, QAccessible::CharBoundary, 30, 30},
        {"the whole text", 5, QAccessible::NoBoundary, 0, 30},
    };
    for (const auto &u : units) {
        SCOPED_TRACE(u.name);
        int start = -1, end = -1;
        const QString got = text->textAtOffset(u.offset, u.boundary, &start, &end);
        EXPECT_EQ(start, u.start);
        EXPECT_EQ(end, u.end);
        EXPECT_EQ(got, sample.mid(u.start, u.end - u.start));
    }
    int start = -1, end = -1;
    EXPECT_EQ(text->textBeforeOffset(25, QAccessible::LineBoundary, &start, &end), sample.left(25));
    EXPECT_EQ(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), u"\n"_qs);
    EXPECT_EQ(start, 25);
    EXPECT_EQ(text->textAfterOffset(27, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(start, 30);
}

TEST(TextViewAccessible, CaretAndSelectionGoBothWaysAndAreAnnounced)
{
    MarkdownTextView view;
    view.setString(sample);
    QAccessibleTextInterface *text = accessibleOf(view)->textInterface();
    Listener reader;

    view.setSelectedRange({6, 4});
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 10);
    EXPECT_TRUE(reader.has(QAccessible::TextSelectionChanged, -1));

    text->setSelection(0, 12, 17);
    EXPECT_EQ(view.selectedRange(), (TextRange{12, 5}));
    text->setCursorPosition(26);
    EXPECT_EQ(view.selectedRange(), (TextRange{26, 0}));
    EXPECT_EQ(text->cursorPosition(), 26);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_TRUE(reader.has(QAccessible::TextCaretMoved, 26));
    // Past the end is the end.
    text->setSelection(0, 25, 1000);
    EXPECT_EQ(view.selectedRange(), (TextRange{25, 5}));
}

TEST(TextViewAccessible, EditsAreOneUndoStepEachAndAnnounced)
{
    MarkdownTextView view;
    view.setString(u"hello world"_qs);
    QSignalSpy changed(&view, &MarkdownTextView::textDidChange);
    QAccessibleEditableTextInterface *editable = accessibleOf(view)->editableTextInterface();
    Listener reader;

    editable->insertText(5, u","_qs);
    EXPECT_EQ(view.string(), u"hello, world"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 0}));
    EXPECT_TRUE(reader.has(QAccessible::TextInserted, 5, u","_qs));
    // The text holds its line breaks as line feeds, whatever the reader hands in.
    editable->replaceText(7, 12, u"there\r\nfriend"_qs);
    EXPECT_EQ(view.string(), u"hello, there\nfriend"_qs);
    EXPECT_TRUE(reader.has(QAccessible::TextUpdated, 7, u"world>there\nfriend"_qs));
    editable->deleteText(0, 7);
    EXPECT_EQ(view.string(), u"there\nfriend"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{0, 0}));
    EXPECT_TRUE(reader.has(QAccessible::TextRemoved, 0, u"hello, "_qs));
    EXPECT_EQ(changed.size(), 3);

    view.undo();
    EXPECT_EQ(view.string(), u"hello, there\nfriend"_qs);
    view.undo();
    EXPECT_EQ(view.string(), u"hello, world"_qs);
    EXPECT_EQ(view.selectedRange(), (TextRange{6, 0}));
    view.undo();
    EXPECT_EQ(view.string(), u"hello world"_qs);
    EXPECT_FALSE(view.isUndoAvailable());
}

TEST(TextViewAccessible, AReadOnlyOrProtectedViewRefusesEditsAndSaysSo)
{
    const struct {
        const char *name;
        std::function<void(MarkdownTextView &)> make;
        QString text;
    } cases[] = {
        {"read-only", [](MarkdownTextView &v) { v.setString(u"fixed"_qs), v.setReadOnly(true); }, u"fixed"_qs},
        {"protected", [](MarkdownTextView &v) { v.setProtectedString(u"a\u2029b"_qs); }, u"a\u2029b"_qs},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        MarkdownTextView view;
        k.make(view);
        QAccessibleInterface *accessible = accessibleOf(view);
        EXPECT_TRUE(accessible->state().readOnly);
        EXPECT_FALSE(accessible->state().editable);
        EXPECT_EQ(accessible->textInterface()->text(0, -1), k.text);
        QSignalSpy changed(&view, &MarkdownTextView::textDidChange);
        accessible->editableTextInterface()->insertText(1, u"x"_qs);
        accessible->editableTextInterface()->deleteText(0, 1);
        accessible->editableTextInterface()->replaceText(0, 2, u"y"_qs);
        EXPECT_EQ(view.string(), k.text);
        EXPECT_EQ(changed.size(), 0);
        EXPECT_FALSE(view.isUndoAvailable());
    }
}

TEST(TextViewAccessible, CharacterRectanglesAndPointsMeet)
{
    MarkdownTextView view;
    view.resize(500, 300);
    view.show();
    view.setString(u"first line\nsecond line\nthird"_qs);
    QCoreApplication::processEvents();
    QAccessibleTextInterface *text = accessibleOf(view)->textInterface();
    for (const int offset : {0, 3, 14, 24}) {
        SCOPED_TRACE(offset);
        const QRect rect = text->characterRect(offset);
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_TRUE(view.viewport()->rect().contains(view.viewport()->mapFromGlobal(rect.center())));
        EXPECT_EQ(text->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), offset);
    }
    // Lower lines show lower.
    EXPECT_GT(text->characterRect(14).top(), text->characterRect(3).bottom() - 1);
    EXPECT_EQ(text->offsetAtPoint(view.viewport()->mapToGlobal(QPoint(-50, -50))), -1);
}

} // namespace
