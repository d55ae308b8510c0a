// Whether Pd's editor can start from a directory. Pd waits for its editor
// to connect, holding its lock, with no time limit: an editor that cannot
// start would hang the game, so the node asks this first.
#pragma once

#include <string>

namespace godot {

// Empty when the editor can start from dir; otherwise why it cannot.
std::string gui_unavailable(const std::string &dir);

} // namespace godot
