/*
 * Plays sound through a PulseAudio server, with libpulse's own loop thread asking for samples.
 * Opening a device connects a context, then a corked stream, and waits on the loop until each is
 * ready; after that each write request pulls from the source straight into the server's buffer.
 * The loop's lock guards the context and stream, so calls from other threads take it first, while
 * the callbacks already run under it. Closing silences the callbacks before the stream, context
 * and loop are taken down in that order.
 */
#include "AudioDevicePulse.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace {
const char* kClientName = "OstrelUtility";

// A context connected on a started threaded main loop, or the reason it could not be.
struct Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    static void onContextState(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    // A failure returns with whatever was made so far still in the fields, so callers run
    // disconnect() afterwards whether or not this succeeded.
    [[nodiscard]] bool connect(const std::string& server, std::string* why) {
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            if (why) *why = "cannot make the sound main loop";
            return false;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), kClientName);
        if (!context) {
            if (why) *why = "cannot make a sound server context";
            return false;
        }
        pa_context_set_state_callback(context, &Connection::onContextState, loop);
        // No autospawn: a missing server is reported as an error instead of being launched by the
        // attempt.
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0) {
            if (why) *why = pa_strerror(pa_context_errno(context));
            return false;
        }
        // Locked before the thread starts, so a state change cannot slip in between the check
        // below and the wait. The wait gives up the lock while it sleeps.
        pa_threaded_mainloop_lock(loop);
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_unlock(loop);
            if (why) *why = "cannot start the sound main loop";
            return false;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            // The states on the way to ready also count as good; only failed and terminated end
            // the wait here.
            if (!PA_CONTEXT_IS_GOOD(state)) {
                if (why) *why = pa_strerror(pa_context_errno(context));
                pa_threaded_mainloop_unlock(loop);
                return false;
            }
            pa_threaded_mainloop_wait(loop);
        }
        pa_threaded_mainloop_unlock(loop);
        return true;
    }

    // Copes with a half-made connection and with being called twice. The lock has to be released
    // before the stop, which waits for the loop thread to end, and the loop is freed last because
    // the context runs on it.
    void disconnect() {
        if (loop) pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }
};
}  // namespace

bool pulseServerAnswers(std::string* why, const std::string& server) {
    Connection c;
    const bool ok = c.connect(server, why);
    c.disconnect();
    return ok;
}

struct PulseAudioDevice::Impl {
    std::string server, sink;
    Connection connection;
    pa_stream* stream = nullptr;
    AudioPullSource* source = nullptr;
    AudioStreamFormat format;

    static void onStreamState(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->connection.loop, 0);
    }
    static void onOperationDone(pa_stream*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->connection.loop, 0);
    }
    // The server asks for `bytes`: the queue's sound, silence where it has none.
    static void onWrite(pa_stream* s, std::size_t bytes, void* self) {
        // Runs on the loop thread with the lock held, so source->pull() must not call back into
        // this device's locking methods.
        auto* impl = static_cast<Impl*>(self);
        const std::size_t frame = impl->format.bytesPerFrame();
        while (bytes >= frame) {
            void* data = nullptr;
            // The server may offer a block smaller or larger than asked, hence the loop and the
            // capped subtraction at its end, which keeps the unsigned count from wrapping.
            std::size_t n = bytes;
            if (pa_stream_begin_write(s, &data, &n) < 0 || !data || n < frame) return;
            // Whole frames only: with 4-byte frames an offer of 4094 bytes is cut to 4092.
            n -= n % frame;
            impl->source->pull(static_cast<std::uint8_t*>(data), n);
            if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= std::min(bytes, n);
        }
    }

    // Runs an operation to its end, with the main loop locked.
    void wait(pa_operation* op) {
        // Null means the request could not be made, so there is nothing to wait for. A cancelled
        // operation ends the loop below just as a finished one does.
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(connection.loop);
        pa_operation_unref(op);
    }
};

PulseAudioDevice::PulseAudioDevice(std::string server, std::string sink) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::move(server);
    impl_->sink = std::move(sink);
}

PulseAudioDevice::~PulseAudioDevice() { (void)close(nullptr); }  // nobody is left to tell

bool PulseAudioDevice::open(const AudioStreamFormat& format, AudioPullSource* source, std::string* error) {
    if (!format.valid() || !source) {
        if (error) *error = "unsupported sound format";
        return false;
    }
    // Already open: the first format and source stay in use and the new ones are ignored.
    if (impl_->stream) return true;
    Impl& d = *impl_;
    // Set before the write callback is installed, since that callback reads both.
    d.format = format;
    d.source = source;
    std::string why;
    if (!d.connection.connect(d.server, &why)) {
        d.connection.disconnect();
        if (error) *error = "cannot reach the sound server: " + why;
        return false;
    }
    pa_sample_spec spec{};
    spec.format = format.bitsPerSample == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_S32LE;
    spec.rate = format.sampleRate;
    spec.channels = static_cast<std::uint8_t>(format.channels);

    pa_threaded_mainloop_lock(d.connection.loop);
    d.stream = pa_stream_new(d.connection.context, "preview sound", &spec, nullptr);
    if (!d.stream) {
        // The reason is read while the context still exists; disconnect() releases it.
        why = pa_strerror(pa_context_errno(d.connection.context));
        pa_threaded_mainloop_unlock(d.connection.loop);
        d.connection.disconnect();
        if (error) *error = "cannot make a sound stream: " + why;
        return false;
    }
    pa_stream_set_state_callback(d.stream, &Impl::onStreamState, &d);
    pa_stream_set_write_callback(d.stream, &Impl::onWrite, &d);
    // About 50 ms held by the server, asked for in 10 ms steps: short enough for the picture to follow.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz, 16-bit stereo, 50 ms is 9600 bytes and the 10 ms step is 1920. Fields set to -1
    // are left to the server.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50000, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    // Corked, so nothing sounds until setPlaying(true). The timing flags keep the latency up to
    // date and interpolated between updates, so latencyFrames() needs no round trip.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    bool ok = pa_stream_connect_playback(d.stream, d.sink.empty() ? nullptr : d.sink.c_str(), &attr, flags, nullptr,
                                         nullptr) >= 0;
    while (ok) {
        const pa_stream_state_t state = pa_stream_get_state(d.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state))
            ok = false;
        else
            pa_threaded_mainloop_wait(d.connection.loop);
    }
    if (!ok) why = pa_strerror(pa_context_errno(d.connection.context));
    pa_threaded_mainloop_unlock(d.connection.loop);
    if (!ok) {
        // Called only after unlocking, because close() stops the loop thread. It also clears
        // d.stream, so open() can be tried again.
        close(nullptr);
        if (error) *error = "cannot open a sound stream: " + why;
        return false;
    }
    return true;
}

void PulseAudioDevice::setPlaying(bool playing) {
    Impl& d = *impl_;
    if (!d.stream) return;
    pa_threaded_mainloop_lock(d.connection.loop);
    // Returns once the server has answered. It must not be called from the loop thread, which
    // would be waiting for itself.
    d.wait(pa_stream_cork(d.stream, playing ? 0 : 1, &Impl::onOperationDone, &d));
    pa_threaded_mainloop_unlock(d.connection.loop);
}

void PulseAudioDevice::flush() {
    Impl& d = *impl_;
    if (!d.stream) return;
    pa_threaded_mainloop_lock(d.connection.loop);
    // Discards what the server has buffered but not played; the corked state stays as it was.
    d.wait(pa_stream_flush(d.stream, &Impl::onOperationDone, &d));
    pa_threaded_mainloop_unlock(d.connection.loop);
}

std::uint64_t PulseAudioDevice::latencyFrames() {
    Impl& d = *impl_;
    if (!d.stream) return 0;
    pa_usec_t usec = 0;
    int negative = 0;
    pa_threaded_mainloop_lock(d.connection.loop);
    const bool known = pa_stream_get_latency(d.stream, &usec, &negative) == 0;
    pa_threaded_mainloop_unlock(d.connection.loop);
    // Until the first timing data arrives the latency is unknown and counts as 0.
    if (!known || negative) return 0;
    // 50000 microseconds at 48000 Hz gives 2400 frames.
    return usec * d.format.sampleRate / 1000000u;
}

bool PulseAudioDevice::close(std::string* /*error*/) {
    Impl& d = *impl_;
    if (d.stream) {
        pa_threaded_mainloop_lock(d.connection.loop);
        // With the callbacks cleared under the lock, no pull can be running or begin later, so the
        // source may go away once this returns.
        pa_stream_set_write_callback(d.stream, nullptr, nullptr);
        pa_stream_set_state_callback(d.stream, nullptr, nullptr);
        pa_stream_disconnect(d.stream);
        pa_stream_unref(d.stream);
        d.stream = nullptr;
        pa_threaded_mainloop_unlock(d.connection.loop);
    }
    d.connection.disconnect();
    return true;
}

bool PulseAudioDevice::lost(std::string* why) {
    Impl& d = *impl_;
    if (!d.stream) return false;
    pa_threaded_mainloop_lock(d.connection.loop);
    // Either one failing is enough. A device that is not open is not reported as lost.
    const bool gone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(d.connection.context)) ||
                      !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream));
    if (gone && why)
        *why = std::string("the sound server went away: ") + pa_strerror(pa_context_errno(d.connection.context));
    pa_threaded_mainloop_unlock(d.connection.loop);
    return gone;
}
