// Decoded pictures of one movie, kept per GOP (key frame to key frame) within a memory budget.
//
// A GOP is the unit of decoding: pictures between two key frames can only be decoded from the first one,
// so they are kept or dropped together. The least recently used GOP goes first when room is needed;
// pinned GOPs (the pieces of a reverse figure until its third pass) and the GOPs the caller names as
// needed now never go. Not thread-safe: the owner (PlayerMovie) guards it with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "MediaVideoReader.h"

struct PlayerGop {
    int index = 0;
    std::vector<std::shared_ptr<const VideoFrame>> frames;  // in presentation order
    bool complete = false;                                  // every picture up to the next key frame is here
    bool keyOnly = false;                                   // only the key frame was decoded (the fast plan)
    // The decoder gave up the rest of it to keep time in the forward play of that generation; decoded in
    // full again when wanted after anything else (a seek, another rate).
    bool cut = false;
    std::uint64_t cutGeneration = 0;
    std::size_t bytes = 0;
    std::uint64_t lastUse = 0;
    int pins = 0;

    // The last picture that starts at or before `seconds` (+ a small tolerance), or null.
    const VideoFrame* frameAt(double seconds) const;
    std::shared_ptr<const VideoFrame> sharedFrameAt(double seconds) const;
};

class PlayerFrameCache {
  public:
    explicit PlayerFrameCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

    std::size_t budgetBytes() const { return budget_; }
    std::size_t bytes() const { return bytes_; }
    std::size_t peakBytes() const { return peak_; }
    std::size_t gopCount() const { return gops_.size(); }

    // Null when absent. touch() marks it recently used.
    PlayerGop* find(int index);
    const PlayerGop* find(int index) const;
    void touch(PlayerGop& gop) { gop.lastUse = ++useCounter_; }
    // The GOP's entry, made empty when absent.
    PlayerGop& obtain(int index);
    void addFrame(PlayerGop& gop, std::shared_ptr<const VideoFrame> frame);
    // Drops a GOP's pictures (to decode it again in full).
    void erase(int index);

    void pin(int index);
    void unpin(int index);

    // Frees least recently used GOPs, never a pinned one nor one in `keep`, until `incomingBytes` more fit
    // within the budget. False when that cannot be done (the budget then holds only what must stay).
    [[nodiscard]] bool makeRoom(std::size_t incomingBytes, const std::set<int>& keep);
    // The pictures that makeRoom and erase let go, for the owner to free after it lets go of its lock:
    // freeing a GOP's pictures returns megabytes to the system, slow enough to hold up a thread that waits
    // on the lock for the picture due now.
    std::vector<std::shared_ptr<const VideoFrame>> takeReleased();

  private:
    void release(PlayerGop& gop);
    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::size_t peak_ = 0;
    std::uint64_t useCounter_ = 0;
    std::map<int, PlayerGop> gops_;
    std::vector<std::shared_ptr<const VideoFrame>> released_;
};
