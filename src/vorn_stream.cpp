// Stream control and the audio callback.
#include <algorithm>

#include "audio_guard.hpp"
#include "message_builder.hpp"
#include "pd_editor.hpp"
#include "vorn.hpp"

namespace godot {

std::atomic<Vorn *> Vorn::pd_driver{nullptr};

void Vorn::streamstart()
{
    if (has_audio())
        guarded([&] { audio->startStream(); });
    print("Stream started");
}

void Vorn::stop()
{
    if (has_audio()) {
        guarded([&] { stop_stream(); });
        guarded([&] { audio->closeStream(); });
        if (!stream_is_open())
            stop_driving_pd();
    }
    send_dsp(false);
    print("Stopped");
    if (!gui_path.empty())
        pd_editor::stop();
}

void Vorn::stop_stream()
{
    // RtAudio's JACK stopStream waits for a wake-up that its audio thread
    // can give before the wait begins, and then waits for ever. Its drain
    // only writes silence there, so aborting a running stream loses
    // nothing; on a stopped or closed one stopStream only reports.
    if (audio->getCurrentApi() == RtAudio::UNIX_JACK && audio->isStreamRunning())
        audio->abortStream();
    else
        audio->stopStream();
}

void Vorn::computeAudio(bool on)
{
    send_dsp(on);
}

void Vorn::send_dsp(bool on)
{
    // Through the one builder, so that its room and count stay true.
    message_builder::start(1);
    message_builder::add_float(on ? 1.0f : 0.0f);
    message_builder::finish_message("pd", "dsp");
}

bool Vorn::drives_pd()
{
    Vorn *driver = pd_driver.load(std::memory_order_acquire);
    if (driver == this)
        return true;
    if (driver != nullptr || !pd_driver.compare_exchange_strong(driver, this, std::memory_order_acq_rel))
        return false;
    // What waited from this node's earlier turn belongs to another time.
    blocks.restart();
    return true;
}

void Vorn::stop_driving_pd()
{
    Vorn *self = this;
    pd_driver.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

// On the audio thread: no allocation, no engine call, no lock but Pd's.
int Vorn::audioCallback(void *output, void *input, unsigned int frames, double, RtAudioStreamStatus, void *user_data)
{
    Vorn *node = static_cast<Vorn *>(user_data);
    float *out = static_cast<float *>(output);
    const unsigned int n = node->output_channels.load(std::memory_order_relaxed) * frames;
    // Another stream runs Pd: this one plays silence, or Pd's time and
    // sound would count twice.
    if (!node->drives_pd()) {
        std::fill(out, out + n, 0.0f);
        return 0;
    }
    node->blocks.process(static_cast<const float *>(input), out, frames);
    const float gain = node->volume.load(std::memory_order_relaxed);
    node->apply_gain(out, n, gain);
    return 0;
}

} // namespace godot
