// Shared pieces of the command-line tools (`ostrel`, `vesk-scsi`): JSON output, argument reading,
// errors, progress, cancellation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

// A JSON value that keeps the order in which object keys were added.
class Json {
  public:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() = default;  // null
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    Json(int i) : v_(static_cast<std::int64_t>(i)) {}
    Json(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Json(long i) : v_(static_cast<std::int64_t>(i)) {}
    Json(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Json(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Json(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Json(double d) : v_(d) {}
    Json(float d) : v_(static_cast<double>(d)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    template <typename T> Json(const std::optional<T>& o) {
        if (o) *this = Json(*o);
    }

    static Json object() {
        Json j;
        j.v_ = Object{};
        return j;
    }
    static Json array() {
        Json j;
        j.v_ = Array{};
        return j;
    }

    // Adds (or replaces) a key of an object; returns *this for chaining.
    Json& set(const std::string& key, Json value);
    // Appends to an array.
    Json& push(Json value);

    std::string dump() const;

  private:
    void dumpTo(std::string& out) const;
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> v_{nullptr};
};

// Thrown by a subcommand for a usage error: exit status 2, message and usage on standard error.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when the job failed: exit status 1, "ostrel: <what>" on standard error.
struct JobError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when the user stopped the job (Ctrl-C, SIGTERM, a closed terminal): "ostrel: cancelled" on
// standard error and exit status 130, once whatever was half done has been removed.
struct CancelledError : std::runtime_error {
    CancelledError() : std::runtime_error("cancelled") {}
};

// While alive, SIGINT, SIGTERM and SIGHUP only raise a flag that the job polls, so it can remove what it
// had begun before it ends; the previous handlers come back when it goes.
class CancelOnSignals {
  public:
    CancelOnSignals();
    ~CancelOnSignals();
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;
    static bool requested();
};

// Reads "--name value" options and positional arguments in order. Paths are taken literally.
class Args {
  public:
    Args(int argc, char** argv);                                 // argv[0] is the subcommand name
    bool flag(const std::string& name);                          // "--name" present (removed)
    std::optional<std::string> option(const std::string& name);  // last "--name V"
    std::vector<std::string> options(const std::string& name);   // every "--name V", in order
    std::optional<double> number(const std::string& name);       // "--name V" read as a number
    std::vector<std::string> positionals();                      // what is left, refusing unknown "--x"
    // The same for paths: each made absolute once, against the working folder, so that a bare file
    // name still has its folder (where its GPS log and its folder table are).
    std::optional<std::string> pathOption(const std::string& name);
    std::vector<std::string> pathOptions(const std::string& name);
    std::vector<std::string> pathPositionals();
    bool wantsHelp() const { return help_; }

  private:
    std::vector<std::string> rest_;
    bool help_ = false;
};

double parseNumber(const std::string& text, const std::string& what);  // UsageError when not a number
// `path` made absolute against the working folder, lexically tidied; an empty path stays empty.
std::string absolutePath(const std::string& path);

// Writes a whole output file under a hidden name beside `path` and renames it into place, so a
// failure leaves neither a half-written file nor the temporary one. An existing file is never replaced:
// the next free name ("out (1).png", ...) is taken. Returns the path written; JobError on failure.
std::string writeOutputFile(const std::string& path, const std::string& bytes);
// "note: ASKED exists already; written to TAKEN" on standard error when the two differ.
void noteWhereItWent(const std::string& asked, const std::string& taken);

// Progress for long jobs: a bar on standard error when it is a terminal, "progress 0.42" lines with
// --progress, nothing otherwise.
class Progress {
  public:
    explicit Progress(bool machineLines);
    void report(double fraction);
    void finish();

  private:
    bool machine_;
    bool tty_;
    int lastShown_ = -1;
    double shownFraction_ = 0.0;
};

struct Command {
    const char* name;
    const char* summary;
    const char* usage;  // the synopsis printed by --help and on usage errors
    std::function<int(Args&)> run;
    const char* details = "";  // what --help explains below the synopsis: the options and their values
};

}  // namespace ostrel
