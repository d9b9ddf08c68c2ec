/*
 * Checks that the version equals the compile-time macro, that the website address uses https and
 * contains its host, and that the error domain is set.
 */
#include <gtest/gtest.h>

#include "platform/BuildSettings.h"

TEST(BuildSettings, VersionAndAddressesComeFromTheBuild)
{
    EXPECT_EQ(BuildSettings::version(), QStringLiteral(BRIMVALE_VERSION));
    EXPECT_TRUE(BuildSettings::websiteURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(BuildSettings::websiteURL().contains(BuildSettings::websiteHost()));
    EXPECT_FALSE(BuildSettings::errorDomain().isEmpty());
}
