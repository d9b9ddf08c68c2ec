// A document and its file, with no window: what a load takes from the file, which bytes a save
// writes, when a save asks first, and what a failure leaves alone.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "document/Document.h"
#include "document/DocumentTestSupport.h"
#include "support/TestSupport.h"

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

class DocumentFileTest : public ::testing::Test, protected DocumentFiles {
protected:
    // Another program rewrites the file: another size, and a time the document never saw.
    void writeBehindTheDocument(const QString &file, const QByteArray &bytes)
    {
        writeFile(file, bytes);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1500000000), QFileDevice::FileModificationTime));
    }

    // Counts the questions a save asks and answers each with `answer`.
    struct Asked {
        int overwrite = 0;
        int alternativeCodes = 0;
    };
    Document::SaveQuestions answering(bool answer, Asked &asked)
    {
        return {[&asked, answer] {
                    ++asked.overwrite;
                    return answer;
                },
                [&asked, answer] {
                    ++asked.alternativeCodes;
                    return answer;
                }};
    }
};

} // namespace

TEST_F(DocumentFileTest, ALoadedFileSavesBackTheBytesItWasReadFrom)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *encoding;
        LineEnding ending;
        bool bom;
        QString text; // as the editor holds it
        QByteArray saved;
    };
    const Case cases[] = {
        {"plain", "# Title\nbody\n", "UTF-8", LineEnding::lf, false, u"# Title\nbody\n"_qs, "# Title\nbody\n"},
        {"mark and CR LF", "\xEF\xBB\xBFone\r\ntwo\r\n", "UTF-8 BOM", LineEnding::crlf, true, u"one\ntwo\n"_qs,
         "\xEF\xBB\xBFone\r\ntwo\r\n"},
        {"UTF-16 LE",
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0b\0",
                    10),
         "UTF-16 LE", LineEnding::crlf, true, u"a\nb"_qs,
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0b\0",
                    10)},
        {"Latin-1", "caf\xE9\n", "Latin-1", LineEnding::lf, false, u"caf\u00E9\n"_qs, "caf\xE9\n"},
        // A lone CR is a break too; the file's breaks are all written as its line ending.
        {"mixed breaks", "a\r\nb\rc\n", "UTF-8", LineEnding::crlf, false, u"a\nb\nc\n"_qs, "a\r\nb\r\nc\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = make("doc.txt", c.bytes);
        Document document;
        ASSERT_FALSE(document.loadFile(file));
        EXPECT_EQ(document.filePath(), file);
        EXPECT_EQ(document.fileEncoding().name, QLatin1String(c.encoding));
        EXPECT_EQ(document.fileEncoding().lineEnding, c.ending);
        EXPECT_EQ(document.fileEncoding().hasBOM, c.bom);
        EXPECT_EQ(document.text(), c.text);
        EXPECT_FALSE(document.isModified());
        EXPECT_EQ(document.fileStamp(), statFile(file));

        // Unmodified, a save writes nothing; once modified it writes the text in the file's form.
        EXPECT_EQ(document.saveDocument().kind, Document::SaveResult::Kind::unchanged);
        document.setModified(true);
        const Document::SaveResult result = document.saveDocument();
        EXPECT_EQ(result.kind, Document::SaveResult::Kind::written);
        EXPECT_FALSE(result.fellBackToUTF8);
        EXPECT_EQ(readFile(file), c.saved);
        EXPECT_FALSE(document.isModified());
        EXPECT_EQ(document.fileStamp(), statFile(file));
    }
}

TEST_F(DocumentFileTest, ACharacterTheEncodingCannotHoldIsSavedAsUTF8WithTheSameBreaks)
{
    const QString file = make("latin.txt", "caf\xE9\r\n");
    Document &document = openEdited(file, u"caf\u00E9 \u20AC\n"_qs);
    const Document::SaveResult result = document.saveDocument();
    EXPECT_EQ(result.kind, Document::SaveResult::Kind::written);
    EXPECT_TRUE(result.fellBackToUTF8);
    EXPECT_EQ(readFile(file), QByteArray("caf\xC3\xA9 \xE2\x82\xAC\r\n"));
    EXPECT_EQ(document.fileEncoding().name, QStringLiteral("UTF-8"));
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_FALSE(document.isModified());
}

TEST_F(DocumentFileTest, ASaveOverAFileChangedOnDiskAsksFirst)
{
    const QString file = make("notes.md", "mine\n");
    Document &document = openEdited(file, u"mine, edited\n"_qs);
    const std::optional<FileStamp> known = document.fileStamp();
    writeBehindTheDocument(file, "theirs\n");

    // Declined: nothing written, nothing changed.
    Asked asked;
    EXPECT_EQ(document.saveDocument(answering(false, asked)).kind, Document::SaveResult::Kind::cancelled);
    EXPECT_EQ(asked.overwrite, 1);
    EXPECT_EQ(readFile(file), QByteArray("theirs\n"));
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(document.fileStamp(), known);

    // Agreed: written, and the new stamp is the reference from then on (no second question).
    EXPECT_EQ(document.saveDocument(answering(true, asked)).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(asked.overwrite, 2);
    EXPECT_EQ(readFile(file), QByteArray("mine, edited\n"));
    EXPECT_EQ(document.fileStamp(), statFile(file));
    document.setModified(true);
    EXPECT_EQ(document.saveDocument(answering(true, asked)).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(asked.overwrite, 2);

    // A file that went away has nothing to lose: the save creates it again without asking.
    ASSERT_TRUE(QFile::remove(file));
    document.setModified(true);
    EXPECT_EQ(document.saveDocument(answering(false, asked)).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(asked.overwrite, 2);
    EXPECT_EQ(readFile(file), QByteArray("mine, edited\n"));
}

// Changes that keep the file's size and modification time: only its inode (another file renamed
// over it) or its change time (written in place, its time set back after) tell. Each must still
// stop a save, which asks first.
TEST_F(DocumentFileTest, AChangeThatKeepsSizeAndTimeStillMakesTheSaveAskFirst)
{
    // The modification time of `from` given to `to`, as touch -r does.
    auto copyTimes = [](const QString &from, const QString &to) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &info), 0);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0), 0);
    };
    const struct {
        const char *what;
        std::function<void(const QString &file)> change;
    } cases[] = {
        {"another file renamed over it with the time restored (touch -r, then mv)",
         [&](const QString &file) {
             const QString incoming = path("incoming.md");
             writeFile(incoming, "MINE\n");
             copyTimes(file, incoming);
             ASSERT_EQ(::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(file).constData()), 0);
         }},
        {"written in place, its time set back after",
         [&](const QString &file) {
             const QString saved = path("times.md");
             writeFile(saved, "");
             copyTimes(file, saved);
             const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "MINE\n", 5, 0), 5);
             ::close(fd);
             copyTimes(saved, file);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = make("notes.md", "mine\n");
        Document &document = openEdited(file, u"mine, edited\n"_qs);
        const std::optional<FileStamp> known = document.fileStamp();
        ASSERT_TRUE(known.has_value());
        c.change(file);
        const std::optional<FileStamp> now = statFile(file);
        ASSERT_TRUE(now.has_value());
        ASSERT_EQ(now->size, known->size);
        ASSERT_EQ(now->mtimeNs, known->mtimeNs);

        Asked asked;
        EXPECT_EQ(document.saveDocument(answering(false, asked)).kind, Document::SaveResult::Kind::cancelled);
        EXPECT_EQ(asked.overwrite, 1);
        EXPECT_EQ(readFile(file), QByteArray("MINE\n"));
        EXPECT_TRUE(document.isModified());
    }

    // A stamp that knows only the time and size (a recovery copy of an older version) still
    // matches its unchanged file: the save does not ask.
    const QString file = make("notes.md", "mine\n");
    Document &document = openEdited(file, u"mine, edited\n"_qs);
    const std::optional<FileStamp> full = statFile(file);
    ASSERT_TRUE(full.has_value());
    document.adoptFileState(file, document.fileEncoding(), FileStamp{full->mtimeNs, full->size});
    Asked asked;
    EXPECT_EQ(document.saveDocument(answering(false, asked)).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(asked.overwrite, 0);
    EXPECT_EQ(document.fileStamp(), statFile(file));
}

TEST_F(DocumentFileTest, AFailedSaveKeepsTheDocumentAndTheFile)
{
    const QString file = make("notes.md", "kept\n");
    Document &document = openEdited(file, u"edited\n"_qs);
    const TextFileEncoding encoding = document.fileEncoding();
    const std::optional<FileStamp> stamp = document.fileStamp();

    // Onto its own file, a save that cannot be written (the file's place is taken by a folder
    // in the meantime) fails and leaves every field as it was.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("notes.md")));
    const Document::SaveResult failed = document.saveDocument();
    EXPECT_EQ(failed.kind, Document::SaveResult::Kind::failed);
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_FALSE(failed.error->errorDescription().isEmpty());
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(document.fileEncoding(), encoding);
    EXPECT_EQ(document.fileStamp(), stamp);
    EXPECT_EQ(document.text(), u"edited\n"_qs);

    // Save As onto a path that cannot be written: bound to it, still modified, the old file's
    // bytes untouched.
    const QString other = make("other.md", "other\n");
    Document second;
    ASSERT_FALSE(second.loadFile(other));
    second.setModified(true);
    const QString blocked = path("other.md/inside.md");
    EXPECT_EQ(second.saveDocumentAs(blocked).kind, Document::SaveResult::Kind::failed);
    EXPECT_EQ(second.filePath(), blocked);
    EXPECT_TRUE(second.isModified());
    EXPECT_FALSE(second.fileStamp().has_value());
    EXPECT_EQ(readFile(other), QByteArray("other\n"));
}

TEST_F(DocumentFileTest, SaveAsOntoItsOwnFileThatWritesNothingLeavesTheDocumentAsItWas)
{
    // Shift_JIS with an IBM code (FA 4A) that a save writes under its standard one (87 54).
    const QByteArray bytes("\xB1 \xFA\x4A\n");
    const QString file = make("sjis.txt", bytes);
    Document document;
    ASSERT_FALSE(document.loadFile(file));
    ASSERT_EQ(document.fileEncoding().name, QStringLiteral("Shift-JIS"));
    EXPECT_TRUE(document.hasAlternativeCodes());
    const std::optional<FileStamp> stamp = document.fileStamp();

    Asked asked;
    EXPECT_EQ(document.saveDocumentAs(file, answering(false, asked)).kind, Document::SaveResult::Kind::cancelled);
    EXPECT_EQ(asked.alternativeCodes, 1);
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(document.fileStamp(), stamp);
    EXPECT_EQ(readFile(file), bytes);

    // A copy under another name is new bytes anyway: no question, and the copy's codes are
    // the standard ones.
    const QString copy = path("copy.txt");
    EXPECT_EQ(document.saveDocumentAs(copy, answering(false, asked)).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(asked.alternativeCodes, 1);
    EXPECT_FALSE(document.hasAlternativeCodes());
    EXPECT_EQ(readFile(copy), QByteArray("\xB1 \x87\x54\n"));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(document.filePath(), copy);
}

TEST_F(DocumentFileTest, AnUntitledDocumentNeedsALocationAndSaveAsBindsIt)
{
    Document document;
    document.replaceText(u"new\n"_qs);
    document.setModified(true);
    EXPECT_EQ(document.saveDocument().kind, Document::SaveResult::Kind::needsLocation);
    EXPECT_TRUE(document.isModified());

    QSignalSpy paths(&document, &Document::pathChanged);
    const QString target = path("new.md");
    EXPECT_EQ(document.saveDocumentAs(target).kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(paths.count(), 1);
    EXPECT_EQ(document.filePath(), target);
    EXPECT_EQ(readFile(target), QByteArray("new\n"));
    EXPECT_EQ(document.fileStamp(), statFile(target));
    EXPECT_FALSE(document.isModified());
}

TEST_F(DocumentFileTest, AFileThatCannotBeReadChangesNothing)
{
    const QString file = make("notes.md", "notes\r\n");
    Document &document = openEdited(file, u"edited\n"_qs);
    QSignalSpy paths(&document, &Document::pathChanged);
    QSignalSpy encoding(&document, &Document::encodingChanged);
    QSignalSpy text(&document, &Document::textChanged);
    QSignalSpy modified(&document, &Document::modifiedAssigned);

    const std::optional<FileError> missing = document.loadFile(path("missing.md"));
    ASSERT_TRUE(missing.has_value());
    const std::optional<FileError> notAFile = document.loadFile(folder());
    ASSERT_TRUE(notAFile.has_value());

    EXPECT_EQ(document.filePath(), file);
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_EQ(document.text(), u"edited\n"_qs);
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(paths.count() + encoding.count() + text.count() + modified.count(), 0);
}
