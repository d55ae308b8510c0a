#include "GodotGlobal.hpp"

#include "AudioStreamPlayer.hpp"

namespace godot {

const godot_gdnative_core_api_struct *api = nullptr;
const godot_gdnative_core_1_2_api_struct *core_1_2_api = nullptr;
const godot_gdnative_ext_nativescript_api_struct *nativescript_api = nullptr;
const godot_gdnative_ext_nativescript_1_1_api_struct *nativescript_1_1_api = nullptr;

void *_RegisterState::nativescript_handle = nullptr;

void Godot::print(const String &message)
{
    api->godot_print(&message._godot_string);
}

void Godot::gdnative_init(godot_gdnative_init_options *options)
{
    api = options->api_struct;

    for (const godot_gdnative_api_struct *core = api->next; core; core = core->next) {
        if (core->type == GDNATIVE_API_TYPE_CORE && core->version.major == 1 && core->version.minor == 2)
            core_1_2_api = reinterpret_cast<const godot_gdnative_core_1_2_api_struct *>(core);
    }

    for (unsigned int i = 0; i < api->num_extensions; ++i) {
        const godot_gdnative_api_struct *extension = api->extensions[i];
        if (extension->type != GDNATIVE_API_TYPE_NATIVESCRIPT)
            continue;
        nativescript_api = reinterpret_cast<const godot_gdnative_ext_nativescript_api_struct *>(extension);
        for (const godot_gdnative_api_struct *next = extension->next; next; next = next->next) {
            if (next->version.major == 1 && next->version.minor == 1)
                nativescript_1_1_api = reinterpret_cast<const godot_gdnative_ext_nativescript_1_1_api_struct *>(next);
        }
    }

    // An engine older than 1.2 has no class tags; the base id stays 0 then.
    if (core_1_2_api)
        AudioStreamPlayer::_detail_class_tag = const_cast<void *>(core_1_2_api->godot_get_class_tag("AudioStreamPlayer"));
}

void Godot::gdnative_terminate(godot_gdnative_terminate_options * /*options*/) {}

void Godot::nativescript_init(void *handle)
{
    _RegisterState::nativescript_handle = handle;
}

} // namespace godot
