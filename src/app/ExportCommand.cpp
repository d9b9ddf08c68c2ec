#include "app/ExportCommand.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "codec/EncodingHelper.h"
#include "document/Document.h"
#include "l10n/L10n.h"
#include "platform/FileStamp.h"
#include "render/MarkdownRenderer.h"

namespace {

void printLine(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}

// Where the page goes when no output is named: beside the input, its extension replaced.
QString defaultOutputPath(const QString &input)
{
    const QFileInfo info(input);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path()).filePath(base + QStringLiteral(".html"));
}

// True when writing `output` would replace `input` itself: the same path once links and ".."
// are resolved, or another name (a hard link) of the same file.
bool isSameFile(const QString &input, const QString &output)
{
    const QFileInfo in(input);
    const QFileInfo out(output);
    const QString inCanonical = in.canonicalFilePath();
    if (!inCanonical.isEmpty()) {
        if (out.exists() && out.canonicalFilePath() == inCanonical)
            return true;
        // An output that does not exist yet may still name the input through its folder.
        const QString outFolder = QFileInfo(out.absolutePath()).canonicalFilePath();
        if (!outFolder.isEmpty() && QDir(outFolder).filePath(out.fileName()) == inCanonical)
            return true;
    }
    return isSameFileOnDisk(input, output);
}

} // namespace

namespace ExportCommand {

int run(const QString &input, const QString &output)
{
    const QString target = output.isEmpty() ? defaultOutputPath(input) : output;
    if (isSameFile(input, target)) {
        printLine(tr_(QStringLiteral("cli_export_same_file")).replace(QLatin1String("%@"), input));
        return 1;
    }

    // Read as the editor reads it (every break "\n"), so the command writes the same page as the
    // window's export of the same file.
    Document document;
    if (const std::optional<FileError> failure = document.loadFile(input)) {
        // The editor's own message: a refusal of the loader speaks for itself, any other
        // failure is introduced as a failed open.
        const FileError &error = *failure;
        if (!error.isEncodingLoadError())
            printLine(tr_(QStringLiteral("open_failed")));
        printLine(error.errorDescription());
        return 1;
    }

    const QFileInfo info(input);
    const QString page = MarkdownRenderer::shared().render(document.text(), info.suffix(), info.fileName());
    if (const std::optional<FileError> failure = EncodingHelper::writeAtomically(target, page.toUtf8())) {
        printLine(tr_(QStringLiteral("save_failed")));
        printLine(failure->errorDescription());
        return 1;
    }
    printLine(tr_(QStringLiteral("cli_export_done")).replace(QLatin1String("%@"), target));
    return 0;
}

} // namespace ExportCommand
