/*
 * Turns parsed command-line arguments into calls on a device's user client and prints the outcome
 * as one JSON object. The two commands that reach a device check their arguments first, then build
 * an OpenClient, fill a zeroed input buffer through putDescriptor, make a single externalMethod
 * call and map its return code to exit status 0 or 1. Bad arguments leave as UsageError, while an
 * unreadable data file or a device that cannot be opened leaves as JobError, in both cases before
 * any JSON is printed. The commands for the matching table and the device list create no
 * OpenClient.
 */
#include "VeskScsiCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "IOReturn.h"
#include "SCSITransport.h"
#include "VeskDevice.h"
#include "VeskMatching.h"
#include "app/files/InputFile.h"
#include "command_descriptor.h"
#include "libveskdevice.h"

namespace veskscsi {

using ostrel::JobError;
using ostrel::Json;
using ostrel::UsageError;

namespace {

// Eight zero-padded digits, so success (0) reads "0x00000000". The longest text is 10 characters
// plus the terminator, which fits the 16-byte buffer.
std::string resultText(IOReturn r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(r));
    return buf;
}

void print(const Json& j) { std::printf("%s\n", j.dump().c_str()); }

// An open user client on a claimed device; closed (selector 1) when it goes out of scope.
class OpenClient {
  public:
    // Attach, create the client, open it: each step needs the one before, and the first to fail
    // throws a JobError that starts with the device name.
    OpenClient(const std::string& device, const Environment& env) {
        std::string reason;
        device_ = vesk::VeskDevice::attachSCSIGeneric(device, &reason, env.sysClassDir, env.devDir);
        if (!device_) throw JobError(device + ": " + reason);
        client_ = device_->newUserClient();
        if (!client_) throw JobError(device + ": the driver did not accept a client");
        std::size_t none = 0;
        IOReturn r = client_->externalMethod(kVeskOpenUserClient, nullptr, 0, nullptr, &none);
        // Throwing from the constructor means ~OpenClient does not run, so the close selector is
        // sent only for a client whose open succeeded. The transport's last error is added to the
        // message when there is one.
        if (r != kIOReturnSuccess) {
            std::string why = device_->transport().lastError();
            throw JobError(device + ": cannot open (" + std::string(IOReturnName(r)) + (why.empty() ? "" : ", " + why) +
                           ")");
        }
    }
    ~OpenClient() {
        std::size_t none = 0;
        // Best-effort: the process ends next, and with it the client's claim on the device.
        (void)client_->externalMethod(kVeskCloseUserClient, nullptr, 0, nullptr, &none);
    }
    vesk::VeskUserClient& client() { return *client_; }

  private:
    // Declared before client_ so that it is destroyed after it: the client goes first, while this
    // reference to the device is still held.
    std::shared_ptr<vesk::VeskDevice> device_;
    std::unique_ptr<vesk::VeskUserClient> client_;
};

// Fills the header that the SCSI methods here share: the CDB from byte 0, its length at 16, the
// direction byte at 20 and the timeout in milliseconds at 24. The caller must pass a zeroed buffer
// of at least 28 bytes and a CDB of at most 16, since a longer one would run into the length field
// and nothing is checked here.
void putDescriptor(std::vector<unsigned char>& in, const std::vector<unsigned char>& cdb, unsigned direction,
                   std::uint32_t timeoutMs) {
    std::memcpy(in.data(), cdb.data(), cdb.size());
    writeLE32(in.data() + 16, static_cast<std::uint32_t>(cdb.size()));
    in[20] = static_cast<unsigned char>(direction);
    writeLE32(in.data() + 24, timeoutMs);
}

// Strips the padding at the end only, so "ABC" followed by five spaces gives "ABC" and a field of
// nothing but padding gives an empty string. Leading spaces stay.
std::string trimmed(const unsigned char* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::uint32_t parseCount(const std::string& text, const std::string& what, std::uint64_t max) {
    double v = ostrel::parseNumber(text, what);
    // Converting to an integer and back exposes a fraction: 2.5 comes back as 2 and is refused.
    // The callers' limits all fit in 32 bits, which the narrowing return relies on.
    if (v < 0 || v > static_cast<double>(max) || v != static_cast<double>(static_cast<std::uint64_t>(v)))
        throw UsageError(what + " must be a whole number from 0 to " + std::to_string(max));
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// Separators are dropped before pairing, so they may stand anywhere, even inside a pair: "1:2 34"
// gives 0x12 0x34. Empty text gives an empty vector, not an error; a caller that needs bytes must
// check for that.
std::vector<unsigned char> parseHex(const std::string& text, const std::string& what) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':') digits += c;
    if (digits.size() % 2) throw UsageError(what + " has an odd number of hex digits");
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
            char c = digits[i + k];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) throw UsageError(what + " is not hex: " + text);
            // The first digit of a pair ends up as the high half: "1b" goes 0, then 1, then 1 * 16
            // + 11 = 27.
            value = value * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return out;
}

// The reverse of parseHex, in lowercase and without separators; a length of 0 gives an empty
// string.
std::string toHex(const unsigned char* bytes, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

int cmdRules(ostrel::Args& args, const Environment&) {
    if (!args.positionals().empty()) throw UsageError("rules takes no arguments");
    Json vendors = Json::array(), prefixes = Json::array();
    for (auto v : vesk::kClaimedVendors) vendors.push(std::string(v));
    for (auto p : vesk::kExcludedProductPrefixes) prefixes.push(std::string(p));
    print(Json::object().set("vendors", vendors).set("excludedProductPrefixes", prefixes));
    return 0;
}

int cmdList(ostrel::Args& args, const Environment& env) {
    if (!args.positionals().empty()) throw UsageError("list takes no arguments");
    Json devices = Json::array();
    // Devices that are not claimed are listed too, with the reason beside the verdict, and finding
    // no device still prints an empty array and returns 0.
    for (const vesk::DeviceListing& d : vesk::listDevices(env.sysClassDir, env.devDir)) {
        devices.push(Json::object()
                         .set("path", d.entry.devicePath)
                         .set("vendor", d.entry.vendor)
                         .set("product", d.entry.product)
                         .set("revision", d.entry.revision)
                         .set("claimed", d.claimed)
                         .set("reason", d.reason));
    }
    print(Json::object().set("devices", devices));
    return 0;
}

int cmdInquiry(ostrel::Args& args, const Environment& env) {
    std::vector<std::string> pos = args.positionals();
    if (pos.size() != 1) throw UsageError("inquiry takes one DEVICE");
    OpenClient open(pos[0], env);
    // The same sizes as the scsi2 row in cmdExec, because both use the kVeskExecSCSI2 selector.
    std::vector<unsigned char> in(48, 0), out(1024, 0);
    // The allocation length is the whole 8192-byte buffer of the method, so the device's transfer and the
    // buffer agree and the residual count is the device's own.
    putDescriptor(in, {0x12, 0x00, 0x00, 0x20, 0x00, 0x00}, VESK_DIRECTION_FROM_DEVICE, 10000);
    std::size_t outSize = out.size();
    IOReturn r = open.client().externalMethod(kVeskExecSCSI2, in.data(), in.size(), out.data(), &outSize);
    // The vendor, product and revision keys are present either way, as null after a failure, so a
    // reader of the JSON can rely on them.
    Json j = Json::object().set("result", resultText(r)).set("resultName", IOReturnName(r));
    if (r == kIOReturnSuccess)
        j.set("vendor", trimmed(&out[8], 8))
            .set("product", trimmed(&out[16], 16))
            .set("revision", trimmed(&out[32], 4));
    else
        j.set("vendor", nullptr).set("product", nullptr).set("revision", nullptr);
    print(j);
    return r == kIOReturnSuccess ? 0 : 1;
}

namespace {

// 16 MiB (16777216 bytes), the bound for both a memblock data file and --length.
constexpr std::uint32_t kMemoryBlockLimit = 16u << 20;

// Up to `most` bytes of a regular file.
std::vector<unsigned char> readDataFile(const std::string& path, std::size_t most) {
    std::string why;
    const int fd = InputFile::openRegular(path, &why);
    if (fd < 0) throw JobError("cannot read " + path + ": " + why);
    std::vector<unsigned char> data(most);
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or the file ends. A call interrupted by a signal is simply repeated.
    while (got < most) {
        const ssize_t n = ::read(fd, data.data() + got, most - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may itself change errno.
            const int code = errno;
            ::close(fd);
            throw JobError("cannot read " + path + ": " + std::strerror(code));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

}  // namespace

// All options are checked and any data file is read before the device is opened, so a usage
// mistake never sends it a command.
int cmdExec(ostrel::Args& args, const Environment& env) {
    std::optional<std::string> cdbText = args.option("cdb");
    std::optional<std::string> dirText = args.option("dir");
    std::optional<std::string> timeoutText = args.option("timeout");
    std::optional<std::string> dataText = args.option("data");
    std::optional<std::string> dataFile = args.option("data-file");
    std::optional<std::string> lengthText = args.option("length");
    std::vector<std::string> pos = args.positionals();
    if (pos.size() != 2) throw UsageError("exec takes DEVICE and METHOD");
    const std::string& method = pos[1];
    if (!cdbText) throw UsageError("--cdb is required");
    std::vector<unsigned char> cdb = parseHex(*cdbText, "--cdb");
    // 16 is the room the descriptor has before the length field, and putDescriptor relies on this
    // check.
    if (cdb.empty() || cdb.size() > 16) throw UsageError("--cdb must be 1 to 16 bytes");
    unsigned direction = VESK_DIRECTION_NONE;
    if (dirText) {
        if (*dirText == "none")
            direction = VESK_DIRECTION_NONE;
        else if (*dirText == "to")
            direction = VESK_DIRECTION_TO_DEVICE;
        else if (*dirText == "from")
            direction = VESK_DIRECTION_FROM_DEVICE;
        else
            throw UsageError("--dir must be none, to or from");
    }
    std::uint32_t timeoutMs = timeoutText ? parseCount(*timeoutText, "--timeout", 0xffffffffu) : 10000;
    if (dataText && dataFile) throw UsageError("--data and --data-file exclude each other");
    std::vector<unsigned char> data;
    if (dataText) data = parseHex(*dataText, "--data");
    std::uint32_t selector;
    // For the four methods with inline data, dataRoom is inSize less the 32 bytes in front of the
    // data: scsi has 128 - 32 = 96. Change the two together. For memblock it is 0, as its data
    // travels by address.
    std::size_t inSize, outSize, dataRoom;
    if (method == "scsi")
        selector = kVeskExecSCSI, inSize = 128, outSize = 512, dataRoom = 96;
    else if (method == "scsi2")
        selector = kVeskExecSCSI2, inSize = 48, outSize = 1024, dataRoom = 16;
    else if (method == "send")
        selector = kVeskExecSendData, inSize = 4072, outSize = 512, dataRoom = 4040;
    else if (method == "send2")
        selector = kVeskExecSendData2, inSize = 4048, outSize = 1024, dataRoom = 4016;
    else if (method == "memblock")
        selector = kVeskSendMemoryBlock, inSize = 48, outSize = 512, dataRoom = 0;
    else
        throw UsageError("METHOD must be scsi, scsi2, send, send2 or memblock");

    if (dataFile) {
        // At most one byte more than the method takes: /dev/zero or a huge file is refused, not read whole,
        // and a pipe is refused rather than waited on.
        const std::size_t limit = selector == kVeskSendMemoryBlock ? kMemoryBlockLimit : dataRoom;
        // The extra byte is what reveals an oversized file: for scsi, 97 bytes read against a room
        // of 96 fails the size check further down. Memblock skips that check, so it is tested
        // here.
        data = readDataFile(*dataFile, limit + 1);
        if (selector == kVeskSendMemoryBlock && data.size() > limit)
            throw UsageError("the data is more than " + std::to_string(limit) + " bytes; memblock takes at most " +
                             std::to_string(limit));
    }

    std::vector<unsigned char> buffer;
    if (selector == kVeskSendMemoryBlock) {
        if (lengthText && !data.empty()) throw UsageError("--length goes with no data");
        buffer = data;
        // Gives a zero-filled buffer of that length, for instance to receive data. A length of 0
        // leaves it empty and is refused by the next check.
        if (lengthText) buffer.assign(parseCount(*lengthText, "--length", kMemoryBlockLimit), 0);
        if (buffer.empty()) throw UsageError("memblock needs --data, --data-file or --length");
    } else {
        if (lengthText) throw UsageError("--length is for memblock only");
        // Keeps the copy to offset 32 inside the input buffer, whose size is fixed by the method.
        if (data.size() > dataRoom)
            throw UsageError("the data is " + std::to_string(data.size()) + " bytes; " + method + " takes at most " +
                             std::to_string(dataRoom));
    }

    OpenClient open(pos[0], env);
    std::vector<unsigned char> in(inSize, 0), out(outSize, 0);
    putDescriptor(in, cdb, direction, timeoutMs);
    if (selector == kVeskSendMemoryBlock) {
        writeLE32(in.data() + 32, static_cast<std::uint32_t>(buffer.size()));
        // The input carries the address of the buffer, not its bytes, so the buffer must not be
        // resized or destroyed before externalMethod returns.
        writeLE64(in.data() + 40, reinterpret_cast<std::uintptr_t>(buffer.data()));
    } else {
        if (!data.empty()) std::memcpy(in.data() + 32, data.data(), data.size());
    }
    // Goes in as the capacity of the output buffer and is read afterwards as the number of bytes
    // to print.
    std::size_t written = out.size();
    IOReturn r = open.client().externalMethod(selector, in.data(), in.size(), out.data(), &written);
    // Printed after a failed call as well. For memblock, "data" is the buffer as it stands after
    // the call, so bytes read from the device show up there.
    Json j = Json::object()
                 .set("result", resultText(r))
                 .set("resultName", IOReturnName(r))
                 .set("outputSize", static_cast<unsigned long long>(written))
                 .set("output", toHex(out.data(), written));
    if (selector == kVeskSendMemoryBlock)
        j.set("data", toHex(buffer.data(), buffer.size()));
    else
        j.set("data", nullptr);
    print(j);
    return r == kIOReturnSuccess ? 0 : 1;
}

}  // namespace veskscsi
