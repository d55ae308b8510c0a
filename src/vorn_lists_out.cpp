// Lists from the script to receivers in the patches, through libpd's one
// message builder.
#include "message_builder.hpp"
#include "narrow_string.hpp"
#include "vorn.hpp"

namespace godot {

int Vorn::start_message(int length)
{
    return message_builder::start(length);
}

void Vorn::add_float(float value)
{
    message_builder::add_float(value);
}

void Vorn::add_symbol(String symbol)
{
    message_builder::add_symbol(to_narrow_string(symbol).c_str());
}

int Vorn::finish_list(String receiver)
{
    return message_builder::finish_list(to_narrow_string(receiver).c_str());
}

} // namespace godot
