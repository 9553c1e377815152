// `ostrel service-check` run as a user would, against a real HTTPS server on 127.0.0.1. The tool
// inherits this process's scratch home and Japanese locale, so it reads the configuration written here.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "ServiceTestSupport.h"
#include "VAQConfiguration.h"
#include "tests/fixtures/Fixtures.h"

namespace {

using servicetest::HttpsServer;

// Outcome of one run of the tool. The status stays -1 until a run has set it, and json is an empty
// object when the output is not a JSON object.
struct ToolRun {
    int status = -1;
    std::string out;
    QJsonObject json;
};

// Takes the arguments by value because the program and its subcommand are put in front of them.
ToolRun serviceCheck(std::vector<std::string> args) {
    args.insert(args.begin(), {OSTREL_TOOL, "service-check"});
    ToolRun r;
    r.status = fixtures::run(args, &r.out);
    r.json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    return r;
}

// A missing key or a value that is not a string gives "", so a comparison fails with a message
// instead of stopping the test.
std::string text(const QJsonObject& json, const char* key) { return json.value(key).toString().toStdString(); }

class ServiceCheckCommand : public servicetest::WithHttpsServer {
  protected:
    // Lets go of the configuration instance after each test, so that the next one does not start
    // with settings read from an earlier file.
    void TearDown() override { VAQConfiguration::releaseInstance(); }
};

// The exit status is 0 in each row, even when the service is unavailable or answers with an error.
// That result is told in the JSON alone.
TEST_F(ServiceCheckCommand, PrintsTheRequestAndTheAnswer) {
    struct Case {
        const char* mode;
        bool available;
        const char* errorPart;  // nullptr: the "error" key is null
    };
    const Case cases[] = {
        {"ok-true", true, nullptr},
        {"ok-false", false, nullptr},
        {"500", false, "HTTP 500"},
        {"html", false, "no service_availability/is_available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is part of the base address, so each row needs its own configuration file,
        // written before the tool starts.
        servicetest::writeConfiguration(server_->base(c.mode));
        ToolRun r = serviceCheck({});
        ASSERT_EQ(r.status, 0) << r.out;
        // QJsonObject returns its keys sorted, so this checks that exactly these keys exist,
        // whatever order the tool prints them in.
        const QStringList keys = r.json.keys();
        EXPECT_EQ(keys,
                  QStringList({"acceptLanguage", "available", "country", "error", "language", "url", "userAgent"}))
            << r.out;
        EXPECT_EQ(r.json.value("available").toBool(), c.available) << r.out;
        EXPECT_EQ(text(r.json, "url"), server_->base(c.mode) + "/service?country=JPN&format=xml&language=ja-JP");
        EXPECT_EQ(text(r.json, "country"), "JPN");
        EXPECT_EQ(text(r.json, "language"), "ja-JP");
        // rfind with position 0 tests for a prefix. The version and system name that follow depend
        // on the build and the machine.
        EXPECT_EQ(text(r.json, "userAgent").rfind("Velumi Home for Linux/", 0), 0u) << r.out;
        EXPECT_EQ(text(r.json, "acceptLanguage").rfind("ja-JP;q=1", 0), 0u) << r.out;
        if (c.errorPart) {
            EXPECT_NE(text(r.json, "error").find(c.errorPart), std::string::npos) << r.out;
        } else {
            // Holds only for a key that is present with a JSON null; a missing key would be
            // undefined, not null.
            EXPECT_TRUE(r.json.value("error").isNull()) << r.out;
        }
    }
}

// The option is given in seconds and reported in milliseconds, so 0.5 becomes 500. Running out of
// time is still a completed check, with status 0.
TEST_F(ServiceCheckCommand, TimeoutEndsASilentServer) {
    servicetest::writeConfiguration(server_->base("hang"));
    ToolRun r = serviceCheck({"--timeout", "0.5"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(r.json.value("available").toBool());
    EXPECT_NE(text(r.json, "error").find("no answer within 500 ms"), std::string::npos) << r.out;
}

TEST_F(ServiceCheckCommand, RefusesBadArguments) {
    // Were an argument let through, the check would still only reach the local server.
    servicetest::writeConfiguration(server_->base("ok-true"));
    // The list takes its element type from the first row, which is why only that one spells it
    // out.
    for (std::vector<std::string> args : {std::vector<std::string>{"--timeout", "0"},
                                          {"--timeout", "-1"},
                                          {"--timeout", "abc"},
                                          {"--timeout", "4000"},
                                          {"extra"}}) {
        ToolRun r = serviceCheck(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

}  // namespace
