#include "PdBase.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "libpd_additions.h"
#include "z_libpd.h"
#include "z_print_util.h"
#include "z_queued.h"

namespace pd {

namespace {

PdReceiver *slot_receiver()
{
    auto *base = static_cast<PdBase *>(libpd_get_instancedata());
    return base ? base->receiver() : nullptr;
}

// The hooks run on the thread that drains the queue, one at a time, and a
// receiver reads the list only during its call: one list serves them all.
const List &to_list(int argc, t_atom *argv)
{
    static List list;
    list.clear();
    list.reserve(static_cast<unsigned int>(argc));
    for (int i = 0; i < argc; ++i) {
        if (libpd_is_float(argv + i))
            list.addFloat(libpd_get_float(argv + i));
        else if (libpd_is_symbol(argv + i))
            list.addSymbol(libpd_get_symbol(argv + i));
    }
    return list;
}

} // namespace

bool PdBase::queueCreated_ = false;
unsigned long PdBase::listsTaken_ = 0;
std::map<std::string, PdBase::Binding> PdBase::bindings_;

PdBase::~PdBase()
{
    for (const auto &source : sources_) {
        auto binding = bindings_.find(source.first);
        if (binding != bindings_.end() && --binding->second.wrappers == 0) {
            libpd_unbind(binding->second.handle);
            bindings_.erase(binding);
        }
    }
    if (libpd_get_instancedata() == this)
        libpd_set_instancedata(nullptr, nullptr);
}

bool PdBase::init(int numInChannels, int numOutChannels, int sampleRate, bool queued)
{
    queued_ = queued;
    // Once: a repeat would set libpd's hooks again, without Pd's lock, under
    // a stream that may be running. -2: the rings could not be allocated;
    // anything else means they exist.
    if (!queueCreated_) {
        if (libpd_queued_init() == -2)
            return false;
        queueCreated_ = true;
        libpd_count_queued_lists();
    }
    // libpd_queued_init set its print hook after libpd_init had copied the old one.
    libpd_apply_printhook();

    libpd_set_queued_printhook(libpd_print_concatenator);
    libpd_set_concatenated_printhook(_print);
    libpd_set_queued_banghook(_bang);
    libpd_set_queued_floathook(_float);
    libpd_set_queued_symbolhook(_symbol);
    libpd_set_queued_listhook(_list);
    libpd_set_queued_messagehook(_message);
    libpd_set_queued_noteonhook(_noteon);
    libpd_set_queued_controlchangehook(_controlchange);
    libpd_set_queued_programchangehook(_programchange);
    libpd_set_queued_pitchbendhook(_pitchbend);
    libpd_set_queued_aftertouchhook(_aftertouch);
    libpd_set_queued_polyaftertouchhook(_polyaftertouch);
    libpd_set_queued_midibytehook(_midibyte);

    if (libpd_init_audio(numInChannels, numOutChannels, sampleRate) != 0)
        return false;
    inited_ = true;
    return true;
}

void PdBase::subscribe(const std::string &source)
{
    if (sources_.count(source)) {
        std::fputs("Pd: unsubscribe: ignoring duplicate source\n", stderr);
        std::fflush(stderr);
        return;
    }
    auto binding = bindings_.find(source);
    if (binding == bindings_.end()) {
        void *handle = libpd_bind(source.c_str());
        if (!handle)
            return;
        binding = bindings_.emplace(source, Binding{handle, 0}).first;
    }
    ++binding->second.wrappers;
    sources_[source] = binding->second.handle;
}

namespace {

// Pd reads a patch file without asking what it is: a FIFO keeps it waiting
// for a writer for good, a folder has it ask for memory of the size that
// seeking to its end gives. What is not there is left to Pd, which reports
// it. The path is the one Pd makes, cut where Pd cuts it.
bool is_there_but_not_regular(const std::string &name, const std::string &dir)
{
    char path[MAXPDSTRING];
    if (dir.empty())
        std::snprintf(path, MAXPDSTRING - 1, "%s", name.c_str());
    else
        std::snprintf(path, MAXPDSTRING - 1, "%s/%s", dir.c_str(), name.c_str());
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

Patch PdBase::openPatch(const std::string &patch, const std::string &path)
{
    // Pd compares the last four bytes of the name with ".pat" and reads
    // before the start of a shorter one; "./" names the same file.
    std::string name = patch;
    while (name.size() < 4)
        name.insert(0, "./");
    if (is_there_but_not_regular(name, path))
        return Patch();
    // A file that makes no patch gets Pd's loadbang sent to whatever canvas
    // was left last, perhaps one closed since: make that no canvas at all.
    libpd_forget_popped();
    void *handle = libpd_openfile(name.c_str(), path.c_str());
    if (!handle)
        return Patch();
    const int dollarZero = libpd_getdollarzero(handle);
    libpd_forget_popped();
    return Patch(handle, dollarZero, patch, path);
}

void PdBase::closePatch(Patch &patch)
{
    if (!patch.isValid())
        return;
    libpd_closefile(patch.handle());
    patch.clear();
}

void PdBase::_print(const char *s)
{
    if (PdReceiver *r = slot_receiver())
        r->print(s);
}

void PdBase::_bang(const char *source)
{
    if (PdReceiver *r = slot_receiver())
        r->receiveBang(source);
}

void PdBase::_float(const char *source, float value)
{
    if (PdReceiver *r = slot_receiver())
        r->receiveFloat(source, value);
}

void PdBase::_symbol(const char *source, const char *symbol)
{
    if (PdReceiver *r = slot_receiver())
        r->receiveSymbol(source, symbol);
}

void PdBase::_list(const char *source, int argc, t_atom *argv)
{
    ++listsTaken_;
    if (PdReceiver *r = slot_receiver())
        r->receiveList(source, to_list(argc, argv));
}

void PdBase::_message(const char *source, const char *symbol, int argc, t_atom *argv)
{
    if (PdReceiver *r = slot_receiver())
        r->receiveMessage(source, symbol, to_list(argc, argv));
}

// No MIDI receiver exists, and the MIDI ring is never drained.
void PdBase::_noteon(int, int, int) {}
void PdBase::_controlchange(int, int, int) {}
void PdBase::_programchange(int, int) {}
void PdBase::_pitchbend(int, int) {}
void PdBase::_aftertouch(int, int) {}
void PdBase::_polyaftertouch(int, int, int) {}
void PdBase::_midibyte(int, int) {}

} // namespace pd
