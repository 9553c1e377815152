/*
 * Sets FFmpeg's global log level once; concurrent first callers wait for it.
 */
#include "MediaLayer.h"

#include <mutex>

#include "FFmpegCompat.h"

namespace MediaLayer {
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}
}  // namespace MediaLayer
