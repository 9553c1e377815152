/*
 * Plays a SCSI device in memory. Each executed task is first copied into a record, then answered
 * from the front of the script or, when that is empty, by a small disk model working on blocks_.
 * The answer is then written into the task, with its delay weighed against the task's timeout.
 * Scripted answers bypass the disk model, so a scripted reply to a write leaves blocks_ unchanged.
 */
#include "SimulatedSCSIDevice.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "IOMemoryDescriptor.h"

namespace {

// Text longer than width is cut and shorter text is filled with spaces. The caller must have sized
// out to at least at + width.
void putPadded(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. Bytes 00 00 01 02 give 258.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

SimulatedAnswer checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    SimulatedAnswer a;
    a.status = kSCSITaskStatus_CHECK_CONDITION;
    a.sense = makeFixedSense(key, asc, ascq);
    return a;
}

}  // namespace

std::vector<std::uint8_t> makeFixedSense(std::uint8_t senseKeyByte, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = senseKeyByte;
    // The additional length counts the bytes after the first eight: 8 + 10 = 18, the vector's
    // size.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

SimulatedSCSIDevice::SimulatedSCSIDevice(std::string vendor, std::string product, std::string revision)
    : vendor_(std::move(vendor)), product_(std::move(product)), revision_(std::move(revision)),
      blocks_(std::size_t{kBlockSize} * kBlockCount, 0) {}

bool SimulatedSCSIDevice::open() {
    if (open_ || heldElsewhere_) {
        lastError_ = "Device or resource busy";
        return false;
    }
    open_ = true;
    lastError_.clear();
    return true;
}

void SimulatedSCSIDevice::execute(SCSITask& task) {
    RecordedCommand command;
    command.cdb.assign(task.GetCommandDescriptorBlock(),
                       task.GetCommandDescriptorBlock() + task.GetCommandDescriptorBlockSize());
    command.direction = task.GetDataTransferDirection();
    command.timeoutMs = task.GetTimeoutDuration();
    IOMemoryDescriptor* buffer = task.GetDataBuffer();
    command.requestedCount = buffer ? task.GetRequestedDataTransferCount() : 0;
    if (command.direction == kSCSIDataTransfer_FromInitiatorToTarget && buffer) {
        // Sized for the full request first, then cut to what the buffer really delivered.
        command.dataOut.resize(command.requestedCount);
        command.dataOut.resize(buffer->readBytes(0, command.dataOut.data(), command.dataOut.size()));
    }

    SimulatedAnswer answer;
    if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
    } else {
        answer = answerAsDisk(command);
    }
    // Recorded before the timeout is judged, so timed-out commands appear in the list too.
    commands_.push_back(command);

    // The wait ends at the timeout, as it would for a caller of a real device. A delay equal to
    // the timeout still completes: with 100 ms allowed, 100 succeeds and 101 times out. A timeout
    // of 0 means no limit.
    auto timeout = std::chrono::milliseconds(command.timeoutMs);
    if (answer.delay.count() > 0)
        std::this_thread::sleep_for(command.timeoutMs ? std::min(answer.delay, timeout) : answer.delay);
    task.SetRealizedDataTransferCount(0);
    task.SetAutoSenseData(nullptr, 0);
    if (command.timeoutMs && answer.delay > timeout) {
        task.SetServiceResponse(kSCSIServiceResponse_SERVICE_DELIVERY_OR_TARGET_FAILURE);
        task.SetTaskStatus(kSCSITaskStatus_TaskTimeoutOccurred);
        return;
    }
    task.SetServiceResponse(answer.response);
    task.SetTaskStatus(answer.status);
    if (!answer.sense.empty()) task.SetAutoSenseData(answer.sense.data(), answer.sense.size());
    // Incoming data is delivered whatever the status is, so a script can pair an error with
    // partial data.
    if (command.direction == kSCSIDataTransfer_FromTargetToInitiator && buffer) {
        std::size_t n = std::min<std::uint64_t>(answer.dataIn.size(), command.requestedCount);
        task.SetRealizedDataTransferCount(buffer->writeBytes(0, answer.dataIn.data(), n));
    } else if (command.direction == kSCSIDataTransfer_FromInitiatorToTarget) {
        task.SetRealizedDataTransferCount(command.dataOut.size());
    }
}

SimulatedAnswer SimulatedSCSIDevice::answerAsDisk(const RecordedCommand& command) {
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.empty()) return checkCondition(0x05, 0x20, 0x00);
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        return {};
    case 0x12: {  // INQUIRY, standard data only
        if (cdb.size() != 6 || (cdb[1] & 0x01)) return checkCondition(0x05, 0x24, 0x00);
        std::vector<std::uint8_t> data(36, 0);
        data[2] = 0x05;
        data[3] = 0x02;
        // Additional length again: 36 bytes in total less the 5 up to and including this one.
        data[4] = 31;
        putPadded(data, 8, vendor_, 8);
        putPadded(data, 16, product_, 16);
        putPadded(data, 32, revision_, 4);
        // The allocation length is big-endian and only shortens the reply: 00 05 returns the first
        // 5 bytes, 00 ff all 36.
        std::size_t allocation = (std::size_t{cdb[3]} << 8) | cdb[4];
        data.resize(std::min(data.size(), allocation));
        SimulatedAnswer a;
        a.dataIn = std::move(data);
        return a;
    }
    case 0x28:    // READ(10)
    case 0x2a: {  // WRITE(10)
        if (cdb.size() != 10) return checkCondition(0x05, 0x20, 0x00);
        std::uint64_t lba = be32(&cdb[2]);
        std::uint64_t count = (std::uint64_t{cdb[7]} << 8) | cdb[8];
        // The 64-bit sum can't wrap. Block 62 with a count of 2 reaches exactly 64 and passes;
        // block 63 with 2 gives 65 and is refused. This bound keeps the iterators below inside
        // blocks_.
        if (lba + count > kBlockCount) return checkCondition(0x05, 0x21, 0x00);
        std::size_t at = lba * kBlockSize, bytes = count * kBlockSize;
        SimulatedAnswer a;
        if (cdb[0] == 0x28) {
            a.dataIn.assign(blocks_.begin() + at, blocks_.begin() + at + bytes);
        } else {
            // With less data than the command announces, only the blocks' leading bytes change.
            std::size_t n = std::min(bytes, command.dataOut.size());
            std::copy_n(command.dataOut.begin(), n, blocks_.begin() + at);
        }
        return a;
    }
    default: return checkCondition(0x05, 0x20, 0x00);
    }
}
