// Makes a preview proxy of a movie: its first video track scaled down and encoded as all-intra H.264 (every
// picture a key frame, CAVLC, no loop filter: the cheapest H.264 there is to decode), no sound, in an MP4 file.
// Every picture keeps its presentation time and duration, so the proxy has the source's frame count and time
// line and a player can switch between the two without a jump.
//
// Chosen by measurement (960 x 540, one core, FFmpeg 5.1): this decodes in 0.9 ms a picture, as fast as MJPEG
// and 1.6x faster than MPEG-2/MPEG-4 intra, DNxHR LB or ProRes Proxy, at 60-70 % of MJPEG's size; it stays
// in the limited-range 4:2:0 the player's cache keeps (MJPEG would need a range conversion per picture).
//
// The file at `destination` is written as it comes: the caller names a hidden temporary one and renames it
// once transcode() succeeded. One call belongs to one thread; the threads FFmpeg starts inherit its priority.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ProxyTranscodeSettings {
    int width = 0;  // picture size of the proxy, even numbers
    int height = 0;
    int threads = 2;  // encoder threads
    // Frame threads of the decoder: more than the cores, so that they keep decoding while this thread scales
    // and hands pictures to the encoder (two cores, a 1080p60 source: 8.9 s with 2, 8.3 s with 4).
    int decoderThreads = 4;  // (the maker gives twice its encoder threads)
    int crf = 23;            // x264 constant quality
};

struct ProxyTranscodeResult {
    bool cancelled = false;
    std::string error;        // empty on success (and on cancel)
    std::int64_t frames = 0;  // pictures written
    double durationSeconds = 0;
    std::int64_t bytes = 0;
};

class MediaProxyTranscoder {
  public:
    // `progress` gets the fraction done (0..1) now and then; returning false stops the work (cancelled).
    // True when the whole proxy was written and closed.
    [[nodiscard]] static bool transcode(const std::string& source, const std::string& destination,
                                        const ProxyTranscodeSettings& settings,
                                        const std::function<bool(double)>& progress, ProxyTranscodeResult* result);
};
