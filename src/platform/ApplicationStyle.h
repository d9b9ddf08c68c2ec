#pragma once

#include <QProxyStyle>

// The toolkit's style, as the platform or the user chose it, with two changes. The toolbar's
// overflow button gets a chevron drawn here: the style would read that icon from an image file
// of its own, and reading an image by its contents asks every image plugin installed whether it
// knows the data, which loads them all while the first window is being built. And the menu bar's
// current title is drawn as such while the keys walk the bar (after Alt or F10, no menu open),
// where some styles draw nothing and the user cannot see where Return or Down would go.
class ApplicationStyle : public QProxyStyle {
public:
    // Wraps a new instance of the style named `key` (the one the application uses).
    explicit ApplicationStyle(const QString &key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;

    // Puts the application's style behind an ApplicationStyle, once.
    static void install();
};
