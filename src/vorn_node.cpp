// The node's lifetime, its settings and its log.
#include <RtAudio.h>

#include "libpd_additions.h"
#include "narrow_string.hpp"
#include "vorn.hpp"
#include "z_libpd.h"

namespace godot {

Vorn::Vorn()
{
    // The engine calls this from C: nothing may be thrown out of it.
    try {
        messages = std::make_unique<Array>();
    } catch (const std::exception &e) {
        Godot::print(String(e.what()));
    }
    libpd_init();
    libpd_set_instancedata(&pd_base, nullptr);
    try {
        audio = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
    } catch (const RtAudioError &e) {
        Godot::print(String(e.getMessage().c_str()));
    } catch (const std::exception &e) {
        Godot::print(String(e.what()));
    }
}

Vorn::~Vorn() = default;

void Vorn::_init() {}

bool Vorn::has_audio()
{
    if (audio)
        return true;
    Godot::print(String("Vorn has no audio back end: the audio library could not be set up."));
    return false;
}

void Vorn::print(const std::string &message)
{
    if (!verbose)
        return;
    const std::string line = "VORN : " + message;
    Godot::print(String(line.c_str()));
}

void Vorn::set_volume(float gain)
{
    volume.store(gain, std::memory_order_relaxed);
}

void Vorn::set_gui_path(String directory)
{
    gui_path = to_narrow_string(directory);
}

void Vorn::set_verbose(bool on)
{
    verbose = on;
}

} // namespace godot
