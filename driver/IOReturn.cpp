/*
 * Turns a return code into the spelling of its constant, through a switch that a macro fills with
 * one case per name.
 */
#include "IOReturn.h"

// The result is a string literal, so it stays valid for the whole run and must not be freed.
const char* IOReturnName(IOReturn code) {
    switch (code) {
// One name per case, laid out as a table.
// clang-format off
#define NAME(c) \
    case c:     \
        return #c;
        // NAME(kIOReturnBusy) becomes a case that returns "kIOReturnBusy". A constant added to the
        // header needs an entry here too, or it is reported as unknown; two names with the same
        // value would not compile.
        NAME(kIOReturnSuccess) NAME(kIOReturnError) NAME(kIOReturnNoMemory) NAME(kIOReturnNoResources)
        NAME(kIOReturnIPCError) NAME(kIOReturnNoDevice) NAME(kIOReturnNotPrivileged) NAME(kIOReturnBadArgument)
        NAME(kIOReturnLockedRead) NAME(kIOReturnLockedWrite) NAME(kIOReturnExclusiveAccess)
        NAME(kIOReturnBadMessageID) NAME(kIOReturnUnsupported) NAME(kIOReturnVMError)
        NAME(kIOReturnInternalError) NAME(kIOReturnIOError) NAME(kIOReturnCannotLock) NAME(kIOReturnNotOpen)
        NAME(kIOReturnNotReadable) NAME(kIOReturnNotWritable) NAME(kIOReturnNotAligned) NAME(kIOReturnBadMedia)
        NAME(kIOReturnStillOpen) NAME(kIOReturnRLDError) NAME(kIOReturnDMAError) NAME(kIOReturnBusy)
        NAME(kIOReturnTimeout) NAME(kIOReturnOffline) NAME(kIOReturnNotReady) NAME(kIOReturnNotAttached)
        NAME(kIOReturnNoChannels) NAME(kIOReturnNoSpace) NAME(kIOReturnPortExists) NAME(kIOReturnCannotWire)
        NAME(kIOReturnNoInterrupt) NAME(kIOReturnNoFrames) NAME(kIOReturnMessageTooLarge)
        NAME(kIOReturnNotPermitted) NAME(kIOReturnNoPower) NAME(kIOReturnNoMedia) NAME(kIOReturnUnformattedMedia)
        NAME(kIOReturnUnsupportedMode) NAME(kIOReturnUnderrun) NAME(kIOReturnOverrun) NAME(kIOReturnDeviceError)
        NAME(kIOReturnNoCompletion) NAME(kIOReturnAborted) NAME(kIOReturnNoBandwidth)
        NAME(kIOReturnNotResponding) NAME(kIOReturnIsoTooOld) NAME(kIOReturnIsoTooNew) NAME(kIOReturnNotFound)
        NAME(kIOReturnInvalid)
#undef NAME
        // clang-format on
    }
    // The switch has no default, so a value that matches no case arrives here; callers never get
    // null.
    return "kIOReturnUnknown";
}
