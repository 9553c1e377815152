// The segment argument of the command line ("KIND:START-END[:RATES]"), any bytes: parsed, and when it
// parses, added to a timeline beside segments already there. Nothing may crash; a segment the list took
// must lie inside the timeline, and no two segments may overlap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/timeline/ZAVRateList.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/timeline/ZAVVideoMeterModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ZAVRateList rates = ZAVRateList::forThisPlatform();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZAVVideoMeterModel timeline(rates);
    timeline.initWithMovieDuration(30.0);
    try {
        ZAVSegmentArgument::parse("slow:2-4:0.5", rates).addTo(timeline);
    } catch (const ZAVSegmentArgument::Error&) {
        std::abort();  // the seed segment itself must always be taken
    }
    // Several texts separated by newlines, as repeated --segment options.
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        try {
            ZAVSegmentArgument::parse(text.substr(at, end - at), rates).addTo(timeline);
        } catch (const ZAVSegmentArgument::Error&) {
        }
        at = end + 1;
    }
    // In order of their starts, whatever order the list keeps them in.
    std::vector<const ZAVSlowObject*> sorted;
    for (const auto& segment : timeline.slowRegions()) sorted.push_back(segment.get());
    std::sort(sorted.begin(), sorted.end(),
              [](const ZAVSlowObject* a, const ZAVSlowObject* b) { return a->startSlowTime() < b->startSlowTime(); });
    double previousEnd = 0;
    for (const ZAVSlowObject* segment : sorted) {
        if (!(segment->startSlowTime() >= previousEnd - 1e-9) || !(segment->endSlowTime() > segment->startSlowTime()) ||
            !(segment->endSlowTime() <= 30.0 + 1e-9))
            std::abort();
        previousEnd = segment->endSlowTime();
    }
    return 0;
}
