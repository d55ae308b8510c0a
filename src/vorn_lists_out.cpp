// Lists from the script to receivers in the patches, through libpd's one
// message builder, whose room and count the node keeps since libpd does not
// check its adds against its room.
#include <cstdio>

#include "narrow_string.hpp"
#include "vorn.hpp"
#include "z_libpd.h"

namespace godot {

namespace {

// One builder per process, so one record of it per process; libpd_init
// leaves room for 32 atoms.
int builder_room = 32;
int builder_count = 0;
// A start that failed leaves the builder with the atoms of the list before:
// they must not go out with the adds meant for the new one.
bool builder_failed = false;

bool builder_has_room(const char *kind)
{
    if (!builder_failed && builder_count < builder_room)
        return true;
    std::fprintf(stderr, "Pd: cannot add %s, max message len of %d reached\n", kind, builder_room);
    std::fflush(stderr);
    return false;
}

} // namespace

int Vorn::start_message(int length)
{
    const int result = libpd_start_message(length);
    builder_failed = result != 0;
    if (result == 0) {
        if (length > builder_room)
            builder_room = length;
        builder_count = 0;
    }
    return result;
}

void Vorn::add_float(float value)
{
    if (!builder_has_room("float"))
        return;
    libpd_add_float(value);
    ++builder_count;
}

void Vorn::add_symbol(String symbol)
{
    if (!builder_has_room("symbol"))
        return;
    libpd_add_symbol(to_narrow_string(symbol).c_str());
    ++builder_count;
}

int Vorn::finish_list(String receiver)
{
    if (builder_failed)
        return -1;
    return libpd_finish_list(to_narrow_string(receiver).c_str());
}

} // namespace godot
