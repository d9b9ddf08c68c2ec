#include "platform/Alert.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "text/AccessKeys.h"

namespace {
// A function-local static is built on first use, so the slot is ready however early a caller sets
// it.
Alert::Responder &responder()
{
    static Alert::Responder current;
    return current;
}

Alert::Words &accessKeyWords()
{
    static Alert::Words current;
    return current;
}

// A letter alone presses the button it is the key of, as Alt with it does, unless a text field
// holds the keys and the letter is typing; and the focus on a button is drawn.
class ButtonLetters : public QObject {
public:
    ButtonLetters(QDialog *dialog, QList<QPushButton *> buttons) : QObject(dialog), m_buttons(std::move(buttons)) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The focus is drawn as after a Tab whenever the keys reach a button other than by the
        // mouse: the user sees where Space and Return go from the start.
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
            if (auto *button = qobject_cast<QPushButton *>(watched))
                button->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            return false;
        }
        if (event->type() != QEvent::KeyPress || qobject_cast<QLineEdit *>(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->text().size() != 1)
            return false;
        const QChar letter = key->text()[0].toUpper();
        for (QPushButton *button : m_buttons) {
            if (!letter.isNull() && AccessKeys::keyOf(button->text()) == letter) {
                button->click();
                return true;
            }
        }
        return false;
    }

private:
    QList<QPushButton *> m_buttons;
};

// A warning leaves the switch for the shared return at the end, so the function has an icon for
// every value.
QIcon iconFor(Alert::Style style)
{
    QStyle *s = QApplication::style();
    switch (style) {
    case Alert::Style::informational:
        return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case Alert::Style::critical:
        return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case Alert::Style::warning:
        break;
    }
    return s->standardIcon(QStyle::SP_MessageBoxWarning);
}
} // namespace

void Alert::setResponder(Responder r)
{
    responder() = std::move(r);
}
bool Alert::hasResponder()
{
    return bool(responder());
}
void Alert::setAccessKeyWords(Words words)
{
    accessKeyWords() = std::move(words);
}

int Alert::runModal(QWidget *parent)
{
    const QStringList labels = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons.mid(0, 3);
    if (responder()) {
        // Copy: the responder may answer with a new alert of its own.
        Responder r = responder();
        const int answer = r(*this);
        return answer;
    }

    // The keys go back where they were once the alert is answered, whether or not the window
    // manager hands the activation back to the window below.
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    QDialog dialog(parent ? parent->window() : nullptr);
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *outer = new QHBoxLayout(&dialog);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(16);
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(iconFor(style).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    outer->addWidget(icon, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *message = new QLabel(messageText, &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    if (!informativeText.isEmpty()) {
        auto *info = new QLabel(informativeText, &dialog);
        info->setWordWrap(true);
        info->setTextFormat(Qt::PlainText);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(info);
    }
    QLineEdit *field = nullptr;
    if (textField) {
        field = new QLineEdit(*textField, &dialog);
        field->setPlaceholderText(textFieldPlaceholder);
        field->setFixedSize(180, 24);
        column->addWidget(field);
    }
    column->addSpacing(8);

    // The first button stands at the right end; Escape answers with the last. Each button has its
    // key, decided over the row as a menu's are.
    QList<AccessKeys::Item> keyItems;
    for (const QString &label : labels)
        keyItems.append({label, accessKeyWords() ? accessKeyWords()(label) : label, QChar()});
#ifdef Q_OS_MACOS
    QStringList shown;
    for (const QString &label : labels)
        shown.append(QString(label).replace(u'&', QStringLiteral("&&")));
#else
    const QStringList shown = AccessKeys::assign(keyItems);
#endif
    const int defaultIndex = std::clamp(defaultButton - firstButton, 0, int(labels.size()) - 1);
    int answer = firstButton + int(labels.size()) - 1;
    auto *row = new QHBoxLayout;
    row->addStretch();
    QList<QPushButton *> made(labels.size());
    for (int i = int(labels.size()) - 1; i >= 0; --i) {
        auto *button = new QPushButton(shown[i], &dialog);
        // Return presses the button that holds the keys, which is the default one until Tab
        // moves them, as in every dialog of the desktop.
        button->setAutoDefault(true);
        if (i == defaultIndex)
            button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, i] {
            answer = firstButton + i;
            dialog.accept();
        });
        row->addWidget(button);
        made[i] = button;
    }
    // Tab walks the row as it reads, left to right, after the text field.
    QWidget *previous = field;
    for (int i = int(labels.size()) - 1; i >= 0; --i) {
        if (previous)
            QWidget::setTabOrder(previous, made[i]);
        previous = made[i];
    }
    auto *letters = new ButtonLetters(&dialog, made);
    dialog.installEventFilter(letters);
    for (QPushButton *button : made)
        button->installEventFilter(letters);
    column->addLayout(row);
    outer->addLayout(column, 1);
    dialog.setMinimumWidth(420);
    if (field) {
        field->setFocus();
    } else {
        made[defaultIndex]->setFocus();
    }
    dialog.exec();
    if (field)
        textField = field->text();
    if (focusBefore && focusBefore->isVisible())
        focusBefore->setFocus(Qt::ActiveWindowFocusReason);
    return answer;
}

ScriptedAlerts::ScriptedAlerts(QList<int> responses)
{
    for (int r : responses)
        m_queue.append({r, std::nullopt});
    Alert::setResponder([this](Alert &alert) {
        // With three buttons this starts at 1000 + 3 - 1 = 1002; an empty list counts as one
        // button and gives 1000.
        Answer answer{Alert::firstButton + int(std::max<qsizetype>(1, alert.buttons.size())) - 1, std::nullopt};
        if (m_queue.isEmpty())
            ++unscriptedCount;
        else
            answer = m_queue.takeFirst();
        if (answer.fieldText && alert.textField)
            alert.textField = *answer.fieldText;
        // Recorded after the field is filled, so the stored copy holds the scripted text.
        shown.append(alert);
        return answer.response;
    });
}

ScriptedAlerts::~ScriptedAlerts()
{
    Alert::setResponder(nullptr);
}

void ScriptedAlerts::push(int response, std::optional<QString> fieldText)
{
    m_queue.append({response, fieldText});
}
