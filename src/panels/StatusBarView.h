#pragma once

#include <QLabel>
#include <QWidget>

#include "codec/TextFileEncoding.h"

// The status bar at the bottom of a document window. (The full bar with counts, cursor,
// wrap, encoding and line-ending controls grows here; this is the part the window needs first.)
class StatusBarView : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarView(QWidget *parent = nullptr);

    void setStatusMessage(const QString &text);  // "Saved", "Modified", outcome messages
    QString statusMessage() const;
    void updateEncoding(const TextFileEncoding &encoding);

private:
    QLabel *m_statusLabel = nullptr;
    QLabel *m_encodingLabel = nullptr;
};
