// Every call into the audio library is guarded: its error is shown on the
// engine's output, whatever the verbose setting, and the caller goes on.
#pragma once

#include <RtAudio.h>

#include <Godot.hpp>
#include <String.hpp>

namespace godot {

inline void print_audio_error(const RtAudioError &e)
{
    Godot::print(String(e.getMessage().c_str()));
}

// True when the call raised nothing.
template <class Call>
bool guarded(Call call)
{
    try {
        call();
        return true;
    } catch (const RtAudioError &e) {
        print_audio_error(e);
        return false;
    }
}

} // namespace godot
