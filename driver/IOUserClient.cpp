/*
 * Records the calling task and forwards external methods to their table entry once the argument
 * shape matches.
 */
#include "IOUserClient.h"

bool IOUserClient::initWithTask(task_t owningTask, void*, std::uint32_t) {
    if (!init()) return false;
    owningTask_ = owningTask;
    return true;
}

IOReturn IOUserClient::externalMethod(std::uint32_t, IOExternalMethodArguments* arguments,
                                      IOExternalMethodDispatch* dispatch, void* target, void* reference) {
    if (dispatch == nullptr || dispatch->function == nullptr) return kIOReturnUnsupported;
    if (arguments == nullptr) return kIOReturnBadArgument;
    // Sizes must match exactly, larger ones included: an entry that takes 2 scalars refuses both 1
    // and 3.
    if (arguments->scalarInputCount != dispatch->checkScalarInputCount ||
        arguments->structureInputSize != dispatch->checkStructureInputSize ||
        arguments->scalarOutputCount != dispatch->checkScalarOutputCount ||
        arguments->structureOutputSize != dispatch->checkStructureOutputSize)
        return kIOReturnBadArgument;
    // A null target means the entry's function receives this client as its target.
    return dispatch->function(target ? target : this, reference, arguments);
}
