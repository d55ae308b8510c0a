// The script methods, in the order the engine lists them.
#include "checked_method.hpp"
#include "vorn.hpp"

namespace godot {

// Ties the names that scripts call to the member functions that answer them, under the class name
// that register_class has just given the engine. Scripts find a method by its quoted string, so a
// C++ method can be renamed without touching scripts as long as its string stays.
void Vorn::_register_methods()
{
    // Inside Vorn this is the function GODOT_CLASS defines, which yields "Vorn"; it hides the
    // base's, which would yield "AudioStreamPlayer".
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
    // Pd's queued lists reach the node's array only through has_message, so a script calls it
    // before each get_next.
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

} // namespace godot
