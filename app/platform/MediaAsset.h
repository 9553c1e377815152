// A movie or sound file opened through FFmpeg: the facts that the content model, the players, the
// extraction and the export ask of a movie before they read from it.
//
// An asset is an immutable value: MediaAsset::open reads the container once (headers, stream parameters,
// the first packets of each stream) and closes the file again. Readers (MediaAudioReader, MediaVideoReader,
// MediaImageGenerator) open their own file handles, so an asset may be shared freely between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The track's preferred affine transform: (x, y) in the decoded picture (origin top left, y down) is shown at
// (a·x + c·y + tx, b·x + d·y + ty). Read from the stream's display matrix, which is stored in the track header
// in this same order; identity when the file has none.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // A quarter turn either way: the picture is shown taller than wide.
    bool isQuarterTurn() const { return a == 0 && d == 0 && ((b == 1 && c == -1) || (b == -1 && c == 1)); }
};

enum class MediaType { Video, Audio, Other };

struct MediaTrack {
    int streamIndex = -1;  // index of the stream in the container
    MediaType type = MediaType::Other;
    std::string codecName;        // FFmpeg's short name ("h264", "aac", "pcm_s16le", ...)
    bool decodable = false;       // a decoder for the codec is available
    bool encrypted = false;       // the samples are encrypted (common encryption or similar)
    double startSeconds = 0;      // presentation time of the first sample
    double durationSeconds = 0;   // 0 when the container does not say
    std::int64_t frameCount = 0;  // samples (video frames / audio packets) the container lists, 0 when unknown

    // Video tracks.
    int naturalWidth = 0;  // coded picture size, before the preferred transform
    int naturalHeight = 0;
    // The shape of one pixel as shown, width : height (64:45 for a wide PAL picture); 1:1 when the file says nothing.
    int pixelAspectNumerator = 1;
    int pixelAspectDenominator = 1;
    double nominalFrameRate = 0;  // frames per second the container declares (29.97 as 30000/1001)
    int frameRateNumerator = 0;
    int frameRateDenominator = 1;
    AffineTransform preferredTransform;
    // The picture's size as it is meant to be seen: the pixel aspect applied to the width, then width and
    // height exchanged for a quarter turn. Layouts are made from it.
    double displayWidth() const;
    double displayHeight() const;

    // Audio tracks.
    int sampleRate = 0;
    int channels = 0;
    bool linearPCM = false;  // uncompressed integer or float samples
};

class MediaAsset {
  public:
    // Never null: a file that cannot be read gives an asset with isReadable() false and errorText() set.
    static std::shared_ptr<const MediaAsset> open(const std::string& path);

    const std::string& path() const { return path_; }
    bool isReadable() const { return readable_; }
    const std::string& errorText() const { return error_; }
    const std::string& formatName() const { return formatName_; }

    // Container duration in seconds (the longest track when the container gives none); 0 when unknown.
    double durationSeconds() const { return durationSeconds_; }
    const std::vector<MediaTrack>& tracks() const { return tracks_; }
    std::vector<const MediaTrack*> tracksWithType(MediaType type) const;
    const MediaTrack* firstVideoTrack() const;
    const MediaTrack* firstAudioTrack() const;

    // Readable, with at least one audio or video track that has a decoder (protection is asked separately).
    bool isPlayable() const;
    // Some track is encrypted.
    bool hasProtectedContent() const;

    // The container's "creation_time" tag in seconds since 1970 (UTC), when present and valid.
    std::optional<std::int64_t> creationTimeSecondsSince1970() const { return creationTime_; }

  private:
    MediaAsset() = default;
    std::string path_;
    bool readable_ = false;
    std::string error_;
    std::string formatName_;
    double durationSeconds_ = 0;
    std::vector<MediaTrack> tracks_;
    std::optional<std::int64_t> creationTime_;
};
