#include "pd_editor.hpp"

#include <cstdio>

#include "gui_check.hpp"
#include "z_libpd.h"

namespace godot {
namespace pd_editor {

namespace {

bool running = false;

} // namespace

void start(const std::string &gui_path)
{
    const std::string why_not = gui_unavailable(gui_path);
    if (!why_not.empty()) {
        std::fprintf(stderr, "Vorn: Pd's editor cannot start from %s: %s\n", gui_path.c_str(), why_not.c_str());
        std::fflush(stderr);
        return;
    }
    if (libpd_start_gui(gui_path.c_str()) == 0)
        running = true;
}

void stop()
{
    // Pd's editor socket is descriptor 0 while no editor runs: stopping no
    // editor would close the game's standard input.
    if (!running)
        return;
    libpd_stop_gui();
    running = false;
}

} // namespace pd_editor
} // namespace godot
