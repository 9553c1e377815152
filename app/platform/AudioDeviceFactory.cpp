// The one place that knows every kind of sound device, so the queue and the devices need not know each other.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "AudioDevicePulse.h"
#include "AudioOutput.h"

std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& spec, std::string* note, std::string* error) {
    if (spec == "null") return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    if (spec == "default") {
        std::string why;
        if (pulseServerAnswers(&why)) return std::make_unique<PulseAudioDevice>();
        if (note) *note = "no sound server (" + why + "): the sound plays silently";
        return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    }
    const std::filesystem::path path(spec);
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav" && !path.filename().empty())
        return std::make_unique<FileAudioDevice>(spec, AudioPacing::SteadyClock);
    if (error) *error = "unknown sound device " + spec + " (null, default or a .wav file)";
    return nullptr;
}
