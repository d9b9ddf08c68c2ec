#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "document/Document.h"
#include "support/TestSupport.h"

// Documents on real files in a private folder, for the document tests.
class DocumentFiles {
public:
    // Writes `bytes` to `name` in the folder; its path.
    QString make(const char *name, const QByteArray &bytes)
    {
        const QString file = m_dir.filePath(QString::fromLatin1(name));
        TestSupport::writeFile(file, bytes);
        return file;
    }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString folder() const { return m_dir.path(); }

    // A document loaded from `file`, its text then replaced by `edited` as an edit does; kept
    // until the test ends.
    Document &openEdited(const QString &file, const QString &edited)
    {
        m_documents.push_back(std::make_unique<Document>());
        Document &document = *m_documents.back();
        if (const std::optional<FileError> failure = document.loadFile(file))
            ADD_FAILURE() << "could not load " << file.toStdString() << ": "
                          << failure->errorDescription().toStdString();
        document.replaceText(edited);
        document.setModified(true);
        return document;
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Document>> m_documents;
};
