/*
 * Keeps no copy of its own: reads and writes go straight to QSettings, and the shared instance
 * carries the change signal.
 */
#include "platform/Preferences.h"

#include <QSettings>

Preferences &Preferences::shared()
{
    static Preferences *preferences = new Preferences; // lives as long as the process
    return *preferences;
}

QVariant Preferences::value(const QString &key, const QVariant &fallback) const
{
    return QSettings().value(key, fallback);
}

bool Preferences::boolValue(const QString &key, bool fallback) const
{
    // No fallback here, so a missing key stays invalid and differs from a stored false.
    const QVariant stored = value(key);
    return stored.isValid() ? stored.toBool() : fallback;
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    QSettings settings;
    if (settings.value(key) == value)
        return;
    settings.setValue(key, value);
    // Comes after the store, so slots calling value() read the new value.
    emit changed(key);
}
