// Process-wide set-up of the FFmpeg media layer.
#pragma once

namespace MediaLayer {
// Runs once per process (thread-safe): keeps FFmpeg's own log to fatal errors, so that damaged or encrypted
// input does not flood standard error; our layer reports failures through its return values instead.
void initialise();
}  // namespace MediaLayer
