// The road back: Pd's queued output, drained only by has_message, becomes
// Arrays in the node's queue; console lines go to the log.
#include "narrow_string.hpp"
#include "vorn.hpp"
#include "z_queued.h"

namespace godot {

void Vorn::subscribe(String name)
{
    pd_base.subscribe(to_narrow_string(name));
}

bool Vorn::has_message()
{
    // Before the first engine start there is no queue to drain.
    if (pd::PdBase::hasQueue())
        libpd_queued_receive_pd_messages();
    return messages->size() > 0;
}

Array Vorn::get_next()
{
    return static_cast<Array>(messages->pop_front());
}

void Vorn::receiveList(const std::string &, const pd::List &list)
{
    Array entry;
    for (const pd::List::MsgObject &element : list.elements()) {
        if (element.type == pd::List::FLOAT)
            entry.push_back(Variant(element.x));
        else if (element.type == pd::List::SYMBOL)
            entry.push_back(Variant(String(element.s.c_str())));
    }
    messages->push_back(Variant(entry));
}

} // namespace godot
