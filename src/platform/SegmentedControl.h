#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QToolButton;

// A row of joined buttons of which exactly one is selected, as in a toolbar's mode switch.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    int segmentCount() const { return int(m_buttons.size()); }
    QString label(int segment) const;
    void setLabel(int segment, const QString &text);
    int selectedSegment() const;
    void setSelectedSegment(int segment); // no segmentClicked
    QToolButton *button(int segment) const;

signals:
    // The user picked a segment (also the one already selected).
    void segmentClicked(int segment);

private:
    QList<QToolButton *> m_buttons;
    QButtonGroup *m_group = nullptr;
};
