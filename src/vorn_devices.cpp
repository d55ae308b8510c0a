// Audio devices by name: the lists, and the engine start on named devices.
#include "audio_guard.hpp"
#include "narrow_string.hpp"
#include "vorn.hpp"

namespace godot {

namespace {

// The names of the devices whose channel count of the given side is not 0.
Array device_names(RtAudio &audio, unsigned int RtAudio::DeviceInfo::*channels)
{
    Array names;
    // The count is asked anew for every id: devices may come and go meanwhile.
    for (unsigned int id = 0; id < audio.getDeviceCount(); ++id) {
        RtAudio::DeviceInfo info;
        if (!guarded([&] { info = audio.getDeviceInfo(id); }))
            continue;
        if (info.*channels != 0)
            names.push_back(Variant(info.name.c_str()));
    }
    return names;
}

} // namespace

Array Vorn::get_available_input_devices()
{
    if (!has_audio())
        return Array();
    return device_names(*audio, &RtAudio::DeviceInfo::inputChannels);
}

Array Vorn::get_available_output_devices()
{
    if (!has_audio())
        return Array();
    return device_names(*audio, &RtAudio::DeviceInfo::outputChannels);
}

int Vorn::init_devices(String input_device_name, String output_device_name)
{
    if (!has_audio())
        return 1;
    const std::string input_name = to_narrow_string(input_device_name);
    const std::string output_name = to_narrow_string(output_device_name);

    // A name that matches nothing keeps the device of the last start; before
    // any start that is the system's default device for that side.
    unsigned int in_device = input_device, out_device = output_device;
    if (!devices_chosen) {
        guarded([&] { in_device = audio->getDefaultInputDevice(); });
        guarded([&] { out_device = audio->getDefaultOutputDevice(); });
    }
    // Every id is visited: of several devices of one name the last one wins.
    for (unsigned int id = 0; id < audio->getDeviceCount(); ++id) {
        RtAudio::DeviceInfo info;
        if (!guarded([&] { info = audio->getDeviceInfo(id); }))
            continue;
        if (info.name == input_name)
            in_device = id;
        if (info.name == output_name)
            out_device = id;
    }

    RtAudio::DeviceInfo in_info, out_info;
    // Settings can only come from devices that answer: without them the
    // engine is not started, and the error shown says why.
    if (!guarded([&] { in_info = audio->getDeviceInfo(in_device); }) ||
        !guarded([&] { out_info = audio->getDeviceInfo(out_device); }))
        return 1;

    choose_stream({in_device, out_device, in_info.inputChannels, out_info.outputChannels,
                   out_info.preferredSampleRate, 128});
    return start();
}

} // namespace godot
