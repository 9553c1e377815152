/*
 * Checks the numbers shown over a movie: distances between positions, speed and distance at a
 * given instant, and the finished overlay texts. Positions are built by hand with angles in
 * minutes of arc and times in seconds of the day. A statistics object receives a track together
 * with the clock time at which the movie starts, then an instant in movie seconds, and only after
 * that are its current values read. It keeps state between calls, so one test compares it with a
 * stateless scan over many orders of instants.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

#include "ZAVGPSDistance.h"
#include "ZAVGPSOverlayValues.h"
#include "ZAVGPSTrackStatistics.h"
#include "ZAVUtility.h"

namespace {
// Latitude and longitude are in minutes of arc, so 60 is one degree.
ZAVGPSPosition at(std::int64_t time, double latitude, double longitude = 0.0, double knots = 0.0) {
    ZAVGPSPosition p;
    p.timeInSecond = time;
    p.latitude = latitude;
    p.longtitude = longitude;
    p.meterKnot = knots;
    return p;
}

constexpr std::int64_t kTen = 10 * 3600;
}  // namespace

TEST(GPSDistance, BothEarthModelsAndTheKnotConversions) {
    // One degree of latitude.
    const double sphere = ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(0, 0, 60, 0);
    const double ellipsoid = ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(0, 0, 60, 0);
    // Sixty minutes are one degree: on a sphere of radius 6371 km that is 6371 * pi / 180 = 111.19
    // km.
    EXPECT_NEAR(sphere, 111.19, 0.01);
    EXPECT_NEAR(ellipsoid, 68.7, 0.05);
    // The kilometre and mile functions use different earth models, so one result is not the other
    // converted. They must differ, yet stay within one percent.
    EXPECT_NE(ellipsoid * 1.609344, sphere);
    EXPECT_NEAR(ellipsoid * 1.609344, sphere, 0.01 * sphere);
    // The sphere's angles pass through single precision, so a short leg is close to, yet not equal
    // to, a double-only haversine.
    const double lat1 = 2887.5, lat2 = 2887.5001;
    const double p1 = lat1 / 60 * M_PI / 180, p2 = lat2 / 60 * M_PI / 180;
    // With equal longitudes the haversine formula loses its cosine term, leaving only the sine of
    // half the latitude difference.
    const double doubleOnly = 2 * std::asin(std::abs(std::sin((p2 - p1) / 2))) * 6371.0;
    const double single = ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(lat1, 0, lat2, 0);
    // The lower bound is deliberate: this check fails if the calculation is changed to double
    // precision throughout, which would alter the distances shown.
    EXPECT_GT(std::abs(single - doubleOnly), 1e-12 * doubleOnly);
    EXPECT_NEAR(single, doubleOnly, 1e-6 * doubleOnly);
    // Longitude legs shrink with the cosine of the latitude in both models.
    EXPECT_NEAR(ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(3600, 0, 3600, 60), 111.19 / 2, 0.05);
    // 3600 minutes are 60 degrees of latitude, where the cosine is 0.5, so a degree of longitude
    // is about half as long as at the equator. The ellipsoid is a little wider there, hence the
    // larger tolerance.
    EXPECT_NEAR(ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(3600, 0, 3600, 60) * 1.609344, 111.19 / 2, 0.3);
    for (auto [a, b] : {std::pair{0.0, 0.0}, std::pair{2887.5, -691.0}}) {
        // A leg between equal positions must be exactly zero, with no rounding residue and no NaN.
        EXPECT_EQ(ZAVGPSDistance::getDistanceFromLatLonAtMinutesInKm(a, b, a, b), 0.0);
        EXPECT_EQ(ZAVGPSDistance::getDistanceFromLatLonAtMinutesInMiles(a, b, a, b), 0.0);
    }
    EXPECT_EQ(ZAVGPSDistance::meterKnotToMilesPerHour(1), 1.1507790088653564);
    EXPECT_NEAR(ZAVGPSDistance::meterKnotToKmsPerHour(1), 1.852, 1e-6);

    // Fewer than two positions make no leg, so the total is zero.
    EXPECT_EQ(ZAVGPSPosition::totalKms({}), 0.0);
    EXPECT_EQ(ZAVGPSPosition::totalKms({at(0, 10)}), 0.0);
    EXPECT_EQ(ZAVGPSPosition::totalMiles({at(0, 10)}), 0.0);
    // Going one degree north and back again adds up to two legs; the total is the path travelled,
    // not the distance from the start.
    EXPECT_NEAR(ZAVGPSPosition::totalKms({at(0, 0), at(1, 60), at(2, 0)}), 2 * sphere, 1e-9);
    EXPECT_NEAR(ZAVGPSPosition::totalMiles({at(0, 0), at(1, 60), at(2, 0)}), 2 * ellipsoid, 1e-9);
}

TEST(GPSStatistics, SpeedAndDistanceBeforeAtBetweenAndAfterFixes) {
    const ZAVGPSPositionList track = {at(kTen, 0, 0, 10), at(kTen + 1, 1, 0, 20), at(kTen + 2, 2, 0, 30),
                                      at(kTen + 12, 3, 0, 40)};
    ZAVGPSTrackStatistics stats;
    // The second argument is the clock time at movie second 0. Here it lies 100 s before the first
    // fix, so the fixes fall on the movie seconds 100, 101, 102 and 112.
    stats.setPosList(track, kTen - 100);  // the movie started 100 s before the first fix
    struct Case {
        std::int64_t t;
        double knots;  // −1: no fix applies
        std::size_t legs;
    };
    // At 105 the clock is 5 s past the first fix, between the fixes at 2 s and 12 s. The later one
    // applies, giving 40 knots, and its whole leg is already counted, with no interpolation.
    const Case cases[] = {
        {99, -1, 0},   // before the first fix
        {100, 10, 0},  // at the first fix
        {101, 20, 1},  // at the second: the first leg only
        {105, 40, 3},  // between fixes: the next one applies
        {112, 40, 3},  // at the last
        {113, -1, 3},  // after it: the whole track, no speed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        stats.setCurrentTime(c.t);
        EXPECT_EQ(stats.currentTime(), kTen - 100 + c.t);
        if (c.knots < 0) {
            EXPECT_EQ(stats.currentSpeedKMH(), -1.0);
            EXPECT_EQ(stats.currentSpeedMPH(), -1.0);
        } else {
            EXPECT_EQ(stats.currentSpeedKMH(), ZAVGPSDistance::meterKnotToKmsPerHour(c.knots));
            EXPECT_EQ(stats.currentSpeedMPH(), ZAVGPSDistance::meterKnotToMilesPerHour(c.knots));
        }
        // A number of legs needs one position more: three legs take the first four positions.
        const ZAVGPSPositionList covered(track.begin(), track.begin() + static_cast<long>(c.legs) + 1);
        EXPECT_NEAR(stats.currentTotalKms(), c.legs ? ZAVGPSPosition::totalKms(covered) : 0.0, 1e-12);
        EXPECT_NEAR(stats.currentTotalMiles(), c.legs ? ZAVGPSPosition::totalMiles(covered) : 0.0, 1e-12);
    }
    EXPECT_FLOAT_EQ(stats.getMaxSpeed(true), static_cast<float>(ZAVGPSDistance::meterKnotToKmsPerHour(40)));
    EXPECT_FLOAT_EQ(stats.getMaxSpeed(false), static_cast<float>(ZAVGPSDistance::meterKnotToMilesPerHour(40)));
    // The average is the length of the whole track over the time from its first to its last fix,
    // here 12 s, and does not depend on the current instant.
    EXPECT_NEAR(stats.getAverageSpeedKMH(), ZAVGPSPosition::totalKms(track) / (12.0 / 3600), 1e-9);
    EXPECT_NEAR(stats.getAverageSpeedMPH(), ZAVGPSPosition::totalMiles(track) / (12.0 / 3600), 1e-9);

    // The same instant again asks for no overlay refresh; a new one does.
    EXPECT_TRUE(stats.setCurrentTime(5));
    EXPECT_FALSE(stats.setCurrentTime(5));
    EXPECT_TRUE(stats.exportSetCurrentTime(6));
}

TEST(GPSStatistics, EmptyAndSinglePositionTracks) {
    ZAVGPSTrackStatistics stats;
    EXPECT_FALSE(stats.setCurrentTime(7));  // no positions: nothing for the overlays
    // The instant is stored even though the call returned false.
    EXPECT_EQ(stats.currentTime(), 7);
    EXPECT_EQ(stats.currentSpeedKMH(), -1.0);
    EXPECT_EQ(stats.currentTotalKms(), 0.0);
    EXPECT_EQ(stats.getMaxSpeed(true), 0.0f);
    EXPECT_EQ(stats.getAverageSpeedKMH(), 0.0);

    // One fix is enough for a speed, but it spans no time and no distance, so both averages have
    // to come out as 0 and not as a division by zero.
    stats.setPosList(ZAVGPSPositionList{at(kTen, 100, 0, 5)}, kTen);
    EXPECT_TRUE(stats.setCurrentTime(0));
    EXPECT_EQ(stats.currentSpeedMPH(), ZAVGPSDistance::meterKnotToMilesPerHour(5));
    EXPECT_EQ(stats.currentTotalKms(), 0.0);
    EXPECT_EQ(stats.getAverageSpeedKMH(), 0.0);
    EXPECT_EQ(stats.getAverageSpeedMPH(), 0.0);

    // A new track is computed on the next call even at the same instant.
    stats.setPosList(ZAVGPSPositionList{at(kTen, 100, 0, 9), at(kTen + 1, 160, 0, 9)}, kTen);
    // The instant is still 0, so this returns true only because setting a track discards the
    // values remembered for the old one.
    EXPECT_TRUE(stats.setCurrentTime(0));
    EXPECT_EQ(stats.currentSpeedMPH(), ZAVGPSDistance::meterKnotToMilesPerHour(9));
    stats.setPosList(std::nullopt, kTen);
    // Removing the track brings back the state without positions, so the old speed must not
    // linger.
    EXPECT_FALSE(stats.setCurrentTime(0));
    EXPECT_EQ(stats.currentSpeedKMH(), -1.0);
}

TEST(GPSStatistics, TheFastPathEqualsThePlainScan) {
    // A winding track with repeated times, and one whose times fall back (a second midnight).
    ZAVGPSPositionList rising, falling;
    for (int i = 0; i < 400; ++i) {
        // Integer division puts three positions on each second, so the track covers the seconds 0
        // to 133.
        const std::int64_t time = kTen + i / 3;
        rising.push_back(at(time, 2887.5 + std::sin(i * 0.1), 691.0 + std::cos(i * 0.07), (i * 37) % 50));
        // From position 300 on the times drop by 200 s, from 99 to -100, so this track is not
        // sorted by time and a plain binary search over it would not do.
        falling.push_back(at(i < 300 ? time : time - 200, 2887.5 - i * 0.01, -691.0 + i * 0.02, i % 7));
    }
    // Playback forward, then backward, then seeks that jump across the track in both directions.
    std::vector<std::int64_t> instants;
    for (std::int64_t t = -2; t < 140; ++t) instants.push_back(t);
    for (std::int64_t t = 140; t >= -2; --t) instants.push_back(t);
    // 89 and 145 have no common factor, so the 300 steps visit each second from -3 to 141 at least
    // twice, in widely spaced jumps.
    for (std::int64_t k = 0; k < 300; ++k) instants.push_back((k * 89) % 145 - 3);
    for (const auto* track : {&rising, &falling}) {
        // One object serves all instants, so each result may depend on the call before it; a fresh
        // object per instant would not test that.
        ZAVGPSTrackStatistics stats;
        stats.setPosList(*track, kTen);
        for (std::int64_t t : instants) {
            SCOPED_TRACE(t);
            stats.setCurrentTime(t);
            const auto plain = ZAVGPSTrackStatistics::scanValuesAt(*track, kTen + t);
            EXPECT_EQ(stats.currentSpeedKMH(), plain.speedKMH);
            EXPECT_EQ(stats.currentSpeedMPH(), plain.speedMPH);
            // Totals may differ in the last digits from another order of adding, while speeds must
            // match exactly. Where the plain total is 0 the tolerance is 0 as well.
            EXPECT_NEAR(stats.currentTotalKms(), plain.totalKms, 1e-9 * plain.totalKms);
            EXPECT_NEAR(stats.currentTotalMiles(), plain.totalMiles, 1e-9 * plain.totalMiles);
        }
    }
}

TEST(GPSOverlayValues, TextsAndTheirValuesAcrossTheSpan) {
    // Fixes the language of the month name and the number format, so the expected texts do not
    // depend on the machine.
    QLocale::setDefault(QLocale::c());
    // Times are rounded to the nearest second before they are split, so 59.5 s carries over into a
    // full minute.
    EXPECT_EQ(ZAVUtility::stringFromTime(3725.6), "01:02:06");
    EXPECT_EQ(ZAVUtility::stringFromTime(59.5), "00:01:00");

    // A movie that starts 2 s into its file, shown for 10 s; fixes every second from the movie's start.
    ZAVGPSPositionList track;
    // The fix at second i has a speed of i knots, so the speed tells which fix was used.
    for (int i = 0; i <= 12; ++i) track.push_back(at(kTen + i, 60.0 * i / 100, 0, i));
    ZAVGPSTrackStatistics stats;
    stats.setPosList(track, kTen);
    const QDateTime display(QDate(2024, 5, 1), QTime(10, 0, 0), QTimeZone::utc());
    const QTimeZone tokyo(9 * 3600);

    auto values = ZAVGPSOverlayValues::at(5.6, 2, 10, display, tokyo, stats, true);
    // The statistics use whole seconds, so 5.6 is cut to 5, while the texts round: elapsed is 5.6
    // - 2 = 3.6, shown as 4 s, and the clock shows 19:00:06.
    EXPECT_EQ(values.statisticsTime, 5);
    EXPECT_EQ(values.speed, ZAVGPSDistance::meterKnotToKmsPerHour(5));
    EXPECT_EQ(values.distance,
              QString::asprintf("%.1f km", ZAVGPSPosition::totalKms({track.begin(), track.begin() + 6})));
    EXPECT_EQ(values.averageSpeed, QString::asprintf("%.1f km/h", stats.getAverageSpeedKMH()));
    EXPECT_EQ(values.elapsed, "00:00:04");
    EXPECT_EQ(values.totalTime, "00:00:10");
    EXPECT_EQ(values.clock, "19:00:06");
    EXPECT_EQ(values.date, "1 May 2024");

    // Before and after the span every value stops at the span's edge.
    const auto first = ZAVGPSOverlayValues::at(2, 2, 10, display, tokyo, stats, false);
    // Second 0.5 lies before the shown part, which runs from 2 to 12, so it must give the same
    // values as second 2.
    const auto before = ZAVGPSOverlayValues::at(0.5, 2, 10, display, tokyo, stats, false);
    EXPECT_EQ(before.elapsed, "00:00:00");
    EXPECT_EQ(before.clock, first.clock);
    EXPECT_EQ(before.statisticsTime, 2);
    EXPECT_EQ(before.distance, first.distance);
    EXPECT_TRUE(before.distance.endsWith(" mi"));
    const auto last = ZAVGPSOverlayValues::at(12, 2, 10, display, tokyo, stats, false, {}, true);
    const auto after = ZAVGPSOverlayValues::at(30, 2, 10, display, tokyo, stats, false, {}, true);
    EXPECT_EQ(after.elapsed, "00:00:10");
    EXPECT_EQ(after.clock, "19:00:12");
    EXPECT_EQ(after.clock, last.clock);
    EXPECT_EQ(after.speed, last.speed);

    // Without a date the clock and the date stay empty.
    const auto undated = ZAVGPSOverlayValues::at(3, 2, 10, std::nullopt, tokyo, stats, true);
    EXPECT_TRUE(undated.clock.isEmpty());
    EXPECT_TRUE(undated.date.isEmpty());
    EXPECT_EQ(ZAVGPSOverlayValues::averageSpeedText(12.24, false), "12.2 mph");
    // The unit names can be replaced by the caller; the number still has one decimal, so 0.05 is
    // shown as 0.1.
    EXPECT_EQ(ZAVGPSOverlayValues::distanceText(0.05, true, {"KM", "MI", "KMH", "MPH"}), "0.1 KM");
}
