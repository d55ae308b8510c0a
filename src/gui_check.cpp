/*
 * Looks for the first thing that would keep the editor from starting and returns it as text,
 * without starting anything. The script file is checked on every platform; wish and a display only
 * outside Windows and macOS.
 */
#include "gui_check.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace godot {

namespace {

#if !defined(_WIN32) && !defined(__APPLE__)
// Pd runs its editor with the Tcl/Tk shell "wish" found on the PATH.
bool wish_on_path()
{
    const char *path = std::getenv("PATH");
    // An unset PATH is searched as an empty one, since a stream cannot be built from null.
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/wish").c_str(), X_OK) == 0)
            return true;
    return false;
}

bool has_display()
{
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}
#endif

} // namespace

std::string gui_unavailable(const std::string &dir)
{
    const std::string script = dir + "/tcl/pd-gui.tcl";
    if (!std::ifstream(script))
        return "there is no " + script;
#if !defined(_WIN32) && !defined(__APPLE__)
    if (!wish_on_path())
        return "there is no wish (Tcl/Tk) on the PATH";
    if (!has_display())
        return "there is no display to show it on";
#endif
    return std::string();
}

} // namespace godot
