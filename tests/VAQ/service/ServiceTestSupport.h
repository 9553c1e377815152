// Shared pieces of the service tests: a per-process scratch home (set before anything reads the
// environment), the application object the network thread needs, a test CA with its server
// certificates, and real HTTPS servers on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "VAQServiceAvailability.h"

namespace servicetest {

// XDG_CONFIG_HOME and XDG_DATA_HOME of this test process.
std::filesystem::path home();
std::filesystem::path configFolder();  // home()/QOR Uploader

struct Certificates {
    std::filesystem::path caPem;      // the test CA
    std::filesystem::path serverPem;  // 127.0.0.1 and localhost, signed by the test CA
    std::filesystem::path serverKey;
    std::filesystem::path strangerPem;  // 127.0.0.1, signed by a CA nobody trusts
    std::filesystem::path strangerKey;
    std::filesystem::path otherHostPem;  // only "other.example", signed by the test CA
    std::filesystem::path otherHostKey;
};
// Made once per process by the openssl tool.
const Certificates& certificates();

class HttpsServer {
  public:
    HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key);
    ~HttpsServer();
    int port() const { return port_; }
    std::string base(const std::string& mode) const;  // "https://127.0.0.1:<port>/<mode>"

  private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

// Writes VelumiConfiguration.xml with the alternative base address (and the test CA unless told
// otherwise) and makes the configuration read it again.
void writeConfiguration(const std::string& baseURL, bool trustTestCA = true, bool enabled = true);

// Runs the check and waits for its outcome.
// The default wait is long: a loaded machine running sanitizer builds can take seconds over one handshake.
VAQServiceCheckResult runCheck(int timeoutMs = 20000);

// Sends one request through the shared client and waits: (data, error).
std::pair<std::optional<std::string>, std::optional<std::string>>
fetch(const std::string& url, const VAQValue& params = {}, int timeoutMs = 20000);

// A suite with one HTTPS server (the test CA's certificate) for all its tests.
class WithHttpsServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const auto& certs = certificates();
        server_ = new HttpsServer(certs.serverPem, certs.serverKey);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static inline HttpsServer* server_ = nullptr;
};

}  // namespace servicetest
