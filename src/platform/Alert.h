#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A modal question with up to three buttons. runModal() blocks until it is answered and returns
// 1000, 1001 or 1002 for the first, second or third button (the first is the default button; Escape
// and closing the dialog answer with the last one). Tests install a responder instead of a dialog.
class Alert {
public:
    enum Response { firstButton = 1000, secondButton = 1001, thirdButton = 1002 };
    enum class Style { warning, informational, critical };

    QString messageText;
    QString informativeText;
    QStringList buttons; // in order; an empty list shows one "OK" button
    Style style = Style::warning;
    // When set, the alert carries a one-line text field (180 × 24) holding this text, focused
    // when the alert opens; after runModal() it holds what the user typed.
    std::optional<QString> textField;
    QString textFieldPlaceholder;

    int runModal(QWidget *parent = nullptr);

    // Tests: while a responder is installed, runModal() asks it instead of showing a dialog.
    using Responder = std::function<int(Alert &)>;
    static void setResponder(Responder responder);
    static bool hasResponder();
};

// A scripted answerer for tests: records every alert shown and answers with the queued responses
// in order (and with the last button once the queue is empty, as Escape would). Installs itself for
// its lifetime.
class ScriptedAlerts {
public:
    explicit ScriptedAlerts(QList<int> responses = {});
    ~ScriptedAlerts();
    ScriptedAlerts(const ScriptedAlerts &) = delete;
    ScriptedAlerts &operator=(const ScriptedAlerts &) = delete;

    // Queues one answer; `fieldText` is typed into the alert's text field first.
    void push(int response, std::optional<QString> fieldText = {});

    QList<Alert> shown;      // every alert asked, in order
    int unscriptedCount = 0; // alerts answered after the queue ran out

private:
    struct Answer {
        int response;
        std::optional<QString> fieldText;
    };
    QList<Answer> m_queue;
};
