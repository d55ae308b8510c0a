#include "AudioStreamPlayer.hpp"

namespace godot {

void *AudioStreamPlayer::_detail_class_tag = nullptr;

} // namespace godot
