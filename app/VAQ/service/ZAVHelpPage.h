// The online manual's address for the Help command: one of two page variants, chosen by whether the
// online service is available. The help server is the setting "ZAVHelpServerURL".
#pragma once

#include <optional>
#include <string>

class ZAVHelpPage {
  public:
    static constexpr const char* kHelpServerSetting = "ZAVHelpServerURL";
    static constexpr const char* kDefaultHelpServer = "https://help.velumi.com";

    // What the Help command opens now: the user's first language and the launch check's flag, as it
    // stands (unavailable until an answer said otherwise). Null without a language.
    static std::optional<std::string> currentHelpPageURL();
    // Null without a language. "es-419" asks for the "es-XL" page.
    [[nodiscard]] static std::optional<std::string> helpPageURL(const std::optional<std::string>& language,
                                                                bool serviceAvailable);
    [[nodiscard]] static std::optional<std::string> helpPageURL(const std::optional<std::string>& language,
                                                                bool serviceAvailable, const std::string& server);
};
