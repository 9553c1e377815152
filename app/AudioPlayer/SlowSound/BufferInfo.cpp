/*
 * Holds a heap byte block with a cursor that reads and writes share, so a caller that has written
 * must set the position back before reading the same bytes. Every write goes through reserve,
 * which may move the block, so a pointer taken from data() is stale after a write that grows it.
 * The bytes from 0 to size_ count as content; those up to capacity_ are only room.
 */
#include "BufferInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

BufferInfo::BufferInfo(std::int64_t size) {
    const std::int64_t bytes = std::max<std::int64_t>(size, 0);
    // At least one byte is requested, because calloc may return null for zero bytes and a valid
    // empty buffer would then look like a failed allocation.
    data_ = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(std::max<std::int64_t>(bytes, 1)), 1));
    if (data_) {
        size_ = bytes;
        capacity_ = bytes;
    }
}

BufferInfo::~BufferInfo() { std::free(data_); }

void BufferInfo::InitializeWithBuffer(const void* source, std::int64_t length) {
    if (!source || !data_ || length <= 0) return;
    std::memcpy(data_, source, static_cast<size_t>(std::min(length, size_)));
}

void BufferInfo::setSize(std::int64_t size) { size_ = std::clamp<std::int64_t>(size, 0, capacity_); }

std::int64_t BufferInfo::Read(void* destination, int sampleSize, std::int64_t count, std::int64_t stride) {
    if (position_ < 0 || position_ >= size_ || sampleSize < 1 || stride < 0) return -1;
    const std::int64_t n = std::min(count * sampleSize, size_ - position_) / sampleSize;
    if (!destination || n < 1) return -1;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (stride == 0) {
        std::memcpy(out, data_ + position_, static_cast<size_t>(n * sampleSize));
        position_ += n * sampleSize;
        return n;
    }
    // The cursor moves by whole strides, so it can end beyond size_. With 2-byte samples, stride 3
    // and 10 valid bytes, samples are taken at 0 and 6, and the cursor stops at 12; the next Read
    // returns -1.
    std::int64_t copied = 0;
    // A partial sample at the end is never read.
    while (copied < count && position_ + sampleSize <= size_) {
        std::memcpy(out + copied * sampleSize, data_ + position_, static_cast<size_t>(sampleSize));
        ++copied;
        position_ += stride * sampleSize;
    }
    return copied;
}

std::int64_t BufferInfo::MultiBitRead(void* destination, int sampleSize, std::int64_t count, std::int64_t stride) {
    if (sampleSize != 3) return Read(destination, sampleSize, count, stride);
    if (position_ < 0 || position_ >= size_) return -1;
    const std::int64_t n = std::min(count * 3, size_ - position_) / 3;
    if (!destination || n < 1) return -1;
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint8_t* in = data_ + position_ + i * 3;
        std::uint8_t* slot = out + i * 4;
        slot[0] = in[0];
        slot[1] = in[1];
        slot[2] = in[2];
        // The top bit of the third byte is the sign of a little-endian 24-bit sample: FF FF FF
        // becomes FF FF FF FF, still -1.
        slot[3] = (in[2] & 0x80) ? 0xFF : 0x00;
    }
    position_ += n * 3;
    return n;
}

bool BufferInfo::reserve(std::int64_t bytes) {
    if (bytes <= capacity_) return true;
    // Doubling keeps a piece written frame by frame from being copied over and over.
    for (std::int64_t want : {std::max(bytes, capacity_ * 2), bytes}) {
        // After a failed realloc the old block is still valid, so data_ is replaced only on
        // success and the exact size is tried next. Capacity 100 with 110 needed asks for 200,
        // then 110.
        void* grown = std::realloc(data_, static_cast<size_t>(want));
        if (grown) {
            data_ = static_cast<std::uint8_t*>(grown);
            std::memset(data_ + capacity_, 0, static_cast<size_t>(want - capacity_));
            capacity_ = want;
            return true;
        }
    }
    return false;
}

std::int64_t BufferInfo::Write(const void* source, int sampleSize, std::int64_t count) {
    if (!source || sampleSize < 1 || count < 1 || position_ < 0) return 0;
    std::int64_t bytes = count * sampleSize;
    // Without growth only whole samples that fit are kept: capacity 100, cursor 90 and 4-byte
    // samples leave 10 bytes, so 8 are written.
    if (!reserve(position_ + bytes)) bytes = std::max<std::int64_t>(capacity_ - position_, 0) / sampleSize * sampleSize;
    // Leaving here also covers a cursor beyond the capacity, which would otherwise make the gap
    // fill below run past the block.
    if (bytes <= 0) return 0;
    // Bytes between the old end and the cursor become part of the buffer: make them silence.
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(data_ + position_, source, static_cast<size_t>(bytes));
    position_ += bytes;
    size_ = std::max(size_, position_);
    return bytes / sampleSize;
}

std::int64_t BufferInfo::MultiBitWrite(const void* source, int sampleSize, std::int64_t count) {
    if (sampleSize != 3) return Write(source, sampleSize, count);
    if (!source || count < 1 || position_ < 0) return 0;
    std::int64_t n = count;
    if (!reserve(position_ + n * 3)) n = std::max<std::int64_t>(capacity_ - position_, 0) / 3;
    if (n <= 0) return 0;
    if (position_ > size_) std::memset(data_ + size_, 0, static_cast<size_t>(position_ - size_));
    const auto* in = static_cast<const std::uint8_t*>(source);
    // Only the low three bytes of each slot are stored; the fourth is the sign extension that
    // MultiBitRead puts back.
    for (std::int64_t i = 0; i < n; ++i) std::memcpy(data_ + position_ + i * 3, in + i * 4, 3);
    position_ += n * 3;
    size_ = std::max(size_, position_);
    return n;
}
