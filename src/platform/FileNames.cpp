/*
 * Tests names by a round trip through text, comparing the re-encoded bytes with those given.
 */
#include "platform/FileNames.h"

#include <QFile>
#include <QUrl>

std::optional<QString> FileNames::exactText(const QByteArray &bytes)
{
    QString text = QFile::decodeName(bytes);
    if (QFile::encodeName(text) != bytes)
        return std::nullopt;
    return text;
}

QString FileNames::shownText(const QByteArray &bytes)
{
    return QFile::decodeName(bytes);
}

bool FileNames::isExactLocalFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    // A %FF becomes the single byte FF here, which the text from toLocalFile() cannot give back.
    const QByteArray spelled = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return QFile::encodeName(url.toLocalFile()) == spelled;
}
