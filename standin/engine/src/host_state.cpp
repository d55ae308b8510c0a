/*
 * Holds the process-wide HostState, built on the first call, and the console capture that stores
 * each line and echoes it under one lock, so threads cannot interleave.
 */
#include "host_state.hpp"

#include <cstdio>

namespace host {

HostState &host_state()
{
    static HostState state;
    return state;
}

void *nativescript_handle()
{
    // Its address alone is the handle; the char is never read.
    static char handle;
    return &handle;
}

void capture_line(const std::string &line, bool error)
{
    HostState &state = host_state();
    std::lock_guard<std::mutex> lock(state.print_mutex);
    state.printed.push_back(line);
    if (state.echo.load()) {
        std::FILE *out = error ? stderr : stdout;
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
    }
}

} // namespace host
