// The engine's allocator and its console.
#include <cstdlib>

#include "core_functions.hpp"
#include "host_state.hpp"
#include "text.hpp"

namespace host {
namespace core {

void *alloc(int bytes)
{
    // malloc(0) may return null, which would look like a failure, so zero and negative sizes ask
    // for one byte.
    void *p = std::malloc(bytes > 0 ? static_cast<size_t>(bytes) : 1);
    if (p)
        host_state().live_allocations.fetch_add(1);
    return p;
}

void free(void *p)
{
    // Null was never counted by alloc, so it must not lower the count.
    if (!p)
        return;
    // Without std:: this would call itself.
    std::free(p);
    host_state().live_allocations.fetch_sub(1);
}

void print(const godot_string *message)
{
    capture_line(encode_utf8(string_text(message)), false);
}

void print_error(const char *description, const char *function, const char *file, int line)
{
    (void)function, (void)file, (void)line;
    capture_line(std::string("ERROR: ") + (description ? description : ""), true);
}

} // namespace core
} // namespace host
