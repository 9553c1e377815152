// ostrel proxy: makes (or refreshes) the preview proxies of the movies in the user's cache folder, in the
// foreground, one after the other, with the progress of each on a terminal.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "app/proxy/ZAVProxyCache.h"
#include "app/proxy/ZAVProxyMaker.h"

namespace ostrel {
namespace {

// Splits at the first x, so 960x540 gives 960 and 540. The outputs are written only after both
// halves pass, so a refused text leaves the caller's values alone.
void parseSize(const std::string& text, int* w, int* h) {
    const auto x = text.find('x');
    if (x == std::string::npos) throw UsageError("--size takes WxH, e.g. 960x540: " + text);
    const double a = parseNumber(text.substr(0, x), "--size");
    const double b = parseNumber(text.substr(x + 1), "--size");
    // The casts catch fractions: 960.5 becomes 960, differs from the original and is refused. Each
    // side has its own upper limit, so 4320x7680 is refused though 7680x4320 passes.
    if (a != static_cast<int>(a) || b != static_cast<int>(b) || a < 16 || b < 16 || a > 7680 || b > 4320) {
        throw UsageError("--size must be whole numbers from 16x16 to 7680x4320: " + text);
    }
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
}

}  // namespace

int cmdProxy(Args& args) {
    int maxW = 960, maxH = 540;
    if (const auto size = args.option("size")) parseSize(*size, &maxW, &maxH);
    const bool machine = args.flag("progress");
    const auto paths = args.pathPositionals();
    if (paths.empty()) throw UsageError("give at least one MOVIE");
    // All paths are checked before the first proxy is made, so a mistyped last movie costs no
    // work. With the error_code overload a failed lookup reads as false instead of throwing a
    // filesystem error.
    for (const auto& p : paths) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) throw JobError("cannot open " + p);
    }

    const ZAVProxyCache cache = ZAVProxyCache::standard();
    ZAVProxyMaker::Options options;
    options.background = false;  // asked for: made at the caller's priority
    options.refresh = true;
    CancelOnSignals signals;
    std::atomic<bool> stopRequested{false};

    Json list = Json::array();
    std::string failure;
    bool cancelled = false;
    Progress progress(machine);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ZAVProxyRequest request;
        request.source = paths[i];
        request.maxWidth = maxW;
        request.maxHeight = maxH;
        // Movie i of n takes the i-th share of the bar.
        const double share = 1.0 / static_cast<double>(paths.size());
        auto status = ZAVProxyMaker::makeOne(
            cache, request, options,
            [&](double f) {
                // A signal is passed on to makeOne from inside its own progress callback, through
                // the flag it was given.
                if (CancelOnSignals::requested()) stopRequested = true;
                // With four movies, the second one half done reports (1 + 0.5) * 0.25 = 0.375.
                progress.report((static_cast<double>(i) + f) * share);
            },
            &stopRequested);
        // Tested before the result is used: a signal that comes as a movie finishes still counts
        // as a cancel, and that movie is not listed.
        if (status.state == ZAVProxyStatus::State::Cancelled || CancelOnSignals::requested()) {
            cancelled = true;
            break;
        }
        if (status.state != ZAVProxyStatus::State::Ready) {
            failure = status.error;
            break;
        }
        list.push(Json::object()
                      .set("movie", paths[i])
                      .set("proxy", status.proxyPath)
                      .set("seconds", status.seconds)
                      .set("bytes", static_cast<long long>(status.bytes)));
    }
    // The loop breaks rather than throws, so the progress display is finished before an error
    // leaves this function. The JSON comes after both checks, so a cancelled run prints no partial
    // list.
    progress.finish();
    if (cancelled) throw CancelledError();
    if (!failure.empty()) throw JobError(failure);
    std::printf("%s\n", Json::object().set("proxies", list).dump().c_str());
    return 0;
}

}  // namespace ostrel
