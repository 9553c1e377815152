/* libveskdevice: send raw SCSI commands to the maker's cameras through the driver's user client.
 *
 * A client is one connection to one claimed device (/dev/sgN); open it with selector 0 before any command
 * and close it with selector 1. Only one client, in any process, can hold a device open at a time.
 * Every structure is little-endian with the sizes below; see the layouts in vesk_scsi_method.
 * Return values are the platform's I/O return codes (0 = success).
 * Thread safety: one client must not be used from two threads at once; distinct clients are independent. */
#ifndef VESKDEVICE_H
#define VESKDEVICE_H

#include <stddef.h>
#include <stdint.h>

/* A dropped return code hides a failed command: both compilers warn on it. */
#if defined(__GNUC__)
#define VESK_NODISCARD __attribute__((warn_unused_result))
#else
#define VESK_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum vesk_scsi_method {
    kVeskOpenUserClient = 0,     /* in 0, out 0 */
    kVeskCloseUserClient = 1,    /* in 0, out 0 */
    kVeskExecSCSI = 2,           /* in 128: descriptor, 32 + 64 data bytes; out 512: the data buffer */
    kVeskExecSendData = 3,       /* in 4072: descriptor, 4040-byte data area at 32; out 512 */
    kVeskPrepareMemoryBlock = 4, /* in 56: capacity at 8, 40 initial bytes at 16; out 512: handle, capacity, 40 */
    kVeskFillData = 5,           /* in 4024: handle, echo, offset, count, bytes at 20; out 512 */
    kVeskSendMemoryBlock = 6,    /* in 48: descriptor, length at 32, address at 40; out 512 */
    kVeskExecSCSI2 = 7,          /* in 48: descriptor, 16 data bytes at 32; out 1024: first 1024 of 8192 */
    kVeskExecSendData2 = 8,      /* in 4048: descriptor, 4016-byte data area at 32; out 1024 */
    kVeskNumberOfMethods = 9
};

/* The 28-byte command descriptor that leads every command input. */
#define VESK_COMMAND_DESCRIPTOR_SIZE 28
#define VESK_DIRECTION_NONE 0
#define VESK_DIRECTION_TO_DEVICE 1
#define VESK_DIRECTION_FROM_DEVICE 2

typedef struct vesk_client vesk_client;

typedef struct vesk_device_info {
    char path[64];
    char vendor[16];
    char product[24];
    char revision[8];
    int claimed;
} vesk_device_info;

/* Fills up to capacity entries (every /dev/sgN, claimed or not); *count gets the number found. */
VESK_NODISCARD int32_t vesk_enumerate(vesk_device_info* devices, size_t capacity, size_t* count);

/* Attaches a client to a claimed device given as "/dev/sgN" or "sgN". Not claimed or not found →
 * kIOReturnNoDevice. The device is not opened yet (selector 0 does that). */
VESK_NODISCARD int32_t vesk_client_create(const char* device, vesk_client** client);

/* Calls one external method. *output_size gives the room on entry and holds the bytes written on return. */
VESK_NODISCARD int32_t vesk_external_method(vesk_client* client, uint32_t selector, const void* input,
                                            size_t input_size, void* output, size_t* output_size);

/* Closes the device if still open and frees the client; NULL is accepted. */
void vesk_client_close(vesk_client* client);

/* The return code's name, e.g. "kIOReturnNotOpen". */
const char* vesk_return_name(int32_t code);

/* 1: copy the driver's log lines to standard error as well as syslog. */
void vesk_set_verbose(int on);

#ifdef __cplusplus
}
#endif

#endif
