// Any sequence of external-method calls on the camera driver's user client, with any selectors, structure
// sizes and contents, over a simulated camera whose answers are fuzzed as well. Nothing may crash, no
// call may report more output than the room it was given, and the fixed-size methods report their size.
//
// Each call is read from the input as:
//   op (1 byte): low nibble = selector (15 = a selector read as 4 more bytes), bit 4 = sizes from the next
//     bytes instead of the table's, bit 5 = script the device's answer first, bit 6 = second client;
//   [answer: response, status, sense length (<= 32), sense bytes, data length (<= 64), data bytes]
//   [sizes: input size and output size, 2 bytes each, little-endian]
//   the structure input's bytes (as many as the input has left, the rest zero).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "IOLog.h"
#include "SimulatedSCSIDevice.h"
#include "VeskDevice.h"
#include "com_vesk_driver_zezadeDeviceInfo00UserClient.h"
#include "command_descriptor.h"

namespace {

constexpr std::size_t kTableIn[] = {0, 0, 128, 4072, 56, 4024, 48, 48, 4048};
constexpr std::size_t kTableOut[] = {0, 0, 512, 512, 512, 512, 512, 1024, 1024};
constexpr std::size_t kScratch = 1 << 16;

struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    std::uint8_t byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    std::uint32_t u16() { return byte() | (std::uint32_t{byte()} << 8); }
    std::uint32_t u32() { return u16() | (u16() << 16); }
    void bytes(std::uint8_t* to, std::size_t n) {
        std::size_t k = n < left ? n : left;
        if (k == 0) return;  // an empty input may come with a null pointer, which memcpy must never see
        std::memcpy(to, p, k);
        p += k;
        left -= k;
    }
};

// sendMemoryBlock names memory of this very process: keep it inside the scratch buffer (or null), so that
// a data-in command cannot write over the fuzzer itself.
void confineAddress(std::vector<std::uint8_t>& in, std::uint8_t* scratch) {
    if (in.size() < 48) return;
    std::uint32_t length = readLE32(in.data() + 32);
    std::uint64_t address = readLE64(in.data() + 40);
    if (address == 0) return;
    std::uint64_t offset = address % kScratch;
    std::uint64_t placed = length <= kScratch - offset ? reinterpret_cast<std::uintptr_t>(scratch + offset) : 0;
    writeLE64(in.data() + 40, placed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::setLogToSystemLog(false);  // every call logs: millions of runs would flood the system log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> scratch(kScratch);
    Reader r{data, size};
    auto owned = std::make_unique<SimulatedSCSIDevice>("VESK", "HERO CAM");
    SimulatedSCSIDevice* sim = owned.get();
    std::shared_ptr<vesk::VeskDevice> device =
        vesk::VeskDevice::attach(std::move(owned), "VESK", "HERO CAM", "0001", 0);
    if (!device) std::abort();
    std::unique_ptr<vesk::VeskUserClient> clients[2] = {device->newUserClient(), device->newUserClient()};

    for (int calls = 0; r.left > 0 && calls < 32; ++calls) {
        std::uint8_t op = r.byte();
        std::uint32_t selector = op & 0x0f;
        if (selector == 15) selector = r.u32();
        if (op & 0x20) {
            SimulatedAnswer a;
            a.response = static_cast<SCSIServiceResponse>(r.byte() % 5);
            a.status = static_cast<SCSITaskStatus>(r.byte());
            a.sense.resize(r.byte() % 33);
            r.bytes(a.sense.data(), a.sense.size());
            a.dataIn.resize(r.byte() % 65);
            r.bytes(a.dataIn.data(), a.dataIn.size());
            sim->script(std::move(a));
        }
        std::size_t inSize = selector < 9 ? kTableIn[selector] : 0;
        std::size_t outSize = selector < 9 ? kTableOut[selector] : 0;
        if (op & 0x10) {
            inSize = r.u16() % 8192;
            outSize = r.u16() % 8192;
        }
        std::vector<std::uint8_t> in(inSize, 0);
        r.bytes(in.data(), in.size());
        if (selector == 6) confineAddress(in, scratch.data());
        // Keep prepared blocks small so that a run stays fast.
        if (selector == 4 && in.size() >= 12) writeLE32(in.data() + 8, readLE32(in.data() + 8) % 65536);
        std::vector<std::uint8_t> out(outSize, 0);
        std::size_t room = out.size();
        vesk::VeskUserClient& client = *clients[(op >> 6) & 1];
        IOReturn result = client.externalMethod(selector, in.empty() ? nullptr : in.data(), in.size(),
                                                out.empty() ? nullptr : out.data(), &room);
        if (room > out.size()) std::abort();
        if (result == kIOReturnSuccess && selector < 9 && !(op & 0x10) && room != kTableOut[selector]) std::abort();
    }
    // Letting the clients go must free the device for a new one.
    clients[0].reset();
    clients[1].reset();
    std::unique_ptr<vesk::VeskUserClient> last = device->newUserClient();
    std::size_t none = 0;
    if (last->externalMethod(0, nullptr, 0, nullptr, &none) != kIOReturnSuccess) std::abort();
    return 0;
}
