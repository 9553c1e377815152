// The one exception of the application: the audio-queue player's set-up raises it with the failure's
// message. `detail` says what the lower layer reported (a file's reason, a device's), for the user.
#pragma once

#include <stdexcept>
#include <string>

class ZAVException : public std::runtime_error {
  public:
    explicit ZAVException(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};
