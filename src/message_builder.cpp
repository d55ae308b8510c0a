#include "message_builder.hpp"

#include <cstdio>

#include "z_libpd.h"

namespace godot {
namespace message_builder {

namespace {

// libpd_init leaves room for 32 atoms.
int room = 32;
int count = 0;
// A start that failed leaves the builder with the atoms of the list before:
// they must not go out with the adds meant for the new one.
bool failed = false;

bool has_room(const char *kind)
{
    if (!failed && count < room)
        return true;
    std::fprintf(stderr, "Pd: cannot add %s, max message len of %d reached\n", kind, room);
    std::fflush(stderr);
    return false;
}

} // namespace

int start(int length)
{
    const int result = libpd_start_message(length);
    failed = result != 0;
    if (result == 0) {
        if (length > room)
            room = length;
        count = 0;
    }
    return result;
}

bool add_float(float value)
{
    if (!has_room("float"))
        return false;
    libpd_add_float(value);
    ++count;
    return true;
}

bool add_symbol(const char *symbol)
{
    if (!has_room("symbol"))
        return false;
    libpd_add_symbol(symbol);
    ++count;
    return true;
}

int finish_list(const char *receiver)
{
    if (failed)
        return -1;
    return libpd_finish_list(receiver);
}

int finish_message(const char *receiver, const char *message)
{
    if (failed)
        return -1;
    return libpd_finish_message(receiver, message);
}

} // namespace message_builder
} // namespace godot
