/*
 * Reads the program's arguments, decides whether they ask for a run without a window, and carries
 * that run out. parse turns the arguments into a Request and touches nothing else; runIfRequested
 * decodes argv, calls it, and returns nothing when the window should start. Otherwise it creates
 * the application object, sets the language, reports the first mistake or runs the mode, and
 * returns the exit status. splitForWindow serves the other path: it cuts argv at "--" for the
 * window's start. Results go to stdout and usage errors to stderr, through writeTo.
 */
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

// 1 means the work itself failed, such as a file that did not load; 2 means the arguments could
// not be acted on.
enum ExitStatus { success = 0, failure = 1, usageError = 2 };

void writeTo(std::FILE *stream, const QString &text)
{
    // UTF-8 whatever the locale, written by length rather than as a C string, so a NUL inside the
    // text does not cut it short.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed line by line, so that lines to stdout and stderr keep their order when both go to
    // the same place.
    std::fflush(stream);
}

QString withArgument(const QString &key, const QString &argument)
{
    // The argument goes in after the translation is looked up. A "%@" inside the argument itself
    // stays as it is, since replace does not scan what it has just put in.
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
    // One file that fails does not stop the loop: the others are still printed, and the failure
    // shows in the exit status.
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
                          encoding.lineEnding == LineEnding::crlf ? QStringLiteral("CRLF") : QStringLiteral("LF"));
            object.insert(QStringLiteral("bom"), encoding.hasBOM);
            object.insert(QStringLiteral("length"), qint64(loaded.value().content.size()));
        } else {
            // A failed path still gets its object, with "error" in place of the four properties,
            // so the output has as many lines as there were paths.
            object.insert(QStringLiteral("error"), loaded.error().errorDescription());
            allLoaded = false;
        }
        // The compact form holds no line breaks, and JSON escapes those inside strings, so a
        // reader can take the output line by line.
        writeTo(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    return allLoaded ? success : failure;
}

// Qt's own options of the window system layer (QGuiApplication, QApplication, the X11 plugin),
// which it also reads with two dashes: "--platform offscreen" starts the window like "-platform".
bool isWindowSystemOption(QStringView name)
{
    // Names without their dashes and without "=value"; parse strips both before it asks.
    static const QStringList names = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),
        QStringLiteral("reverse"),
        QStringLiteral("session"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"),
        QStringLiteral("testability"),
        QStringLiteral("qmljsdebugger"),
        QStringLiteral("display"),
        QStringLiteral("name"),
        QStringLiteral("visual"),
        QStringLiteral("sync"),
        QStringLiteral("nograb"),
        QStringLiteral("dograb"),
    };
    return names.contains(name);
}

std::optional<Request::Mode> modeOf(QStringView option)
{
    // Whole arguments are compared, so "--info=a.md" is no mode and ends up in parse as an unknown
    // option.
    if (option == u"--info")
        return Request::Mode::info;
    if (option == u"--export-html")
        return Request::Mode::exportHtml;
    if (option == u"--version")
        return Request::Mode::version;
    if (option == u"--help" || option == u"-h")
        return Request::Mode::help;
    return std::nullopt;
}

} // namespace

// Works in two steps: the loop collects options, paths and mistakes, and the end picks the mistake
// that counts. That choice has to wait, because a mode may stand after the option it makes wrong.
Request parse(const QStringList &arguments)
{
    Request request;
    // The mistakes in the order of the arguments; those about options the window system may take
    // count only when the arguments ask for a command-line run.
    struct Noted {
        Request::Mistake mistake;
        bool windowSystemMayTakeIt;
    };
    QList<Noted> mistakes;
    auto note = [&](const char *key, const QString &argument, bool windowSystemMayTakeIt = false) {
        mistakes.append({{QLatin1String(key), argument}, windowSystemMayTakeIt});
    };

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is a path, and so is an empty argument, which does not start with a dash.
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            request.paths.append(argument);
            // Kept in step with paths, so that runIfRequested can look up whether the bytes of a
            // path survived decoding.
            request.pathArgumentIndexes.append(i);
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        if (const std::optional<Request::Mode> mode = modeOf(argument)) {
            // The first mode stays. Repeating it is accepted, but "--info --version" keeps info
            // and notes "--version" as the mistake.
            if (request.mode == Request::Mode::window) {
                request.mode = *mode;
                request.modeOption = argument;
            } else if (request.mode != *mode) {
                note("cli_one_mode", argument);
            }
            continue;
        }
        if (!argument.startsWith(u"--")) {
            // "-h" does not get here, as modeOf has already taken it.
            note("cli_unknown_option", argument, true); // -platform, -style ...
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        // For "--lang=de" the sign is at 6, so the name is the first 6 characters, "--lang", and
        // the code starts at 7, "de".
        const QStringView name = QStringView(argument).first(equals < 0 ? argument.size() : equals);
        if (name == u"--lang") {
            // Set even when the code turns out missing or unknown: the attempt alone makes this a
            // command-line run.
            request.languageGiven = true;
            QString code;
            if (equals >= 0)
                code = argument.mid(equals + 1);
            else if (i + 1 < arguments.size())
                code = arguments[++i];
            // Empty both for "--lang=" and for a "--lang" at the very end. Otherwise the next
            // argument is used up as the code, whatever it looks like.
            if (code.isEmpty()) {
                note("cli_missing_argument", name.toString());
            } else if (const std::optional<AppLanguage> language = AppLanguages::fromRawValue(code)) {
                request.language = language;
            } else {
                note("cli_unknown_language", code);
            }
            continue;
        }
        note("cli_unknown_option", argument, isWindowSystemOption(name.mid(2)));
    }

    // "--platform offscreen" alone leaves no mistake and the window starts; with "--info" beside
    // it the same option is reported. An option the window system does not know is a mistake in
    // both cases.
    const bool commandLineRun = request.mode != Request::Mode::window || request.languageGiven;
    for (const Noted &noted : mistakes) {
        if (commandLineRun || !noted.windowSystemMayTakeIt) {
            request.mistake = noted.mistake;
            break;
        }
    }
    return request;
}

std::optional<int> runIfRequested(int argc, char *argv[])
{
    QStringList arguments;
    QList<bool> argumentIsExact; // whether the argument's text gives back its very bytes
    for (int i = 1; i < argc; ++i) {
        arguments.append(QFile::decodeName(argv[i]));
        // Bytes that are not valid text are changed by decoding, so encoding the result again does
        // not give them back.
        argumentIsExact.append(QFile::encodeName(arguments.last()) == QByteArrayView(argv[i]));
    }
    const Request request = parse(arguments);
    if (!request.runsWithoutWindow())
        return std::nullopt;
    QList<bool> exact; // per path
    for (const qsizetype index : request.pathArgumentIndexes)
        exact.append(argumentIsExact.value(index, true));

    // Qt may take its own options out of argc and argv here; the arguments were copied above,
    // before that can happen.
    QCoreApplication application(argc, argv);
    AppEnvironment::configureApplication();
    // --lang changes this run only, its messages about the other arguments included.
    if (request.language)
        L10n::shared().setLanguageWithoutStoring(*request.language);
    if (request.mistake)
        return usageFailure(withArgument(request.mistake->key, request.mistake->argument));

    const QStringList &paths = request.paths;
    switch (request.mode) {
    case Request::Mode::window:
        // --lang alone asks for nothing to do.
        writeTo(stderr, tr_(QStringLiteral("cli_usage")));
        return usageError;
    case Request::Mode::help:
        // Help and version take no paths; the first one is reported as if it were an unknown
        // option.
        if (!paths.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), paths.first()));
        writeTo(stdout, tr_(QStringLiteral("cli_usage")));
        return success;
    case Request::Mode::version:
        if (!paths.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), paths.first()));
        writeTo(stdout, tr_(QStringLiteral("app_name")) + u' ' + BuildSettings::version());
        return success;
    case Request::Mode::info:
        if (paths.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_missing_argument"), request.modeOption));
        return printInfo(paths, exact);
    case Request::Mode::exportHtml:
        if (paths.isEmpty())
            return usageFailure(withArgument(QStringLiteral("cli_missing_argument"), request.modeOption));
        // INPUT and OUTPUT are the two allowed, so paths[2] is the first one too many.
        if (paths.size() > 2)
            return usageFailure(withArgument(QStringLiteral("cli_unknown_option"), paths[2]));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (!exact[i]) {
                // The first path is to be read and the second to be written, so the introducing
                // line differs. Both are checked before the export starts.
                writeTo(stderr, tr_(QString::fromLatin1(i == 0 ? "open_failed" : "save_failed")));
                writeTo(stderr, FileError::nameNotUTF8(paths[i]).errorDescription());
                return failure;
            }
        }
        // With one path value(1) is empty, and the export then picks the place beside the input.
        return ExportCommand::run(paths[0], paths.value(1));
    }
    // Reached by no listed mode, since each case above returns.
    return usageError;
}

WindowArguments splitForWindow(int argc, char *argv[])
{
    // Without a "--" this stays as it is: the whole count goes to Qt and both lists are empty.
    WindowArguments window{argc, {}, {}};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            // For "brimvale -style fusion -- -a.md" the "--" is at 3: Qt gets the first three, and
            // rest holds "--" and "-a.md".
            window.systemArgumentCount = i;
            for (int rest = i; rest < argc; ++rest) {
                // Both lists grow together, so an index means the same argument in either.
                window.rest.append(QFile::decodeName(argv[rest]));
                window.restBytes.append(QByteArray(argv[rest]));
            }
            break;
        }
    }
    return window;
}

} // namespace CommandLine
