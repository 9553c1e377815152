// The per-caller connection to a service, with the external-method dispatch: a table entry names the
// function and the exact scalar counts and structure sizes it takes; the base checks them before the call.
#pragma once

#include <cstdint>

#include "IOMemoryDescriptor.h"
#include "IOReturn.h"
#include "IOService.h"

struct IOExternalMethodArguments {
    const std::uint64_t* scalarInput = nullptr;
    std::uint32_t scalarInputCount = 0;
    const void* structureInput = nullptr;
    std::uint32_t structureInputSize = 0;
    std::uint64_t* scalarOutput = nullptr;
    std::uint32_t scalarOutputCount = 0;
    void* structureOutput = nullptr;
    std::uint32_t structureOutputSize = 0;  // in: the room given; out: the bytes written
};

using IOExternalMethodAction = IOReturn (*)(void* target, void* reference, IOExternalMethodArguments* arguments);

struct IOExternalMethodDispatch {
    IOExternalMethodAction function;
    std::uint32_t checkScalarInputCount;
    std::uint32_t checkStructureInputSize;
    std::uint32_t checkScalarOutputCount;
    std::uint32_t checkStructureOutputSize;
};

class IOUserClient : public IOService {
  public:
    const char* getName() const override { return "IOUserClient"; }

    [[nodiscard]] virtual bool initWithTask(task_t owningTask, void* securityID, std::uint32_t type);
    task_t owningTask() const { return owningTask_; }

    // No dispatch entry → kIOReturnUnsupported; a count or size that differs from the entry's →
    // kIOReturnBadArgument; otherwise the entry's function with target (this when null).
    [[nodiscard]] virtual IOReturn externalMethod(std::uint32_t selector, IOExternalMethodArguments* arguments,
                                                  IOExternalMethodDispatch* dispatch, void* target, void* reference);

    [[nodiscard]] virtual IOReturn clientClose() { return kIOReturnUnsupported; }
    [[nodiscard]] virtual IOReturn clientDied() { return clientClose(); }

  private:
    task_t owningTask_ = 0;
};
