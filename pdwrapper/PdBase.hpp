// libpd's object wrapper: queued initialisation, bindings, patches, and the
// hooks that hand Pd's queued output to a receiver.
#pragma once

#include <map>
#include <string>

#include "PdReceiver.hpp"
#include "PdTypes.hpp"

struct _atom;

namespace pd {

class PdBase {
public:
    PdBase() = default;
    PdBase(const PdBase &) = delete;
    PdBase &operator=(const PdBase &) = delete;
    // Gives up this wrapper's share of every name it bound (the last share
    // unbinds the name), and empties libpd's instance slot if it still holds
    // this wrapper.
    ~PdBase();

    // Queued mode: creates libpd's queued layer, installs the hooks and
    // configures Pd's audio. False when Pd's audio set-up failed.
    bool init(int numInChannels, int numOutChannels, int sampleRate, bool queued);

    // Binds a receive name once per process, however many wrappers
    // subscribe it, so that what Pd sends to it is queued once; a repeat in
    // one wrapper only warns.
    void subscribe(const std::string &source);

    // An invalid record when Pd made no patch.
    Patch openPatch(const std::string &patch, const std::string &path);
    void closePatch(Patch &patch);

    void setReceiver(PdReceiver *receiver) { receiver_ = receiver; }
    PdReceiver *receiver() const { return receiver_; }

    // Whether libpd's queued layer exists: libpd has no way to ask, and
    // draining before the first queued initialisation reads a null ring.
    static bool hasQueue() { return queueCreated_; }
    // Lists that drains have taken out of libpd's queue, received or dropped.
    static unsigned long listsTaken() { return listsTaken_; }

    // Hooks, installed by init; they find the wrapper through the instance slot.
    static void _print(const char *s);
    static void _bang(const char *source);
    static void _float(const char *source, float value);
    static void _symbol(const char *source, const char *symbol);
    static void _list(const char *source, int argc, struct _atom *argv);
    static void _message(const char *source, const char *symbol, int argc, struct _atom *argv);
    static void _noteon(int channel, int pitch, int velocity);
    static void _controlchange(int channel, int controller, int value);
    static void _programchange(int channel, int value);
    static void _pitchbend(int channel, int value);
    static void _aftertouch(int channel, int value);
    static void _polyaftertouch(int channel, int pitch, int value);
    static void _midibyte(int port, int byte);

private:
    PdReceiver *receiver_ = nullptr;
    // Set by init; nothing reads them yet.
    bool inited_ = false;
    bool queued_ = false;
    std::map<std::string, void *> sources_;
    static bool queueCreated_;
    static unsigned long listsTaken_;
    struct Binding {
        void *handle;
        int wrappers;
    };
    static std::map<std::string, Binding> bindings_;
};

} // namespace pd
