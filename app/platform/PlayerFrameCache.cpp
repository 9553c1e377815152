/*
 * Stores decoded pictures by GOP index and keeps a running byte total that makeRoom weighs against
 * the budget. addFrame only counts, so a caller that wants to stay within the budget calls
 * makeRoom first. Pictures leaving through erase or makeRoom are parked in a list that
 * takeReleased hands over, so the total drops before their memory is freed.
 */
#include "PlayerFrameCache.h"

#include <algorithm>

namespace {
// Frame times come from 1/90000 or 1/15360 time bases and pieces start on a 1/100 s grid.
constexpr double kTimeTolerance = 1e-4;
}  // namespace

// The pointer stays good only while the GOP, or another holder, keeps the picture.
const VideoFrame* PlayerGop::frameAt(double seconds) const {
    auto f = sharedFrameAt(seconds);
    return f.get();
}

std::shared_ptr<const VideoFrame> PlayerGop::sharedFrameAt(double seconds) const {
    std::shared_ptr<const VideoFrame> best;
    for (const auto& f : frames) {
        // With a picture at 0.03333 s, asking for 0.0333 still finds it, as 0.0333 + 0.0001
        // reaches past it.
        if (f->timeSeconds <= seconds + kTimeTolerance) {
            best = f;
        } else {
            break;
        }
    }
    return best;
}

PlayerGop* PlayerFrameCache::find(int index) {
    auto it = gops_.find(index);
    return it == gops_.end() ? nullptr : &it->second;
}

const PlayerGop* PlayerFrameCache::find(int index) const {
    auto it = gops_.find(index);
    return it == gops_.end() ? nullptr : &it->second;
}

PlayerGop& PlayerFrameCache::obtain(int index) {
    auto [it, inserted] = gops_.try_emplace(index);
    if (inserted) it->second.index = index;
    touch(it->second);
    return it->second;
}

void PlayerFrameCache::addFrame(PlayerGop& gop, std::shared_ptr<const VideoFrame> frame) {
    const std::size_t size = frame->pixels.size() + sizeof(VideoFrame);
    gop.frames.push_back(std::move(frame));
    gop.bytes += size;
    bytes_ += size;
    peak_ = std::max(peak_, bytes_);
}

// Leaves bytes_ alone: both callers subtract the GOP's bytes first and erase its entry afterwards.
void PlayerFrameCache::release(PlayerGop& gop) {
    for (auto& f : gop.frames) released_.push_back(std::move(f));
    gop.frames.clear();
}

std::vector<std::shared_ptr<const VideoFrame>> PlayerFrameCache::takeReleased() {
    std::vector<std::shared_ptr<const VideoFrame>> out;
    out.swap(released_);
    return out;
}

void PlayerFrameCache::erase(int index) {
    auto it = gops_.find(index);
    if (it == gops_.end()) return;
    const int pins = it->second.pins;
    bytes_ -= it->second.bytes;
    release(it->second);
    gops_.erase(it);
    // Pins belong to the owner's pieces, not to the pictures: keep them for the next decode.
    if (pins > 0) obtain(index).pins = pins;
}

void PlayerFrameCache::pin(int index) { ++obtain(index).pins; }

void PlayerFrameCache::unpin(int index) {
    PlayerGop* g = find(index);
    if (!g || g->pins <= 0) return;
    --g->pins;
}

bool PlayerFrameCache::makeRoom(std::size_t incomingBytes, const std::set<int>& keep) {
    while (bytes_ + incomingBytes > budget_) {
        auto victim = gops_.end();
        for (auto it = gops_.begin(); it != gops_.end(); ++it) {
            const PlayerGop& g = it->second;
            // An entry without pictures would free no room; skipping it also keeps valid the
            // reference decodeGop holds to one while it plans.
            if (g.pins > 0 || keep.count(it->first) || g.bytes == 0) continue;
            if (victim == gops_.end() || g.lastUse < victim->second.lastUse) victim = it;
        }
        // GOPs dropped in earlier rounds stay dropped even though the room was not reached.
        if (victim == gops_.end()) return false;
        bytes_ -= victim->second.bytes;
        release(victim->second);
        gops_.erase(victim);
    }
    return true;
}
