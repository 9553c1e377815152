// Memory a command transfers to or from. Two kinds:
//  - over a buffer of this library (withAddress): the bytes are used in place;
//  - over an address range of a task (withAddressRange): the range is copied into a private buffer by
//    prepare() and copied back by complete() with the kernel's cross-process copy, so a range that is not
//    mapped, or not writable when data comes in, fails with kIOReturnVMError instead of faulting.
// Not thread safe: one command uses a descriptor at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "IOReturn.h"

using IODirection = std::uint32_t;
constexpr IODirection kIODirectionNone = 0;
constexpr IODirection kIODirectionIn = 1;   // data comes from the device into memory
constexpr IODirection kIODirectionOut = 2;  // data goes from memory to the device
constexpr IODirection kIODirectionInOut = kIODirectionIn | kIODirectionOut;

// The owning task of a user client: the process id of the caller.
using task_t = pid_t;

class IOMemoryDescriptor {
  public:
    static std::unique_ptr<IOMemoryDescriptor> withAddress(void* address, std::size_t length, IODirection direction);
    static std::unique_ptr<IOMemoryDescriptor> withAddressRange(std::uint64_t address, std::uint64_t length,
                                                                IODirection direction, task_t task);

    IOMemoryDescriptor(const IOMemoryDescriptor&) = delete;
    IOMemoryDescriptor& operator=(const IOMemoryDescriptor&) = delete;
    ~IOMemoryDescriptor();

    std::size_t getLength() const { return length_; }
    IODirection getDirection() const { return direction_; }

    // Must bracket every transfer; prepare may be nested, complete undoes one prepare.
    [[nodiscard]] IOReturn prepare();
    [[nodiscard]] IOReturn complete();
    bool isPrepared() const { return prepareCount_ > 0; }

    // Copies within [0, getLength()); return the bytes copied (0 when not prepared).
    std::size_t readBytes(std::size_t offset, void* bytes, std::size_t length) const;
    std::size_t writeBytes(std::size_t offset, const void* bytes, std::size_t length);

  private:
    IOMemoryDescriptor() = default;
    std::uint8_t* bytes() const;

    std::uint8_t* address_ = nullptr;  // own-buffer kind
    std::uint64_t taskAddress_ = 0;    // task kind
    task_t task_ = 0;
    bool isTaskRange_ = false;
    std::size_t length_ = 0;
    IODirection direction_ = kIODirectionNone;
    int prepareCount_ = 0;
    std::vector<std::uint8_t> bounce_;
};
