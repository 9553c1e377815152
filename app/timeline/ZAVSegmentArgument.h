// A speed segment written as text, "KIND:START-END[:RATES]" in timeline seconds, as the command line
// takes it: "slow:2-4:0.5", "fast:10-18:8", "normal:3-5", "reverse:5-6" (passes 1, 0.5, 0.5),
// "reverse:5-6:1,0.25,0.5" or "reverse:5-6:4" (all three passes at 4). A segment list is built from
// such texts through the timeline's own add operation, so it refuses what an edit would refuse.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ZAVRateList.h"
#include "ZAVVideoMeterModel.h"

class ZAVSegmentArgument {
  public:
    enum class Kind { Slow, Fast, Normal, Reverse };

    // A text that does not describe a segment the list accepts; what() names the text and the reason.
    class Error : public std::runtime_error {
      public:
        Error(const std::string& text, const std::string& reason);
        // The text refused.
        const std::string& text() const { return text_; }

      private:
        std::string text_;
    };

    // Reads the text; rates must be entries of `rates` and fit the kind. Throws Error. Without RATES a
    // slow segment gets the list's default slow rate, a fast one 2, a reverse one 1, 0.5, 0.5.
    static ZAVSegmentArgument parse(const std::string& text, const ZAVRateList& rates);

    // Adds the segment to the timeline (whose length and rate list are in force) at its start and moves
    // its end where the text says. Throws Error, leaving the list as it was, when the segment lies
    // outside the timeline, is shorter than one frame or overlaps a segment already there.
    void addTo(ZAVVideoMeterModel& timeline) const;

    // Parses and adds every text in order; the first refusal throws.
    static void buildList(ZAVVideoMeterModel& timeline, const std::vector<std::string>& texts);

    const std::string& text() const { return text_; }
    Kind kind() const { return kind_; }
    double start() const { return start_; }
    double end() const { return end_; }
    // One rate for an ordinary segment, the three pass rates for a reverse one.
    const std::vector<ZAVRateEntry>& rates() const { return rates_; }

  private:
    std::string text_;
    Kind kind_ = Kind::Slow;
    double start_ = 0;
    double end_ = 0;
    std::vector<ZAVRateEntry> rates_;
};
