// The per-caller connection to the camera driver: nine external methods that check the caller's
// structures, copy buffers and forward one command at a time to the driver.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IOUserClient.h"

class com_vesk_driver_zezadeDeviceInfo00;

class com_vesk_driver_zezadeDeviceInfo00UserClient : public IOUserClient {
  public:
    static constexpr std::uint32_t kNumberOfMethods = 9;
    // Bounds of what a caller may ask for; larger requests are refused with kIOReturnInvalid.
    static constexpr std::uint32_t kMemoryBlockInitialBytes = 40;
    static constexpr std::uint32_t kMaxMemoryBlockCapacity = 16u << 20;
    static constexpr std::size_t kMaxMemoryBlocks = 16;
    static constexpr std::uint32_t kMaxFillDataBytes = 4004;
    static constexpr std::uint32_t kMaxSendMemoryBlockLength = 16u << 20;

    com_vesk_driver_zezadeDeviceInfo00UserClient();
    ~com_vesk_driver_zezadeDeviceInfo00UserClient() override;

    const char* getName() const override { return "com_vesk_driver_zezadeDeviceInfo00UserClient"; }

    [[nodiscard]] bool initWithTask(task_t owningTask, void* securityID, std::uint32_t type) override;
    [[nodiscard]] bool start(IOService* provider) override;
    void stop(IOService* provider) override;
    [[nodiscard]] bool willTerminate(IOService* provider) override;
    [[nodiscard]] bool didTerminate(IOService* provider, bool* defer) override;
    [[nodiscard]] IOReturn clientClose() override;
    [[nodiscard]] IOReturn clientDied() override;

    [[nodiscard]] IOReturn externalMethod(std::uint32_t selector, IOExternalMethodArguments* arguments,
                                          IOExternalMethodDispatch* dispatch, void* target, void* reference) override;

    [[nodiscard]] virtual IOReturn closeUserClient();
    [[nodiscard]] virtual IOReturn openUserClient();
    [[nodiscard]] virtual IOReturn execSCSI(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn execSCSI2(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn execSendData(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn execSendData2(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn prepareMemoryBlock(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn fillData(const void* input, void* output, std::uint32_t* outputSize);
    [[nodiscard]] virtual IOReturn sendMemoryBlock(const void* input, void* output, std::uint32_t* outputSize);

    [[nodiscard]] static IOReturn sOpenUserClient(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sCloseUserClient(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sExecSCSI(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sExecSendData(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sPrepareMemoryBlock(void* target, void* reference,
                                                      IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sFillData(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sSendMemoryBlock(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sExecSCSI2(void* target, void* reference, IOExternalMethodArguments* arguments);
    [[nodiscard]] static IOReturn sExecSendData2(void* target, void* reference, IOExternalMethodArguments* arguments);

    // The blocks this client prepared, for inspection; an unknown handle gives an empty block.
    std::size_t memoryBlockCount() const { return fMemoryBlocks.size(); }
    const std::vector<std::uint8_t>& memoryBlockBytes(std::uint64_t handle) const;

  private:
    struct MemoryBlock {
        std::uint64_t handle;
        std::vector<std::uint8_t> bytes;
    };

    // The three checks every command method makes first; kIOReturnSuccess when the command may go on.
    [[nodiscard]] IOReturn checkCommand(const char* function, const void* input, const void* output);
    [[nodiscard]] IOReturn returning(const char* function, IOReturn code);
    [[nodiscard]] IOReturn execSendDataCommon(const char* function, const void* input, std::uint32_t dataSize,
                                              void* output, std::uint32_t* outputSize, std::uint32_t reportedSize);
    MemoryBlock* findMemoryBlock(std::uint64_t handle);

    task_t fTask = 0;
    com_vesk_driver_zezadeDeviceInfo00* fProvider = nullptr;
    std::vector<MemoryBlock> fMemoryBlocks;
};

// The hex dump of the command buffers: a rule, a column header 00..0F, a rule, then 16 bytes a line.
void DumpData(const std::uint8_t* data, std::size_t length);
