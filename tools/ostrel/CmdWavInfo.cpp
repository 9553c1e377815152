// ostrel wavinfo FILE: the strict WAV header parser's verdict, as one JSON object.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Commands.h"
#include "app/audio/WaveHeader.h"
#include "app/files/InputFile.h"

namespace ostrel {

int cmdWavInfo(Args& args) {
    auto files = args.positionals();
    if (files.size() != 1) throw UsageError("expects one FILE");
    const std::string& path = files[0];

    RiffWaveHeader h;
    std::string error;
    long dataOffset = -1;
    int rc = -1;
    std::string why;
    const int fd = InputFile::openRegular(path, &why);  // a pipe is refused, never waited on
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fd >= 0 ? fdopen(fd, "rb") : nullptr, &std::fclose);
    if (!file) {
        if (fd >= 0) ::close(fd);
        error = "cannot open: " + (fd >= 0 ? std::string(std::strerror(errno)) : why);
    } else {
        std::vector<std::string> lines;
        rc = parse_riff_wave_header(file.get(), &h, [&](const std::string& line) { lines.push_back(line); });
        // The last line of a failure is the error, told once below; the skip notes are worth
        // showing only beside a header that parsed.
        if (rc != 0) {
            error = lines.empty() ? "cannot read the header" : lines.back();
        } else {
            for (const auto& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
            dataOffset = std::ftell(file.get());
        }
    }

    const bool ok = rc == 0;
    const bool extensible = ok && h.formatTag == 65534;
    auto field = [&](auto v) { return ok ? Json(v) : Json(); };
    Json out = Json::object();
    out.set("ok", ok);
    out.set("error", ok ? Json() : Json(error));
    out.set("formatTag", field(static_cast<unsigned>(h.formatTag)));
    out.set("channels", field(static_cast<unsigned>(h.channels)));
    out.set("sampleRate", field(h.sampleRate));
    out.set("byteRate", field(h.byteRate));
    out.set("blockAlign", field(static_cast<unsigned>(h.blockAlign)));
    out.set("bitsPerSample", field(static_cast<unsigned>(h.bitsPerSample)));
    out.set("validBits", extensible ? Json(static_cast<unsigned>(h.validBits)) : Json());
    out.set("channelMask", extensible ? Json(h.channelMask) : Json());
    out.set("dataSize", field(h.dataSize));
    out.set("dataOffset", ok ? Json(dataOffset) : Json());
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);

    if (!ok) throw JobError(path + ": " + error);
    return 0;
}

}  // namespace ostrel
