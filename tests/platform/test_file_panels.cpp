// The toolkit's own Open panel as the program shows it: every file is listed at first, README and
// Makefile included, and the text documents' patterns are the second choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "platform/FilePanels.h"
#include "support/TestSupport.h"

namespace {

// The names the panel's list shows, read once the folder is listed; the panel is then closed.
struct PanelSeen {
    QStringList names;
    QStringList dates; // the list's date column, row by row
    QStringList filters;
    QString selectedFilter;
    QSize size;
};

// Opens the panel and reads it from a timer, since runOpenPanel blocks until the panel closes. The
// timer runs in the panel's event loop and closes it after reading, so the locals it captures
// outlive every tick.
PanelSeen whatThePanelShows(const OpenPanelRequest &request, const QStringList &expectedSome)
{
    PanelSeen seen;
    QTimer poll;
    poll.setInterval(20);
    // Counts only the ticks that found an incomplete list. At 20 ms each, the 250th comes after
    // about five seconds and is accepted as it is, so a missing file fails the caller's
    // expectations instead of hanging the test.
    int rounds = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cast gives null until a QFileDialog is the active modal widget, and the next tick
        // then tries again.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The dialog holds more than one item view, so the list is picked by the object name the
        // toolkit gives it.
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (!list || !list->model())
            return;
        QStringList names, dates;
        // Rows are counted below the view's root index, which is the folder on show; the model's
        // own top level is not that folder.
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
            // Column 3 of the toolkit's file model is the modification date. The list view shows
            // only names, but its model can be asked for the other columns too.
            dates << list->model()->index(row, 3, list->rootIndex()).data().toString();
        }
        // Names beyond the expected ones do not matter here; a test that needs an exact listing
        // has to compare `names` itself.
        const bool complete = std::all_of(expectedSome.begin(), expectedSome.end(),
                                          [&](const QString &name) { return names.contains(name); });
        if (!complete && ++rounds < 250)
            return; // the panel lists the folder in the background
        seen.names = names;
        seen.dates = dates;
        seen.filters = dialog->nameFilters();
        seen.selectedFilter = dialog->selectedNameFilter();
        seen.size = dialog->size();
        // Everything is copied out and the timer stopped before reject(), which ends the modal
        // loop and lets runOpenPanel return.
        poll.stop();
        dialog->reject();
    });
    poll.start();
    FilePanels::current().runOpenPanel(request, nullptr);
    return seen;
}

} // namespace

TEST(FilePanels, TheOpenPanelListsEveryFileFirstAndOffersTheTextDocuments)
{
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the Mac's panel filters by the allowed types";
#endif
    QTemporaryDir folder;
    for (const char *name : {"README", "Makefile", "notes.md", "photo.png"})
        TestSupport::writeFile(folder.filePath(QLatin1String(name)), "x\n");
    OpenPanelRequest request;
    request.title = QStringLiteral("Open File");
    request.directory = folder.path();
    // README, Makefile and photo.png match neither extension, so they can appear only if the panel
    // starts with the filter for all files.
    request.allowedExtensions = {QStringLiteral("md"), QStringLiteral("txt")};
    request.allowedName = QStringLiteral("Text Documents");
    request.allowsMultipleSelection = true;

    const PanelSeen seen = whatThePanelShows(request, {"README", "Makefile", "notes.md", "photo.png"});
    // Looked up in the toolkit's own translation context, so the expected text follows whatever
    // translation is loaded.
    const QString allFiles = QCoreApplication::translate("QFileDialog", "All Files (*)");
    EXPECT_EQ(seen.filters, QStringList({allFiles, QStringLiteral("Text Documents (*.md *.txt)")}));
    EXPECT_EQ(seen.selectedFilter, allFiles);
    for (const char *name : {"README", "Makefile", "notes.md", "photo.png"})
        EXPECT_TRUE(seen.names.contains(QLatin1String(name)))
            << name << " not in " << seen.names.join(u' ').toStdString();
}

TEST(FilePanels, OpenFiltersNameTheDocumentsAndKeepEveryPattern)
{
    const QStringList filters =
        FilePanels::openFilters({QStringLiteral("md"), QStringLiteral("markdown")}, QStringLiteral("Textdokumente"));
    ASSERT_EQ(filters.size(), 2);
    // Only the pattern is checked, because the words before it depend on the translation. The
    // second filter's name comes from the caller and can be compared whole.
    EXPECT_TRUE(filters[0].endsWith(QLatin1String("(*)")));
    EXPECT_EQ(filters[1], QStringLiteral("Textdokumente (*.md *.markdown)"));
}

TEST(FilePanels, ThePanelsDatesFollowTheInterfaceLanguage)
{
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the Mac's panel is the system's";
#endif
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "x\n");
    // Day 14 cannot be read as a month, so a language that swaps day and month gives a visibly
    // different text.
    const QDateTime when(QDate(2027, 3, 14), QTime(9, 26));
    {
        // The time is set through an open file, and the block closes it before any panel lists the
        // folder.
        QFile stamp(file);
        ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamp.setFileTime(when, QFileDevice::FileModificationTime));
    }
    OpenPanelRequest request;
    request.directory = folder.path();
    // A default-constructed QLocale takes the current default, which is kept here because
    // setDefault changes it for the whole process.
    const QLocale before;
    for (const char *name : {"de", "ja", "fr"}) {
        // What the interface language sets (L10n does it on every change).
        QLocale::setDefault(QLocale(QLatin1String(name)));
        const PanelSeen seen = whatThePanelShows(request, {"notes.md"});
        // With exactly one row, the first date is sure to belong to notes.md.
        ASSERT_EQ(seen.names, QStringList{QStringLiteral("notes.md")});
        // QLocale() now stands for the language just set, so the panel's text is compared with
        // that language's short format. value(0) gives an empty string if no date was read, which
        // fails the comparison without an out-of-range access.
        EXPECT_EQ(seen.dates.value(0), QLocale().toString(when, QLocale::ShortFormat)) << name;
    }
    QLocale::setDefault(before);
}
