#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

#include "app/ExportCommand.h"
#include "codec/EncodingHelper.h"
#include "l10n/L10n.h"
#include "platform/AppEnvironment.h"
#include "platform/BuildSettings.h"

namespace CommandLine {

namespace {

enum ExitStatus { success = 0, failure = 1, usageError = 2 };

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QString withArgument(const QString &key, const QString &argument)
{
    return tr_(key).replace(QLatin1String("%@"), argument);
}

int usageFailure(const QString &message)
{
    writeTo(stderr, message);
    writeTo(stderr, tr_(QStringLiteral("cli_usage")));
    return usageError;
}

// One JSON object per path, loaded exactly as the editor loads it. `exact[i]` is false for an
// argument whose bytes are not UTF-8: no text names that file, so it is refused, never looked up
// under the changed name.
int printInfo(const QStringList &paths, const QList<bool> &exact)
{
    bool allLoaded = true;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths[i];
        QJsonObject object{{QStringLiteral("path"), path}};
        const Outcome<LoadedText> loaded =
            exact.value(i, true) ? EncodingHelper::load(path) : Outcome<LoadedText>(FileError::nameNotUTF8(path));
        if (loaded.ok()) {
            const TextFileEncoding &encoding = loaded.value().encodingInfo;
            object.insert(QStringLiteral("encoding"), encoding.name);
            object.insert(QStringLiteral("lineEnding"),
                          encoding.lineEnding == QLatin1String("\r\n") ? QStringLiteral("CRLF") : QStringLiteral("LF"));
            object.insert(QStringLiteral("bom"), encoding.hasBOM);
            object.insert(QStringLiteral("length"), qint64(loaded.value().content.size()));
        } else {
            object.insert(QStringLiteral("error"), loaded.error().errorDescription());
            allLoaded = false;
        }
        writeTo(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    return allLoaded ? success : failure;
}

bool isOurOption(const char *argument)
{
    // Options of one dash (-platform, -style ...) belong to the window system layer and
    // start the window like file arguments do.
    return std::strncmp(argument, "--", 2) == 0 || std::strcmp(argument, "-h") == 0;
}

} // namespace

std::optional<int> runIfRequested(int argc, char *argv[])
{
    if (argc < 2 || !isOurOption(argv[1]) || std::strcmp(argv[1], "--") == 0)
        return std::nullopt;

    QCoreApplication application(argc, argv);
    AppEnvironment::configureApplication();
    QStringList arguments;
    QList<bool> exact; // whether the argument's text gives back its very bytes
    for (int i = 1; i < argc; ++i) {
        arguments.append(QFile::decodeName(argv[i]));
        exact.append(QFile::encodeName(arguments.last()) == QByteArrayView(argv[i]));
    }

    L10n &l10n = L10n::shared();
    qsizetype next = 0;
    // --lang may come (more than once) before the mode; it changes this run only.
    while (next < arguments.size() && arguments[next] == QLatin1String("--lang")) {
        if (next + 1 >= arguments.size())
            return usageFailure(withArgument(QStringLiteral("cli_missing_argument"), arguments[next]));
        const std::optional<AppLanguage> language = AppLanguages::fromRawValue(arguments[next + 1]);
        if (!language)
            return usageFailure(withArgument(QStringLiteral("cli_unknown_language"), arguments[next + 1]));
        l10n.setLanguageWithoutStoring(*language);
        next += 2;
    }
    if (next >= arguments.size()) {
        writeTo(stderr, tr_(QStringLiteral("cli_usage")));
        return usageError;
    }

    const QString mode = arguments[next];
    // Everything after the mode is data: a path named "--help" is a path.
    const QStringList rest = arguments.mid(next + 1);
    if (mode == QLatin1String("--help") || mode == QLatin1String("-h")) {
        if (!rest.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), rest.first()));
        writeTo(stdout, tr_(QStringLiteral("cli_usage")));
        return success;
    }
    if (mode == QLatin1String("--version")) {
        if (!rest.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), rest.first()));
        writeTo(stdout, tr_(QStringLiteral("app_name")) + u' ' + BuildSettings::version());
        return success;
    }
    if (mode == QLatin1String("--info")) {
        if (rest.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_missing_argument"), mode));
        return printInfo(rest, exact.mid(next + 1));
    }
    if (mode == QLatin1String("--export-html")) {
        if (rest.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_missing_argument"), mode));
        if (rest.size() > 2)
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), rest[2]));
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (!exact[next + 1 + i]) {
                writeTo(stderr, tr_(QString::fromLatin1(i == 0 ? "open_failed" : "save_failed")));
                writeTo(stderr, FileError::nameNotUTF8(rest[i]).errorDescription());
                return failure;
            }
        }
        return ExportCommand::run(rest[0], rest.value(1));
    }
    return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), mode));
}

} // namespace CommandLine
