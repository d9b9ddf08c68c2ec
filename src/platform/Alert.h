#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A modal question with up to three buttons. runModal() blocks until it is answered and returns
// 1000, 1001 or 1002 for the first, second or third button (the first is the default button unless
// `defaultButton` names another; Escape and closing the dialog answer with the last one). The
// buttons stand right to left in order, each with an access key, and the keys start on the default
// one, its focus drawn. Tests install a responder instead of a dialog.
class Alert {
public:
    enum Response { firstButton = 1000, secondButton = 1001, thirdButton = 1002 };
    enum class Style { warning, informational, critical };

    QString messageText;
    QString informativeText;
    QStringList buttons; // in order; an empty list shows one "OK" button
    Style style = Style::warning;
    // The button Return answers with while the keys are on none other: the first, or for a
    // question whose first answer loses work, the safe one.
    int defaultButton = firstButton;
    // When set, the alert carries a one-line text field (180 × 24) holding this text, focused
    // when the alert opens; after runModal() it holds what the user typed.
    std::optional<QString> textField;
    QString textFieldPlaceholder;

    int runModal(QWidget *parent = nullptr);

    // Tests: while a responder is installed, runModal() asks it instead of showing a dialog.
    using Responder = std::function<int(Alert &)>;
    static void setResponder(Responder responder);
    static bool hasResponder();

    // Where a button's text has no Latin letter to mark (Chinese, Japanese, Korean), its access
    // key comes from the words this gives for it (the English text), shown after it: "保存(&S)".
    using Words = std::function<QString(const QString &)>;
    static void setAccessKeyWords(Words words);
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
