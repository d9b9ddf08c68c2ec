#pragma once

#include <QProxyStyle>

// The toolkit's style, as the platform or the user chose it, with one change: the toolbar's
// overflow button gets a chevron drawn here. The style would read that icon from an image file
// of its own, and reading an image by its contents asks every image plugin installed whether it
// knows the data, which loads them all while the first window is being built.
class ApplicationStyle : public QProxyStyle {
public:
    // Wraps a new instance of the style named `key` (the one the application uses).
    explicit ApplicationStyle(const QString &key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // Puts the application's style behind an ApplicationStyle, once.
    static void install();
};
