/*
 * Builds JSON text, picks command-line arguments apart, turns stop signals into a polled flag,
 * shows progress on standard error and writes finished output files. Args holds the words not yet
 * claimed: each flag or option lookup removes what it matched, and the positional lookup then
 * rejects leftover long options, so it has to come last. The path variants run the plain lookups
 * and make the results absolute. The cancel flag and the saved signal handlers are shared by the
 * whole process, while Progress keeps its own record of what it last showed.
 */
#include "Cli.h"

#include "app/files/OutputFile.h"
#include "app/files/WorkFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ostrel {

// A value that is not an object is first replaced by an empty one, so set() on a default null
// starts an object. Replacing a key keeps its original position; the search is linear.
Json& Json::set(const std::string& key, Json value) {
    if (!std::holds_alternative<Object>(v_)) v_ = Object{};
    auto& obj = std::get<Object>(v_);
    for (auto& kv : obj) {
        if (kv.first == key) {
            kv.second = std::move(value);
            return *this;
        }
    }
    obj.emplace_back(key, std::move(value));
    return *this;
}

// As with set(), a value of another kind is discarded and becomes an empty array first.
Json& Json::push(Json value) {
    if (!std::holds_alternative<Array>(v_)) v_ = Array{};
    std::get<Array>(v_).push_back(std::move(value));
    return *this;
}

namespace {
void escapeTo(std::string& out, const std::string& s) {
    out += '"';
    // Unsigned, so that bytes of 0x80 and above do not compare as negative and fall under the
    // control-character test; they are copied through unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}
}  // namespace

void Json::dumpTo(std::string& out) const {
    if (std::holds_alternative<std::nullptr_t>(v_)) {
        out += "null";
    } else if (auto b = std::get_if<bool>(&v_)) {
        out += *b ? "true" : "false";
    } else if (auto i = std::get_if<std::int64_t>(&v_)) {
        out += std::to_string(*i);
    } else if (auto d = std::get_if<double>(&v_)) {
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(*d)) {
            out += "null";
        } else {
            // Shortest text that reads back to the same double.
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, *d);
            // to_chars writes no terminating zero, so the end comes from res.ptr. A whole double
            // such as 2.0 comes out as "2".
            out.append(buf, res.ptr);
        }
    } else if (auto s = std::get_if<std::string>(&v_)) {
        escapeTo(out, *s);
    } else if (auto a = std::get_if<Array>(&v_)) {
        out += '[';
        for (size_t k = 0; k < a->size(); ++k) {
            if (k) out += ", ";
            (*a)[k].dumpTo(out);
        }
        out += ']';
    } else if (auto o = std::get_if<Object>(&v_)) {
        out += '{';
        for (size_t k = 0; k < o->size(); ++k) {
            if (k) out += ", ";
            escapeTo(out, (*o)[k].first);
            out += ": ";
            (*o)[k].second.dumpTo(out);
        }
        out += '}';
    }
}

std::string Json::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

Args::Args(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            help_ = true;
            continue;
        }
        rest_.push_back(std::move(a));
    }
}

// Removes every occurrence, so a repeated flag does not later turn up as an unknown option.
bool Args::flag(const std::string& name) {
    bool found = false;
    for (auto it = rest_.begin(); it != rest_.end();) {
        if (*it == "--" + name) {
            found = true;
            it = rest_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

std::vector<std::string> Args::options(const std::string& name) {
    std::vector<std::string> values;
    for (auto it = rest_.begin(); it != rest_.end();) {
        if (*it == "--" + name) {
            // The next word is taken as the value whatever it looks like, even if it starts with
            // "--"; only the end of the list counts as a missing value.
            if (it + 1 == rest_.end()) throw UsageError("--" + name + " needs a value");
            values.push_back(*(it + 1));
            it = rest_.erase(it, it + 2);
        } else {
            ++it;
        }
    }
    return values;
}

// Goes through options() so that earlier duplicates are consumed too: "--size 1 --size 2" yields 2
// and leaves neither behind.
std::optional<std::string> Args::option(const std::string& name) {
    auto all = options(name);
    if (all.empty()) return std::nullopt;
    return all.back();
}

double parseNumber(const std::string& text, const std::string& what) {
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so "1.5x" is caught by the end
    // pointer. It also accepts "inf" and "nan", which the finite test refuses.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) {
        throw UsageError(what + ": not a number: " + text);
    }
    return v;
}

std::optional<double> Args::number(const std::string& name) {
    auto v = option(name);
    if (!v) return std::nullopt;
    return parseNumber(*v, "--" + name);
}

std::vector<std::string> Args::positionals() {
    for (const auto& a : rest_) {
        // A lone "--" and words with a single dash, such as "-5", pass as positionals.
        if (a.size() > 2 && a.rfind("--", 0) == 0) throw UsageError("unknown option " + a);
    }
    return rest_;
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    // Purely textual: "a/../b" becomes "b" without looking at the disk, so symbolic links are not
    // resolved.
    return absolute.lexically_normal().string();
}

std::optional<std::string> Args::pathOption(const std::string& name) {
    auto v = option(name);
    if (!v) return std::nullopt;
    return absolutePath(*v);
}

std::vector<std::string> Args::pathOptions(const std::string& name) {
    auto values = options(name);
    for (auto& v : values) v = absolutePath(v);
    return values;
}

std::vector<std::string> Args::pathPositionals() {
    auto values = positionals();
    for (auto& v : values) v = absolutePath(v);
    return values;
}

namespace {
std::atomic<bool> cancelRequested{false};
// One set of saved handlers for the process, so only one CancelOnSignals may be alive at a time; a
// second would save raiseCancel as the previous handler.
struct sigaction previousActions[3];
constexpr int kCancelSignals[3] = {SIGINT, SIGTERM, SIGHUP};
// Runs inside a signal handler, so it does nothing beyond setting the flag.
void raiseCancel(int) { cancelRequested.store(true); }
}  // namespace

CancelOnSignals::CancelOnSignals() {
    // Clears a request left over from an earlier job before the handlers go in.
    cancelRequested.store(false);
    struct sigaction action {};
    action.sa_handler = raiseCancel;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kCancelSignals[i], &action, &previousActions[i]);
}

CancelOnSignals::~CancelOnSignals() {
    for (int i = 0; i < 3; ++i) sigaction(kCancelSignals[i], &previousActions[i], nullptr);
}

bool CancelOnSignals::requested() { return cancelRequested.load(); }

Progress::Progress(bool machineLines) : machine_(machineLines), tty_(isatty(STDERR_FILENO) != 0) {}

void Progress::report(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Stages of a job may each report from their own start; what is shown never goes back.
    fraction = std::max(fraction, shownFraction_);
    shownFraction_ = fraction;
    if (machine_) {
        // Truncated, so 0.426 and 0.428 both give 42 and only the first prints a line. lastShown_
        // starts at -1, which lets a first report of 0 through.
        int hundredths = static_cast<int>(fraction * 100.0);
        if (hundredths == lastShown_) return;
        lastShown_ = hundredths;
        std::fprintf(stderr, "progress %.2f\n", hundredths / 100.0);
        std::fflush(stderr);
    } else if (tty_) {
        int permille = static_cast<int>(fraction * 1000.0);
        if (permille == lastShown_) return;
        lastShown_ = permille;
        const int width = 40;
        int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.resize(width, '-');
        // The carriage return redraws the bar over itself; at 0.5, 20 of the 40 cells are filled.
        std::fprintf(stderr, "\r[%s] %5.1f%%", bar.c_str(), fraction * 100.0);
        std::fflush(stderr);
    }
}

void Progress::finish() {
    // Ends the bar's line, and only if a bar was drawn.
    if (!machine_ && tty_ && lastShown_ >= 0) std::fprintf(stderr, "\n");
}

std::string writeOutputFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    std::string error;
    auto out = OutputFile::create(ec ? path : absolute, &error);
    if (!out) throw JobError("cannot write " + path + ": " + error);
    // What a killed run of ours left in this folder.
    WorkFolder::removeStalePartials(std::filesystem::path(out->partialPath()).parent_path().string());
    // The commit picks the final name, which may differ from the one asked for, hence finalPath()
    // below.
    if (!out->writeAll(bytes.data(), bytes.size(), &error) || !out->commitUnique(&error))
        throw JobError("cannot write " + path + ": " + error);
    return out->finalPath();
}

void noteWhereItWent(const std::string& asked, const std::string& taken) {
    std::error_code ec;
    // Normalised the same way as in writeOutputFile, so "./out.png" does not count as a different
    // name.
    if (taken != std::filesystem::absolute(asked, ec).lexically_normal().string())
        std::fprintf(stderr, "ostrel: note: %s exists already; written to %s\n", asked.c_str(), taken.c_str());
}

}  // namespace ostrel
