// The one engine state that the tables' functions share.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "records.hpp"

namespace host {

struct HostState {
    // Guards printed: the library may print from its own threads.
    std::mutex print_mutex;
    std::vector<std::string> printed;
    std::atomic<bool> echo{false};
    std::atomic<size_t> live_allocations{0};

    bool engine_alive = false;
    std::vector<ClassRecord> classes;
};

HostState &host_state();

// The value the engine hands to godot_nativescript_init as the library's handle.
void *nativescript_handle();

// Keeps a line as printed and echoes it when asked to.
void capture_line(const std::string &line, bool error);

} // namespace host
