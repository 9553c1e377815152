// A SCSI device in memory, for tests and the fuzzer: answers are scripted one per command (in order), and
// without a script it behaves as a small direct-access disk (INQUIRY, TEST UNIT READY, READ(10), WRITE(10)
// on 64 blocks of 512 bytes; anything else ends in CHECK CONDITION, ILLEGAL REQUEST). Every command is
// recorded. Like the real device it is exclusive: a second open fails while it is open or held elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "SCSITask.h"
#include "SCSITransport.h"

struct SimulatedAnswer {
    SCSIServiceResponse response = kSCSIServiceResponse_TASK_COMPLETE;
    SCSITaskStatus status = kSCSITaskStatus_GOOD;
    std::vector<std::uint8_t> dataIn;  // what the device sends; cut to the requested count
    std::vector<std::uint8_t> sense;
    // How long the device takes; longer than a non-zero timeout ends the command with a timeout.
    std::chrono::milliseconds delay{0};
};

struct RecordedCommand {
    std::vector<std::uint8_t> cdb;
    SCSIDataTransferDirection direction = kSCSIDataTransfer_NoDataTransfer;
    std::uint64_t requestedCount = 0;
    std::uint32_t timeoutMs = 0;
    std::vector<std::uint8_t> dataOut;  // the bytes sent to the device
};

class SimulatedSCSIDevice : public SCSITransport {
  public:
    static constexpr std::uint32_t kBlockSize = 512;
    static constexpr std::uint32_t kBlockCount = 64;

    SimulatedSCSIDevice(std::string vendor, std::string product, std::string revision = "0001");

    [[nodiscard]] bool open() override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    void execute(SCSITask& task) override;
    std::string lastError() const override { return lastError_; }

    void script(SimulatedAnswer answer) { script_.push_back(std::move(answer)); }
    // Another process holds the device: open fails as with EBUSY.
    void setHeldElsewhere(bool held) { heldElsewhere_ = held; }

    const std::vector<RecordedCommand>& commands() const { return commands_; }
    const std::vector<std::uint8_t>& blocks() const { return blocks_; }
    const std::string& vendor() const { return vendor_; }
    const std::string& product() const { return product_; }
    const std::string& revision() const { return revision_; }

  private:
    SimulatedAnswer answerAsDisk(const RecordedCommand& command);

    std::string vendor_, product_, revision_;
    bool open_ = false;
    bool heldElsewhere_ = false;
    std::string lastError_;
    std::deque<SimulatedAnswer> script_;
    std::vector<RecordedCommand> commands_;
    std::vector<std::uint8_t> blocks_;
};

// Fixed-format sense data with the given key, additional sense code and qualifier (18 bytes).
std::vector<std::uint8_t> makeFixedSense(std::uint8_t senseKeyByte, std::uint8_t asc, std::uint8_t ascq);
