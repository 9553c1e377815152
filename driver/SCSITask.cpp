/*
 * Holds one command's descriptor block, transfer settings and sense data, with setters that refuse
 * bad values and leave the old ones in place.
 */
#include "SCSITask.h"

#include <algorithm>
#include <cstring>

#include "IOMemoryDescriptor.h"

bool SCSITask::SetCommandDescriptorBlock(const std::uint8_t* cdb, std::uint8_t length) {
    if (cdb == nullptr) return false;
    if (length != 6 && length != 10 && length != 12 && length != 16) return false;
    // Clears the tail, so a 6-byte command set after a 16-byte one leaves none of the old bytes
    // behind.
    cdb_.fill(0);
    std::memcpy(cdb_.data(), cdb, length);
    cdbLength_ = length;
    return true;
}

bool SCSITask::SetDataTransferDirection(SCSIDataTransferDirection direction) {
    if (direction != kSCSIDataTransfer_NoDataTransfer && direction != kSCSIDataTransfer_FromInitiatorToTarget &&
        direction != kSCSIDataTransfer_FromTargetToInitiator)
        return false;
    direction_ = direction;
    return true;
}

bool SCSITask::SetRequestedDataTransferCount(std::uint64_t count) {
    // Set the buffer first: without one, only a count of zero is accepted.
    std::uint64_t room = buffer_ ? buffer_->getLength() : 0;
    if (count > room) return false;
    requestedCount_ = count;
    return true;
}

void SCSITask::SetAutoSenseData(const std::uint8_t* sense, std::size_t length) {
    sense_.fill(0);
    // Longer sense data is cut to the array; null counts as none.
    senseLength_ = sense ? std::min(length, sense_.size()) : 0;
    if (senseLength_) std::memcpy(sense_.data(), sense, senseLength_);
}

bool SCSITask::GetAutoSenseData(std::uint8_t* out, std::size_t size) const {
    if (senseLength_ == 0 || out == nullptr) return false;
    // A smaller out buffer gets a partial copy, and the result is still true.
    std::memcpy(out, sense_.data(), std::min(size, senseLength_));
    return true;
}

void SCSITask::Reset() { *this = SCSITask(); }
