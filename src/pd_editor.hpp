// Pd's editor, an outside program that Pd starts and stops; one per process.
#pragma once

#include <string>

namespace godot {
namespace pd_editor {

// Starts the editor from the folder that holds Pd's tcl/pd-gui.tcl, or says
// on the standard error stream why it cannot start there.
void start(const std::string &gui_path);
// Stops the editor that start started, if it runs.
void stop();

} // namespace pd_editor
} // namespace godot
