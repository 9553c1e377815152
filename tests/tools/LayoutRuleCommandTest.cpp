// One rule for layouts and movie counts in every command that takes a layout: refused before any work,
// as a usage error naming the layouts that fit, with nothing left behind.
#include "OstrelRun.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(OstrelLayoutRule, EveryCommandRefusesALayoutThatDoesNotFitItsMovies) {
    fixtures::MovieSpec spec;
    spec.seconds = 1.0;
    const std::string movie = fixtures::makeMovie(spec).string();
    const fs::path dir = fixtures::scratchDir("ostrel-layout-rule");
    auto movies = [&](int n) {
        std::vector<std::string> args;
        for (int i = 0; i < n; ++i) args.insert(args.end(), {"--f", movie});
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        const char* fitting;
    };
    std::vector<Case> cases = {
        {{"layout", "--movies", "4", "--layout", "3"}, "4 movies take layout 5 or 6"},
        {{"layout", "--movies", "3", "--layout", "0"}, "3 movies take layout 3 or 4"},
        {{"layout", "--movies", "2", "--layout", "6"}, "2 movies take layout 0, 1 or 2"},
    };
    Case render{{"render"}, "4 movies take layout 5 or 6"};
    for (const auto& a : movies(4)) render.args.push_back(a);
    render.args.insert(render.args.end(), {"--time", "0", "--out", (dir / "still.png").string(), "--layout", "3"});
    cases.push_back(render);
    Case exporting{{"export"}, "3 movies take layout 3 or 4"};
    for (const auto& a : movies(3)) exporting.args.push_back(a);
    exporting.args.insert(exporting.args.end(), {"--layout", "1", "--out", dir.string()});
    cases.push_back(exporting);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const OstrelRun r = runOstrel(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fitting), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(fs::is_empty(dir));
    // One movie has no layout to choose: any layout gives the one rectangle that fills the frame.
    const OstrelRun one = runOstrel({"layout", "--movies", "1", "--layout", "5"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("[0, 0, 1920, 1080]"), std::string::npos) << one.out;
}
