/*
 * Gives a command one view of memory, whether that is a buffer of this process or a range in
 * another task. A task range is read into bounce_ by the first prepare(), changed there by
 * writeBytes, and written back by the last complete() when data comes in. The prepare count ties
 * these steps together, and a task range yields no bytes while it is zero.
 */
#include "IOMemoryDescriptor.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <limits>

std::unique_ptr<IOMemoryDescriptor> IOMemoryDescriptor::withAddress(void* address, std::size_t length,
                                                                    IODirection direction) {
    if (address == nullptr && length != 0) return nullptr;
    std::unique_ptr<IOMemoryDescriptor> md(new IOMemoryDescriptor);
    md->address_ = static_cast<std::uint8_t*>(address);
    md->length_ = length;
    md->direction_ = direction;
    return md;
}

std::unique_ptr<IOMemoryDescriptor> IOMemoryDescriptor::withAddressRange(std::uint64_t address, std::uint64_t length,
                                                                         IODirection direction, task_t task) {
    // Half the size_t range is the largest length that the ssize_t result of the cross-process
    // copies can report.
    if (length > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
    // With address 0xfffffffffffffff0 and length 0x20 the unsigned sum is 0x10, below the address,
    // so the range is refused.
    if (address + length < address) return nullptr;  // wraps around the address space
    std::unique_ptr<IOMemoryDescriptor> md(new IOMemoryDescriptor);
    md->isTaskRange_ = true;
    md->taskAddress_ = address;
    md->task_ = task;
    md->length_ = static_cast<std::size_t>(length);
    md->direction_ = direction;
    return md;
}

IOMemoryDescriptor::~IOMemoryDescriptor() = default;

std::uint8_t* IOMemoryDescriptor::bytes() const {
    if (!isTaskRange_) return address_;
    return const_cast<std::uint8_t*>(bounce_.data());
}

IOReturn IOMemoryDescriptor::prepare() {
    // A nested call must not read the range again, or it would overwrite bytes already written to
    // bounce_.
    if (prepareCount_ > 0) {
        ++prepareCount_;
        return kIOReturnSuccess;
    }
    if (isTaskRange_ && length_ > 0) {
        try {
            bounce_.assign(length_, 0);
        } catch (const std::bad_alloc&) {
            return kIOReturnNoMemory;
        }
        iovec local{bounce_.data(), length_};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(taskAddress_)), length_};
        // The range is read whatever the direction. When a device fills only part of it,
        // complete() then puts the task's own bytes back in the rest instead of zeros.
        ssize_t copied = process_vm_readv(task_, &local, 1, &remote, 1, 0);
        if (copied < 0 || static_cast<std::size_t>(copied) != length_) {
            bounce_.clear();
            return kIOReturnVMError;
        }
    }
    prepareCount_ = 1;
    return kIOReturnSuccess;
}

IOReturn IOMemoryDescriptor::complete() {
    if (prepareCount_ == 0) return kIOReturnNotReady;
    // Only the outermost complete() copies back.
    if (--prepareCount_ > 0) return kIOReturnSuccess;
    IOReturn result = kIOReturnSuccess;
    if (isTaskRange_ && length_ > 0) {
        if (direction_ & kIODirectionIn) {
            iovec local{bounce_.data(), length_};
            iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(taskAddress_)), length_};
            ssize_t copied = process_vm_writev(task_, &local, 1, &remote, 1, 0);
            // A failed or partial copy is reported, but bounce_ is still dropped and the count
            // stays zero, so complete() cannot be retried.
            if (copied < 0 || static_cast<std::size_t>(copied) != length_) result = kIOReturnVMError;
        }
        bounce_.clear();
        bounce_.shrink_to_fit();
    }
    return result;
}

std::size_t IOMemoryDescriptor::readBytes(std::size_t offset, void* out, std::size_t length) const {
    if (prepareCount_ == 0 && isTaskRange_) return 0;
    if (offset >= length_ || out == nullptr) return 0;
    // offset is below length_ here, so the subtraction cannot wrap: offset 90 of 100 with 20 bytes
    // asked gives 10.
    std::size_t n = std::min(length, length_ - offset);
    std::memcpy(out, bytes() + offset, n);
    return n;
}

std::size_t IOMemoryDescriptor::writeBytes(std::size_t offset, const void* in, std::size_t length) {
    if (prepareCount_ == 0 && isTaskRange_) return 0;
    if (offset >= length_ || in == nullptr) return 0;
    std::size_t n = std::min(length, length_ - offset);
    std::memmove(bytes() + offset, in, n);
    return n;
}
