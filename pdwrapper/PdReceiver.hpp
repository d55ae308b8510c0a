// What Pd sends to bound names and its console lines arrive here.
#pragma once

#include <string>

#include "PdTypes.hpp"

namespace pd {

// Each handler does nothing by default, so a subclass overrides just those it wants. PdBase's
// hooks pass C strings, which become temporary strings for the call, so a handler must copy what
// it keeps beyond its return.
class PdReceiver {
public:
    virtual ~PdReceiver() = default;

    virtual void print(const std::string &message) { (void)message; }
    virtual void receiveBang(const std::string &dest) { (void)dest; }
    virtual void receiveFloat(const std::string &dest, float num) { (void)dest; (void)num; }
    virtual void receiveSymbol(const std::string &dest, const std::string &symbol) { (void)dest; (void)symbol; }
    virtual void receiveList(const std::string &dest, const List &list) { (void)dest; (void)list; }
    virtual void receiveMessage(const std::string &dest, const std::string &msg, const List &list)
    {
        (void)dest; (void)msg; (void)list;
    }
};

} // namespace pd
