// The spelling check in a real window, on the desktop's own dictionaries through Enchant, with
// the personal word lists in the test's own home: what is marked and what is not, the context
// menu's suggestion as one undo step, Add to Dictionary across a restart, Ignore All for one
// document, the language of a document, and no dictionary at all.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellCheck.h"
#include "services/SpellDictionaries.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::textViewOf;

namespace {

class SpellCheckWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Enchant keeps the personal word lists below the home (and the configuration folder).
        qputenv("HOME", QFile::encodeName(TestSupport::testHome()));
    }

    void SetUp() override
    {
        const QStringList languages = SpellDictionaries::shared().languages();
        if (!languages.contains(u"en"_qs) || !languages.contains(u"de"_qs))
            GTEST_SKIP() << "no English or German dictionary (hunspell-en-us, hunspell-de-de)";
    }

    // The window on screen, at the size of an ordinary window: the check looks at the lines it shows.
    static void show(EditorWindowController &c)
    {
        if (c.page()->isVisible())
            return;
        c.page()->resize(960, 660);
        c.page()->show();
    }

    // The marked words of the window's text, joined by "|", after a check of the lines on screen.
    static std::string marked(EditorWindowController &c) { return markedWords(c).toStdString(); }
    static QString markedWords(EditorWindowController &c)
    {
        show(c);
        c.spellCheck().checkNow();
        MarkdownTextView *view = textViewOf(c);
        QStringList words;
        for (const TextRange &word : c.spellCheck().marked())
            words.append(view->substring(word));
        return words.join(u'|');
    }

    // The context menu the Menu key opens with the caret at `caret`.
    static QMenu *contextMenuAt(EditorWindowController &c, qsizetype caret)
    {
        MarkdownTextView *view = textViewOf(c);
        view->setSelectedRange({caret, 0});
        QContextMenuEvent event(QContextMenuEvent::Keyboard, view->cursorRect().center(),
                                view->viewport()->mapToGlobal(view->cursorRect().center()));
        QApplication::sendEvent(view->viewport(), &event);
        // The menu just opened (one closed before goes only later).
        const QList<QMenu *> menus = view->findChildren<QMenu *>();
        for (QMenu *menu : menus)
            if (menu->isVisible())
                return menu;
        return nullptr;
    }
};

TEST_F(SpellCheckWindow, MarksMisspelledProseButNotCodeOrAddresses)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    textViewOf(c)->setString(u"The wethr is fine.\n"
                             "Call `wethr()` or see https://wethr.example.com/wethr today.\n"
                             "```\nwethr = 1\n```\n"
                             "[the wethr](docs/wethr.md) and <span class=\"wethr\">fine</span>"_qs);
    EXPECT_EQ(marked(c), "wethr|wethr"); // the first line and the link's text only
    const std::vector<TextRange> words = c.spellCheck().marked();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (TextRange{4, 5}));
    // The marks are the view's paint only: neither the text nor its undo history changed.
    EXPECT_NE(c.spellCheck().shownGeneration(), 0u);
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
    EXPECT_FALSE(c.document().isModified());

    c.setCheckSpellingWhileTyping(false);
    EXPECT_EQ(c.spellCheck().shownGeneration(), 0u);
    EXPECT_TRUE(c.spellCheck().marked().empty());
}

TEST_F(SpellCheckWindow, SuggestionFromTheContextMenuIsOneUndoStep)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    textViewOf(c)->setString(u"I recieve mail."_qs);
    ASSERT_EQ(marked(c), "recieve");

    QMenu *menu = contextMenuAt(c, 4);
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> items = menu->actions();
    ASSERT_FALSE(items.isEmpty());
    // Suggestions first, then Add to Dictionary and Ignore All, then the view's own items.
    EXPECT_EQ(items.first()->objectName(), u"spellingSuggestion"_qs);
    EXPECT_EQ(items.first()->text(), u"receive"_qs);
    QStringList names;
    for (QAction *item : items)
        names.append(item->objectName());
    EXPECT_LT(names.indexOf(u"spellingAddToDictionary"_qs), names.indexOf(u"spellingIgnoreAll"_qs));
    EXPECT_GT(names.indexOf(u"spellingAddToDictionary"_qs), names.lastIndexOf(u"spellingSuggestion"_qs));
    EXPECT_GT(items.size(), names.indexOf(u"spellingIgnoreAll"_qs) + 2); // Undo, Copy, ... follow
    items.first()->trigger();
    menu->close();

    EXPECT_EQ(textViewOf(c)->string(), u"I receive mail."_qs);
    EXPECT_EQ(textViewOf(c)->selectedRange(), (TextRange{9, 0}));
    EXPECT_TRUE(c.document().isModified());
    EXPECT_EQ(marked(c), "");
    textViewOf(c)->undo();
    EXPECT_EQ(textViewOf(c)->string(), u"I recieve mail."_qs);
    EXPECT_FALSE(textViewOf(c)->isUndoAvailable());
}

TEST_F(SpellCheckWindow, ContextMenuOfACorrectWordHasNoSpellingItems)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    textViewOf(c)->setString(u"I recieve mail."_qs);
    ASSERT_EQ(marked(c), "recieve");
    QMenu *menu = contextMenuAt(c, 12);
    ASSERT_NE(menu, nullptr);
    for (QAction *item : menu->actions())
        EXPECT_FALSE(item->objectName().startsWith(u"spelling"_qs)) << item->objectName().toStdString();
    menu->close();
}

TEST_F(SpellCheckWindow, AddToDictionaryLastsAcrossARestartAndIgnoreAllOnlyThisDocument)
{
    const QString word = u"Brimvalish"_qs;
    {
        // A program of its own: a fresh set of dictionaries, as after a restart.
        SpellDictionaries before;
        ASSERT_NE(before.dictionary(u"en"_qs), nullptr);
        ASSERT_FALSE(before.dictionary(u"en"_qs)->isCorrect(word));
    }
    EditorWindowController first;
    EditorWindowController second;
    for (EditorWindowController *c : {&first, &second}) {
        c->setCheckSpellingWhileTyping(true);
        c->chooseSpellingLanguage(u"en"_qs);
        textViewOf(*c)->setString(u"A Brimvalish text, quite Zorbly."_qs);
        ASSERT_EQ(marked(*c), "Brimvalish|Zorbly");
    }

    // Ignore All: this document only, and no edit.
    QMenu *menu = contextMenuAt(first, 27);
    ASSERT_NE(menu, nullptr);
    QAction *ignore = menu->findChild<QAction *>(u"spellingIgnoreAll"_qs);
    ASSERT_NE(ignore, nullptr);
    ignore->trigger();
    menu->close();
    EXPECT_EQ(marked(first), "Brimvalish");
    EXPECT_EQ(marked(second), "Brimvalish|Zorbly");
    EXPECT_FALSE(textViewOf(first)->isUndoAvailable());

    // Add to Dictionary: every window of the language, and the next run too.
    menu = contextMenuAt(first, 4);
    ASSERT_NE(menu, nullptr);
    QAction *add = menu->findChild<QAction *>(u"spellingAddToDictionary"_qs);
    ASSERT_NE(add, nullptr);
    add->trigger();
    menu->close();
    EXPECT_EQ(marked(first), "");
    EXPECT_EQ(marked(second), "Zorbly");
    EXPECT_FALSE(textViewOf(first)->isUndoAvailable());

    SpellDictionaries after;
    ASSERT_NE(after.dictionary(u"en"_qs), nullptr);
    EXPECT_TRUE(after.dictionary(u"en"_qs)->isCorrect(word));
    EXPECT_FALSE(after.dictionary(u"en"_qs)->isCorrect(u"Zorbly"_qs));
    // The word list is the user's own, in the test's home.
    const QString home = TestSupport::testHome();
    QString lists;
    for (const QString &folder : {home + u"/config/enchant"_qs, home + u"/.config/enchant"_qs}) {
        for (const QString &name : QDir(folder).entryList({u"*.dic"_qs}, QDir::Files)) {
            QFile list(folder + u'/' + name);
            if (list.open(QIODevice::ReadOnly))
                lists += QString::fromUtf8(list.readAll());
        }
    }
    EXPECT_TRUE(lists.contains(word));
}

TEST_F(SpellCheckWindow, TheTextTellsTheLanguageAndTheChoiceIsKeptForTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notiz.md"_qs);
    TestSupport::writeFile(path, "Das ist ein Hauss mit einem Garten und die Tür ist nicht zu.\nThe house.\n");
    {
        EditorWindowController c;
        ASSERT_TRUE(c.loadFile(path));
        c.setCheckSpellingWhileTyping(true);
        EXPECT_EQ(marked(c), "Hauss|The|house"); // German, guessed from the text
        EXPECT_EQ(c.spellCheck().language(), u"de"_qs);
        c.chooseSpellingLanguage(u"en"_qs);
        EXPECT_EQ(marked(c), "Das|ist|ein|Hauss|mit|einem|Garten|und|Tür|ist|nicht|zu");
    }
    EditorWindowController again;
    ASSERT_TRUE(again.loadFile(path));
    again.setCheckSpellingWhileTyping(true);
    EXPECT_EQ(again.spellCheck().chosenLanguage(), u"en"_qs);
    EXPECT_EQ(markedWords(again).section(u'|', 0, 0), u"Das"_qs);

    // Back to the automatic choice, also for the next time.
    again.chooseSpellingLanguage(QString());
    EXPECT_EQ(marked(again), "Hauss|The|house");
    EditorWindowController third;
    ASSERT_TRUE(third.loadFile(path));
    EXPECT_EQ(third.spellCheck().chosenLanguage(), QString());
}

TEST_F(SpellCheckWindow, OnlyTheLinesOnScreenAreChecked)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    // A fence at the very top makes everything below it code until it closes at line 3000.
    QString text = u"Top teh\n"_qs;
    for (int i = 1; i < 5000; ++i)
        text += i == 10 ? u"```\n"_qs : i == 3000 ? u"```\n"_qs : u"line teh\n"_qs;
    textViewOf(c)->setString(text);
    show(c);
    c.spellCheck().checkNow();
    const auto [first, last] = textViewOf(c)->visibleLineRange();
    ASSERT_EQ(first, 0);
    ASSERT_LT(last, 100);
    const std::vector<TextRange> top = c.spellCheck().marked();
    EXPECT_EQ(qsizetype(top.size()), std::min<qsizetype>(last + 1, 10)); // lines 0 to 9 on screen, the rest not yet
    for (const TextRange &word : top)
        EXPECT_LT(textViewOf(c)->buffer().lineAt(word.location), last + 1);

    // Scrolled into the code and past it: the state carried down from the fence decides.
    MarkdownTextView *view = textViewOf(c);
    view->scrollRangeToVisible({view->buffer().lineStart(3003), 0});
    c.spellCheck().checkNow();
    const auto [from, to] = view->visibleLineRange();
    ASSERT_LT(from, 3000);
    ASSERT_GT(to, 3001);
    QList<qsizetype> lines;
    for (const TextRange &word : c.spellCheck().marked())
        lines.append(view->buffer().lineAt(word.location));
    for (qsizetype line = from; line <= to; ++line)
        EXPECT_EQ(lines.contains(line), line > 3000) << line;
}

TEST_F(SpellCheckWindow, MarksMoveWithTheirLinesAndAnEditedLineIsJudgedAgain)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    textViewOf(c)->setString(u"Frist line\nThe wethr is fine.\nlast"_qs);
    ASSERT_EQ(marked(c), "Frist|wethr");
    MarkdownTextView *view = textViewOf(c);

    // Lines put in above: before any new check, the marks stand on the same words.
    view->applyEdit({{0, 0}, u"new\nlines\n"_qs, {0, 0}});
    std::vector<TextRange> moved = c.spellCheck().marked();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(view->substring(moved[0]), u"Frist"_qs);
    EXPECT_EQ(view->substring(moved[1]), u"wethr"_qs);
    EXPECT_EQ(c.spellCheck().misspelledAt(moved[1].location + 2), moved[1]);

    // Joining the first two lines and the marked one: the lines the edit touched lose their
    // marks until they are checked again; the word below keeps its own.
    const qsizetype second = view->buffer().lineStart(2);
    view->applyEdit({{second - 1, 1}, u" "_qs, {0, 0}});
    moved = c.spellCheck().marked();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(view->substring(moved[0]), u"wethr"_qs);
    EXPECT_EQ(marked(c), "Frist|wethr");
}

TEST_F(SpellCheckWindow, NoDictionaryForTheLanguageMarksNothingAndSaysSoQuietly)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"xx"_qs);
    textViewOf(c)->setString(u"Wrods that are wrnog."_qs);
    EXPECT_FALSE(c.spellCheck().hasDictionary());
    EXPECT_EQ(marked(c), "");
    QMenu *menu = contextMenuAt(c, 2);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QAction *>(u"spellingAddToDictionary"_qs), nullptr);
    menu->close();
}

TEST_F(SpellCheckWindow, TheWordBeingTypedIsJudgedOnceTheCaretLeavesIt)
{
    EditorWindowController c;
    c.setCheckSpellingWhileTyping(true);
    c.chooseSpellingLanguage(u"en"_qs);
    textViewOf(c)->setString(QString());
    QTest::keyClicks(textViewOf(c), u"a wrnog"_qs);
    EXPECT_EQ(marked(c), "");
    QTest::keyClicks(textViewOf(c), u" word"_qs);
    EXPECT_EQ(marked(c), "wrnog");
    // A fence typed above makes the line code.
    textViewOf(c)->setSelectedRange({0, 0});
    QTest::keyClicks(textViewOf(c), u"~~~"_qs);
    QTest::keyClick(textViewOf(c), Qt::Key_Return);
    textViewOf(c)->setSelectedRange({0, 0});
    EXPECT_EQ(marked(c), "");
}

} // namespace
