// The bare editor the large-file benchmark holds the program to: the file read with QFile,
// decoded with QStringDecoder (UTF-8, or the encoding named after it), put into a QPlainTextEdit
// with setPlainText and shown, reporting its frames as the program does (platform/FrameReport.h).
//   plain_editor FILE [ENCODING]
// Exits 2 when the file cannot be read or decoded.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringDecoder>

#include <cstdio>

#include "platform/FrameReport.h"

int main(int argc, char **argv)
{
    FrameReport report([](QAbstractScrollArea *area) -> std::optional<FrameReport::Shown> {
        auto *editor = qobject_cast<QPlainTextEdit *>(area);
        if (!editor)
            return std::nullopt;
        return FrameReport::Shown{!editor->isReadOnly(), editor->document()->characterCount() - 1};
    });
    QApplication app(argc, argv);
    report.install();
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    QStringDecoder decoder(argc > 2 ? argv[2] : "UTF-8");
    if (!decoder.isValid()) {
        std::fprintf(stderr, "no decoder for %s\n", argv[2]);
        return 2;
    }
    const QString text = decoder.decode(file.readAll());
    file.close();
    if (decoder.hasError()) {
        std::fprintf(stderr, "%s does not decode\n", argv[1]);
        return 2;
    }
    QPlainTextEdit editor;
    editor.resize(960, 660);
    editor.setPlainText(text);
    editor.show();
    return app.exec();
}
