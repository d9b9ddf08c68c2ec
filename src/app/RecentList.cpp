#include "app/RecentList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileNames.h"

namespace {

const QString bookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString mimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");

// One <bookmark:application> element: its text range, counted in UTF-16 units of the file.
struct ApplicationElement {
    QString name;
    QString modified;
    int count = 0;
    qsizetype spaceBefore = 0; // where the whitespace in front of it starts
    qsizetype start = 0;
    qsizetype end = 0;
};

struct BookmarkElement {
    QString href;
    qsizetype spaceBefore = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    QList<ApplicationElement> applications;
    qsizetype applicationsClose = -1; // start of </bookmark:applications>, where ours can go
    // The prefix the applications element is written with (whatever it is, it names the
    // desktop's namespace there): our application element inside takes the same.
    QString applicationsPrefix;

    const ApplicationElement *ours() const
    {
        for (const ApplicationElement &application : applications)
            if (application.name == QLatin1String(RecentList::applicationName))
                return &application;
        return nullptr;
    }
    // Every application it lists is ours (normally the one): the whole bookmark is ours.
    bool onlyOurs() const
    {
        return !applications.isEmpty() &&
               std::all_of(applications.begin(), applications.end(), [](const ApplicationElement &application) {
                   return application.name == QLatin1String(RecentList::applicationName);
               });
    }
};

struct ParsedList {
    bool damaged = false;
    QString text;
    qsizetype rootClose = -1;      // start of </xbel>
    bool prefixesDeclared = false; // "bookmark:" and "mime:" are declared on the root
    QList<BookmarkElement> bookmarks;
};

ParsedList parse(const QByteArray &bytes)
{
    ParsedList list;
    if (bytes.size() > RecentList::largestList) {
        list.damaged = true;
        return list;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    list.text = decoder.decode(bytes);
    if (decoder.hasError()) {
        list.damaged = true;
        return list;
    }
    if (list.text.trimmed().isEmpty())
        return list; // an empty file is an empty list, written afresh on the next change

    QXmlStreamReader reader(list.text);
    qsizetype tokenStart = 0;
    int depth = 0;
    BookmarkElement *bookmark = nullptr;
    qsizetype lastEnd = 0; // end of the last token that was not whitespace
    bool sawRoot = false;
    qsizetype rootStart = -1;
    qsizetype applicationsStart = -1;
    // Only the applications a bookmark lists where the desktop's writers put them count:
    // <bookmark><info><metadata><bookmark:applications><bookmark:application/>. An element of
    // that name nested deeper is part of something else.
    constexpr int applicationsDepth = 5;
    bool inApplications = false;
    // The reader's offset after a run of text already counts the '<' that ended it, so a tag's
    // start is the last '<' at or before that offset (text holds no raw '<').
    auto tagStart = [&list](qsizetype offset) { return list.text.lastIndexOf(u'<', offset); };
    // Where the whitespace in front of a tag begins (only whitespace is ever removed with it).
    auto spaceStart = [&list](qsizetype from, qsizetype start) {
        from = std::min(from, start);
        for (qsizetype i = from; i < start; ++i)
            if (!list.text.at(i).isSpace())
                return start;
        return from;
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        tokenStart = tagStart(std::min<qsizetype>(reader.characterOffset(), list.text.size()) - 1);
        if (token == QXmlStreamReader::Characters && reader.isWhitespace())
            continue;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            if (depth == 1) {
                if (name != QLatin1String("xbel") || !reader.namespaceUri().isEmpty()) {
                    list.damaged = true;
                    break;
                }
                sawRoot = true;
                rootStart = tokenStart;
                bool bookmarkPrefix = false, mimePrefix = false;
                QStringList declared;
                for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
                    bookmarkPrefix |= declaration.prefix() == QLatin1String("bookmark") &&
                                      declaration.namespaceUri() == bookmarkNamespace;
                    mimePrefix |=
                        declaration.prefix() == QLatin1String("mime") && declaration.namespaceUri() == mimeNamespace;
                    declared.append(declaration.prefix().toString());
                }
                // A prefix declared twice is no XML (the same attribute twice), whatever the
                // reader makes of it: which of the two would our elements get?
                if (declared.removeDuplicates() > 0) {
                    list.damaged = true;
                    break;
                }
                list.prefixesDeclared = bookmarkPrefix && mimePrefix;
            } else if (depth == 2 && name == QLatin1String("bookmark") && reader.namespaceUri().isEmpty()) {
                list.bookmarks.append(BookmarkElement{});
                bookmark = &list.bookmarks.last();
                bookmark->href = reader.attributes().value(QLatin1String("href")).toString();
                bookmark->spaceBefore = spaceStart(lastEnd, tokenStart);
                bookmark->start = tokenStart;
            } else if (bookmark && depth == applicationsDepth && name == QLatin1String("applications") &&
                       reader.namespaceUri() == bookmarkNamespace) {
                applicationsStart = tokenStart;
                bookmark->applicationsPrefix = reader.prefix().toString();
                inApplications = true;
            } else if (inApplications && depth == applicationsDepth + 1 && name == QLatin1String("application") &&
                       reader.namespaceUri() == bookmarkNamespace) {
                ApplicationElement application;
                const QXmlStreamAttributes attributes = reader.attributes();
                application.name = attributes.value(QLatin1String("name")).toString();
                application.modified = attributes.value(QLatin1String("modified")).toString();
                application.count = attributes.value(QLatin1String("count")).toInt();
                application.spaceBefore = spaceStart(lastEnd, tokenStart);
                application.start = tokenStart;
                bookmark->applications.append(application);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = reader.name();
            if (depth == 1)
                list.rootClose = tokenStart == rootStart ? -1 : tokenStart; // <xbel/> is not edited
            else if (bookmark && depth == 2)
                bookmark->end = reader.characterOffset(), bookmark = nullptr;
            else if (inApplications && depth == applicationsDepth + 1 && name == QLatin1String("application") &&
                     reader.namespaceUri() == bookmarkNamespace)
                bookmark->applications.last().end = reader.characterOffset();
            else if (inApplications && depth == applicationsDepth) {
                bookmark->applicationsClose = tokenStart == applicationsStart ? -1 : tokenStart;
                inApplications = false;
            }
            --depth;
        }
        lastEnd = reader.characterOffset();
    }
    if (reader.hasError() || !sawRoot || list.rootClose < 0)
        list.damaged = true;
    return list;
}

QString escaped(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&apos;"));
    return out;
}

// Microseconds since the epoch of a time as the desktop's writers give it: ISO 8601 in UTC, with
// or without a fraction of a second (Qt keeps milliseconds only: the rest is read here). Nothing
// when it is no such time.
std::optional<qint64> microsOf(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    qint64 micros = time.toMSecsSinceEpoch() * 1000;
    const qsizetype dot = text.indexOf(u'.');
    if (dot > 0) {
        qsizetype digits = dot + 1;
        while (digits < text.size() && text.at(digits) >= u'0' && text.at(digits) <= u'9')
            ++digits;
        const QString fraction = text.mid(dot + 1, digits - dot - 1);
        if (fraction.size() > 3)
            micros += fraction.mid(3, 3).leftJustified(3, u'0').toLongLong();
    }
    return micros;
}

// ISO 8601 with microseconds, as the desktop's own writers use, later than `after`, so that two
// files noted within the same microsecond still keep their order.
QString timestamp(const std::optional<qint64> &after, qint64 nowMicros)
{
    const qint64 micros = after ? std::max(nowMicros, *after + 1) : nowMicros;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1Z").arg(micros % 1000, 3, 10, QChar(u'0'));
}

QString applicationElement(const QString &modified, int count, const QString &prefix = QStringLiteral("bookmark"))
{
    return QStringLiteral("<%4application name=\"%1\" exec=\"&apos;brimvale %u&apos;\" modified=\"%2\" "
                          "count=\"%3\"/>")
        .arg(QLatin1String(RecentList::applicationName), modified)
        .arg(count)
        .arg(prefix.isEmpty() ? QString() : prefix + u':');
}

QString bookmarkElement(const QString &href, const QString &path, const QString &added, const QString &modified,
                        int count, bool declarePrefixes)
{
    const QString mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    const QString declarations =
        declarePrefixes
            ? QStringLiteral(" xmlns:bookmark=\"%1\" xmlns:mime=\"%2\"").arg(bookmarkNamespace, mimeNamespace)
            : QString();
    return QStringLiteral("<bookmark href=\"%1\" added=\"%2\" modified=\"%3\" visited=\"%3\"%4>\n"
                          "    <info>\n"
                          "      <metadata owner=\"http://freedesktop.org\">\n"
                          "        <mime:mime-type type=\"%5\"/>\n"
                          "        <bookmark:applications>\n"
                          "          %6\n"
                          "        </bookmark:applications>\n"
                          "      </metadata>\n"
                          "    </info>\n"
                          "  </bookmark>")
        .arg(escaped(href), added, modified, declarations, escaped(mime), applicationElement(modified, count));
}

const QString emptyList = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<xbel version=\"1.0\"\n"
                                         "      xmlns:bookmark=\"%1\"\n"
                                         "      xmlns:mime=\"%2\"\n"
                                         ">\n"
                                         "</xbel>\n")
                              .arg(bookmarkNamespace, mimeNamespace);

struct Splice {
    qsizetype start;
    qsizetype end;
    QString replacement;
};

QString applySplices(QString text, QList<Splice> splices)
{
    std::sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) { return a.start > b.start; });
    for (const Splice &splice : splices)
        text.replace(splice.start, splice.end - splice.start, splice.replacement);
    return text;
}

QString hrefFor(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toEncoded());
}

std::optional<QString> localPath(const QString &href)
{
    const QUrl url(href, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return std::nullopt;
    // A name that is not UTF-8 is none of ours (this program notes only names that are text):
    // offered, its text would open another file.
    if (!FileNames::isExactLocalFile(url))
        return std::nullopt;
    return url.toLocalFile();
}

// Our bookmarks in the order of their last use, newest first. Times are compared as times, not
// as text: a writer that leaves out the fraction of a second is not thereby newer.
QList<const BookmarkElement *> oursByRecency(const ParsedList &list)
{
    QList<std::pair<qint64, const BookmarkElement *>> ours;
    // Later in the file wins a tie: appended entries are the newer ones.
    for (const BookmarkElement &bookmark : list.bookmarks)
        if (bookmark.ours())
            ours.prepend({microsOf(bookmark.ours()->modified).value_or(std::numeric_limits<qint64>::min()), &bookmark});
    std::stable_sort(ours.begin(), ours.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<const BookmarkElement *> sorted;
    for (const auto &entry : ours)
        sorted.append(entry.second);
    return sorted;
}

// Takes our entry out of `bookmark`: the whole bookmark when it is ours alone, else each of our
// application elements in it.
void forget(const BookmarkElement &bookmark, QList<Splice> &splices)
{
    if (bookmark.onlyOurs()) {
        splices.append({bookmark.spaceBefore, bookmark.end, QString()});
        return;
    }
    for (const ApplicationElement &application : bookmark.applications)
        if (application.name == QLatin1String(RecentList::applicationName))
            splices.append({application.spaceBefore, application.end, QString()});
}

// The list with `path` noted, as text; nothing when it cannot be safely edited.
std::optional<QString> noted(ParsedList list, const QString &path, qint64 nowMicros)
{
    if (list.damaged || path.isEmpty())
        return std::nullopt;
    if (list.text.trimmed().isEmpty()) {
        list = ParsedList{};
        list.text = emptyList;
        list.rootClose = list.text.indexOf(QStringLiteral("</xbel>"));
        list.prefixesDeclared = true;
    }
    const QList<const BookmarkElement *> ours = oursByRecency(list);
    const QString now = timestamp(ours.isEmpty() ? std::nullopt : microsOf(ours.first()->ours()->modified), nowMicros);
    const QString href = hrefFor(path);

    QList<Splice> splices;
    const BookmarkElement *existing = nullptr;
    for (const BookmarkElement &bookmark : list.bookmarks)
        if (bookmark.href == href)
            existing = &bookmark;
    if (existing && existing->onlyOurs()) {
        // Ours alone: move it to the end as a fresh element, keeping the day it was first added.
        splices.append({existing->spaceBefore, existing->end, QString()});
        QString firstAdded = now;
        {
            QXmlStreamReader element(list.text.mid(existing->start, existing->end - existing->start));
            if (element.readNextStartElement()) {
                const QString value = element.attributes().value(QLatin1String("added")).toString();
                if (!value.isEmpty())
                    firstAdded = value;
            }
        }
        splices.append(
            {list.rootClose, list.rootClose,
             QStringLiteral("  ") +
                 bookmarkElement(href, path, firstAdded, now, existing->ours()->count + 1, !list.prefixesDeclared) +
                 QStringLiteral("\n")});
    } else if (existing) {
        // Shared with other applications: only our own application element changes.
        if (const ApplicationElement *application = existing->ours())
            splices.append({application->start, application->end,
                            applicationElement(now, application->count + 1, existing->applicationsPrefix)});
        else if (existing->applicationsClose >= 0)
            splices.append({existing->applicationsClose, existing->applicationsClose,
                            QStringLiteral("  ") + applicationElement(now, 1, existing->applicationsPrefix) +
                                QStringLiteral("\n        ")});
        else
            return std::nullopt; // an entry of another kind: left alone rather than guessed at
    } else {
        splices.append({list.rootClose, list.rootClose,
                        QStringLiteral("  ") + bookmarkElement(href, path, now, now, 1, !list.prefixesDeclared) +
                            QStringLiteral("\n")});
    }
    // Keep the list bounded: beyond the newest entries, ours are forgotten, oldest first.
    int kept = 1;
    for (const BookmarkElement *bookmark : ours) {
        if (bookmark == existing)
            continue;
        if (kept < RecentList::maximumEntries) {
            ++kept;
            continue;
        }
        forget(*bookmark, splices);
    }
    return applySplices(list.text, splices);
}

} // namespace

std::optional<QStringList> RecentList::ourPaths(const QByteArray &bytes)
{
    const ParsedList list = parse(bytes);
    if (list.damaged)
        return std::nullopt;
    QStringList paths;
    for (const BookmarkElement *bookmark : oursByRecency(list)) {
        const std::optional<QString> path = localPath(bookmark->href);
        if (path && !paths.contains(*path))
            paths.append(*path);
    }
    return paths;
}

std::optional<QByteArray> RecentList::withNoted(const QByteArray &bytes, const QString &path, qint64 nowMicros)
{
    const std::optional<QString> text = noted(parse(bytes), path, nowMicros);
    if (!text)
        return std::nullopt;
    return text->toUtf8();
}

std::optional<QByteArray> RecentList::withoutOurs(const QByteArray &bytes)
{
    const ParsedList list = parse(bytes);
    if (list.damaged)
        return std::nullopt;
    QList<Splice> splices;
    for (const BookmarkElement &bookmark : list.bookmarks)
        forget(bookmark, splices);
    if (splices.isEmpty())
        return bytes;
    return applySplices(list.text, splices).toUtf8();
}

QList<RecentList::Entry> RecentList::othersEntries(const QByteArray &bytes)
{
    const ParsedList list = parse(bytes);
    QList<Entry> entries;
    if (list.damaged)
        return entries;
    for (const BookmarkElement &bookmark : list.bookmarks)
        if (!bookmark.ours() && bookmark.end > bookmark.start)
            entries.append({bookmark.href, list.text.mid(bookmark.start, bookmark.end - bookmark.start).toUtf8()});
    return entries;
}

QString RecentList::hrefFor(const QString &path)
{
    return ::hrefFor(path);
}

RecentList::FileContents RecentList::readFile(const QString &path)
{
    FileContents contents;
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::stat(native.constData(), &named) != 0) {
        contents.status = errno == ENOENT ? FileContents::Status::missing : FileContents::Status::refused;
        return contents;
    }
    contents.status = FileContents::Status::refused;
    // Only a regular file is opened at all: opening a pipe would wait for a writer, and a device
    // may do something on open. What was opened is checked again, in case the name was switched
    // in between; opening without blocking keeps even that case from waiting.
    if (!S_ISREG(named.st_mode))
        return contents;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return contents;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return contents;
    }
    // Read until the end, but never past the limit, whatever size the file gave.
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || bytes.size() + got > largestList) {
            ::close(fd);
            return contents;
        }
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    ::close(fd);
    contents.status = FileContents::Status::read;
    contents.bytes = std::move(bytes);
    return contents;
}
