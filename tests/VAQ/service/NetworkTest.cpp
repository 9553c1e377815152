// The request operations and the service check against real HTTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "ServiceTestSupport.h"
#include "VAQConfiguration.h"
#include "VAQHttpClient.h"
#include "VAQRequestOperation.h"
#include "VAQServiceAvailability.h"
#include "ZAVHelpPage.h"

namespace {

using servicetest::HttpsServer;

// The HTTPS server comes from the base class, and its modes are chosen by the first part of the
// path, so a test selects a behaviour by the address it configures.
class Network : public servicetest::WithHttpsServer {
  protected:
    // Every test starts from a configuration that trusts the test CA.
    void SetUp() override { servicetest::writeConfiguration(server_->base("ok-true")); }
    // Drops the loaded configuration so that the next test does not see this one's address.
    void TearDown() override { VAQConfiguration::releaseInstance(); }
};

// The value of one "Name: value" line of the echo answer; "" when absent.
std::string echoed(const std::string& echo, const std::string& name) {
    std::string prefix = name + ": ";
    // Searching with the line break in front ties the name to the start of a line, so asking for
    // "Cookie" does not match a line "Set-Cookie: ...". The very first line has no break before it
    // and is checked separately.
    size_t at = echo.find("\n" + prefix);
    if (echo.rfind(prefix, 0) == 0)
        at = 0;
    else if (at != std::string::npos)
        ++at;
    else
        return {};
    size_t end = echo.find('\n', at);
    // If the last line has no line break, end is npos and the length becomes very large; substr
    // then cuts it to what is left of the text.
    return echo.substr(at + prefix.size(), end - at - prefix.size());
}

// The expectation uses the same function as the client, so comparing with it proves that the
// header arrives intact, not that its format is right. The request test checks the leading
// "ja-JP;q=1" separately for that.
std::string expectedAcceptLanguage() {
    std::vector<std::string> languages;
    for (const QString& l : QLocale::system().uiLanguages()) languages.push_back(l.toStdString());
    return VAQRequestOperation::acceptLanguageForLanguages(languages);
}

// Waits for one completion and records where and how it ran.
struct Completion {
    // Guards the fields below, because the handler writes them on another thread. Tests that read
    // them hold it too.
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    std::optional<std::string> data;
    std::optional<std::string> error;
    std::string threadName;

    // The handler keeps a plain pointer to this object, so the object has to outlive the
    // operation's completion.
    VAQRequestOperation::CompletionHandler handler() {
        return [this](std::optional<std::string> d, std::optional<std::string> e) {
            std::lock_guard lock(mutex);
            ++calls;
            data = std::move(d);
            error = std::move(e);
            threadName = QThread::currentThread()->objectName().toStdString();
            // Notifying while the lock is held keeps the waiting test from returning, and
            // destroying the condition variable, before the call is done.
            cv.notify_all();
        };
    }
    // The predicate covers a completion that came before the wait began, as well as spurious
    // wake-ups. The result is false when the limit passes first, which one test uses to show that
    // a request is still pending.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [this] { return calls > 0; });
    }
};

TEST_F(Network, ServiceCheckAnswersAgainstTheRealServer) {
    struct Case {
        const char* mode;
        bool available;
        const char* errorPart;  // part of the error text; "" = no error expected
    };
    const Case cases[] = {
        {"ok-true", true, ""},
        {"redirect", true, ""},  // followed to ok-true
        {"ok-false", false, ""},
        {"missing", false, "no service_availability/is_available"},
        {"fail", false, "error 112: Method not found"},
        {"500", false, "HTTP 500"},
        {"html", false, "no service_availability/is_available"},
        {"short-xml", false, "no service_availability/is_available"},
        {"truncated", false, ""},  // the connection closes early: some transfer error
        {"nowhere", false, "HTTP 404"},
    };
    // Each round replaces the configured address and runs a complete check, so the shared flag
    // must follow the newest answer and not one from an earlier round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        servicetest::writeConfiguration(server_->base(c.mode));
        VAQServiceCheckResult r = servicetest::runCheck();
        EXPECT_EQ(r.available, c.available) << r.error.value_or("");
        EXPECT_EQ(VAQServiceAvailability::shared().isVAQServiceAvailable(), c.available);
        // There are three outcomes: available without an error, a clear "no" without an error, and
        // unavailable with an error. For "truncated" the expected part is empty, which find
        // locates at position 0, so an error of some kind is enough.
        if (c.available) {
            EXPECT_FALSE(r.error) << *r.error;
        } else if (std::string(c.mode) == "ok-false") {
            EXPECT_FALSE(r.error);
        } else {
            ASSERT_TRUE(r.error);
            EXPECT_NE(r.error->find(c.errorPart), std::string::npos) << *r.error;
        }
        // The parameters appear in alphabetical order. For "redirect" the reported address is
        // still the one first asked for, not the one it led to.
        EXPECT_EQ(r.url, server_->base(c.mode) + "/service?country=JPN&format=xml&language=ja-JP");
        EXPECT_EQ(r.country, "JPN");
        EXPECT_EQ(r.language, "ja-JP");
    }
}

TEST_F(Network, UntidyAnswerFinishesWithoutCrashing) {
    servicetest::writeConfiguration(server_->base("untidy"));
    VAQServiceCheckResult r = servicetest::runCheck();
    // What the recovering parse makes of it is not a plain yes: the service counts as unavailable, and
    // the flag agrees with the outcome.
    EXPECT_FALSE(r.available) << r.error.value_or("");
    EXPECT_EQ(VAQServiceAvailability::shared().isVAQServiceAvailable(), r.available);
}

TEST_F(Network, AFailedCheckClearsAnEarlierYes) {
    servicetest::writeConfiguration(server_->base("ok-true"));
    // The earlier yes has to be real. Without it, the flag could be false from the start and the
    // checks below would prove nothing.
    ASSERT_TRUE(servicetest::runCheck().available);
    servicetest::writeConfiguration(server_->base("500"));
    EXPECT_FALSE(servicetest::runCheck().available);
    EXPECT_FALSE(VAQServiceAvailability::shared().isVAQServiceAvailable());
}

TEST_F(Network, HelpOpensThePageTheLastAnswerChose) {
    auto helpEndsWith = [](const std::string& tail) {
        std::optional<std::string> url = ZAVHelpPage::currentHelpPageURL();
        // The size test comes first because the subtraction is unsigned and would wrap for an
        // address shorter than the tail.
        return url && url->size() >= tail.size() && url->compare(url->size() - tail.size(), tail.size(), tail) == 0;
    };
    servicetest::writeConfiguration(server_->base("ok-true"));
    ASSERT_TRUE(servicetest::runCheck().available);
    EXPECT_TRUE(helpEndsWith("/help/ja-JP/pc/qormac.html")) << ZAVHelpPage::currentHelpPageURL().value_or("");
    // No answer at all: the unavailable variant.
    servicetest::writeConfiguration(server_->base("hang"));
    // The argument limits the wait to 300 ms on a server that does not answer. The yes from the
    // step before must not survive the timeout, or help would stay on the pc page.
    EXPECT_FALSE(servicetest::runCheck(300).available);
    EXPECT_TRUE(helpEndsWith("/help/ja-JP/pcx/qormac.html")) << ZAVHelpPage::currentHelpPageURL().value_or("");
}

TEST_F(Network, NoServerOrNoAnswerInTimeIsUnavailable) {
    // A port that was just free: nobody listens there.
    QTcpServer probe;
    // No port is given, so the system picks a free one. It has to be read before close, since a
    // closed server no longer reports it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int freePort = probe.serverPort();
    probe.close();
    servicetest::writeConfiguration("https://127.0.0.1:" + std::to_string(freePort) + "/api/3.0");
    VAQServiceCheckResult refused = servicetest::runCheck();
    EXPECT_FALSE(refused.available);
    // The wording of a refused connection is left open; what counts is that there is an error.
    EXPECT_TRUE(refused.error);

    servicetest::writeConfiguration(server_->base("hang"));
    auto started = std::chrono::steady_clock::now();
    VAQServiceCheckResult silent = servicetest::runCheck(800);
    EXPECT_FALSE(silent.available);
    ASSERT_TRUE(silent.error);
    EXPECT_NE(silent.error->find("no answer within 800 ms"), std::string::npos) << *silent.error;
    // The bound is far above 800 ms to tolerate a slow machine. It still shows that the given
    // limit ended the wait and not some much longer one.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(Network, CertificatesAreCheckedNormally) {
    const auto& certs = servicetest::certificates();
    // Two further servers present other certificates while answering in the same "ok-true" mode,
    // so an accepted connection would report the service as available and fail the test.
    HttpsServer stranger(certs.strangerPem, certs.strangerKey);
    HttpsServer otherHost(certs.otherHostPem, certs.otherHostKey);
    struct Case {
        const char* what;
        std::string base;
        bool trustTestCA;
    };
    const Case cases[] = {
        {"signed by an unknown CA", stranger.base("ok-true"), true},
        {"names another host", otherHost.base("ok-true"), true},
        {"test CA not configured", server_->base("ok-true"), false},
    };
    for (const Case& c : cases) {
        servicetest::writeConfiguration(c.base, c.trustTestCA);
        VAQServiceCheckResult r = servicetest::runCheck();
        EXPECT_FALSE(r.available) << c.what;
        ASSERT_TRUE(r.error) << c.what;
        EXPECT_NE(r.error->find("certificate refused"), std::string::npos) << c.what << ": " << *r.error;
    }
    // The same answer from the trusted server is accepted: the refusals above are the certificates'.
    servicetest::writeConfiguration(server_->base("ok-true"));
    VAQServiceCheckResult trusted = servicetest::runCheck();
    EXPECT_TRUE(trusted.available) << trusted.error.value_or("");
}

TEST_F(Network, OnlyHttpsAndReadableCABundles) {
    // The port is that of the running HTTPS server, but the address is turned down for its scheme,
    // as the error text shows, and not because a connection failed.
    servicetest::writeConfiguration("http://127.0.0.1:" + std::to_string(server_->port()) + "/ok-true");
    VAQServiceCheckResult plain = servicetest::runCheck();
    EXPECT_FALSE(plain.available);
    ASSERT_TRUE(plain.error);
    EXPECT_NE(plain.error->find("not an https address"), std::string::npos) << *plain.error;

    // A CA file that holds no certificate is an error, not a silent fall-back.
    servicetest::writeConfiguration(server_->base("ok-true"));
    std::filesystem::path bogus = servicetest::configFolder() / "empty.pem";
    std::ofstream(bogus) << "not a certificate\n";
    Completion done;
    // The operation is built directly so that its CA file can be set before start, apart from the
    // one in the configuration.
    auto op = VAQRequestOperation::create(server_->base("ok-true"), "GET", VAQValue(), done.handler());
    op->setExtraCACertificateFile(bogus.string());
    op->start();
    ASSERT_TRUE(done.wait());
    // The lock is held to the end of the test, as the references below look straight into fields
    // that the handler writes.
    std::lock_guard lock(done.mutex);
    const auto& data = done.data;
    const auto& error = done.error;
    EXPECT_FALSE(data);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("no certificate could be read"), std::string::npos) << *error;
}

TEST_F(Network, RequestCarriesQueryAndDefaultHeaders) {
    // The keys are given as language, country, format but go out sorted. The address already has a
    // query, so they are appended with "&" after key=1 and not with a second "?".
    VAQValue params = VAQValue::dict({{"language", "ja-JP"}, {"country", "JPN"}, {"format", "xml"}});
    auto [data, error] = servicetest::fetch(server_->base("echo") + "/service?key=1", params);
    ASSERT_TRUE(data) << error.value_or("");
    EXPECT_FALSE(error);
    EXPECT_NE(data->find("METHOD GET\n"), std::string::npos) << *data;
    EXPECT_NE(data->find("PATH /echo/service?key=1&country=JPN&format=xml&language=ja-JP\n"), std::string::npos)
        << *data;
    EXPECT_EQ(echoed(*data, "Accept-Language"), expectedAcceptLanguage());
    // rfind with position 0 can match only at the very start, so this asks whether the header
    // begins with the system language at full weight.
    EXPECT_EQ(echoed(*data, "Accept-Language").rfind("ja-JP;q=1", 0), 0u) << *data;
    const std::string agent = echoed(*data, "User-Agent");
    EXPECT_EQ(agent.rfind("Velumi Home for Linux/", 0), 0u) << agent;
    EXPECT_EQ(agent.back(), ')') << agent;
    EXPECT_EQ(echoed(*data, "Cookie"), "");
    EXPECT_EQ(echoed(*data, "Authorization"), "") << "no token set";
}

TEST_F(Network, TokenAndFormBodyReachTheServer) {
    // The access token is sent only when both parts are set.
    VAQHttpClient::sharedClient().setAccessToken("secret-token", "");
    // With a token but no type, the request still goes through and just lacks the Authorization
    // header.
    auto [noType, e1] = servicetest::fetch(server_->base("echo"));
    ASSERT_TRUE(noType) << e1.value_or("");
    EXPECT_EQ(echoed(*noType, "Authorization"), "");
    VAQHttpClient::sharedClient().setAccessToken("secret-token", "Bearer");
    auto [withType, e2] = servicetest::fetch(server_->base("echo"));
    // The client is shared between tests, so the token is cleared before the next ASSERT; a
    // failure there would leave the test early and pass the token on to later requests.
    VAQHttpClient::sharedClient().setAccessToken("", "");
    ASSERT_TRUE(withType) << e2.value_or("");
    EXPECT_EQ(echoed(*withType, "Authorization"), "Bearer secret-token");

    Completion done;
    auto op = VAQRequestOperation::create(
        server_->base("echo"), "POST", VAQValue::dict({{"b", "x y"}, {"a", VAQValue::array({1, 2})}}), done.handler());
    op->setExtraCACertificateFile(servicetest::certificates().caPem.string());
    op->start();
    ASSERT_TRUE(done.wait());
    std::lock_guard lock(done.mutex);
    const auto& body = done.data;
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("METHOD POST\n"), std::string::npos) << *body;
    EXPECT_EQ(echoed(*body, "Content-Type"), "application/x-www-form-urlencoded;charset=utf-8");
    // The keys are sorted, an array repeats its key with "[]" for each element, and a space is
    // written as %20 and not as "+".
    EXPECT_NE(body->find("BODY a[]=1&a[]=2&b=x%20y"), std::string::npos) << *body;
}

TEST_F(Network, StateMachineAndCompletionOnTheNetworkThread) {
    servicetest::writeConfiguration(server_->base("ok-true"));
    Completion done;
    auto op = VAQRequestOperation::create(server_->base("ok-true"), "GET", VAQValue(), done.handler());
    op->setExtraCACertificateFile(servicetest::certificates().caPem.string());
    // Creating an operation does not run it. The CA file is set in this state, before start.
    EXPECT_EQ(op->state(), VAQRequestOperation::State::Ready);
    op->start();
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(op->state(), VAQRequestOperation::State::Finished);
    op->start();  // a finished operation does not run again
    // Gives a wrongly repeated run time to deliver a second completion before the calls are
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(done.mutex);
    EXPECT_EQ(done.calls, 1);
    // The name is recorded inside the handler, so it shows that completions run on the networking
    // thread and not on the one that called start. Handlers must therefore guard what they share.
    EXPECT_EQ(done.threadName, "VAQNetworking");
    ASSERT_TRUE(done.data);
    EXPECT_NE(done.data->find("<is_available>true</is_available>"), std::string::npos);
    EXPECT_FALSE(done.error);
}

TEST_F(Network, CancelFinishesOnceWithAnErrorAndNoData) {
    // Cancelled while the server keeps it waiting.
    Completion running;
    auto op = VAQRequestOperation::create(server_->base("hang"), "GET", VAQValue(), running.handler());
    op->setExtraCACertificateFile(servicetest::certificates().caPem.string());
    op->start();
    // The state has changed by the time start returns, with no need to wait for the network
    // thread.
    EXPECT_EQ(op->state(), VAQRequestOperation::State::Executing);
    // Another request is not held up by the waiting one: the queue has no concurrency limit.
    auto [data, error] = servicetest::fetch(server_->base("ok-true"));
    EXPECT_TRUE(data) << error.value_or("");
    // The short wait has to time out, which proves that the first request is still open when it is
    // cancelled and that the other one did not end it.
    EXPECT_FALSE(running.wait(std::chrono::milliseconds(50)));
    op->cancel();
    ASSERT_TRUE(running.wait());
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(op->state(), VAQRequestOperation::State::Finished);
    // A second cancel on a finished operation has no effect; the pause after it would let a wrong
    // second completion show up in the count.
    op->cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(running.mutex);
        EXPECT_EQ(running.calls, 1);
        EXPECT_FALSE(running.data);
        EXPECT_EQ(running.error, "cancelled");
    }

    // Cancelled before it starts: it finishes at once when started, without a connection.
    Completion early;
    auto never = VAQRequestOperation::create(server_->base("echo"), "GET", VAQValue(), early.handler());
    // Cancelling an operation that has not started leaves it Ready. The completion is delivered on
    // start, so a caller that cancels early and does not start it gets no callback.
    never->cancel();
    EXPECT_EQ(never->state(), VAQRequestOperation::State::Ready);
    never->start();
    ASSERT_TRUE(early.wait());
    EXPECT_EQ(never->state(), VAQRequestOperation::State::Finished);
    std::lock_guard lock(early.mutex);
    EXPECT_FALSE(early.data);
    EXPECT_EQ(early.error, "cancelled");
}

TEST_F(Network, AnAnswerWithoutEndIsRefusedPastOneMebibyte) {
    // The limit of 20000 ms leaves room for more than 1 MiB to arrive, so the size cap ends the
    // transfer and not the timeout.
    const auto [data, error] = servicetest::fetch(server_->base("endless"), {}, 20000);
    EXPECT_FALSE(data);
    EXPECT_EQ(error, "the answer is larger than 1 MiB");
    // The shared client is still usable afterwards.
    const auto [next, nextError] = servicetest::fetch(server_->base("ok-true"));
    EXPECT_TRUE(next) << nextError.value_or("");
}

TEST_F(Network, ReleasingTheClientCancelsWhatRuns) {
    servicetest::writeConfiguration(server_->base("hang"));
    Completion done;
    // The client starts the operation itself and keeps it in its count; the returned handle lets
    // the test read the state even after the client is gone.
    auto op = VAQHttpClient::sharedClient().asyncRequestURL(server_->base("hang"), "GET", VAQValue(), done.handler());
    // The count of exactly 1 relies on the hanging mode, which keeps this operation open, and on
    // earlier requests having left the client.
    EXPECT_EQ(VAQHttpClient::sharedClient().operationCount(), 1u);
    VAQHttpClient::releaseInstance();
    // Releasing the client does not drop the request silently: the handler still gets its
    // completion, which matters to callers that wait for one.
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(op->state(), VAQRequestOperation::State::Finished);
    // Asking for the shared client again creates a new one, which starts with no operations.
    EXPECT_EQ(VAQHttpClient::sharedClient().operationCount(), 0u);
}

}  // namespace
