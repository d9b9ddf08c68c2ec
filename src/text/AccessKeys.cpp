/*
 * Picks one Latin letter for each item of a group and writes it into the shown text after a '&',
 * or reads such a text back. assign goes over the items twice, and both passes share the set of
 * upper-case letters already taken, so the order of the items decides who wins a contested letter.
 * plain and keyOf need only the marked text and rely on literal ampersands being doubled.
 */
#include "text/AccessKeys.h"

#include <QSet>

namespace AccessKeys {

namespace {

// Only the letters every keyboard here types without a dead key can be pressed with Alt.
bool isKeyLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool hasKeyLetter(const QString &text)
{
    for (QChar c : text)
        if (isKeyLetter(c))
            return true;
    return false;
}

bool startsWord(const QString &text, qsizetype i)
{
    return i == 0 || !text[i - 1].isLetterOrNumber();
}

// The position of the letter to mark in `text`, or -1: the preferred one, else the first free
// letter starting a word, else the first free letter anywhere.
qsizetype choose(const QString &text, QChar preferred, const QSet<QChar> &taken)
{
    if (!preferred.isNull() && !taken.contains(preferred.toUpper())) {
        // A preferred letter inside a word is only kept in reserve: for O in "Go to Open" the o at
        // 1 is remembered, but the O at 6 starts a word and wins.
        qsizetype any = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!isKeyLetter(text[i]) || text[i].toUpper() != preferred.toUpper())
                continue;
            if (startsWord(text, i))
                return i;
            if (any < 0)
                any = i;
        }
        if (any >= 0)
            return any;
    }
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isKeyLetter(text[i]) && startsWord(text, i) && !taken.contains(text[i].toUpper()))
            return i;
    // Reached when no free key letter starts a word, as in "École", where É is no key letter and
    // the c is taken instead.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isKeyLetter(text[i]) && !taken.contains(text[i].toUpper()))
            return i;
    return -1;
}

QString escaped(const QString &text)
{
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

// "開く...(&O)" reads badly: the key goes before the dots that say the item asks first.
QString withKeyAfter(const QString &text, QChar key)
{
    const QString mark = QStringLiteral("(&") + key.toUpper() + u')';
    for (const QString &dots : {QStringLiteral("..."), QStringLiteral("…")})
        if (text.endsWith(dots))
            return escaped(text.chopped(dots.size())) + mark + dots;
    return escaped(text) + mark;
}

} // namespace

QStringList assign(const QList<Item> &items)
{
    QStringList out(items.size());
    QSet<QChar> taken;
    QList<bool> done(items.size(), false);

    auto mark = [&](qsizetype index) {
        const Item &item = items[index];
        done[index] = true;
        // A separator counts as done but takes no letter; its entry in out is already an empty
        // string.
        if (item.text.isEmpty())
            return;
        if (hasKeyLetter(item.text)) {
            const qsizetype at = choose(item.text, item.preferred, taken);
            if (at < 0) {
                // Even without a key the ampersands are doubled, or a literal one would read as a
                // mark.
                out[index] = escaped(item.text);
                return;
            }
            taken.insert(item.text[at].toUpper());
            // The two halves are escaped apart so that the mark itself stays single: "Find &
            // Replace" with F taken becomes "Find && &Replace".
            out[index] = escaped(item.text.left(at)) + u'&' + escaped(item.text.mid(at));
            return;
        }
        const qsizetype at = choose(item.hint, item.preferred, taken);
        if (at < 0) {
            out[index] = escaped(item.text);
            return;
        }
        const QChar key = item.hint[at].toUpper();
        taken.insert(key);
        out[index] = withKeyAfter(item.text, key);
    };

    // The fixed keys first, so a later item does not take the letter users know for File or Open.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        // When two items prefer the same letter, the earlier one gets it and the later one waits
        // for the second pass, which looks for another free letter.
        if (item.preferred.isNull() || taken.contains(item.preferred.toUpper()))
            continue;
        const QString &source = hasKeyLetter(item.text) ? item.text : item.hint;
        if (source.contains(item.preferred, Qt::CaseInsensitive))
            mark(i);
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!done[i])
            mark(i);
    return out;
}

QString plain(const QString &marked)
{
    QString text = marked;
    const qsizetype open = text.lastIndexOf(QStringLiteral("(&"));
    if (open >= 0 && text.mid(open + 3, 1) == QStringLiteral(")"))
        text.remove(open, 4);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out.append(u'&');
            ++i;
            if (i < text.size() && text[i] != u'&')
                out.append(text[i]);
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

QChar keyOf(const QString &marked)
{
    for (qsizetype i = 0; i + 1 < marked.size(); ++i) {
        if (marked[i] != u'&')
            continue;
        // Both halves of a doubled ampersand are skipped together; otherwise the second would pair
        // with the next letter, and "A&&B" would report B.
        if (marked[i + 1] == u'&') {
            ++i;
            continue;
        }
        return marked[i + 1].toUpper();
    }
    return {};
}

} // namespace AccessKeys
