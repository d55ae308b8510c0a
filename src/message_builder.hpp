// libpd's one message builder, with the room and count that libpd does not
// keep: libpd writes an add past its room, so every add is checked here.
// One builder per process, on the script thread.
#pragma once

namespace godot {
namespace message_builder {

// 0, or -1 when libpd cannot make room for `length` atoms; after a failed
// start the builder takes no atoms and sends nothing until a start succeeds.
int start(int length);
// False, with Pd's line on the standard error stream, when there is no room.
bool add_float(float value);
bool add_symbol(const char *symbol);
// libpd's result: 0, or -1 when nothing is bound to the name.
int finish_list(const char *receiver);
int finish_message(const char *receiver, const char *message);

} // namespace message_builder
} // namespace godot
