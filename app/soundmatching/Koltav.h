// KOLTAV: lines up recordings of the same scene by their sound.
//
// Analysis (KOLTAV_ana_*): 8000 Hz, 16-bit stereo PCM in frames of 64 sample pairs, out come
// 16-byte feature frames (one bit per lag 0..127 samples marking a periodicity peak).
// Matching (KOLTAV_sync_*): the feature streams of 2 to 4 recordings in, one delay per recording
// relative to recording 0 out, in samples at 8000 Hz (multiples of 256).
//
// Every function validates its handle and pointers and returns a status: 0 on success, else one
// of the KOLTAV_ERR_* codes. Handles are owned by their creator and freed with the matching free
// function (null is accepted). A handle is used by one thread at a time; different handles may be
// used on different threads at once.
#pragma once

#include <cstdint>

using KOLTAV_STATUS = std::int32_t;

constexpr KOLTAV_STATUS KOLTAV_OK = 0;
constexpr KOLTAV_STATUS koltavCode(std::uint32_t code) { return static_cast<KOLTAV_STATUS>(code); }
constexpr KOLTAV_STATUS KOLTAV_ERR_PARAM = koltavCode(0x80000000u);         // bad output pointer, FFT size
constexpr KOLTAV_STATUS KOLTAV_ERR_NULL_POINTER = koltavCode(0x80000001u);  // also bad search area, count
constexpr KOLTAV_STATUS KOLTAV_ERR_MEMORY = koltavCode(0x80000002u);
constexpr KOLTAV_STATUS KOLTAV_ERR_NULL_HANDLE = koltavCode(0x80000004u);
constexpr KOLTAV_STATUS KOLTAV_ERR_NOT_INITIALISED = koltavCode(0x80001001u);
constexpr KOLTAV_STATUS KOLTAV_ERR_TOO_LITTLE_DATA = koltavCode(0x80002001u);
constexpr KOLTAV_STATUS KOLTAV_ERR_STREAM_INDEX = koltavCode(0x80002002u);
constexpr KOLTAV_STATUS KOLTAV_ERR_INPUT_SIZE_UNSET = koltavCode(0x80002003u);
constexpr KOLTAV_STATUS KOLTAV_ERR_FEED_LENGTH = koltavCode(0x80002004u);
constexpr KOLTAV_STATUS KOLTAV_ERR_OVERFED = koltavCode(0x80002005u);
constexpr KOLTAV_STATUS KOLTAV_ERR_BOUNDS = koltavCode(0x80002006u);
constexpr KOLTAV_STATUS KOLTAV_ERR_NUM_STREAM = koltavCode(0x80002007u);
constexpr KOLTAV_STATUS KOLTAV_ERR_SYNC_MODE = koltavCode(0x80002008u);
constexpr KOLTAV_STATUS KOLTAV_ERR_PAIR_INDEX = koltavCode(0x80002009u);
constexpr KOLTAV_STATUS KOLTAV_ERR_STREAMS_UNSET = koltavCode(0x80002010u);

struct KOLTAVVERSION {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t branch = 0;
};

// major in bits 16-23, minor in bits 8-15, branch in bits 0-7.
std::uint32_t KOLTAV_get_version();

// ---- analysis -------------------------------------------------------------------------------

struct koltav_ana_handle;

koltav_ana_handle* KOLTAV_ana_get_handle();  // null when memory runs out
[[nodiscard]] KOLTAV_STATUS KOLTAV_ana_init_handle(koltav_ana_handle* handle);
[[nodiscard]] KOLTAV_STATUS KOLTAV_ana_get_frame_size(koltav_ana_handle* handle, std::int32_t* samples);        // 64
[[nodiscard]] KOLTAV_STATUS KOLTAV_ana_get_frame_feature_size(koltav_ana_handle* handle, std::int32_t* bytes);  // 16
[[nodiscard]] KOLTAV_STATUS KOLTAV_ana_get_sampling_rate(koltav_ana_handle* handle, std::int32_t* rateHz);      // 8000
// samples: 64 interleaved (left, right) pairs; overwritten (the first 64 values become the mono
// mix). feature: 16 bytes, written only on success. Frames must be fed strictly in order.
[[nodiscard]] KOLTAV_STATUS KOLTAV_ana_processing(koltav_ana_handle* handle, std::int16_t* samples,
                                                  std::uint8_t* feature);
KOLTAV_STATUS KOLTAV_ana_free_handle(koltav_ana_handle* handle);

// ---- matching -------------------------------------------------------------------------------

struct koltav_sync_handle;

koltav_sync_handle* KOLTAV_sync_get_handle();  // null when memory runs out
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_set_num_stream(koltav_sync_handle* handle, std::int32_t streams);  // 2..4
// 0: every pair of streams; 1: stream 0 against each other stream.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_set_sync_mode(koltav_sync_handle* handle, std::int32_t mode);
// Total feature bytes the stream will deliver; at least 10240.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_set_input_size(koltav_sync_handle* handle, std::int32_t stream,
                                                       std::int32_t bytes);
// Limits the lags to +-samples/256 blocks; at least 1. Unlimited when never set.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_set_search_area(koltav_sync_handle* handle, std::int64_t samples);
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_init_handle(koltav_sync_handle* handle);
// 1: pairs are never considered done, so every later feed refines every pair's result (a caller that
// wants more evidence than the early stop gives sets it, even part-way); 0: the normal early stop.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_set_force(koltav_sync_handle* handle, std::int32_t force);
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_get_feed_size(koltav_sync_handle* handle, std::int32_t* bytes);       // 16384
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_get_feed_unit_size(koltav_sync_handle* handle, std::int32_t* bytes);  // 64
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_get_num_pair(koltav_sync_handle* handle, std::int32_t* pairs);
// Appends bytes (a positive multiple of 64) of the stream's features; the data is copied.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_feed_input_data(koltav_sync_handle* handle, std::int32_t stream,
                                                        const std::uint8_t* data, std::int32_t bytes);
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_partial_processing_pair(koltav_sync_handle* handle, std::int32_t pair);
// *done = 1 when every pair needs no more data.
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_get_processing_status(koltav_sync_handle* handle, std::int32_t* done);
// Writes streams - 1 entries: the delay (samples) of streams 1.. relative to stream 0, their
// scores (0 = no usable answer; score may be null) and confidences (always -1).
[[nodiscard]] KOLTAV_STATUS KOLTAV_sync_get_result_multi(koltav_sync_handle* handle, std::int32_t count,
                                                         std::int32_t* delays, double* scores, double* confidences);
KOLTAV_STATUS KOLTAV_sync_free_handle(koltav_sync_handle* handle);
