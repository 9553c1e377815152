// The one place that knows every kind of sound device, so the queue and the devices need not know each other.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "AudioDevicePulse.h"
#include "AudioOutput.h"

std::unique_ptr<AudioDevice> makeAudioDevice(const std::string& name, std::string* note, std::string* error) {
    if (name == "null") return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    if (name == "default") {
        std::string why;
        if (pulseServerAnswers(&why)) return std::make_unique<PulseAudioDevice>();
        if (note) *note = "no sound server (" + why + "): the sound plays silently";
        return std::make_unique<PacedAudioDevice>(AudioPacing::SteadyClock);
    }
    const std::filesystem::path path(name);
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".wav" && !path.filename().empty())
        return std::make_unique<FileAudioDevice>(name, AudioPacing::SteadyClock);
    if (error) *error = "unknown sound device " + name + " (null, default or a .wav file)";
    return nullptr;
}
