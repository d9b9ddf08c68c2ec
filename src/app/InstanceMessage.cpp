#include "app/InstanceMessage.h"

#include <QDir>
#include <QFile>

#include <string>

#include "platform/FileNames.h"

bool InstanceMessageReader::isUsableToken(QByteArrayView token)
{
    if (token.isEmpty() || token.size() > 512)
        return false;
    for (const char c : token)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

InstanceMessageReader::State InstanceMessageReader::feed(QByteArrayView bytes)
{
    if (m_state != State::incomplete || bytes.isEmpty())
        return m_state;
    if (bytes.size() > maximumBytes - m_buffer.size()) {
        m_state = State::refused;
        m_buffer = QByteArray(); // what was held goes at once
        return m_state;
    }
    m_buffer.append(bytes);
    const QByteArrayView held(m_buffer);
    const auto greetedWith = [&](QByteArrayView expected) {
        return held.size() >= expected.size() ? held.startsWith(expected) : expected.startsWith(held);
    };
    static_assert(std::char_traits<char>::length(greeting) == std::char_traits<char>::length(confirmingGreeting));
    const QByteArrayView expected(greetedWith(QByteArrayView(confirmingGreeting)) ? confirmingGreeting : greeting);
    if (!greetedWith(expected)) {
        m_state = State::refused;
        m_buffer = QByteArray();
        return m_state;
    }
    m_confirms = expected == QByteArrayView(confirmingGreeting);
    // The list ends with an empty entry: a NUL right after the greeting, or two in a row.
    const QByteArrayView body = held.sliced(std::min(held.size(), expected.size()));
    if (held.size() > expected.size() && (body == QByteArrayView("\0", 1) || body.endsWith(QByteArrayView("\0\0", 2))))
        finish();
    return m_state;
}

void InstanceMessageReader::finish()
{
    const QByteArray body = m_buffer.mid(qsizetype(qstrlen(greeting)));
    m_buffer = QByteArray();
    m_state = State::complete;
    const QByteArrayView prefix(tokenPrefix);
    for (const QByteArray &entry : body.split('\0')) {
        if (entry.isEmpty())
            continue;
        if (entry.startsWith(prefix)) {
            const QByteArray token = entry.mid(prefix.size());
            if (isUsableToken(token))
                m_token = token;
            continue;
        }
        const std::optional<QString> exact = FileNames::exactText(entry);
        const QString path = exact.value_or(FileNames::shownText(entry));
        // Only absolute paths: a relative one would be read against our folder, not the sender's.
        if (!QDir::isAbsolutePath(path) || m_paths.size() + m_refusedNames.size() >= maximumPaths)
            continue;
        // A name that is not UTF-8 is refused, never read as the other file its text names.
        if (exact)
            m_paths << path;
        else
            m_refusedNames << path;
    }
}
