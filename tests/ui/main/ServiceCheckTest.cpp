// The launch's online service check as the window runs it: the delegate asks the service (here a real
// HTTPS server on 127.0.0.1 under a test CA, never the internet), the answer comes back on the main thread,
// and the Help command opens the page that answer chooses.
#include "app/VAQ/service/VAQConfiguration.h"
#include "app/VAQ/service/VAQHttpClient.h"
#include "app/VAQ/service/VAQServiceAvailability.h"
#include "app/platform/PropertyList.h"
#include "app/ui/main/ZAVAppDelegate.h"
#include "app/ui/main/ZAVMainWindow.h"
#include "app/ui/settings/ZAVHelp.h"
#include "tests/fixtures/Fixtures.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    ASSERT_EQ(fixtures::run(args), 0) << "openssl " << args[1];
}

// A CA and a server certificate for 127.0.0.1 signed by it; the CA's file is returned.
std::filesystem::path makeCertificates(const std::filesystem::path& dir) {
    const std::string d = dir.string();
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=testca", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-keyout", d + "/ca.key", "-out", d + "/ca.pem"});
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                         "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=server",
             "-keyout", d + "/server.key", "-out", d + "/server.csr"});
    openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
             "-days", "2", "-extfile", d + "/server.ext", "-out", d + "/server.pem"});
    return dir / "ca.pem";
}

// The service tests' server: the first path segment picks its answer ("ok-true", "ok-false", ...).
class LocalService {
  public:
    explicit LocalService(const std::filesystem::path& dir) {
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral(OSTREL_SOURCE_DIR "/tests/VAQ/service/https_server.py"),
                        QString::fromStdString((dir / "server.pem").string()),
                        QString::fromStdString((dir / "server.key").string())});
        if (!process_.waitForStarted(10000)) return;
        while (process_.canReadLine() || process_.waitForReadyRead(10000)) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                port_ = line.mid(5).toInt();
                return;
            }
        }
    }
    ~LocalService() {
        process_.closeWriteChannel();  // the server ends with its standard input
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    int port() const { return port_; }

  private:
    QProcess process_;
    int port_ = 0;
};

// The service's configuration file in a private configuration folder, pointing the check at `base`; the
// folder is the user's again when it goes.
class PrivateServiceConfiguration {
  public:
    PrivateServiceConfiguration(const std::filesystem::path& home, const std::string& base,
                                const std::filesystem::path& ca) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        PlistValue config = PlistValue::makeDict();
        config.set("EnabledDevConfiguration", PlistValue::makeBool(true));
        config.set("UriPersonalSpaceBaseURL", PlistValue::makeString(base));
        config.set("CACertificateFile", PlistValue::makeString(ca.string()));
        std::filesystem::create_directories(home / "QOR Uploader");
        std::string error;
        ok_ = writePlistFileAtomically((home / "QOR Uploader" / "VelumiConfiguration.xml").string(), config, &error);
        VAQConfiguration::releaseInstance();
    }
    ~PrivateServiceConfiguration() {
        if (old_)
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        VAQConfiguration::releaseInstance();
    }
    bool ok() const { return ok_; }

  private:
    std::optional<std::string> old_;
    bool ok_ = false;
};

// Runs the event loop until `done` or the time is up (QTest's own waits report to QTest, not to the test).
template <typename F> bool waitUntil(F&& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

// Stands in for the browser while it lives.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

TEST(ServiceCheck, TheWindowAsksTheServiceAndHelpOpensThePageItsAnswerChooses) {
    const std::filesystem::path dir = fixtures::scratchDir("ui_service_check");
    const std::filesystem::path ca = makeCertificates(dir);
    LocalService service(dir);
    ASSERT_GT(service.port(), 0) << "the local service did not start";
    ASSERT_TRUE(VAQServiceAvailability::getOSLanguage()) << "the check needs a language to ask for";
    UrlCatcher browser;

    struct Case {
        const char* answer;
        bool available;
        const char* page;
    };
    for (const Case& c : {Case{"ok-true", true, "/pc/qormac.html"}, Case{"ok-false", false, "/pcx/qormac.html"}}) {
        SCOPED_TRACE(c.answer);
        PrivateServiceConfiguration config(dir / c.answer,
                                           "https://127.0.0.1:" + std::to_string(service.port()) + "/" + c.answer, ca);
        ASSERT_TRUE(config.ok());
        ZAVMainWindow window;
        ZAVAppDelegate delegate(window);
        delegate.checkVAQServiceAvailable();
        EXPECT_FALSE(delegate.isVAQServiceAvailable()) << "false until the answer arrives";
        // The answer comes on the network thread and is handed over through the main thread's event loop.
        EXPECT_TRUE(waitUntil([] { return VAQHttpClient::sharedClient().operationCount() == 0; }, 20000));
        if (c.available) {
            EXPECT_TRUE(waitUntil([&] { return delegate.isVAQServiceAvailable(); }, 5000));
        }
        QTest::qWait(100);
        EXPECT_EQ(delegate.isVAQServiceAvailable(), c.available);
        EXPECT_EQ(VAQServiceAvailability::shared().isVAQServiceAvailable(), c.available);

        browser.opened.clear();
        ZAVHelp::menuHelpClicked(&window);
        ASSERT_EQ(browser.opened.size(), 1);
        EXPECT_TRUE(browser.opened[0].path().endsWith(QLatin1String(c.page)))
            << browser.opened[0].toString().toStdString();
    }
}

#include "ServiceCheckTest.moc"
