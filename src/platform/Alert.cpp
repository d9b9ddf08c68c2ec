/*
 * Asks a modal question and reports the choice as 1000 plus the button's index. One process-wide
 * responder slot picks the path on each runModal() call: when it is filled, the function in it
 * answers; when it is empty, a dialog is built and run until the user answers. ScriptedAlerts
 * fills the slot when constructed and empties it when destroyed, answering from a queue in
 * between.
 */
#include "platform/Alert.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// A function-local static is built on first use, so the slot is ready however early a caller sets
// it.
Alert::Responder &responder()
{
    static Alert::Responder current;
    return current;
}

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

// A null function empties the slot, and runModal() goes back to dialogs.
void Alert::setResponder(Responder r)
{
    responder() = std::move(r);
}
bool Alert::hasResponder()
{
    return bool(responder());
}

int Alert::runModal(QWidget *parent)
{
    const QStringList labels = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons.mid(0, 3);
    if (responder()) {
        // Copy: the responder may answer with a new alert of its own.
        Responder r = responder();
        // The responder gets this alert by reference, so it can write textField just as the dialog
        // would.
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
    // Plain text keeps a message holding something like "<b>" from being read as markup, which a
    // label otherwise guesses at.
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

    // The first button is the default and stands at the right end; Escape answers with the last.
    int answer = firstButton + int(labels.size()) - 1;
    auto *row = new QHBoxLayout;
    row->addStretch();
    // Added from last to first: three labels give i = 2, 1, 0 from left to right, so button 0 ends
    // up rightmost.
    for (int i = int(labels.size()) - 1; i >= 0; --i) {
        auto *button = new QPushButton(labels[i], &dialog);
        // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus;
        // switched off, Enter stays with button 0.
        button->setAutoDefault(false);
        if (i == 0)
            button->setDefault(true);
        // The answer is captured by reference and outlives exec(); i is copied, since it changes
        // with each pass.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, i] {
            answer = firstButton + i;
            dialog.accept();
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    outer->addLayout(column, 1);
    dialog.setMinimumWidth(420);
    if (field)
        field->setFocus();
    // The result of exec() is not needed: closing without a click leaves the answer at its
    // starting value, 1002 for three buttons.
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
