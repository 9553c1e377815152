// The plain C entry points of libveskdevice over the C++ classes.
#include "libveskdevice.h"

#include <cstring>
#include <exception>

#include "IOLog.h"
#include "IOReturn.h"
#include "VeskDevice.h"

struct vesk_client {
    std::unique_ptr<vesk::VeskUserClient> client;
};

namespace {

// Cuts text that is too long and always terminates it: an 8-byte field holds at most 7 characters.
template <std::size_t N> void copyText(char (&to)[N], const std::string& from) {
    std::size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

extern "C" {

int32_t vesk_enumerate(vesk_device_info* devices, size_t capacity, size_t* count) {
    // A null array is allowed with capacity 0, so a caller can ask for the count first and
    // allocate afterwards.
    if (count == nullptr || (devices == nullptr && capacity > 0)) return kIOReturnBadArgument;
    try {
        std::vector<vesk::DeviceListing> listing = vesk::listDevices();
        *count = listing.size();
        // Stops at capacity, while *count already holds the full number found and may be larger
        // than what was filled in.
        for (std::size_t i = 0; i < listing.size() && i < capacity; ++i) {
            vesk_device_info& d = devices[i];
            std::memset(&d, 0, sizeof d);
            copyText(d.path, listing[i].entry.devicePath);
            copyText(d.vendor, listing[i].entry.vendor);
            copyText(d.product, listing[i].entry.product);
            copyText(d.revision, listing[i].entry.revision);
            d.claimed = listing[i].claimed ? 1 : 0;
        }
        return kIOReturnSuccess;
    } catch (const std::exception&) {
        return kIOReturnNoMemory;
    }
}

int32_t vesk_client_create(const char* device, vesk_client** client) {
    if (device == nullptr || client == nullptr) return kIOReturnBadArgument;
    *client = nullptr;
    // No exception may cross into C callers, so any standard exception becomes kIOReturnNoMemory,
    // whatever its cause.
    try {
        std::shared_ptr<vesk::VeskDevice> attached = vesk::VeskDevice::attachSCSIGeneric(device);
        if (!attached) return kIOReturnNoDevice;
        // Held by a unique_ptr until release, so a failure on the way frees it and leaves *client
        // null. After release the caller owns it and must pass it to vesk_client_close.
        auto c = std::make_unique<vesk_client>();
        c->client = attached->newUserClient();
        if (!c->client) return kIOReturnNotAttached;
        *client = c.release();
        return kIOReturnSuccess;
    } catch (const std::exception&) {
        return kIOReturnNoMemory;
    }
}

int32_t vesk_external_method(vesk_client* client, uint32_t selector, const void* input, size_t input_size, void* output,
                             size_t* output_size) {
    if (client == nullptr) return kIOReturnBadArgument;
    try {
        return client->client->externalMethod(selector, input, input_size, output, output_size);
    } catch (const std::exception&) {
        return kIOReturnNoMemory;
    }
}

// Deleting the wrapper also destroys the user client it owns, so the handle must not be used
// again.
void vesk_client_close(vesk_client* client) { delete client; }

const char* vesk_return_name(int32_t code) { return IOReturnName(code); }

void vesk_set_verbose(int on) { vesk::setLogToStandardError(on != 0); }

}  // extern "C"
