#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The user's last choices that outlive a window (how the status bar counts, how new documents
// look, whether the last session comes back), kept in the program's settings. Every change is
// announced, so the windows that are open follow it at once.
class Preferences : public QObject {
    Q_OBJECT
public:
    static Preferences &shared();

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    bool boolValue(const QString &key, bool fallback) const;
    // Stores the value and announces it, unless it is the value already stored.
    void setValue(const QString &key, const QVariant &value);

signals:
    void changed(const QString &key);

private:
    Preferences() = default;
};
