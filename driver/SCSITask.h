// One SCSI command and its outcome, with the platform's codes for direction, service response and status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class IOMemoryDescriptor;

using SCSIDataTransferDirection = std::uint8_t;
constexpr SCSIDataTransferDirection kSCSIDataTransfer_NoDataTransfer = 0x00;
constexpr SCSIDataTransferDirection kSCSIDataTransfer_FromInitiatorToTarget = 0x01;
constexpr SCSIDataTransferDirection kSCSIDataTransfer_FromTargetToInitiator = 0x02;

enum SCSIServiceResponse : std::uint32_t {
    kSCSIServiceResponse_Request_In_Process = 0,
    kSCSIServiceResponse_SERVICE_DELIVERY_OR_TARGET_FAILURE = 1,
    kSCSIServiceResponse_TASK_COMPLETE = 2,
    kSCSIServiceResponse_LINK_COMMAND_COMPLETE = 3,
    kSCSIServiceResponse_FUNCTION_COMPLETE = 4,
    kSCSIServiceResponse_FUNCTION_REJECTED = 5,
};

enum SCSITaskStatus : std::uint32_t {
    kSCSITaskStatus_GOOD = 0x00,
    kSCSITaskStatus_CHECK_CONDITION = 0x02,
    kSCSITaskStatus_CONDITION_MET = 0x04,
    kSCSITaskStatus_BUSY = 0x08,
    kSCSITaskStatus_RESERVATION_CONFLICT = 0x18,
    kSCSITaskStatus_TASK_SET_FULL = 0x28,
    kSCSITaskStatus_ACA_ACTIVE = 0x30,
    kSCSITaskStatus_TaskTimeoutOccurred = 0x01000000,
    kSCSITaskStatus_ProtocolTimeoutOccurred = 0x02000000,
    kSCSITaskStatus_DeviceNotResponding = 0x03000000,
    kSCSITaskStatus_DeviceNotPresent = 0x04000000,
    kSCSITaskStatus_DeliveryFailure = 0x05000000,
    kSCSITaskStatus_No_Status = 0xFFFFFFFF,
};

// Room for fixed-format sense data with its additional bytes.
constexpr std::size_t kSCSISenseDataCapacity = 32;

class SCSITask {
  public:
    // Accepts only the lengths 6, 10, 12 and 16.
    [[nodiscard]] bool SetCommandDescriptorBlock(const std::uint8_t* cdb, std::uint8_t length);
    const std::uint8_t* GetCommandDescriptorBlock() const { return cdb_.data(); }
    std::uint8_t GetCommandDescriptorBlockSize() const { return cdbLength_; }

    // Accepts only the three platform codes.
    [[nodiscard]] bool SetDataTransferDirection(SCSIDataTransferDirection direction);
    SCSIDataTransferDirection GetDataTransferDirection() const { return direction_; }

    // The buffer stays the caller's; it must outlive the command.
    void SetDataBuffer(IOMemoryDescriptor* buffer) { buffer_ = buffer; }
    IOMemoryDescriptor* GetDataBuffer() const { return buffer_; }
    // Refused when it exceeds the data buffer's length.
    [[nodiscard]] bool SetRequestedDataTransferCount(std::uint64_t count);
    std::uint64_t GetRequestedDataTransferCount() const { return requestedCount_; }
    void SetRealizedDataTransferCount(std::uint64_t count) { realizedCount_ = count; }
    std::uint64_t GetRealizedDataTransferCount() const { return realizedCount_; }

    void SetTimeoutDuration(std::uint32_t milliseconds) { timeoutMs_ = milliseconds; }
    std::uint32_t GetTimeoutDuration() const { return timeoutMs_; }

    void SetServiceResponse(SCSIServiceResponse response) { serviceResponse_ = response; }
    SCSIServiceResponse GetServiceResponse() const { return serviceResponse_; }
    void SetTaskStatus(SCSITaskStatus status) { taskStatus_ = status; }
    SCSITaskStatus GetTaskStatus() const { return taskStatus_; }

    // Stores at most kSCSISenseDataCapacity bytes; the rest is dropped.
    void SetAutoSenseData(const std::uint8_t* sense, std::size_t length);
    std::size_t GetAutoSenseDataSize() const { return senseLength_; }
    // Copies min(size, GetAutoSenseDataSize()) bytes; returns whether any sense data is there.
    bool GetAutoSenseData(std::uint8_t* out, std::size_t size) const;

    // Back to the state of a new task, for reuse from the pool.
    void Reset();

  private:
    std::array<std::uint8_t, 16> cdb_{};
    std::uint8_t cdbLength_ = 0;
    SCSIDataTransferDirection direction_ = kSCSIDataTransfer_NoDataTransfer;
    IOMemoryDescriptor* buffer_ = nullptr;
    std::uint64_t requestedCount_ = 0;
    std::uint64_t realizedCount_ = 0;
    std::uint32_t timeoutMs_ = 0;
    SCSIServiceResponse serviceResponse_ = kSCSIServiceResponse_Request_In_Process;
    SCSITaskStatus taskStatus_ = kSCSITaskStatus_No_Status;
    std::array<std::uint8_t, kSCSISenseDataCapacity> sense_{};
    std::size_t senseLength_ = 0;
};
