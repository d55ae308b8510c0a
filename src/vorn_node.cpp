// The node class as the engine sees it: its script methods, in the order
// the engine gets them, its lifetime, its settings and its log.
#include <RtAudio.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "checked_method.hpp"
#include "libpd_additions.h"
#include "narrow_string.hpp"
#include "vorn.hpp"
#include "z_libpd.h"

namespace godot {

void Vorn::_register_methods()
{
    const char *cls = ___get_class_name();
    register_checked_method(cls, "get_available_input_devices", &Vorn::get_available_input_devices);
    register_checked_method(cls, "get_available_output_devices", &Vorn::get_available_output_devices);
    register_checked_method(cls, "init_devices", &Vorn::init_devices);
    register_checked_method(cls, "init", &Vorn::init);
    register_checked_method(cls, "streamstart", &Vorn::streamstart);
    register_checked_method(cls, "stop", &Vorn::stop);
    register_checked_method(cls, "openPatch", &Vorn::openPatch);
    register_checked_method(cls, "closePatch", &Vorn::closePatch);
    register_checked_method(cls, "subscribe", &Vorn::subscribe);
    register_checked_method(cls, "has_message", &Vorn::has_message);
    register_checked_method(cls, "get_next", &Vorn::get_next);
    register_checked_method(cls, "start_message", &Vorn::start_message);
    register_checked_method(cls, "add_symbol", &Vorn::add_symbol);
    register_checked_method(cls, "add_float", &Vorn::add_float);
    register_checked_method(cls, "finish_list", &Vorn::finish_list);
    register_checked_method(cls, "computeAudio", &Vorn::computeAudio);
    register_checked_method(cls, "set_volume", &Vorn::set_volume);
    register_checked_method(cls, "set_gui_path", &Vorn::set_gui_path);
    register_checked_method(cls, "set_verbose", &Vorn::set_verbose);
}

namespace {

// The living nodes, oldest first; the script thread alone makes and frees them.
std::vector<Vorn *> &living_nodes()
{
    static std::vector<Vorn *> nodes;
    return nodes;
}

} // namespace

void Vorn::route_pd_output()
{
    const std::vector<Vorn *> &nodes = living_nodes();
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        if ((*node)->pd_base.receiver()) {
            libpd_set_instancedata(&(*node)->pd_base, nullptr);
            return;
        }
    }
    libpd_set_instancedata(nullptr, nullptr);
}

const Vorn *Vorn::other_open_stream() const
{
    for (const Vorn *node : living_nodes())
        if (node != this && node->stream_is_open())
            return node;
    return nullptr;
}

Vorn::Vorn() : messages(std::make_unique<Array>())
{
    libpd_init();
    // The engine calls this from C: nothing may be thrown out of it. Without
    // an audio back end the node still opens patches and passes lists.
    try {
        audio = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
    } catch (const RtAudioError &e) {
        Godot::print(String(e.getMessage().c_str()));
    } catch (const std::exception &e) {
        Godot::print(String(e.what()));
    }
    // It receives Pd's output from its start on (route_pd_output).
    living_nodes().push_back(this);
}

Vorn::~Vorn()
{
    // Closing the stream first ends the audio thread's use of the node.
    audio.reset();
    stop_driving_pd();
    // Nothing of the node's stays behind in the per-process Pd engine: its
    // patches close here, and its wrapper unbinds its names.
    for (auto &entry : patches)
        pd_base.closePatch(entry.second);
    patches.clear();
    std::vector<Vorn *> &nodes = living_nodes();
    nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
    route_pd_output();
}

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
    // The device would get NaN or infinity in every sample.
    if (!std::isfinite(gain)) {
        Godot::print(String("Vorn.set_volume: the volume must be a finite number"));
        return;
    }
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
