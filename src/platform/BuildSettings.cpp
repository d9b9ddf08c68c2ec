/*
 * Turns the build's string macros into QString values; an empty version macro becomes 1.0.0, while
 * the other values pass through as they are, even when empty.
 */
#include "platform/BuildSettings.h"

#include "BuildSettingsValues.h"

namespace BuildSettings {

QString version()
{
    const QString v = QStringLiteral(BRIMVALE_CFG_VERSION);
    return v.isEmpty() ? QStringLiteral("1.0.0") : v;
}

QString websiteURL()
{
    return QStringLiteral(BRIMVALE_CFG_WEBSITE_URL);
}
QString websiteHost()
{
    return QStringLiteral(BRIMVALE_CFG_WEBSITE_HOST);
}
QString updateURL()
{
    return QStringLiteral(BRIMVALE_CFG_UPDATE_URL);
}
QString errorDomain()
{
    return QStringLiteral(BRIMVALE_CFG_ERROR_DOMAIN);
}

} // namespace BuildSettings
