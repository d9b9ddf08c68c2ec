#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's shared list of recently used files as bytes: Brimvale's entries in it, and the
// same list with one of ours noted or all of ours forgotten. Other applications' entries are kept
// byte for byte: the list is edited in place around our elements, never re-serialised. A list that
// cannot be understood gives nothing, so that it is never written over.
namespace RecentList {

inline constexpr const char *applicationName = "Brimvale";
// Our entries beyond this many (the oldest first) are dropped when a new one is noted.
inline constexpr int maximumEntries = 100;
// A list longer than this is neither read nor written over.
inline constexpr qsizetype largestList = 64 * 1024 * 1024;

// Our files, most recent first. Empty bytes are an empty list.
std::optional<QStringList> ourPaths(const QByteArray &bytes);
// The list with `path` noted as opened at `nowMicros` (microseconds since the epoch; a time not
// after our newest entry's is moved just past it, so the order holds). Empty bytes start a list.
std::optional<QByteArray> withNoted(const QByteArray &bytes, const QString &path, qint64 nowMicros);
// The list without our entries; the very same bytes when it held none.
std::optional<QByteArray> withoutOurs(const QByteArray &bytes);
// The bookmark elements in which no entry of ours takes part, as they stand in the list.
struct Entry {
    QString href;
    QByteArray element;
};
QList<Entry> othersEntries(const QByteArray &bytes);
// The address a file is recorded under.
QString hrefFor(const QString &path);

struct FileContents {
    enum class Status { missing, read, refused };
    Status status = Status::missing;
    QByteArray bytes;
};
// Reads the list at `path`: only a regular file (a pipe or a device is never opened for reading,
// so nothing can block), and never more than largestList bytes, whatever size it claims.
// Anything else is refused.
FileContents readFile(const QString &path);

} // namespace RecentList
