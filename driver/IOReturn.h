// Return codes of the driver layer. The numeric values are the platform's own (system 0x38 "iokit",
// sub-system 0, code in the low 14 bits), so a host program that compares against them works unchanged.
#pragma once

#include <cstdint>

using IOReturn = std::int32_t;

// ORs the code into the fixed upper bits and casts to the signed type: 0x2bc becomes 0xe00002bc,
// which is -536870212 as an IOReturn. Every code built this way is therefore negative, and
// printing it in hexadecimal shows the familiar form. The macro is undefined after the last
// constant so that it does not reach the files that include this header.
#define VESK_IORETURN(code) static_cast<IOReturn>(0xe0000000u | (code))

// Zero carries none of the system bits, so it is written without the macro and is the one value
// here that is not negative.
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = VESK_IORETURN(0x2bc);
// prepare() of a memory descriptor answers this when its private copy of a task range cannot be
// allocated.
constexpr IOReturn kIOReturnNoMemory = VESK_IORETURN(0x2bd);
constexpr IOReturn kIOReturnNoResources = VESK_IORETURN(0x2be);
constexpr IOReturn kIOReturnIPCError = VESK_IORETURN(0x2bf);
constexpr IOReturn kIOReturnNoDevice = VESK_IORETURN(0x2c0);
constexpr IOReturn kIOReturnNotPrivileged = VESK_IORETURN(0x2c1);
// externalMethod answers this for null arguments and for any count or size that differs from the
// dispatch entry.
constexpr IOReturn kIOReturnBadArgument = VESK_IORETURN(0x2c2);
constexpr IOReturn kIOReturnLockedRead = VESK_IORETURN(0x2c3);
constexpr IOReturn kIOReturnLockedWrite = VESK_IORETURN(0x2c4);
constexpr IOReturn kIOReturnExclusiveAccess = VESK_IORETURN(0x2c5);
constexpr IOReturn kIOReturnBadMessageID = VESK_IORETURN(0x2c6);
// Also the default answer of a user client's clientClose().
constexpr IOReturn kIOReturnUnsupported = VESK_IORETURN(0x2c7);
// Covers partial cross-process copies as well as failed ones, in both prepare() and complete().
constexpr IOReturn kIOReturnVMError = VESK_IORETURN(0x2c8);
constexpr IOReturn kIOReturnInternalError = VESK_IORETURN(0x2c9);
constexpr IOReturn kIOReturnIOError = VESK_IORETURN(0x2ca);
// 0x2cb has no constant here, so the values are not contiguous; do not derive a code by counting
// from its neighbour.
constexpr IOReturn kIOReturnCannotLock = VESK_IORETURN(0x2cc);
constexpr IOReturn kIOReturnNotOpen = VESK_IORETURN(0x2cd);
constexpr IOReturn kIOReturnNotReadable = VESK_IORETURN(0x2ce);
constexpr IOReturn kIOReturnNotWritable = VESK_IORETURN(0x2cf);
constexpr IOReturn kIOReturnNotAligned = VESK_IORETURN(0x2d0);
constexpr IOReturn kIOReturnBadMedia = VESK_IORETURN(0x2d1);
constexpr IOReturn kIOReturnStillOpen = VESK_IORETURN(0x2d2);
constexpr IOReturn kIOReturnRLDError = VESK_IORETURN(0x2d3);
constexpr IOReturn kIOReturnDMAError = VESK_IORETURN(0x2d4);
constexpr IOReturn kIOReturnBusy = VESK_IORETURN(0x2d5);
constexpr IOReturn kIOReturnTimeout = VESK_IORETURN(0x2d6);
constexpr IOReturn kIOReturnOffline = VESK_IORETURN(0x2d7);
// complete() answers this when no prepare() is outstanding.
constexpr IOReturn kIOReturnNotReady = VESK_IORETURN(0x2d8);
constexpr IOReturn kIOReturnNotAttached = VESK_IORETURN(0x2d9);
constexpr IOReturn kIOReturnNoChannels = VESK_IORETURN(0x2da);
constexpr IOReturn kIOReturnNoSpace = VESK_IORETURN(0x2db);
// 0x2dc is skipped in the same way.
constexpr IOReturn kIOReturnPortExists = VESK_IORETURN(0x2dd);
constexpr IOReturn kIOReturnCannotWire = VESK_IORETURN(0x2de);
constexpr IOReturn kIOReturnNoInterrupt = VESK_IORETURN(0x2df);
constexpr IOReturn kIOReturnNoFrames = VESK_IORETURN(0x2e0);
constexpr IOReturn kIOReturnMessageTooLarge = VESK_IORETURN(0x2e1);
constexpr IOReturn kIOReturnNotPermitted = VESK_IORETURN(0x2e2);
constexpr IOReturn kIOReturnNoPower = VESK_IORETURN(0x2e3);
constexpr IOReturn kIOReturnNoMedia = VESK_IORETURN(0x2e4);
constexpr IOReturn kIOReturnUnformattedMedia = VESK_IORETURN(0x2e5);
constexpr IOReturn kIOReturnUnsupportedMode = VESK_IORETURN(0x2e6);
constexpr IOReturn kIOReturnUnderrun = VESK_IORETURN(0x2e7);
constexpr IOReturn kIOReturnOverrun = VESK_IORETURN(0x2e8);
constexpr IOReturn kIOReturnDeviceError = VESK_IORETURN(0x2e9);
constexpr IOReturn kIOReturnNoCompletion = VESK_IORETURN(0x2ea);
constexpr IOReturn kIOReturnAborted = VESK_IORETURN(0x2eb);
constexpr IOReturn kIOReturnNoBandwidth = VESK_IORETURN(0x2ec);
constexpr IOReturn kIOReturnNotResponding = VESK_IORETURN(0x2ed);
constexpr IOReturn kIOReturnIsoTooOld = VESK_IORETURN(0x2ee);
constexpr IOReturn kIOReturnIsoTooNew = VESK_IORETURN(0x2ef);
constexpr IOReturn kIOReturnNotFound = VESK_IORETURN(0x2f0);
// Stands apart from the run 0x2bc to 0x2f0: the full value is 0xe0000001.
constexpr IOReturn kIOReturnInvalid = VESK_IORETURN(0x001);

#undef VESK_IORETURN

// The constant's name ("kIOReturnNotOpen"), or "kIOReturnUnknown" for a value with no name.
const char* IOReturnName(IOReturn code);
