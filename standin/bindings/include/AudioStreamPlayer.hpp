// The engine class that script classes of this library derive from. Only its
// identity is wrapped: its tag comes from the engine at initialisation.
#pragma once

#include <cstddef>

#include "Wrapped.hpp"

namespace godot {

class Godot;

class AudioStreamPlayer : public _Wrapped {
    static void *_detail_class_tag;
    friend class Godot;

public:
    static inline const char *___get_class_name() { return "AudioStreamPlayer"; }
    static inline size_t ___get_id() { return reinterpret_cast<size_t>(_detail_class_tag); }
};

} // namespace godot
