// The real alert dialog answered with keys, as a user at the keyboard answers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "platform/Alert.h"
#include "support/TestSupport.h"
#include "text/AccessKeys.h"

namespace {

// The dialog's buttons from left to right, as the eye reads them.
QList<QPushButton *> buttonsLeftToRight(QWidget *dialog)
{
    // findChildren returns the buttons in object-tree order, which need not be their order on
    // screen, so they are sorted by x. That position is relative to the parent, so the result is
    // only meaningful while the buttons share one parent.
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
    return buttons;
}

QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    // Button texts carry their access key marker, as in "保存(&S)", so they are compared through
    // AccessKeys::plain. Callers pass the text without a marker and must expect nullptr when no
    // button matches.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (AccessKeys::plain(button->text()) == text)
            return button;
    return nullptr;
}

bool focusIsDrawn(QWidget *widget)
{
    // initFrom sets State_HasFocus from the widget itself, but State_KeyboardFocusChange from its
    // window. A button can therefore have the focus without a visible frame, and both bits are
    // needed to tell that the user sees it.
    QStyleOption option;
    option.initFrom(widget);
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

// Runs the alert for real; `keys` acts on the open dialog (its focused widget gets the keys).
int answer(Alert alert, const std::function<void(QWidget *dialog)> &keys)
{
    // Proves that the callback met an open dialog. Without it, a run in which `keys` was never
    // called could still pass on its response alone.
    bool reached = false;
    // The timer has to be queued before runModal, which blocks. It fires inside the dialog's own
    // event loop, while this frame and the captured locals are still alive.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        reached = true;
        // QApplication::focusWidget belongs to the active window, so keys sent before the dialog
        // is active could miss the focused button.
        EXPECT_TRUE(TestSupport::waitUntil([dialog] { return QApplication::activeWindow() == dialog; }));
        keys(dialog);
        // A key the test left unanswered: the dialog must not stay up for ever.
        QTimer::singleShot(1000, dialog, [dialog] {
            // The dialog is the timer's context object, so the call is dropped if the dialog is
            // destroyed first. The visibility check covers a dialog that was answered but still
            // exists.
            if (dialog->isVisible())
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
    });
    const int response = alert.runModal();
    EXPECT_TRUE(reached);
    return response;
}

Alert closeQuestion()
{
    Alert alert;
    alert.messageText = QStringLiteral("Save changes?");
    // The order here fixes the responses: Save is firstButton, Don't Save secondButton and Cancel
    // thirdButton. On screen the row runs the other way, with Save at the right end.
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
    return alert;
}

void press(QWidget *dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The focus is looked up again for each key, so a Space after a Tab lands on the button the
    // Tab moved to. If nothing in this dialog has the focus, the dialog itself gets the key.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == dialog ? focus : dialog, key, modifiers);
}

// One run of the dialog: the keys are pressed in order, and `expected` is the response of
// runModal. The name also becomes part of the test's name, so it must stay distinct once
// punctuation and spaces have turned into underscores.
struct KeysCase {
    const char *name;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const KeysCase &c, std::ostream *os)
{
    *os << c.name;
}

class AlertKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(AlertKeysTest, AnswersAsTheDesktopDoes)
{
    const KeysCase &c = GetParam();
    EXPECT_EQ(answer(closeQuestion(),
                     [&](QWidget *dialog) {
                         // All keys go to the same open dialog, so a key that closes it belongs at
                         // the end of the sequence.
                         for (const auto &[key, modifiers] : c.keys)
                             press(dialog, key, modifiers);
                     }),
              c.expected);
}

// The row reads Cancel, Don't Save, Save, and the focus starts on Save. Shift-Tab then reaches
// Don't Save, one Tab wraps round to Cancel, and two Tabs end on Don't Save, where Return answers
// secondButton.
INSTANTIATE_TEST_SUITE_P(
    SaveDontSaveCancel, AlertKeysTest,
    ::testing::Values(KeysCase{"return saves", {{Qt::Key_Return, {}}}, Alert::firstButton},
                      KeysCase{"space presses the focused default", {{Qt::Key_Space, {}}}, Alert::firstButton},
                      KeysCase{"escape cancels", {{Qt::Key_Escape, {}}}, Alert::thirdButton},
                      KeysCase{"alt and its letter", {{Qt::Key_D, Qt::AltModifier}}, Alert::secondButton},
                      KeysCase{"the letter alone", {{Qt::Key_D, {}}}, Alert::secondButton},
                      KeysCase{"shift-tab goes left",
                               {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Space, {}}},
                               Alert::secondButton},
                      KeysCase{"tab from the right end wraps to the left",
                               {{Qt::Key_Tab, {}}, {Qt::Key_Space, {}}},
                               Alert::thirdButton},
                      KeysCase{"return follows the keys",
                               {{Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Return, {}}},
                               Alert::secondButton}),
    [](const ::testing::TestParamInfo<KeysCase> &info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here: "shift-tab goes left"
        // becomes "shift_tab_goes_left". The cast is needed because isalnum is undefined for
        // negative char values.
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(Alert, TheKeysStartOnTheDefaultButtonWithTheirFocusDrawn)
{
    // No key is pressed, so the Escape timer in answer() closes the dialog after a second. A
    // failed ASSERT leaves only this lambda, so that timer is still started.
    answer(closeQuestion(), [](QWidget *dialog) {
        QPushButton *save = buttonNamed(dialog, QStringLiteral("Save"));
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->hasFocus());
        EXPECT_TRUE(save->isDefault());
        EXPECT_TRUE(focusIsDrawn(save));
        // The first button at the right end, every button with a key of its own.
        const QList<QPushButton *> row = buttonsLeftToRight(dialog);
        ASSERT_EQ(row.size(), 3);
        EXPECT_EQ(row.last(), save);
        QStringList keys;
        for (QPushButton *button : row)
            keys << QString(AccessKeys::keyOf(button->text()));
        // From the left these are Cancel, Don't Save and Save, which also confirms that the row is
        // the reverse of the order in closeQuestion().
        EXPECT_EQ(keys, (QStringList{"C", "D", "S"}));
    });
}

// The default can be the safe answer: Return then keeps what the first button would lose, and the
// buttons keep their places.
TEST(Alert, ASafeDefaultTakesReturnAndTheFocusWithoutMovingTheButtons)
{
    Alert alert;
    alert.messageText = QStringLiteral("File Modified by Another Program");
    alert.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Cancel")};
    // Only the default changes. Overwrite is still first in the list, so it must keep the right
    // end although Cancel takes the focus.
    alert.defaultButton = Alert::secondButton;
    EXPECT_EQ(answer(alert,
                     [](QWidget *dialog) {
                         QPushButton *cancel = buttonNamed(dialog, QStringLiteral("Cancel"));
                         ASSERT_NE(cancel, nullptr);
                         EXPECT_TRUE(cancel->hasFocus());
                         EXPECT_TRUE(focusIsDrawn(cancel));
                         EXPECT_EQ(buttonsLeftToRight(dialog).last(), buttonNamed(dialog, QStringLiteral("Overwrite")));
                         press(dialog, Qt::Key_Return);
                     }),
              Alert::secondButton);
}

// Buttons whose texts have no Latin letter take the English words' keys, after the text.
TEST(Alert, ButtonsWithoutLatinLettersShowTheirKeyAfterTheText)
{
    // The function is shared by all alerts in the process, so it is set before the first dialog
    // runs and cleared at the end of the test.
    Alert::setAccessKeyWords([](const QString &text) {
        return text == QStringLiteral("保存") ? QStringLiteral("Save") : QStringLiteral("Cancel");
    });
    Alert alert;
    alert.buttons = {QStringLiteral("保存"), QStringLiteral("キャンセル")};
    // Alt+C works because the second text maps to "Cancel", whose key is C. The alert is passed by
    // value, so the same one can be run again below.
    EXPECT_EQ(answer(alert, [](QWidget *dialog) { press(dialog, Qt::Key_C, Qt::AltModifier); }), Alert::secondButton);
    answer(alert, [](QWidget *dialog) {
        QStringList texts;
        for (QPushButton *button : buttonsLeftToRight(dialog))
            texts << button->text();
        EXPECT_EQ(texts, (QStringList{"キャンセル(&C)", "保存(&S)"}));
    });
    Alert::setAccessKeyWords(nullptr);
}

} // namespace
