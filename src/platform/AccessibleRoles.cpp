/*
 * Maps widget class names to accessible roles; expose() fills the table, and one factory,
 * installed on the first registration, reads it when Qt asks for an interface.
 */
#include "platform/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace {

QHash<QString, QAccessible::Role> &roles()
{
    static QHash<QString, QAccessible::Role> byClass;
    return byClass;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    const auto role = roles().constFind(className);
    // Null passes the object on to Qt's other factories, so unregistered classes keep their usual
    // interface.
    if (role == roles().cend() || !object || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), *role);
}

} // namespace

namespace AccessibleRoles {

void expose(const char *className, QAccessible::Role role)
{
    const QString name = QLatin1String(className);
    if (roles().contains(name))
        return;
    // An empty table marks the first registration; inserting before this test would leave the
    // factory uninstalled.
    if (roles().isEmpty())
        QAccessible::installFactory(&factory);
    roles().insert(name, role);
}

} // namespace AccessibleRoles
