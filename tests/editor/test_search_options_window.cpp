// Whole words and regular expressions through the find bar of a real window: the toggles and
// their keys, a table of patterns and replacements typed into the bar, an invalid pattern that
// changes nothing, and a pattern that backtracks without end stopped by the time limit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/SearchHighlights.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;
using TestSupport::textViewOf;

// Exercises the whole-word and regular-expression options of the find bar mostly by typing into
// its fields and pressing its keys. Each key typed in the search field searches at once, so a
// half-typed pattern passes through the search as well, and the counter can be read without moving
// the clock. The fixture is built anew for each test, but the rows of the pattern table share one
// window and carry the toggles over from one to the next. The interface language is shared by the
// whole process, so tests that switch it rely on the fixture to restore it.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class SearchOptionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        c.page()->resize(960, 660);
        c.page()->show();
    }
    // Runs after a failed assertion too, so a test that stopped in German or French does not leave
    // that language to the next one.
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }

    void load(const QString &text)
    {
        textViewOf(c)->setString(text);
        textViewOf(c)->setSelectedRange({});
        c.document().setModified(false);
    }

    // Types into a field of the bar as a user does: select what is there, then the keys.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        // With everything selected, the first key replaces the old content. An empty text sends no
        // key that could do so, hence the Backspace.
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClick(field, char(ch.unicode()));
            } else { // a key of a German keyboard, say: the event carries its text
                QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            }
        }
    }

    // Null until the bar was shown for the first time, so a test calls showFindBar before it uses
    // bar() or counter().
    FindReplaceBarView *bar() const { return findBarOf(c); }
    QString counter() const { return bar()->countLabel()->text(); }
    QString text() const { return textViewOf(c)->string(); }
    void undo()
    {
        QTest::keyClick(textViewOf(c), Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

    ManualTaskClock clock;
    EditorWindowController c;
};

TEST_F(SearchOptionsWindowTest, TogglesBesideTheCaseOptionWithTheirKeysAndTooltips)
{
    load("cat concat cat");
    c.showFindBar(false);
    typeInto(bar()->searchField(), "cat");
    EXPECT_EQ(counter(), "1 / 3");

    QTest::keyClick(bar()->searchField(), Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(bar()->wordsButton()->isChecked());
    EXPECT_TRUE(c.isSearchWholeWords());
    // Without the option "cat" is found at 0, 7 and 11. The one at 7 is the end of "concat", and
    // whole words drops it.
    EXPECT_EQ(c.searchMatches(), (QList<TextRange>{{0, 3}, {11, 3}}));
    EXPECT_EQ(counter(), "1 / 2");
    EXPECT_EQ(bar()->searchField()->text(), "cat"); // the key typed nothing

    bar()->regexButton()->click();
    EXPECT_TRUE(c.isSearchRegularExpression());
    typeInto(bar()->searchField(), "c\\w+");
    // Whole words is still on, and the pattern takes each word entirely, so "concat" at 4 now
    // counts with its six letters.
    EXPECT_EQ(c.searchMatches(), (QList<TextRange>{{0, 3}, {4, 6}, {11, 3}}));

    EXPECT_EQ(bar()->wordsButton()->toolTip(), "Whole Words (Alt+W)");
    EXPECT_EQ(bar()->regexButton()->toolTip(), "Regular Expression (Alt+R)");
    // The tooltip of a bar already open must follow the change of language.
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(bar()->wordsButton()->toolTip(), "Ganze Wörter (Alt+W)");

    // Closing and reopening the bar keeps both options, as it keeps the case option.
    c.hideFindBar();
    c.showFindBar(false);
    EXPECT_TRUE(bar()->wordsButton()->isChecked());
    EXPECT_TRUE(bar()->regexButton()->isChecked());
    EXPECT_EQ(c.searchMatches().size(), 3);
    QTest::keyClick(bar()->searchField(), Qt::Key_R, Qt::AltModifier);
    EXPECT_FALSE(c.isSearchRegularExpression());
    EXPECT_TRUE(c.searchMatches().isEmpty()); // "c\w+" literally
}

// One row of the table below: the text, what is typed into the two fields, and the text after
// Replace All.
struct ReplaceCase {
    const char *text;
    const char *pattern;
    bool wholeWords;
    const char *replacement;
    const char *after;
    const char *counter; // after the search, before replacing
};

TEST_F(SearchOptionsWindowTest, PatternsAndReplacementsTypedIntoTheBar)
{
    // The first row needs ^ and $ to match at each line, not just at the ends of the text. In the
    // second, a backslash and an n are typed and become a line break. $0 stands for the whole
    // match and $1 for the first group, so "id=7" turns into "<id=7|7>". The last row shows that
    // word borders respect letters outside ASCII and that case is ignored: "Kölner" stays, "Köln"
    // and "köln" go.
    const ReplaceCase cases[] = {
        {"John Smith\nAda Lovelace\n", "^(\\w+) (\\w+)$", false, "$2, $1", "Smith, John\nLovelace, Ada\n", "1 / 2"},
        {"a,b;c", "[,;]", false, "\\n", "a\nb\nc", "1 / 2"},
        {"id=7 id=42", "id=(\\d+)", false, "<$0|$1>", "<id=7|7> <id=42|42>", "1 / 2"},
        {"cat concat cat", "cat", true, "dog", "dog concat dog", "1 / 2"},
        {"Köln köln Kölner", "köln", true, "Bonn", "Bonn Bonn Kölner", "1 / 2"},
    };
    c.showFindBar(true);
    for (const ReplaceCase &k : cases) {
        load(QString::fromUtf8(k.text));
        // The two plain words are searched literally, the other patterns as expressions. A click
        // flips a toggle, and its state carries over from the row before, so it is clicked just
        // when it differs from what the row needs.
        const bool regex = QByteArray(k.pattern) != "cat" && QByteArray(k.pattern) != "köln";
        if (bar()->regexButton()->isChecked() != regex)
            bar()->regexButton()->click();
        if (bar()->wordsButton()->isChecked() != k.wholeWords)
            bar()->wordsButton()->click();
        typeInto(bar()->searchField(), QString::fromUtf8(k.pattern));
        EXPECT_EQ(counter(), k.counter) << k.pattern;
        typeInto(bar()->replaceField(), QString::fromUtf8(k.replacement));
        QTest::keyClick(bar()->replaceField(), Qt::Key_Return, Qt::AltModifier); // Replace All
        EXPECT_EQ(text(), QString::fromUtf8(k.after)) << k.pattern;
        undo(); // one step takes all of it back
        EXPECT_EQ(text(), QString::fromUtf8(k.text)) << k.pattern;
    }
}

TEST_F(SearchOptionsWindowTest, ReplaceOneUsesTheGroupsOfTheCurrentMatchAndMovesOn)
{
    load("2026-01-04, 1999-12-31");
    c.showFindBar(true);
    bar()->regexButton()->click();
    typeInto(bar()->searchField(), "(\\d+)-(\\d+)-(\\d+)");
    typeInto(bar()->replaceField(), "$3.$2.$1");
    // The groups of the first date are 2026, 01 and 04, and "$3.$2.$1" puts them in reverse order.
    // The result has no hyphens and no longer matches, so the second Return meets the other date.
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return);
    EXPECT_EQ(text(), "04.01.2026, 1999-12-31");
    EXPECT_EQ(counter(), "Replaced");
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return);
    EXPECT_EQ(text(), "04.01.2026, 31.12.1999");
    // Each Return was an undo step of its own, so one undo takes back the second date and leaves
    // the first replaced.
    undo();
    EXPECT_EQ(text(), "04.01.2026, 1999-12-31");
}

TEST_F(SearchOptionsWindowTest, AnInvalidPatternSaysWhyInTheBarAndChangesNothing)
{
    load("(a) (b)");
    c.showFindBar(true);
    bar()->regexButton()->click();
    typeInto(bar()->searchField(), "(a");
    EXPECT_EQ(counter(), "Unmatched parenthesis");
    // The counter shows the short reason, the tooltip adds the place: 2 is the end of "(a", where
    // the closing parenthesis is missing.
    EXPECT_EQ(bar()->countLabel()->toolTip(), "Unmatched parenthesis (at character 2)");
    EXPECT_TRUE(c.searchMatches().isEmpty());
    EXPECT_TRUE(textViewOf(c)->searchHighlights().matches().isEmpty());
    typeInto(bar()->replaceField(), "x");
    // Replace All and the single replace are both tried with the broken pattern; neither may
    // change the text or mark it modified.
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return);
    EXPECT_EQ(text(), "(a) (b)");
    EXPECT_FALSE(c.document().isModified());

    L10n::shared().setLanguage(AppLanguage::fr);
    typeInto(bar()->searchField(), "[ab");
    EXPECT_EQ(counter(), QStringLiteral("Ensemble [ ] non valide"));
    L10n::shared().setLanguage(AppLanguage::en);

    // A replacement naming a group the pattern does not have changes nothing either.
    typeInto(bar()->searchField(), "\\((\\w)\\)");
    EXPECT_EQ(counter(), "1 / 2");
    typeInto(bar()->replaceField(), "$2");
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(counter(), "No such group in the pattern");
    EXPECT_EQ(text(), "(a) (b)");
    // Fixed, it goes through.
    typeInto(bar()->replaceField(), "[$1]");
    QTest::keyClick(bar()->replaceField(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(text(), "[a] [b]");
}

TEST_F(SearchOptionsWindowTest, ARunawayPatternIsStoppedAndSaysSo)
{
    // No b follows the forty letters directly, so the match fails however the two plus signs share
    // them out. From the first letter alone there are 2^39 ways to cut the run into pieces, far
    // too many to try, so the search ends at its limit.
    load(QString(40, u'a') + QStringLiteral("!\nb"));
    c.showFindBar(false);
    bar()->regexButton()->click();
    bar()->searchField()->setText(QStringLiteral("(a+)+b")); // whole, so only this search runs away
    c.performSearch(bar()->needle(), false);
    EXPECT_EQ(counter(), "Pattern too slow");
    EXPECT_EQ(bar()->countLabel()->toolTip(),
              "The search stopped at its time limit: this pattern backtracks without end. Make it more specific.");
    EXPECT_TRUE(c.searchMatches().isEmpty());
    // The window is still there to use: a sound pattern finds again.
    typeInto(bar()->searchField(), "a+!");
    EXPECT_EQ(counter(), "1 / 1");
}

} // namespace
