// The access keys of the menus: the underlined letter of every title and item, decided from the
// texts the current language shows, so a switch of language brings keys of its own.

#include <QApplication>
#include <QHash>
#include <QMenu>

#include "app/MenuBar.h"
#include "l10n/L10n.h"
#include "text/AccessKeys.h"

namespace {

// The keys the desktop gives these items in every program; the rest follow the rule.
QChar fixedKey(const char *titleKey)
{
    static const QHash<QByteArray, QChar> keys = {
        {"file", u'F'},   {"edit", u'E'},  {"view", u'V'},       {"help", u'H'},         {"window", u'W'},
        {"open", u'O'},   {"save", u'S'},  {"save_as", u'A'},    {"new", u'N'},          {"quit", u'Q'},
        {"print", u'P'},  {"undo", u'U'},  {"redo", u'D'},       {"cut", u'T'},          {"copy", u'C'},
        {"paste", u'P'},  {"find", u'F'},  {"select_all", u'A'}, {"close_window", u'C'}, {"replace", u'R'},
        {"format", u'O'}, {"about", u'A'}, {"reload", u'R'},
    };
    return titleKey ? keys.value(QByteArray(titleKey)) : QChar();
}

} // namespace

void MenuBar::markAccessKeys(const QList<QAction *> &actions)
{
#ifdef Q_OS_MACOS
    // Menus there have no access keys.
    Q_UNUSED(actions);
#else
    QHash<const QAction *, const char *> keys;
    for (const Titled &titled : m_titled)
        keys.insert(titled.action, titled.titleKey);
    QList<AccessKeys::Item> items;
    QList<QAction *> marked;
    for (QAction *action : actions) {
        if (action->isSeparator())
            continue;
        const QString text = AccessKeys::plain(action->text());
        const char *key = keys.value(action);
        QString hint = m_accessKeyHints.value(action);
        if (hint.isEmpty())
            // The items a menu fills as it opens carry the shown text alone.
            hint = key ? L10n::shared().english(QLatin1String(key)) : L10n::shared().englishOf(text);
        items.append({text, hint, fixedKey(key)});
        marked.append(action);
    }
    const QStringList texts = AccessKeys::assign(items);
    for (qsizetype i = 0; i < marked.size(); ++i)
        marked[i]->setText(texts[i]);
#endif
}

void MenuBar::markAllAccessKeys()
{
    markAccessKeys(actions());
    for (QMenu *menu : findChildren<QMenu *>())
        markAccessKeys(menu->actions());
}
