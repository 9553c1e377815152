// The small window shown while the soundtracks of a launch are extracted and matched. The user
// interface implements it; every operation is optional, hence the empty bodies.
#pragma once

class SoundMatchingProgress {
  public:
    virtual ~SoundMatchingProgress() = default;

    // Range 0-1, value 0, determinate; centred and brought to the front.
    virtual void showMatchingSoundProgress() {}
    // Progress 0-1.
    virtual void updateProgress(float value) { (void)value; }
    virtual void close() {}
};
