// The road back: Pd's queued output, drained only by has_message, becomes
// Arrays in the node's queue; console lines go to the log.
#include <string>

#include "libpd_additions.h"
#include "narrow_string.hpp"
#include "vorn.hpp"
#include "z_queued.h"

namespace godot {

namespace {

// Lists that Pd's full queue dropped and that a line has told of, in the process.
unsigned long lists_told_lost = 0;

// Given the lists offered to the queue before a drain, tells of those lost since the last line.
void tell_lost_lists(unsigned long offered)
{
    const unsigned long taken = pd::PdBase::listsTaken();
    if (offered <= taken || offered - taken <= lists_told_lost)
        return;
    const unsigned long lost = offered - taken;
    const std::string line = "Vorn: " + std::to_string(lost - lists_told_lost) +
                             " lists from Pd were lost: its queue was full";
    lists_told_lost = lost;
    Godot::print(String(line.c_str()));
}

} // namespace

void Vorn::subscribe(String name)
{
    pd_base.subscribe(to_narrow_string(name));
}

bool Vorn::has_message()
{
    // Before the first engine start there is no queue to drain.
    if (pd::PdBase::hasQueue()) {
        // Read first: every list counted then is in the queue or was lost.
        const unsigned long offered = libpd_queued_lists_offered();
        libpd_queued_receive_pd_messages();
        tell_lost_lists(offered);
    }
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
            entry.push_back(Variant(String(element.s)));
    }
    messages->push_back(Variant(entry));
}

} // namespace godot
