/*
 * Turns a typed segment into checked values and then into an edit of the timeline. parse() makes
 * the checks that need only the text and a rate list; addTo() makes those that depend on the
 * timeline's length and its other segments. buildList() runs the pair for one text at a time, so a
 * text is checked against the segments added before it. Refusals here are thrown as Error, which
 * carries the whole text and not just the faulty field.
 */
#include "ZAVSegmentArgument.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

namespace {
// One frame typed as a decimal ("1-1.033333") must still count as one frame.
constexpr double kLengthTolerance = 1e-6;

// The number must fill the whole text: from_chars stops at the first character it cannot use, so
// "2s" is refused by the pointer check. It also accepts "inf" and "nan", which isfinite turns
// away.
[[nodiscard]] bool readNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(value);
}

std::string formatNumber(double seconds) {
    std::ostringstream out;
    out << seconds;
    return out.str();
}

// The rates of the list as they are typed ("16, 8, … 0.125"), of one kind or all.
std::string ratesOfKind(const ZAVRateList& rates, std::optional<ZAVRateKind> kind) {
    std::string out;
    for (const auto& e : rates.entries()) {
        if (kind && e.kind != *kind) continue;
        if (!out.empty()) out += ", ";
        out += formatNumber(e.rate);
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator)) pieces.push_back(piece);
    // getline yields no empty piece after a final separator. Adding it here makes "slow:2-4:"
    // three fields, so parse() refuses the empty rates and does not fall back to the default.
    if (!text.empty() && text.back() == separator) pieces.emplace_back();
    return pieces;
}

// The '-' between START and END: not a leading sign and not the sign of an exponent.
size_t rangeSeparator(const std::string& range) {
    // Starting at 1 skips a leading sign: "-1-2" splits at index 2, and "1e-3-2" at index 4, past
    // the exponent's sign.
    for (size_t i = 1; i < range.size(); ++i) {
        if (range[i] == '-' && range[i - 1] != 'e' && range[i - 1] != 'E') return i;
    }
    return std::string::npos;
}
}  // namespace

ZAVSegmentArgument::Error::Error(const std::string& text, const std::string& reason)
    : std::runtime_error("segment \"" + text + "\": " + reason), text_(text) {}

ZAVSegmentArgument ZAVSegmentArgument::parse(const std::string& text, const ZAVRateList& rateList) {
    ZAVSegmentArgument argument;
    argument.text_ = text;
    const auto fields = split(text, ':');
    if (fields.size() < 2 || fields.size() > 3) throw Error(text, "expected KIND:START-END[:RATES]");

    const std::string& kind = fields[0];
    if (kind == "slow")
        argument.kind_ = Kind::Slow;
    else if (kind == "fast")
        argument.kind_ = Kind::Fast;
    else if (kind == "normal")
        argument.kind_ = Kind::Normal;
    else if (kind == "reverse")
        argument.kind_ = Kind::Reverse;
    else
        throw Error(text, "unknown kind \"" + kind + "\" (slow, fast, normal or reverse)");

    const std::string& range = fields[1];
    const size_t dash = rangeSeparator(range);
    // The npos test must come first, since npos + 1 wraps to 0 and would read the whole range as
    // the end.
    if (dash == std::string::npos || !readNumber(range.substr(0, dash), argument.start_) ||
        !readNumber(range.substr(dash + 1), argument.end_)) {
        throw Error(text, "START-END must be two numbers of seconds");
    }
    if (!(argument.end_ > argument.start_)) throw Error(text, "the end must come after the start");

    std::vector<float> values;
    if (fields.size() == 3) {
        if (fields[2].empty()) throw Error(text, "rates must be numbers");
        for (const auto& piece : split(fields[2], ',')) {
            double v = 0;
            if (!readNumber(piece, v)) throw Error(text, "rates must be numbers");
            values.push_back(static_cast<float>(v));
        }
    }
    const size_t wanted = argument.kind_ == Kind::Reverse ? 3 : 1;
    // Default rates pass through the same check against the list as typed ones, so a default
    // missing from the list is refused too.
    if (values.empty()) {
        switch (argument.kind_) {
        case Kind::Slow: values = {rateList.defaultSlowRate()}; break;
        case Kind::Fast: values = {2.0f}; break;
        case Kind::Normal: values = {1.0f}; break;
        case Kind::Reverse: values = {1.0f, 0.5f, 0.5f}; break;
        }
    } else if (values.size() == 1 && wanted == 3) {
        // A single rate for a reverse segment is repeated: "reverse:5-6:4" becomes 4, 4, 4. Two
        // rates match neither count and are refused below.
        values.assign(3, values.front());
    }
    if (values.size() != wanted) {
        throw Error(text, wanted == 3 ? "a reverse segment takes one rate or three" : "one rate expected");
    }

    for (float v : values) {
        // Points into the caller's list only during this pass of the loop; the entry is copied
        // into rates_. A reverse segment has no kind check, so its passes may mix fast, normal and
        // slow rates.
        const ZAVRateEntry* found = nullptr;
        for (const auto& e : rateList.entries()) {
            if (e.rate == v) found = &e;
        }
        if (!found)
            throw Error(text, formatNumber(v) + " is not one of the rates on offer (" +
                                  ratesOfKind(rateList, std::nullopt) + ")");
        if (argument.kind_ == Kind::Slow && found->kind != ZAVRateKind::Slow)
            throw Error(text,
                        found->rateStr + " is not a slow rate (" + ratesOfKind(rateList, ZAVRateKind::Slow) + ")");
        if (argument.kind_ == Kind::Fast && found->kind != ZAVRateKind::Fast)
            throw Error(text,
                        found->rateStr + " is not a fast rate (" + ratesOfKind(rateList, ZAVRateKind::Fast) + ")");
        if (argument.kind_ == Kind::Normal && found->kind != ZAVRateKind::Normal)
            throw Error(text, found->rateStr + " is not the normal rate");
        argument.rates_.push_back(*found);
    }
    return argument;
}

void ZAVSegmentArgument::addTo(ZAVVideoMeterModel& timeline) const {
    const double duration = timeline.duration();
    if (start_ < 0 || end_ > duration) {
        throw Error(text_, "outside the timeline of " + formatNumber(duration) + " s");
    }
    // "1-1.033333" is about 0.0000003 s short of a frame, which the tolerance of 0.000001 lets
    // through.
    if (end_ - start_ < kZAVMinSlowDuration - kLengthTolerance) throw Error(text_, "shorter than one frame (1/30 s)");

    // The add calls take no position, so the play head must be at the start before either of them
    // runs.
    timeline.setCurrentTime(start_);
    const bool added = kind_ == Kind::Reverse ? timeline.addPlayBack(0, "")
                                              : timeline.addSlowRange(rates_.front().rate, rates_.front().rateStr);
    if (!added) throw Error(text_, "overlaps another segment");
    const ZAVSlowObjectPtr segment = timeline.currentSlowObject();
    // The add stops at the next segment's start; an end past it would overlap that segment.
    if (timeline.positionIsInSlowRange(end_, false)) {
        // The new segment is already in the list at this point and has to go before the throw.
        timeline.removeCurrentSlowRange();
        throw Error(text_, "overlaps another segment");
    }
    // addPlayBack() was given 0 and an empty string, so the typed pass rates are written here, in
    // pass order.
    if (kind_ == Kind::Reverse) {
        auto& passes = segment->slowAndReverseList();
        for (size_t i = 0; i < passes.size() && i < rates_.size(); ++i)
            passes[i]->updateValue(rates_[i].rate, rates_[i].rateStr);
    }
    // End and length are both set from the text to keep them in agreement: "slow:2-4" gives an end
    // of 4 and a length of 2. The update comes last, when both are in place.
    segment->setEndSlowTime(end_);
    segment->setDuration(end_ - start_);
    timeline.update();
}

void ZAVSegmentArgument::buildList(ZAVVideoMeterModel& timeline, const std::vector<std::string>& texts) {
    // A refusal ends the loop, but segments from earlier texts stay on the timeline.
    for (const auto& text : texts) parse(text, timeline.rateList()).addTo(timeline);
}
