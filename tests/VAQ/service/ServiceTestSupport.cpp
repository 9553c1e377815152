/*
 * Prepares the process for the service tests and gives them certificates, HTTPS servers and
 * blocking calls. Static initialisation sets the environment and registers the Qt application,
 * which is then created before the first test and torn down after the last. Tests make a server
 * from the certificates, write its address to the configuration, and then run a check or a
 * request. Both of these are asynchronous, so a shared outcome object carries the result from the
 * completion handler to the waiting test.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "VAQConfiguration.h"
#include "VAQHttpClient.h"
#include "platform/PropertyList.h"
#include "tests/fixtures/Fixtures.h"

namespace servicetest {

namespace {

// Before main: Qt reads the locale and the settings folder once, on first use.
const std::filesystem::path gHome = [] {
    std::filesystem::path dir = fixtures::scratchDir("vaq_service_home");
    // The final 1 overwrites a value inherited from the caller's shell, which would otherwise lead
    // the tests to the user's own settings.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // LANGUAGE can take precedence over LC_ALL in the list of preferred languages, so leaving it
    // set could push Japanese from first place.
    unsetenv("LANGUAGE");
    return dir;
}();

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    // Destroying the application stops and joins the network thread.
    void TearDown() override {
        // The client is released while the application still exists, so the order of these two
        // lines matters.
        VAQHttpClient::releaseInstance();
        app_.reset();
    }

  private:
    // QCoreApplication keeps a reference to argc and uses argv throughout its life. Both are
    // members declared before app_, so they are destroyed after it.
    int argc_ = 1;
    char name_[32] = "test_vaq_service";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// Registered during static initialisation, hence before the tests run. GoogleTest takes ownership,
// so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Throws on a non-zero status, so a failed step shows up here and not later as a puzzling
// handshake error.
void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (fixtures::run(argv) != 0) throw std::runtime_error("openssl failed");
}

// The temporary stream closes at the end of the statement, so the text is written out before
// openssl opens the file.
void writeText(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A CA (self-signed) and a leaf signed by it for the given subject alternative names.
void makeCA(const std::filesystem::path& dir, const std::string& name) {
    // -nodes leaves the key without a passphrase and -subj supplies the name, so openssl has
    // nothing to ask for.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-keyout", (dir / (name + ".key")).string(), "-out",
             (dir / (name + ".pem")).string()});
}

// Expects the key and certificate of the named CA in dir already. It first makes a key and a
// signing request, then has the CA sign that request.
void makeLeaf(const std::filesystem::path& dir, const std::string& ca, const std::string& name,
              const std::string& altNames) {
    std::filesystem::path ext = dir / (name + ".ext");
    // The extensions go into a file of their own because the signing step takes them from there,
    // not from the request.
    writeText(ext, "subjectAltName=" + altNames +
                       "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + name,
             "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".csr")).string()});
    openssl({"x509", "-req", "-in", (dir / (name + ".csr")).string(), "-CA", (dir / (ca + ".pem")).string(), "-CAkey",
             (dir / (ca + ".key")).string(), "-CAcreateserial", "-days", "2", "-extfile", ext.string(), "-out",
             (dir / (name + ".pem")).string()});
}

}  // namespace

std::filesystem::path home() { return gHome; }
std::filesystem::path configFolder() { return gHome / "QOR Uploader"; }

// Made on the first call and kept for the process. That takes eight openssl runs: one for each of
// two CAs and two for each of three leaves.
const Certificates& certificates() {
    static const Certificates made = [] {
        std::filesystem::path dir = fixtures::scratchDir("vaq_service_certs");
        makeCA(dir, "testca");
        makeCA(dir, "strangerca");
        makeLeaf(dir, "testca", "server", "IP:127.0.0.1,DNS:localhost");
        makeLeaf(dir, "strangerca", "stranger", "IP:127.0.0.1,DNS:localhost");
        // Differs from the good certificate in its name alone, while "stranger" differs in its
        // signer, so each isolates one reason for refusal.
        makeLeaf(dir, "testca", "otherhost", "DNS:other.example");
        // The order must follow the fields of Certificates: they all have the same type, so a swap
        // would still compile.
        return Certificates{dir / "testca.pem",   dir / "server.pem",    dir / "server.key",   dir / "stranger.pem",
                            dir / "stranger.key", dir / "otherhost.pem", dir / "otherhost.key"};
    }();
    return made;
}

HttpsServer::HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
    : process_(std::make_unique<QProcess>()) {
    QString script = QString(OSTREL_SOURCE_DIR) + "/tests/VAQ/service/https_server.py";
    process_->start("python3", {script, QString::fromStdString(cert.string()), QString::fromStdString(key.string())});
    if (!process_->waitForStarted(10000)) throw std::runtime_error("python3 did not start");
    // Buffered lines are used up before waiting, since data that has already arrived would not end
    // a new wait. Ten seconds without output end the loop.
    while (process_->canReadLine() || process_->waitForReadyRead(10000)) {
        QByteArray line = process_->readLine().trimmed();
        if (line.startsWith("PORT ")) {
            // Skips the five characters of "PORT ", so "PORT 4321" gives 4321. Other lines are
            // passed over.
            port_ = line.mid(5).toInt();
            return;
        }
    }
    throw std::runtime_error("the test server did not say its port");
}

HttpsServer::~HttpsServer() {
    // Closing the script's standard input asks it to end. If it is still running after five
    // seconds it is killed, and the second wait collects it.
    process_->closeWriteChannel();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

std::string HttpsServer::base(const std::string& mode) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + mode;
}

void writeConfiguration(const std::string& baseURL, bool trustTestCA, bool enabled) {
    PlistValue config = PlistValue::makeDict();
    config.set("EnabledDevConfiguration", PlistValue::makeBool(enabled));
    config.set("UriPersonalSpaceBaseURL", PlistValue::makeString(baseURL));
    // Without trustTestCA the key is left out altogether, not written empty.
    if (trustTestCA) config.set("CACertificateFile", PlistValue::makeString(certificates().caPem.string()));
    std::filesystem::create_directories(configFolder());
    std::string error;
    if (!writePlistFileAtomically((configFolder() / "VelumiConfiguration.xml").string(), config, &error))
        throw std::runtime_error(error);
    // Must come after the write; released earlier, the configuration could be read again from the
    // old file.
    VAQConfiguration::releaseInstance();
}

namespace {
// Shared with the handler, which may outlive a waiter that gave up.
template <typename T> struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    // Counts the calls, because a second value would replace the first without a trace.
    int calls = 0;
    void set(T v) {
        std::lock_guard lock(mutex);
        value = std::move(v);
        ++calls;
        cv.notify_all();
    }
    // Waits ten seconds longer than the operation's own limit, so that its timeout arrives as a
    // normal outcome. With the default 20000 ms, the test gives up after 30 seconds.
    T wait(int timeoutMs, const char* what) {
        std::unique_lock lock(mutex);
        // The predicate also covers a handler that ran before this wait began; its notification
        // alone would have been lost.
        if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs + 10000), [&] { return value.has_value(); }))
            throw std::runtime_error(what);
        EXPECT_EQ(calls, 1) << "the completion handler must run exactly once";
        return *value;
    }
};
}  // namespace

// Blocks the calling thread without running an event loop, so a handler that depended on this
// thread would never be called.
VAQServiceCheckResult runCheck(int timeoutMs) {
    auto outcome = std::make_shared<Outcome<VAQServiceCheckResult>>();
    VAQServiceAvailability::shared().checkVAQServiceAvailable(
        [outcome](const VAQServiceCheckResult& r) { outcome->set(r); }, timeoutMs);
    return outcome->wait(timeoutMs, "the check never finished");
}

std::pair<std::optional<std::string>, std::optional<std::string>> fetch(const std::string& url, const VAQValue& params,
                                                                        int timeoutMs) {
    using Result = std::pair<std::optional<std::string>, std::optional<std::string>>;
    auto outcome = std::make_shared<Outcome<Result>>();
    VAQHttpClient::sharedClient().asyncRequestURL(
        url, "GET", params,
        [outcome](std::optional<std::string> data, std::optional<std::string> error) {
            // Data and error are passed on as they came, so a test can see which of the two is
            // set.
            outcome->set(Result{std::move(data), std::move(error)});
        },
        timeoutMs);
    return outcome->wait(timeoutMs, "the request never finished");
}

}  // namespace servicetest
