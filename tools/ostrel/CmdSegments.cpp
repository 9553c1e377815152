/*
 * Works out what a set of speed segments does to a movie of a given length and prints it as JSON,
 * without opening any movie. The duration and segment texts build a timeline, whose list of slow
 * regions is then read three ways: as segments, as video parts and as time mappings for each --at
 * value. The output duration comes from the timeline itself.
 */
#include <cstdio>

#include "Commands.h"
#include "FullSupport.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/timeline/ZAVTimeMapping.h"
#include "app/timeline/ZAVVideoMeterModel.h"
#include "app/timeline/ZAVVideoPart.h"

namespace ostrel {

int cmdSegments(Args& args) {
    const auto duration = args.number("duration");
    if (!duration) throw UsageError("--duration is required");
    // Written as a negated comparison so that NaN is refused too.
    if (!(*duration > 0)) throw UsageError("--duration must be more than 0 seconds");
    const auto segmentTexts = args.options("segment");
    std::vector<double> times;
    for (const auto& t : args.options("at")) times.push_back(parseNumber(t, "--at"));
    if (!args.positionals().empty()) throw UsageError("unexpected argument");

    ZAVVideoMeterModel timeline(ZAVRateList::forThisPlatform());
    // The timeline gets its movie duration before the segments are built on it.
    timeline.initWithMovieDuration(*duration);
    buildSegments(timeline, segmentTexts);

    const ZAVSlowObjectList& list = timeline.slowRegions();
    Json segments = Json::array();
    for (const auto& s : list) {
        // Stays a default Json unless the segment plays back, so other segments do not show an
        // empty array of passes.
        Json passes;
        if (s->isPlayBack()) {
            passes = Json::array();
            for (const auto& pass : s->slowAndReverseList()) passes.push(pass->rate());
        }
        // Playing back decides the kind first: such a segment is "reverse" whatever its rate, and
        // only the others are named by their rate.
        segments.push(Json::object()
                          .set("start", s->startSlowTime())
                          .set("end", s->endSlowTime())
                          .set("rate", s->rate())
                          .set("rateStr", s->rateStr())
                          .set("kind", s->isPlayBack() ? "reverse" : rateKindName(rateKindForRate(s->rate())))
                          .set("passes", passes));
    }
    Json parts = Json::array();
    // The parts are derived from the same list and the duration as given, not the output duration.
    for (const auto& p : updateVideoParts(list, *duration)) {
        parts.push(Json::object()
                       .set("start", p.startTime)
                       .set("end", p.endTime)
                       .set("isPlaySlow", p.isPlaySlow)
                       .set("isPlayReverse", p.isPlayReverse)
                       .set("rates", Json::array().push(p.rate1).push(p.rate2).push(p.rate3)));
    }
    const ZAVStoppedPlayback stopped;
    Json at = Json::array();
    // Answers keep the order of the --at options, repeats included. The same stopped playback
    // object serves each elapsed time.
    for (double t : times) {
        at.push(Json::object()
                    .set("t", t)
                    .set("durationAtStart", calculationDurationAtStart(list, t))
                    .set("elapsed", calculationElapsedTime(list, t, stopped)));
    }
    const double outputDuration = timeline.getCurrentDuration();
    std::printf("%s\n", Json::object()
                            .set("outputDuration", outputDuration)
                            .set("segments", segments)
                            .set("videoParts", parts)
                            .set("at", at)
                            .dump()
                            .c_str());
    return 0;
}

}  // namespace ostrel
