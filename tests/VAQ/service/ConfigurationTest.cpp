/*
 * Checks the values that are settled before a request goes out: the service address, test flags
 * and CA file from the configuration, the help page address, and the region and language codes.
 * The configuration tests share one folder, one settings store and one cached configuration
 * object, so they write a file, release the object to force a new read, and undo their changes at
 * the end. The help and region tests compare strings computed from their arguments or from the
 * process locale.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>

#include "CountryCodes.h"
#include "ServiceTestSupport.h"
#include "VAQConfiguration.h"
#include "ZAVHelpPage.h"
#include "ZAVUtility.h"

namespace {

TEST(Configuration, JoinsWithExactlyOneSlash) {
    struct Case {
        const char* base;
        const char* api;
        const char* joined;
    };
    // The four forms with a host cover each mix of trailing and leading slash, so neither a
    // doubled nor a missing slash can slip through. An empty base still gets its slash, giving
    // "/service".
    const Case cases[] = {{"https://h/api/3.0", "service", "https://h/api/3.0/service"},
                          {"https://h/api/3.0/", "/service", "https://h/api/3.0/service"},
                          {"https://h/api/3.0/", "service", "https://h/api/3.0/service"},
                          {"https://h/api/3.0", "/service", "https://h/api/3.0/service"},
                          {"", "service", "/service"}};
    for (const Case& c : cases) EXPECT_EQ(VAQConfiguration::makeUriByConcateURL(c.base, c.api), c.joined);
}

TEST(Configuration, BaseAddressFollowsTheFileAndTheSetting) {
    // Both the folder and the cached object have to go. Without the release, an object loaded
    // earlier would be returned and the missing folder would not be noticed.
    std::filesystem::remove_all(servicetest::configFolder());
    VAQConfiguration::releaseInstance();
    {
        VAQConfiguration& config = VAQConfiguration::getConfiguration();
        EXPECT_TRUE(std::filesystem::is_directory(servicetest::configFolder())) << "created when missing";
        // A missing configuration file is a normal state: it leaves the error text empty and the
        // built-in values in force.
        EXPECT_EQ(config.loadError(), "");
        EXPECT_EQ(config.getBaseURL(), VAQConfiguration::kDefaultProductionBaseURL);
        EXPECT_EQ(config.getVAQServiceInfoUri(), std::string(VAQConfiguration::kDefaultProductionBaseURL) + "/service");
        EXPECT_EQ(config.getTestFlagForKey("x"), 0);
        EXPECT_EQ(config.getCACertificateFile(), "");
    }
    // The production address is a setting.
    {
        // sync pushes the value to storage, so a separate settings object can read it.
        auto settings = ZAVUtility::settings();
        settings->setValue(VAQConfiguration::kProductionBaseURLSetting, "https://prod.invalid/api/3.0/");
        settings->sync();
    }
    // No release comes before this call, so the setting is read when the address is asked for and
    // not just when the configuration loads. The base keeps its trailing slash, as the checks
    // below show, and joining still gives one slash before "service".
    EXPECT_EQ(VAQConfiguration::getConfiguration().getVAQServiceInfoUri(), "https://prod.invalid/api/3.0/service");

    // The last argument leaves the alternative address in the file but switched off, so the
    // production setting stays in force.
    servicetest::writeConfiguration("https://dev.invalid/api/3.0", true, false);
    EXPECT_EQ(VAQConfiguration::getConfiguration().getBaseURL(), "https://prod.invalid/api/3.0/")
        << "the alternative address needs EnabledDevConfiguration";
    servicetest::writeConfiguration("https://dev.invalid/api/3.0");
    EXPECT_EQ(VAQConfiguration::getConfiguration().getBaseURL(), "https://dev.invalid/api/3.0");
    servicetest::writeConfiguration("");
    EXPECT_EQ(VAQConfiguration::getConfiguration().getBaseURL(), "https://prod.invalid/api/3.0/")
        << "an empty alternative address is not used";
    {
        // The setting outlives this test. Left behind, it would replace the built-in address that
        // a later test expects.
        auto settings = ZAVUtility::settings();
        settings->remove(VAQConfiguration::kProductionBaseURLSetting);
    }
}

TEST(Configuration, TestFlagsCAFileAndABrokenFile) {
    std::filesystem::create_directories(servicetest::configFolder());
    // The file is written out by hand to get a flag of the wrong type and a relative CA path. The
    // stream does not create folders, which is why the folder is made first.
    std::ofstream(servicetest::configFolder() / "VelumiConfiguration.xml")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>TestConfig</key><dict><key>one</key><integer>1</integer><key>text</key><string>5</string></dict>"
           "<key>CACertificateFile</key><string>certs/ca.pem</string></dict></plist>";
    VAQConfiguration::releaseInstance();
    VAQConfiguration& config = VAQConfiguration::getConfiguration();
    EXPECT_EQ(config.getTestFlagForKey("one"), 1);
    // The flag is stored as the string "5". It is not converted to a number and reads as 0, just
    // like an absent key.
    EXPECT_EQ(config.getTestFlagForKey("text"), 0);
    EXPECT_EQ(config.getTestFlagForKey("absent"), 0);
    // A relative CA path is resolved against the configuration folder and not the working
    // directory of the process.
    EXPECT_EQ(config.getCACertificateFile(), (servicetest::configFolder() / "certs/ca.pem").string());

    std::ofstream(servicetest::configFolder() / "VelumiConfiguration.xml") << "<plist><dict><key>";
    // The reference taken above belongs to the released object, so the checks from here on ask for
    // the configuration anew.
    VAQConfiguration::releaseInstance();
    EXPECT_NE(VAQConfiguration::getConfiguration().loadError(), "");
    EXPECT_EQ(VAQConfiguration::getConfiguration().getBaseURL(), VAQConfiguration::kDefaultProductionBaseURL);
    // The broken file is removed and the object released, so that later tests start without the
    // load error.
    std::filesystem::remove(servicetest::configFolder() / "VelumiConfiguration.xml");
    VAQConfiguration::releaseInstance();
}

TEST(HelpPage, VariantFollowsTheServiceFlag) {
    const std::string server = "https://help.invalid";
    // The flag picks the folder: pc when the service is available, pcx when it is not. The
    // language passes through unchanged except in cases such as es-419, which the help server
    // knows as es-XL; es-ES stays as it is.
    EXPECT_EQ(ZAVHelpPage::helpPageURL("en-US", true, server), "https://help.invalid/help/en-US/pc/qormac.html");
    EXPECT_EQ(ZAVHelpPage::helpPageURL("en-US", false, server), "https://help.invalid/help/en-US/pcx/qormac.html");
    EXPECT_EQ(ZAVHelpPage::helpPageURL("es-419", true, server), "https://help.invalid/help/es-XL/pc/qormac.html");
    EXPECT_EQ(ZAVHelpPage::helpPageURL("es-ES", false, server), "https://help.invalid/help/es-ES/pcx/qormac.html");
    // The slash and the question mark are percent-encoded, so neither can open a new path segment
    // or start a query. The dots stay, but "..%2Fx%3Fy" as a whole is no parent step.
    EXPECT_EQ(ZAVHelpPage::helpPageURL("../x?y", true, server), "https://help.invalid/help/..%2Fx%3Fy/pc/qormac.html")
        << "a language stays one path segment";
    EXPECT_EQ(ZAVHelpPage::helpPageURL(std::nullopt, true, server), std::nullopt);
    EXPECT_EQ(ZAVHelpPage::helpPageURL("", false, server), std::nullopt);
    // The server is a setting with a built-in default.
    EXPECT_EQ(ZAVHelpPage::helpPageURL("ja", false),
              std::string(ZAVHelpPage::kDefaultHelpServer) + "/help/ja/pcx/qormac.html");
}

TEST(Region, ThreeLetterCodesAndTheUSAFallback) {
    EXPECT_GT(countryCodeCount(), 240u);
    struct Case {
        const char* two;
        const char* three;
    };
    // Two letters match in either case. Whatever is not a known two-letter code falls back to USA,
    // even "JPN", which is a valid result but not a valid input. AW and ZW map to the
    // alphabetically first and last three-letter codes, the ends where a table search would slip.
    const Case cases[] = {{"JP", "JPN"}, {"jp", "JPN"}, {"DE", "DEU"}, {"GB", "GBR"}, {"AW", "ABW"},
                          {"ZW", "ZWE"}, {"", "USA"},   {"XX", "USA"}, {"J", "USA"},  {"JPN", "USA"}};
    for (const Case& c : cases) EXPECT_EQ(VAQServiceAvailability::currentRegionForCountry(c.two), c.three) << c.two;
    // The test process runs in a Japanese locale.
    EXPECT_EQ(VAQServiceAvailability::currentRegion(), "JPN");
    EXPECT_EQ(VAQServiceAvailability::getOSLanguage(), "ja-JP");
}

}  // namespace
