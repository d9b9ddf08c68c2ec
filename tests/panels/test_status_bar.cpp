/*
 * Checks StatusBarView by pushing values in through its update methods and reading back texts,
 * tooltips, colours, geometry and signals. The bar keeps the values it is given and rebuilds its
 * texts from them when the language changes; a click raises a signal and leaves the bar's own
 * state alone until the receiver answers with an update. Parts are looked up by object name, so
 * renaming one in the bar breaks these tests. Later tests place a bar in a window to see which
 * widgets repaint, and reach the buttons by keyboard. The language and the PowerManager are shared
 * by the process and are set back at the end of the tests that change them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "services/PowerManager.h"
#include "services/TestSessionBus.h"
#include "support/TestSupport.h"

namespace {

// Records what the bar reports, connected with itself as the receiver as a window is.
class Recorder : public QObject {
public:
    explicit Recorder(StatusBarView &bar)
    {
        // With this as the context object the connections end when the recorder does, which the
        // test of a departed receiver relies on.
        connect(&bar, &StatusBarView::reopenWithEncodingRequested, this,
                [this](const TextFileEncoding &encoding) { calls << "reopen " + encoding.name; });
        connect(&bar, &StatusBarView::convertEncodingRequested, this,
                [this](const TextFileEncoding &encoding) { calls << "convert " + encoding.name; });
        connect(&bar, &StatusBarView::lineEndingToggleRequested, this, [this] { calls << "eol"; });
        connect(&bar, &StatusBarView::wordWrapToggleRequested, this, [this] { calls << "wrap"; });
        connect(&bar, &StatusBarView::goToLineRequested, this, [this] { calls << "goto"; });
    }
    // One list for all the signals, so that a test can check their order as well as their number.
    QStringList calls;
};

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }
    void TearDown() override { L10n::shared().setLanguage(AppLanguage::en); }

    // Looks for a label of that name first and then for a button, so a test need not know which
    // kind it is. An unknown name is reported as a failure and reads as empty text, and the test
    // goes on.
    QString text(const char *name) const
    {
        if (auto *label = bar.findChild<QLabel *>(QLatin1String(name)))
            return label->text();
        if (auto *button = bar.findChild<QToolButton *>(QLatin1String(name)))
            return button->text();
        ADD_FAILURE() << "no item " << name;
        return {};
    }
    // Gives null when the name belongs to no button, such as that of a label.
    QToolButton *button(const char *name) const { return bar.findChild<QToolButton *>(QLatin1String(name)); }
    // The buttons take their colour from ButtonText, while the labels are checked through
    // WindowText.
    QColor titleColor(const char *name) const { return button(name)->palette().color(QPalette::ButtonText); }

    // The click has to return while the menu is open, or the test could not go on to read it.
    // EXPECT is used because ASSERT needs a function that returns void; callers check the pointer
    // for null themselves.
    QMenu *openEncodingMenu()
    {
        button("encodingButton")->click();
        QMenu *menu = bar.findChild<QMenu *>(QStringLiteral("encodingMenu"));
        EXPECT_NE(menu, nullptr);
        return menu;
    }

    // A member, so it is built before SetUp() sets the language.
    StatusBarView bar;
};

TEST_F(StatusBarTest, NewBarShowsTheStartingValues)
{
    EXPECT_EQ(bar.height(), 26);
    EXPECT_EQ(bar.statusMessage(), "Saved");
    // Empty while the shared PowerManager is off, which is how the keep-awake test leaves it.
    EXPECT_EQ(text("awakeLabel"), "");
    EXPECT_EQ(text("countLabel"), "0 Chars");
    EXPECT_EQ(text("cursorButton"), "Ln 1, Col 1");
    EXPECT_EQ(button("cursorButton")->toolTip(), "Go to Line...");
    EXPECT_EQ(text("wrapButton"), "Wrap");
    EXPECT_EQ(button("wrapButton")->toolTip(), "Word Wrap");
    EXPECT_EQ(text("encodingButton"), "UTF-8");
    EXPECT_EQ(button("encodingButton")->toolTip(), "");
    EXPECT_EQ(text("eolButton"), "LF");
    EXPECT_EQ(button("eolButton")->toolTip(), "LF (macOS / Linux)");
    EXPECT_EQ(button("cursorButton")->font().pixelSize(), 11);
}

TEST_F(StatusBarTest, GroupsSitAtTheirEdgesAndTheIndicatorBesideTheMessage)
{
    bar.updateStatus("Modified");
    bar.resize(960, 26);
    bar.show(); // the row is laid out at the bar's width
    const QRect status = bar.findChild<QLabel *>("statusLabel")->geometry();
    const QRect awake = bar.findChild<QLabel *>("awakeLabel")->geometry();
    EXPECT_EQ(status.left(), 14);
    EXPECT_EQ(status.width(), bar.findChild<QLabel *>("statusLabel")->sizeHint().width()); // no wider than its text
    // QRect::right() is the last pixel inside, left + width - 1, so the + 1 steps past the message
    // and 10 is the gap.
    EXPECT_EQ(awake.left(), status.right() + 1 + 10);
    // With a margin of 14 in a width of 960 the group ends before pixel 946, so its last pixel is
    // 945.
    EXPECT_EQ(button("eolButton")->geometry().right(), 960 - 14 - 1);
    EXPECT_LT(bar.findChild<QLabel *>("countLabel")->geometry().left(), button("cursorButton")->geometry().left());

    // A message longer than all the room: the counts give way first, then the message ends in
    // "…"; the right group keeps its place.
    bar.updateStatus(QString(400, u'x'));
    QCoreApplication::processEvents(); // the row is laid out
    EXPECT_EQ(button("eolButton")->geometry().right(), 960 - 14 - 1);
    // The counts are hidden outright rather than squeezed.
    EXPECT_TRUE(bar.findChild<QLabel *>("countLabel")->isHidden());
    EXPECT_LT(bar.findChild<QLabel *>("statusLabel")->geometry().right(), button("cursorButton")->geometry().left());
}

TEST_F(StatusBarTest, TheCountsGiveWayBeforeTheMessage)
{
    QLabel *status = bar.findChild<QLabel *>("statusLabel");
    QLabel *counts = bar.findChild<QLabel *>("countLabel");
    bar.updateCounts(1234567, 123456); // "Selected 123456 / 1234567 Chars"
    bar.updateStatus(QStringLiteral("A message of some length"));
    bar.show();
    // Kept from before the resizing, as the measure of a whole message at the widths below.
    const int message = status->sizeHint().width();
    // From wide to narrow and back (the right group needs about 230, the counts 180 more).
    const struct {
        // By the rough sizes above, 720 leaves about 310 for the message beside the counts. At 480
        // it would have 70, so the counts go and it gets about 250. At 300 even that leaves only
        // about 70, and the message is cut.
        int width;
        bool countsShown;
        bool messageWhole;
    } cases[] = {{720, true, true}, {480, false, true}, {300, false, false}, {720, true, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.width);
        bar.resize(k.width, 26);
        // Two passes, because handling the first events may post another layout request.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // the row is laid out
        EXPECT_EQ(counts->isVisible(), k.countsShown);
        if (k.countsShown) {
            // Counts that show at all have room for their full text; they are not cut like the
            // message.
            EXPECT_GE(counts->width(), counts->sizeHint().width());
            EXPECT_LT(status->geometry().right(), counts->geometry().left());
        }
        EXPECT_EQ(status->width() >= message, k.messageWhole) << status->width() << " of " << message;
        EXPECT_LT(status->geometry().right(), button("cursorButton")->geometry().left());
        // The right group keeps its place at each width: at 300 its last pixel is 285.
        EXPECT_EQ(button("eolButton")->geometry().right(), k.width - 14 - 1);
    }
}

TEST_F(StatusBarTest, CountsAndCursorRead)
{
    struct Case {
        qsizetype chars;
        qsizetype selected;
        const char *shown;
    };
    // A selection of -2 reads like no selection at all, and large numbers are written without
    // separators.
    for (const Case &c : {Case{10, 0, "10 Chars"}, Case{10, 3, "Selected 3 / 10 Chars"}, Case{10, -2, "10 Chars"},
                          Case{1234567, 1, "Selected 1 / 1234567 Chars"}}) {
        bar.updateCounts(c.chars, c.selected);
        EXPECT_EQ(text("countLabel"), c.shown);
    }
    bar.updateCursor(12, 5);
    EXPECT_EQ(text("cursorButton"), "Ln 12, Col 5");
    bar.updateStatus("Exported");
    EXPECT_EQ(bar.statusMessage(), "Exported");
}

// The bar's label colours, worked out here from the palette's text colour: secondary labels
// at 62 % of its opacity, tertiary ones at 40 %, the keep-awake text in the system orange.
QColor textAt(const QPalette &palette, double opacity)
{
    QColor color = palette.color(QPalette::WindowText);
    // Scales the opacity the palette already has instead of replacing it: a text colour at 0.5
    // comes to 0.31 for a secondary label.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

TEST_F(StatusBarTest, WrapStateInItsColours)
{
    const QColor secondary = textAt(bar.palette(), 0.62);
    const QColor tertiary = textAt(bar.palette(), 0.40);
    // If both shades were equal, the checks below could not tell the right one from the wrong one.
    ASSERT_NE(secondary, tertiary);
    // A new bar starts with wrapping on, so going off first makes both calls real changes.
    bar.updateWordWrap(false);
    EXPECT_EQ(text("wrapButton"), "No Wrap");
    EXPECT_EQ(titleColor("wrapButton"), tertiary);
    bar.updateWordWrap(true);
    EXPECT_EQ(text("wrapButton"), "Wrap");
    EXPECT_EQ(titleColor("wrapButton"), secondary);
    EXPECT_EQ(titleColor("cursorButton"), secondary);
    EXPECT_EQ(titleColor("encodingButton"), secondary);
    EXPECT_EQ(titleColor("eolButton"), tertiary);
    EXPECT_EQ(bar.findChild<QLabel *>("countLabel")->palette().color(QPalette::WindowText), secondary);
    // The orange depends on how light the window colour is, and the value expected below is the
    // one for a light palette.
    ASSERT_GE(bar.palette().color(QPalette::Window).lightnessF(), 0.5) << "the default palette is a light one";
    EXPECT_EQ(bar.findChild<QLabel *>("awakeLabel")->palette().color(QPalette::WindowText), QColor(255, 149, 0));
}

TEST_F(StatusBarTest, ColoursFollowADarkPalette)
{
    bar.updateWordWrap(false);
    QPalette dark = bar.palette();
    // A lightness of about 0.12, well on the dark side.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    // Nothing else is called before the checks, so the palette change alone has to make the bar
    // work out its colours again, including the other orange for the dark side.
    bar.setPalette(dark);
    EXPECT_EQ(titleColor("wrapButton"), textAt(dark, 0.40));
    EXPECT_EQ(titleColor("cursorButton"), textAt(dark, 0.62));
    EXPECT_EQ(bar.findChild<QLabel *>("countLabel")->palette().color(QPalette::WindowText), textAt(dark, 0.62));
    EXPECT_EQ(bar.findChild<QLabel *>("awakeLabel")->palette().color(QPalette::WindowText), QColor(255, 159, 10));
}

TEST_F(StatusBarTest, LineEndingAndEncodingNames)
{
    TextFileEncoding crlf = TextFileEncoding::preset("UTF-16 LE");
    // The line ending is a field apart from the encoding's name, so one preset can be shown with
    // either ending.
    crlf.lineEnding = LineEnding::crlf;
    bar.updateEncoding(crlf);
    EXPECT_EQ(text("encodingButton"), "UTF-16 LE");
    EXPECT_EQ(text("eolButton"), "CRLF");
    EXPECT_EQ(button("eolButton")->toolTip(), "CRLF (Windows)");
    TextFileEncoding lone = crlf;
    lone.lineEnding = LineEnding::lf; // a document toggled back reads LF again
    bar.updateEncoding(lone);
    EXPECT_EQ(text("eolButton"), "LF");
    EXPECT_EQ(button("eolButton")->toolTip(), "LF (macOS / Linux)");
}

TEST_F(StatusBarTest, GermanTextsFromTheStoredValues)
{
    // All the values go in before the language changes and are not sent again, so the German texts
    // have to come from what the bar has stored.
    bar.updateCursor(1, 4);
    bar.updateCounts(10, 3);
    bar.updateWordWrap(true);
    TextFileEncoding crlf = TextFileEncoding::preset("UTF-8 BOM");
    crlf.lineEnding = LineEnding::crlf;
    bar.updateEncoding(crlf);
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(text("cursorButton"), "Zl 1, Sp 4");
    EXPECT_EQ(text("countLabel"), "Markiert 3 / 10 Zeichen");
    EXPECT_EQ(text("wrapButton"), "Umbruch");
    // The names of encodings and line endings read the same in both languages.
    EXPECT_EQ(text("encodingButton"), "UTF-8 BOM");
    EXPECT_EQ(text("eolButton"), "CRLF");
    // Changed while German is set; the return to English then has to show the present state and
    // not the one from before.
    bar.updateWordWrap(false);
    EXPECT_EQ(text("wrapButton"), "Kein Umbruch");
    L10n::shared().setLanguage(AppLanguage::en);
    EXPECT_EQ(text("wrapButton"), "No Wrap");
    EXPECT_EQ(text("cursorButton"), "Ln 1, Col 4");
}

TEST_F(StatusBarTest, EncodingMenuChecksByName)
{
    bar.updateEncoding(TextFileEncoding::preset("UTF-8 BOM"));
    QMenu *menu = openEncodingMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    QStringList checked;
    for (QAction *item : menu->actions()) {
        // As shown, after the menu's own reading of "&" as a shortcut mark.
        titles << (item->isSeparator() ? QStringLiteral("---") : item->iconText());
        if (item->isChecked())
            checked << item->iconText();
    }
    // The menu repeats these ten names in two sections. The first title is action 0 and its names
    // are 1 to 10, then comes the separator at 11, the second title at 12 and its names at 13 to
    // 22.
    const QStringList names = {"UTF-8",     "UTF-8 BOM", "GB18030", "Shift-JIS", "EUC-KR",
                               "UTF-16 LE", "UTF-16 BE", "Latin-1", "Big5",      "Windows-1252"};
    EXPECT_EQ(titles,
              QStringList({"Reopen with Encoding"}) + names + QStringList({"---", "Convert & Save Encoding"}) + names);
    // The current encoding is checked once in each section.
    EXPECT_EQ(checked, QStringList({"UTF-8 BOM", "UTF-8 BOM"}));
    // The section titles are actions as well, disabled so that they cannot be chosen.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[12]->isEnabled());

    // A name that is no preset's checks nothing.
    TextFileEncoding other = TextFileEncoding::utf8();
    // In all but its name this is still UTF-8, so a mark chosen by anything else would show up on
    // the UTF-8 entries.
    other.name = "Mystery";
    bar.updateEncoding(other);
    // The menu has to reflect the new encoding; one left as it was after the first click would
    // still have its marks.
    menu = openEncodingMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction *item : menu->actions())
        EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
}

TEST_F(StatusBarTest, ClicksAndChoicesReachTheReceiver)
{
    // Held by pointer so that it can be destroyed halfway through the test.
    auto delegate = std::make_unique<Recorder>(bar);
    button("cursorButton")->click();
    button("wrapButton")->click();
    button("eolButton")->click();
    QMenu *menu = openEncodingMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions()[3]->trigger();  // reopen: GB18030
    // The second section's names start at 13 and Latin-1 is the eighth of them, so 13 + 7 = 20.
    menu->actions()[20]->trigger(); // convert: Latin-1
    EXPECT_EQ(delegate->calls, QStringList({"goto", "wrap", "eol", "reopen GB18030", "convert Latin-1"}));
    // The bar changes none of its own texts on a click; the window answers with updates.
    EXPECT_EQ(text("wrapButton"), "Wrap");
    EXPECT_EQ(text("eolButton"), "LF");

    // Once the receiver is gone, clicks reach nobody (and nothing dangles).
    menu = openEncodingMenu();
    // The menu is already open at this point, so the choice made from it comes after the receiver
    // has gone.
    delegate.reset();
    // Shows that the choice still raises the signal although the recorder no longer hears it.
    QSignalSpy reopened(&bar, &StatusBarView::reopenWithEncodingRequested);
    button("cursorButton")->click();
    button("eolButton")->click();
    menu->actions()[3]->trigger();
    ASSERT_EQ(reopened.size(), 1);
    // The first signal's first argument, which the spy stores as a QVariant.
    EXPECT_EQ(reopened[0][0].value<TextFileEncoding>().name, "GB18030");
}

// The keep-awake indicator, with the shared manager holding its inhibit on a bus of the test's own.
TEST_F(StatusBarTest, KeepAwakeIndicatorOnEveryBar)
{
    TestBus::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    TestBus::ScreenSaverService screenSaver(bus.connect());
    PowerManager &power = PowerManager::shared();
    // Has to come before setMode(), so that the inhibit is asked for on this bus.
    power.setAssertionService(std::make_unique<PowerAssertion>(bus.connect()));

    power.setMode(AwakeMode::indefinite());
    // The label may change some time after setMode() returns, so the test waits for it instead of
    // reading it at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text("awakeLabel") == "Awake: Always Awake"; }));
    StatusBarView newBar; // a window opened while keep-awake is on shows it at once
    EXPECT_EQ(newBar.findChild<QLabel *>("awakeLabel")->text(), "Awake: Always Awake");

    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(text("awakeLabel"), "Wach: " + tr_("awake_indefinite"));
    L10n::shared().setLanguage(AppLanguage::en);

    power.setMode(AwakeMode::timer(30));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text("awakeLabel") == "Awake: 30m"; }));
    // Read without a wait: once the first bar has the new text, the second has to have it too.
    EXPECT_EQ(newBar.findChild<QLabel *>("awakeLabel")->text(), "Awake: 30m");

    // Leaves the shared manager off for the tests that come after.
    power.setMode(AwakeMode::off());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return text("awakeLabel").isEmpty(); }));
    // Waits until the service too has seen the release, before the bus goes away at the end of the
    // test.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return screenSaver.active.isEmpty(); }));
}

} // namespace

namespace {

TEST_F(StatusBarTest, WordsShowInPlaceOfCharactersAndAClickAsksForTheOtherUnit)
{
    QSignalSpy toggled(&bar, &StatusBarView::countUnitToggleRequested);
    bar.updateCounts(10, 0);
    bar.updateWordCounts(3, 0);
    EXPECT_EQ(text("countLabel"), "10 Chars"); // words are kept, not shown, while counting characters
    bar.setCountUnit(StatusBarView::CountUnit::words);
    EXPECT_EQ(text("countLabel"), "3 Words");
    bar.updateCounts(10, 4);
    // A total of -1 means not known yet: the 3 from before stays, while the selected count is
    // taken as given.
    bar.updateWordCounts(-1, 1); // the whole still being counted keeps the last number
    EXPECT_EQ(text("countLabel"), "Selected 1 / 3 Words");
    bar.updateCounts(10, 1);
    // Whether there is a selection follows from the characters (1 selected), and the number shown
    // from the words (0), hence "Selected 0" instead of plain "3 Words".
    bar.updateWordCounts(-1, 0); // a selection of a space holds no word, and is still one
    EXPECT_EQ(text("countLabel"), "Selected 0 / 3 Words");
    L10n::shared().setLanguage(AppLanguage::de);
    EXPECT_EQ(text("countLabel"), "Markiert 0 / 3 Wörter");

    QLabel *label = bar.findChild<QLabel *>(QStringLiteral("countLabel"));
    // The counts are a label and not a button, so a real mouse click is sent in place of click().
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(bar.countUnit(), StatusBarView::CountUnit::words); // the window answers, not the bar
}

// Notes what each widget of a window paints: the painted region, in the window's coordinates.
class PaintRecorder : public QObject {
public:
    // Watches the window and the descendants it has at this moment; widgets added later go unseen,
    // so the window has to be complete first.
    explicit PaintRecorder(QWidget *window) : m_window(window)
    {
        window->installEventFilter(this);
        for (QWidget *each : window->findChildren<QWidget *>())
            each->installEventFilter(this);
    }
    QList<std::pair<QString, QRegion>> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // The filter is installed on widgets alone, so the cast holds.
            auto *widget = static_cast<QWidget *>(watched);
            // A widget without an object name is noted under its class name, so that a failure
            // message can still say what painted.
            const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                : widget->objectName();
            // A paint region is in the widget's own coordinates; moving it into the window's lets
            // regions of different widgets be compared.
            painted.append(
                {name, static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(m_window, QPoint()))});
        }
        // Lets the event go on, so that the widgets paint as usual.
        return false;
    }

private:
    QWidget *m_window;
};

// A keystroke changes a count and the caret's place: in a window, the bar repaints the labels
// whose text changed and nothing else; the page around it (a tab page with the text above the
// bar, as a document window has) hears nothing of it, even when a label grows.
TEST_F(StatusBarTest, AChangedValueRepaintsOnlyItsLabel)
{
    QTabWidget window;
    // The widgets made with new get their parents from the layout and from addTab(), so the window
    // on the stack deletes them.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Within this test the name hides the fixture's text() method.
    auto *text = new QWidget;
    text->setObjectName(QStringLiteral("text"));
    text->setMinimumHeight(300);
    auto *inWindow = new StatusBarView;
    column->addWidget(text, 1);
    column->addWidget(inWindow);
    window.addTab(page, QStringLiteral("notes.md"));
    window.resize(960, 400);
    // The starting values go in before the window shows, so the first paint already has them and
    // later paints come from the cases alone.
    inWindow->updateStatus(QStringLiteral("Modified"));
    inWindow->updateCounts(10, 0);
    inWindow->updateCursor(1, 10);
    window.show();
    // A window that is not exposed gets no paint events, and the test would have nothing to
    // measure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    PaintRecorder recorder(&window);
    auto item = [&](const char *name) { return inWindow->findChild<QWidget *>(QLatin1String(name)); };
    // Asks for the geometry anew at each call, since a label may have moved or grown in between.
    auto inWindowRect = [&](const char *name) {
        return QRect(item(name)->mapTo(&window, QPoint()), item(name)->size());
    };

    const struct {
        const char *what;
        // The cases run in order on one bar, each starting where the last one ended: the count
        // goes 10, 11, 100, 101, and so does the caret's column.
        std::function<void()> change;
        std::vector<const char *> repainted; // nothing else may paint
    } cases[] = {
        {"a count of as many digits", [&] { inWindow->updateCounts(11, 0); }, {"countLabel"}},
        {"a count that grows by a digit", [&] { inWindow->updateCounts(100, 0); }, {"countLabel"}},
        {"the caret a column on", [&] { inWindow->updateCursor(1, 11); }, {"cursorButton"}},
        // The count beside the caret's place moves over.
        {"the caret's column a digit longer", [&] { inWindow->updateCursor(1, 100); }, {"cursorButton", "countLabel"}},
        {"a keystroke: both",
         [&] { inWindow->updateCounts(101, 0), inWindow->updateCursor(1, 101); },
         {"countLabel", "cursorButton"}},
        {"the same message again", [&] { inWindow->updateStatus(QStringLiteral("Modified")); }, {}},
        {"a new message", [&] { inWindow->updateStatus(QStringLiteral("Saved")); }, {"statusLabel"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // The union of the labels' places before and after the change: one that moves or shrinks
        // also uncovers ground it used to cover, and that has to be painted too.
        QRegion allowed;
        for (const char *name : k.repainted)
            allowed += inWindowRect(name); // where it was
        // Drops what was painted before this case.
        recorder.painted.clear();
        k.change();
        // The posted layout requests go through, then the window paints what is due now.
        QCoreApplication::processEvents();
        // Sent straight to the window, this makes it paint its pending updates now, without
        // waiting for the platform to ask.
        QEvent paintNow(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &paintNow);
        for (const char *name : k.repainted)
            allowed += inWindowRect(name); // and where it is now
        QStringList seen;
        for (const auto &[name, region] : recorder.painted) {
            seen << name;
            const QRect box = region.boundingRect();
            // What is left after taking away the allowed ground was painted needlessly; the
            // message gives its bounding box.
            EXPECT_TRUE((region - allowed).isEmpty()) << qPrintable(name) << " painted in " << box.x() << "," << box.y()
                                                      << " " << box.width() << "x" << box.height();
        }
        // The widgets behind the labels paint that region too; the text and the tabs never.
        EXPECT_FALSE(seen.contains(QStringLiteral("text")) || seen.contains(QStringLiteral("qt_tabwidget_tabbar")))
            << qPrintable(seen.join(u' '));
        // The opposite check: a label whose text changed or moved must have painted, or the case
        // would also pass with nothing happening.
        for (const char *name : k.repainted)
            EXPECT_TRUE(seen.contains(QLatin1String(name))) << name << " was not repainted";
        // With no label named, not even the widgets behind the bar may paint.
        if (k.repainted.empty()) {
            EXPECT_TRUE(seen.isEmpty()) << qPrintable(seen.join(u' '));
        }
    }
}

TEST_F(StatusBarTest, AWordCountNotYetMadeShowsAnEllipsis)
{
    bar.setCountUnit(StatusBarView::CountUnit::words);
    bar.updateCounts(100000, 0);
    // No word count has come in before this one, so there is no last number to keep, and the label
    // shows "…" where the number would be.
    bar.updateWordCounts(-1, 0);
    EXPECT_EQ(text("countLabel"), QStringLiteral("… Words"));
}

} // namespace

// The keys reach every button by Tab, never by a click; Space, Return and the Menu key press
// the one that holds them (the encoding button opens its menu).
TEST_F(StatusBarTest, TheButtonsTakeTheKeysByTabAndOpenTheirMenuWithThem)
{
    Recorder recorder(bar);
    bar.resize(900, StatusBarView::barHeight);
    bar.show();
    // Key focus belongs to the active window, and focusWidget() below gives null without one.
    QApplication::setActiveWindow(&bar);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QApplication::activeWindow() == &bar; }));
    for (const char *name : {"cursorButton", "wrapButton", "encodingButton", "eolButton"}) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_EQ(button(name)->focusPolicy(), Qt::TabFocus) << name;
    }
    button("cursorButton")->setFocus(Qt::TabFocusReason);
    QStringList reached;
    for (int i = 0; i < 4; ++i) {
        // The name is noted before Tab is pressed, so four rounds give the four buttons; where the
        // last Tab leads is not checked.
        reached << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(reached, (QStringList{"cursorButton", "wrapButton", "encodingButton", "eolButton"}));

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Menu}) {
        // Set again for each key, because the menu opened by the key before may have taken the
        // focus.
        button("encodingButton")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button("encodingButton"), key);
        QMenu *menu = bar.findChild<QMenu *>(QStringLiteral("encodingMenu"));
        ASSERT_NE(menu, nullptr) << key;
        EXPECT_TRUE(TestSupport::waitUntil([menu] { return menu->isVisible(); })) << key;
        // Closed so that the next key has to open it afresh.
        menu->close();
    }
    button("eolButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("eolButton"), Qt::Key_Return);
    // The single entry also shows that opening and closing the encoding menu three times reported
    // nothing.
    EXPECT_EQ(recorder.calls, QStringList{"eol"});
}
