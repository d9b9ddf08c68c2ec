// The recent-files list on arbitrary bytes: reading it must never crash or hang. A list it
// accepts, with one of our files noted, still holds every other application's entry as it stood
// and in its order, lists the noted file first and no more of ours than allowed, and once cleared
// holds none of ours.
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "app/RecentList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_recent_list";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto ours = RecentList::ourPaths(bytes);
    // Reading, noting and clearing agree on whether the list can be edited at all.
    if (bool(ours) != bool(RecentList::withoutOurs(bytes)))
        __builtin_trap();
    const QString path = QStringLiteral("/tmp/fuzz noted.md");
    const auto noted = RecentList::withNoted(bytes, path, 1767225600000000);
    if (!ours) {
        if (noted)
            __builtin_trap();
        return 0;
    }
    if (!noted)
        return 0; // the file has an entry of a kind we leave alone
    const auto after = RecentList::ourPaths(*noted);
    if (!after || after->isEmpty() || after->first() != path || after->size() > RecentList::maximumEntries)
        __builtin_trap();
    const QString href = RecentList::hrefFor(path);
    qsizetype from = 0;
    for (const RecentList::Entry &entry : RecentList::othersEntries(bytes)) {
        if (entry.href == href)
            continue; // the noted file's own entry gains our line
        const qsizetype at = noted->indexOf(entry.element, from);
        if (at < 0)
            __builtin_trap();
        from = at + entry.element.size();
    }
    const auto cleared = RecentList::withoutOurs(*noted);
    if (!cleared)
        __builtin_trap();
    const auto left = RecentList::ourPaths(*cleared);
    if (!left || !left->isEmpty())
        __builtin_trap();
    return 0;
}
