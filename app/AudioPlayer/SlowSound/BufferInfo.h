// A byte buffer with a cursor, holding interleaved PCM pieces for the speed-control wrapper.
// Single-threaded: one owner at a time.
#pragma once

#include <cstdint>

class BufferInfo {
  public:
    // size zeroed bytes, cursor at 0.
    explicit BufferInfo(std::int64_t size);
    virtual ~BufferInfo();
    BufferInfo(const BufferInfo&) = delete;
    BufferInfo& operator=(const BufferInfo&) = delete;

    // Copies min(length, size) bytes from source to the start; the cursor does not move.
    void InitializeWithBuffer(const void* source, std::int64_t length);

    // Reads up to count samples of sampleSize bytes from the cursor. stride 0: consecutive samples;
    // stride s > 0: every s-th sample, the cursor advancing s samples per sample copied. Returns the
    // samples copied, or -1 when the cursor is at or past the end, no whole sample is left, or there
    // is no destination.
    std::int64_t Read(void* destination, int sampleSize, std::int64_t count, std::int64_t stride);
    // As Read, but 3-byte samples are widened into sign-extended 4-byte slots of the destination.
    std::int64_t MultiBitRead(void* destination, int sampleSize, std::int64_t count, std::int64_t stride);

    // Writes count samples at the cursor, growing the buffer as needed; when it cannot grow, writes
    // what fits. Returns the samples written.
    std::int64_t Write(const void* source, int sampleSize, std::int64_t count);
    // As Write, but 3-byte samples are taken from the low three bytes of 4-byte slots of the source.
    std::int64_t MultiBitWrite(const void* source, int sampleSize, std::int64_t count);

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::int64_t size() const { return size_; }  // valid bytes
    void setSize(std::int64_t size);             // can only lower it (or restore up to what was written)
    std::int64_t position() const { return position_; }
    void setPosition(std::int64_t position) { position_ = position; }

  private:
    [[nodiscard]] bool reserve(std::int64_t bytes);

    std::uint8_t* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;  // allocated bytes, >= size_
    std::int64_t position_ = 0;
};
