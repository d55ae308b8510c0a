// Engine start: the default devices and the script's settings, then Pd in
// queued mode, its editor, binaural~, the stream and the receiver "to_vorn".
#include <algorithm>

#include "audio_guard.hpp"
#include "binaural~.h"
#include "pd_editor.hpp"
#include "vorn.hpp"

extern "C" {
void sys_lock(void);
void sys_unlock(void);
}

namespace godot {

RtAudio::DeviceInfo Vorn::device_info(unsigned int id)
{
    RtAudio::DeviceInfo info;
    guarded([&] { info = audio->getDeviceInfo(id); });
    return info;
}

int Vorn::init(int inputs, int outputs, int rate, int buffer_size)
{
    if (!has_audio())
        return 1;
    unsigned int in_device = 0, out_device = 0;
    guarded([&] { in_device = audio->getDefaultInputDevice(); });
    guarded([&] { out_device = audio->getDefaultOutputDevice(); });
    // A device that cannot be asked has no channels: the engine still
    // starts, and the stream opening says what is missing.
    const RtAudio::DeviceInfo in_info = device_info(in_device);
    const RtAudio::DeviceInfo out_info = device_info(out_device);
    choose_stream({in_device, out_device,
                   static_cast<unsigned int>(std::min(static_cast<int>(in_info.inputChannels), inputs)),
                   static_cast<unsigned int>(std::min(static_cast<int>(out_info.outputChannels), outputs)),
                   static_cast<unsigned int>(rate), static_cast<unsigned int>(std::max(buffer_size, 64))});
    return start();
}

void Vorn::choose_stream(const StreamSettings &settings)
{
    if (stream_is_open())
        return;
    input_device = settings.input_device;
    output_device = settings.output_device;
    devices_chosen = true;
    input_channels = settings.input_channels;
    output_channels = settings.output_channels;
    sample_rate = settings.sample_rate;
    buffer_frames = settings.buffer_frames;
}

bool Vorn::stream_is_open() const
{
    return audio && audio->isStreamOpen();
}

int Vorn::start()
{
    if (!start_pd())
        return 1;
    if (!gui_path.empty())
        pd_editor::start(gui_path);
    sys_lock();
    binaural_tilde_setup();
    sys_unlock();
    if (audio->getDeviceCount() == 0)
        Godot::print(String("There are no available sound devices."));
    open_stream();
    listen();
    print("Initialized");
    return 0;
}

// Pd in queued mode, with the channels and rate that its audio will have.
bool Vorn::start_pd()
{
    // Pd's audio settings are one per process: while another node's stream
    // runs, this start takes that stream's, or Pd would read and write
    // channels that the running stream's buffers do not have.
    if (const Vorn *other = other_open_stream()) {
        input_channels = other->input_channels;
        output_channels = other->output_channels.load();
        sample_rate = other->sample_rate;
    }
    print("Output channels = " + std::to_string(output_channels.load()));
    print("Input channels = " + std::to_string(input_channels));
    if (!pd_base.init(static_cast<int>(input_channels), static_cast<int>(output_channels.load()),
                      static_cast<int>(sample_rate), true)) {
        print("Error starting libpd");
        return false;
    }
    return true;
}

// The stream "vorn", opened but not started; a failure is shown, not returned.
void Vorn::open_stream()
{
    // While this node's stream is closed none of its callbacks runs: it
    // drives Pd no longer, and a stream that opens now sizes its blocks.
    const bool was_open = stream_is_open();
    if (!was_open)
        stop_driving_pd();

    RtAudio::StreamParameters out_params;
    out_params.deviceId = output_device;
    out_params.nChannels = output_channels;
    out_params.firstChannel = 0;
    RtAudio::StreamParameters in_params;
    in_params.deviceId = input_device;
    in_params.nChannels = input_channels;
    in_params.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_SCHEDULE_REALTIME;
    if (audio->getCurrentApi() != RtAudio::MACOSX_CORE)
        options.flags |= RTAUDIO_MINIMIZE_LATENCY;
    options.numberOfBuffers = 0;
    options.streamName = "vorn";
    options.priority = 0;
    guarded([&] {
        audio->openStream(&out_params, input_channels != 0 ? &in_params : nullptr, RTAUDIO_FLOAT32, sample_rate,
                          &buffer_frames, &Vorn::audioCallback, this, &options);
    });
    if (!was_open && stream_is_open())
        blocks.set_channels(input_channels, output_channels.load());
}

// Lists sent to "to_vorn" come to this node, the newest started one.
void Vorn::listen()
{
    pd_base.subscribe("to_vorn");
    pd_base.setReceiver(this);
    route_pd_output();
}

} // namespace godot
