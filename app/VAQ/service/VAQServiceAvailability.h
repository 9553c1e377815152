// Whether the online service is available in the user's country and language. Asked once at launch,
// fire-and-forget: nothing waits for it, and any failure leaves the service marked unavailable.
// The flag is set on the network thread and may be read from any thread.
#pragma once

#include "app/ZAVProcessWide.h"
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VAQRequestOperation.h"

struct VAQServiceCheckResult {
    bool available = false;
    std::string url;  // the request sent, query included; empty when none was sent
    std::optional<std::string> country;
    std::optional<std::string> language;
    std::string userAgent;
    std::string acceptLanguage;
    std::optional<std::string> error;  // what failed
};

class VAQServiceAvailability {
  public:
    static VAQServiceAvailability& shared();

    static constexpr int kDefaultTimeoutMs = 60000;

    bool isVAQServiceAvailable() const { return available_.load(); }

    using Done = std::function<void(const VAQServiceCheckResult&)>;
    // Clears the flag and asks the service; the flag is set from the answer. `done` (optional) runs
    // once with the outcome, on the network thread, or at once when no request could be sent.
    // Returns the running operation, or null when none was sent.
    std::shared_ptr<VAQRequestOperation> checkVAQServiceAvailable(Done done = {}, int timeoutMs = kDefaultTimeoutMs);

    // The locale's country as three letters; "USA" when it has none or the table does not know it.
    static std::optional<std::string> currentRegion();
    static std::optional<std::string> currentRegionForCountry(const std::string& twoLetterCode);
    // The first of the user's UI languages ("en-US"), or null.
    static std::optional<std::string> getOSLanguage();

    // The flag an answer gives: its "service_availability.is_available.$" read as a boolean; false for
    // data that is not XML or lacks the path, with the reason in *why.
    [[nodiscard]] static bool availabilityFromAnswer(const std::string& data, std::string* why = nullptr);

  private:
    VAQServiceAvailability() = default;
    friend class ZAVProcessWide<VAQServiceAvailability>;
    std::atomic<bool> available_{false};
};
