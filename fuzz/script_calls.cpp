// The node's script methods called through the host's engine, with the
// library's code linked in. Each input decodes into a sequence of calls:
// a method, a count of arguments (fewer and more than it takes) and each
// argument's type and value. After every call the result's type is checked,
// and a model of libpd's message builder (its room and count, as the node
// keeps them) and of what the fixture patches send back says what each
// finish_list must deliver and has_message and get_next must then hand out.
//
// The engine and its one node are made once per process. Each input starts
// from a fresh builder, no open patch but the fixture echo.pd, DSP off and
// the log quiet; what Pd keeps for good (names, subscriptions, the builder's
// room, patch ids) carries over from input to input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine.hpp"
#include "text.hpp"
#include "value.hpp"
#include "z_libpd.h"

extern "C" {
void godot_gdnative_init(godot_gdnative_init_options *);
void godot_nativescript_init(void *);
void godot_gdnative_terminate(godot_gdnative_terminate_options *);
}

using host::Value;

namespace {

[[noreturn]] void fault(const std::string &what)
{
    // Through the sanitizer's report, which -close_fd_mask=2 keeps.
    const std::string line = "fuzz_script_calls: " + what;
    __sanitizer_report_error_summary(line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

enum Result { NONE, INT, BOOL, ARRAY };

struct Method {
    const char *name;
    int arity;
    Result result;
    // Slow, or reaching devices, servers or the GUI: never called.
    bool skipped;
};

// In the order the node registers them.
const Method methods[] = {
    {"get_available_input_devices", 0, ARRAY, false},
    {"get_available_output_devices", 0, ARRAY, false},
    {"init_devices", 2, INT, true},
    {"init", 4, INT, true},
    {"streamstart", 0, NONE, true},
    {"stop", 0, NONE, true},
    {"openPatch", 2, INT, false},
    {"closePatch", 1, NONE, false},
    {"subscribe", 1, NONE, false},
    {"has_message", 0, BOOL, false},
    {"get_next", 0, ARRAY, false},
    {"start_message", 1, INT, false},
    {"add_symbol", 1, NONE, false},
    {"add_float", 1, NONE, false},
    {"finish_list", 1, INT, false},
    {"computeAudio", 1, NONE, false},
    {"set_volume", 1, NONE, false},
    {"set_gui_path", 1, NONE, true},
    {"set_verbose", 1, NONE, false},
};
constexpr int method_count = sizeof methods / sizeof methods[0];

enum MethodIndex {
    OPEN_PATCH = 6,
    CLOSE_PATCH = 7,
    SUBSCRIBE = 8,
    HAS_MESSAGE = 9,
    GET_NEXT = 10,
    START_MESSAGE = 11,
    ADD_SYMBOL = 12,
    ADD_FLOAT = 13,
    FINISH_LIST = 14,
    COMPUTE_AUDIO = 15,
    SET_VERBOSE = 18,
};

// What a fixture patch does with a list sent to the names it receives.
enum Kind { ECHO, PROBE, UTF8_ECHO, KINDS, SAY, QUIET, MISSING };

struct Fixture {
    const char *name;
    const char *dir; // null: the fixture folder
    Kind kind;
};

// openPatch takes only these: a patch file can do anything.
const Fixture fixtures[] = {
    {"echo.pd", nullptr, ECHO},
    {"probe.pd", nullptr, PROBE},
    {"utf8_echo.pd", nullptr, UTF8_ECHO},
    {"kinds.pd", nullptr, KINDS},
    {"say.pd", nullptr, SAY},
    {"binaural.pd", nullptr, QUIET},
    {"binaural_args.pd", nullptr, QUIET},
    {"tone.pd", nullptr, QUIET},
    {"missing.pd", nullptr, MISSING},
    {"echo", nullptr, MISSING},
    {"x", nullptr, MISSING},
    {"echo.pd", "", MISSING},
    {"echo.pd", "/nonexistent-vorn-folder", MISSING},
};
constexpr int fixture_count = sizeof fixtures / sizeof fixtures[0];

// The names a fixture's receivers listen to, besides its canvas's "pd-NAME".
std::vector<std::string> receivers_of(Kind kind)
{
    switch (kind) {
    case ECHO:
        return {"echo", "echo-other"};
    case PROBE:
        return {"probe"};
    case UTF8_ECHO:
        return {"gr\xc3\xbc\xc3\x9f"
                "e"};
    case KINDS:
        return {"kinds"};
    case SAY:
        return {"say"};
    case QUIET:
    case MISSING:
        break;
    }
    return {};
}

// Opened patches beyond the persistent echo.pd, per input: enough copies of
// a list to matter, few enough that they all fit libpd's queue.
constexpr int max_open_patches = 8;
// start_message's lengths above this fold into 0..it: the room only grows,
// per process, and a small one lets inputs reach the refusals.
constexpr int max_length = 40;
// Pd's ticks of 64 samples at the engine's 48 kHz in a little over a second.
constexpr int clock_ticks = 760;

struct Atom {
    bool symbol = false;
    float f = 0;
    std::wstring text;

    bool operator==(const Atom &o) const
    {
        if (symbol != o.symbol)
            return false;
        if (symbol)
            return text == o.text;
        if (std::isnan(f) || std::isnan(o.f))
            return std::isnan(f) && std::isnan(o.f);
        uint32_t a, b;
        std::memcpy(&a, &f, sizeof a);
        std::memcpy(&b, &o.f, sizeof b);
        return a == b;
    }
};

using List = std::vector<Atom>;

std::string describe(const List &list)
{
    std::string out = "[";
    for (const Atom &a : list) {
        if (out.size() > 1)
            out += " ";
        if (a.symbol) {
            out += "s:";
            for (wchar_t c : a.text)
                out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
        } else {
            out += "f:" + std::to_string(a.f);
        }
    }
    return out + "]";
}

// A script string as the node passes it to Pd: the engine's UTF-8 up to
// the first NUL. Taken from the engine's encoder, apart from the node's own
// conversion, so that the two are checked against each other.
std::string narrow(const std::wstring &text)
{
    return host::encode_utf8(text.substr(0, text.find(L'\0')));
}

// The text a symbol comes back with: Pd's bytes read as UTF-8 by the engine,
// which reads back every code it wrote but for one leading byte-order mark.
// Codes of 2^31 and more were never written.
std::wstring round_trip(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t w : text) {
        if (w == 0)
            break;
        if (static_cast<uint32_t>(w) < 0x80000000u)
            out += w;
    }
    if (!out.empty() && out[0] == 0xFEFF)
        out.erase(0, 1);
    return out;
}

int low_int(const Value &v)
{
    // As the node's wrapper takes an int: the engine's integer, its low 32 bits.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v.as_int())));
}

struct State {
    host::Engine *engine = nullptr;
    host::Instance node;
    const host::MethodRecord *records[method_count] = {};
    std::string patch_dir = VORN_FUZZ_PATCHES;

    // The builder: libpd_init leaves room for 32 atoms.
    int room = 32;
    List atoms;
    bool dsp = false;

    // Patch id to fixture, for the patches the node has open.
    std::map<int, int> open;
    int echo_id = 0;
    // Receivers the node has subscribed to, as Pd names them.
    std::set<std::string> subscribed{"to_vorn"};

    // Lists still in libpd's queue, and those already in the node's.
    std::vector<List> queued;
    std::vector<List> pending;
    int last_closed = 0;
    // Asking for the devices reads the sound system's setup: once per input.
    bool devices_listed = false;
    bool closed_any = false;
};

State *state;
// VORN_FUZZ_TRACE=1 prints each call and its result, to read what an input does.
bool trace = false;

const char *type_name(godot_variant_type t)
{
    switch (t) {
    case GODOT_VARIANT_TYPE_NIL:
        return "nil";
    case GODOT_VARIANT_TYPE_BOOL:
        return "bool";
    case GODOT_VARIANT_TYPE_INT:
        return "int";
    case GODOT_VARIANT_TYPE_REAL:
        return "real";
    case GODOT_VARIANT_TYPE_STRING:
        return "string";
    case GODOT_VARIANT_TYPE_ARRAY:
        return "array";
    default:
        return "other";
    }
}

std::string shown(const Value &v)
{
    std::string text = type_name(v.type());
    if (v.type() == GODOT_VARIANT_TYPE_NIL)
        return text;
    text += ":";
    for (wchar_t c : v.wide().substr(0, 60))
        text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return text;
}

Value call(int index, std::vector<Value> &args)
{
    std::vector<godot_variant *> argv;
    for (Value &v : args)
        argv.push_back(v.raw());
    Value result = state->engine->call(state->node, *state->records[index], argv.data(), static_cast<int>(argv.size()));
    const Method &m = methods[index];
    if (trace) {
        std::string line = std::string(m.name) + "(";
        for (size_t i = 0; i < args.size(); ++i)
            line += (i ? ", " : "") + shown(args[i]);
        std::printf("%s) -> %s\n", line.c_str(), shown(result).c_str());
        std::fflush(stdout);
    }
    godot_variant_type wanted = GODOT_VARIANT_TYPE_NIL;
    if (static_cast<int>(args.size()) >= m.arity) {
        if (m.result == INT)
            wanted = GODOT_VARIANT_TYPE_INT;
        else if (m.result == BOOL)
            wanted = GODOT_VARIANT_TYPE_BOOL;
        else if (m.result == ARRAY)
            wanted = GODOT_VARIANT_TYPE_ARRAY;
    }
    if (result.type() != wanted)
        fault(std::string(m.name) + " with " + std::to_string(args.size()) + " arguments returned " +
              type_name(result.type()) + ", not " + type_name(wanted));
    return result;
}

Value call0(int index)
{
    std::vector<Value> none;
    return call(index, none);
}

List list_of(const Value &v)
{
    List out;
    for (const Value &item : v.items()) {
        Atom a;
        if (item.type() == GODOT_VARIANT_TYPE_REAL) {
            a.f = static_cast<float>(item.as_real());
        } else if (item.type() == GODOT_VARIANT_TYPE_STRING) {
            a.symbol = true;
            a.text = item.wide();
        } else {
            fault(std::string("a list came back with an element of type ") + type_name(item.type()));
        }
        out.push_back(a);
    }
    return out;
}

// Takes one list like it out of the multiset, or fails.
void take(std::vector<List> &from, const List &list, const char *what)
{
    auto found = std::find(from.begin(), from.end(), list);
    if (found == from.end()) {
        std::string known;
        for (const List &l : from)
            known += " " + describe(l);
        fault(std::string(what) + " " + describe(list) + " was not expected; expected one of:" +
              (known.empty() ? " none" : known));
    }
    from.erase(found);
}

bool has_message()
{
    const bool result = call0(HAS_MESSAGE).as_bool();
    State &s = *state;
    s.pending.insert(s.pending.end(), s.queued.begin(), s.queued.end());
    s.queued.clear();
    if (result != !s.pending.empty())
        fault("has_message said " + std::string(result ? "true" : "false") + " with " +
              std::to_string(s.pending.size()) + " lists expected");
    return result;
}

void get_next()
{
    const Value result = call0(GET_NEXT);
    const List list = list_of(result);
    State &s = *state;
    if (s.pending.empty()) {
        if (!list.empty())
            fault("get_next gave " + describe(list) + " with no list waiting");
        return;
    }
    take(s.pending, list, "get_next gave");
}

// Hands out every list waiting, checking each against what was expected.
void drain()
{
    while (has_message())
        get_next();
}

int count_open(Kind kind)
{
    int n = 0;
    for (const auto &entry : state->open)
        n += fixtures[entry.second].kind == kind;
    return n;
}

void finish_list(std::vector<Value> &args)
{
    State &s = *state;
    // Whatever is still in libpd's queue moves to the node's first, so the
    // lists of this call always fit the queue.
    if (!s.queued.empty())
        has_message();
    const std::string receiver = narrow(args.at(0).wide());
    const bool to_vorn = s.subscribed.count("to_vorn") > 0;
    std::vector<List> expected;
    auto copies = [&](int n, const List &list) {
        for (int i = 0; i < n; ++i)
            expected.push_back(list);
    };
    copies(s.subscribed.count(receiver) ? 1 : 0, s.atoms);
    if (receiver == "echo" && to_vorn)
        copies(count_open(ECHO), s.atoms);
    if (receiver == "echo-other" && s.subscribed.count("other"))
        copies(count_open(ECHO), s.atoms);
    if (receiver == receivers_of(UTF8_ECHO)[0] && to_vorn)
        copies(count_open(UTF8_ECHO), s.atoms);
    if (receiver == "kinds" && to_vorn) {
        // Its message box sends "7 8" on, among other messages that are no lists.
        List seven_eight(2);
        seven_eight[0].f = 7;
        seven_eight[1].f = 8;
        copies(count_open(KINDS), seven_eight);
    }
    bool bound = s.subscribed.count(receiver) > 0;
    for (const auto &entry : s.open) {
        const Fixture &f = fixtures[entry.second];
        for (const std::string &name : receivers_of(f.kind))
            bound = bound || name == receiver;
        bound = bound || receiver == "pd-" + std::string(f.name);
    }

    const int result = static_cast<int>(call(FINISH_LIST, args).as_int());
    if (result != 0 && result != -1)
        fault("finish_list returned " + std::to_string(result));
    if (bound && result != 0)
        fault("finish_list to \"" + receiver + "\", which has receivers, returned " + std::to_string(result));
    if (result != 0 && !expected.empty())
        fault("finish_list returned -1 for a receiver that passes lists on");

    if (receiver == "say" && count_open(SAY) > 0) {
        // say.pd prints the list into the same queue, which long lists can
        // fill: lists may then be dropped, but none may be wrong.
        s.pending.insert(s.pending.end(), s.queued.begin(), s.queued.end());
        s.queued.clear();
        size_t waiting = s.pending.size();
        while (call0(HAS_MESSAGE).as_bool()) {
            const List list = list_of(call0(GET_NEXT));
            if (waiting > 0) {
                take(s.pending, list, "get_next gave");
                --waiting;
            } else {
                take(expected, list, "a list to \"say\" came back as");
            }
        }
        if (waiting > 0)
            fault("has_message said false with " + std::to_string(waiting) + " lists expected");
        return;
    }
    s.queued.insert(s.queued.end(), expected.begin(), expected.end());
}

// The argument decoder: every type the engine has, extremes and odd text included.
struct Decoder {
    FuzzedDataProvider &in;

    std::wstring wide_text()
    {
        std::wstring text;
        const int length = in.ConsumeIntegralInRange<int>(0, 24);
        for (int i = 0; i < length && in.remaining_bytes() > 0; ++i) {
            switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                text += static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(0x20, 0x7e));
                break;
            case 1:
                // Multiples of 0x100: the low byte is 0, the surrogates and U+10FF00 among them.
                text += static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(1, 0x1100) * 0x100);
                break;
            case 2:
                text += static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(0xD800, 0xDFFF));
                break;
            case 3:
                text += static_cast<wchar_t>(in.ConsumeIntegral<int32_t>());
                break;
            case 4:
                text += L'\0';
                break;
            default:
                text += static_cast<wchar_t>(in.ConsumeIntegralInRange<int>(0x80, 0x10FFFF));
                break;
            }
        }
        return text;
    }

    Value value(int depth = 0)
    {
        static const int64_t int_extremes[] = {
            0, 1, -1, 32, 33,
            std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
            int64_t{1} << 31, (int64_t{1} << 32) - 1, (int64_t{1} << 32) + 5,
            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
        static const double real_extremes[] = {
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            1e39, -1e39, std::numeric_limits<double>::denorm_min(), 1e-40, -0.0, 0.5, 9.2233720368547758e18};
        switch (in.ConsumeIntegralInRange<int>(0, 10)) {
        case 0:
            return Value();
        case 1:
            return Value(in.ConsumeBool());
        case 2:
            return Value(in.ConsumeIntegral<int64_t>());
        case 3:
            return Value(in.PickValueInArray(int_extremes));
        case 4:
            return Value(static_cast<int64_t>(in.ConsumeIntegralInRange<int>(-3, max_length + 3)));
        case 5: {
            const uint64_t raw = in.ConsumeIntegral<uint64_t>();
            double r;
            std::memcpy(&r, &raw, sizeof r);
            return Value(r);
        }
        case 6:
            return Value(in.PickValueInArray(real_extremes));
        case 7:
            // Raw bytes, which the engine reads as UTF-8.
            return Value::utf8(in.ConsumeRandomLengthString(48));
        case 8:
            return Value::wide(wide_text());
        case 9: {
            // An id the node knows, or the one it closed last.
            const State &s = *state;
            int id = s.last_closed;
            if (!s.open.empty() && in.ConsumeBool()) {
                auto at = s.open.begin();
                std::advance(at, in.ConsumeIntegralInRange<size_t>(0, s.open.size() - 1));
                id = at->first;
            }
            return Value(static_cast<int64_t>(id));
        }
        default: {
            std::vector<Value> items;
            const int n = depth < 2 ? in.ConsumeIntegralInRange<int>(0, 3) : 0;
            for (int i = 0; i < n; ++i)
                items.push_back(value(depth + 1));
            return Value::array(items);
        }
        }
    }
};

void open_patch(std::vector<Value> &args, FuzzedDataProvider &in)
{
    State &s = *state;
    const int chosen = in.ConsumeIntegralInRange<int>(0, fixture_count - 1);
    if (static_cast<int>(s.open.size()) > max_open_patches)
        return;
    const Fixture &f = fixtures[chosen];
    if (!args.empty())
        args[0] = Value::utf8(f.name);
    if (args.size() > 1)
        args[1] = Value::utf8(f.dir ? f.dir : s.patch_dir);
    const Value result = call(OPEN_PATCH, args);
    if (args.size() < 2)
        return;
    const int id = static_cast<int>(result.as_int());
    if (f.kind == MISSING) {
        if (id != 0)
            fault(std::string("openPatch of ") + f.name + " in \"" + (f.dir ? f.dir : s.patch_dir) +
                  "\" gave id " + std::to_string(id));
        return;
    }
    if (id <= 0)
        fault(std::string("openPatch of ") + f.name + " gave id " + std::to_string(id));
    if (s.open.count(id))
        fault("openPatch gave id " + std::to_string(id) + ", which an open patch has");
    s.open[id] = chosen;
}

void close_patch(std::vector<Value> &args)
{
    State &s = *state;
    call(CLOSE_PATCH, args);
    if (args.empty())
        return;
    const int id = low_int(args[0]);
    if (s.open.erase(id)) {
        s.closed_any = true;
        s.last_closed = id;
        if (id == s.echo_id)
            s.echo_id = 0;
    }
}

void one_call(FuzzedDataProvider &in)
{
    State &s = *state;
    Decoder decode{in};
    const int index = in.ConsumeIntegralInRange<int>(0, method_count - 1);
    const int argc = in.ConsumeIntegralInRange<int>(0, 5);
    std::vector<Value> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(decode.value());
    if (methods[index].skipped)
        return;
    if (methods[index].result == ARRAY && index != GET_NEXT) {
        if (s.devices_listed)
            return;
        s.devices_listed = true;
    }
    const bool enough = argc >= methods[index].arity;

    switch (index) {
    case OPEN_PATCH:
        open_patch(args, in);
        return;
    case CLOSE_PATCH:
        close_patch(args);
        return;
    case SUBSCRIBE:
        call(index, args);
        if (enough)
            s.subscribed.insert(narrow(args[0].wide()));
        return;
    case HAS_MESSAGE:
        has_message();
        return;
    case GET_NEXT:
        get_next();
        return;
    case START_MESSAGE: {
        if (!enough) {
            call(index, args);
            return;
        }
        int length = low_int(args[0]);
        if (length > max_length) {
            length %= max_length + 1;
            args[0] = Value(static_cast<int64_t>(length));
        }
        const int64_t result = call(index, args).as_int();
        if (result != 0)
            fault("start_message(" + std::to_string(length) + ") returned " + std::to_string(result));
        s.room = std::max(s.room, length);
        s.atoms.clear();
        return;
    }
    case ADD_SYMBOL:
    case ADD_FLOAT:
        call(index, args);
        if (enough && static_cast<int>(s.atoms.size()) < s.room) {
            Atom a;
            if (index == ADD_SYMBOL) {
                a.symbol = true;
                a.text = round_trip(args[0].wide());
            } else {
                a.f = static_cast<float>(args[0].as_real());
            }
            s.atoms.push_back(a);
        }
        return;
    case FINISH_LIST:
        if (enough)
            finish_list(args);
        else
            call(index, args);
        return;
    case COMPUTE_AUDIO:
        call(index, args);
        if (enough) {
            // DSP goes to Pd through the same builder: one float.
            s.dsp = args[0].as_bool();
            Atom a;
            a.f = s.dsp ? 1.0f : 0.0f;
            s.atoms.assign(1, a);
        }
        return;
    default:
        call(index, args);
        return;
    }
}

void open_echo()
{
    State &s = *state;
    std::vector<Value> args{Value::utf8("echo.pd"), Value::utf8(s.patch_dir)};
    const int id = static_cast<int>(call(OPEN_PATCH, args).as_int());
    if (id <= 0)
        fault("the fixture echo.pd did not open from " + s.patch_dir);
    s.open[id] = 0;
    s.echo_id = id;
}

// Back to the state every input starts from.
void settle()
{
    State &s = *state;
    drain();
    for (auto it = s.open.begin(); it != s.open.end();) {
        const int id = it->first;
        ++it;
        if (id == s.echo_id)
            continue;
        std::vector<Value> args{Value(static_cast<int64_t>(id))};
        call(CLOSE_PATCH, args);
        s.open.erase(id);
        s.closed_any = true;
    }
    if (!s.echo_id)
        open_echo();
    std::vector<Value> off{Value(false)};
    call(SET_VERBOSE, off);
    if (s.dsp) {
        call(COMPUTE_AUDIO, off);
        s.dsp = false;
    }
    if (s.closed_any) {
        // A closed patch leaves Pd a clock set a second ahead; without
        // devices no stream advances Pd's time, so it is advanced here, or
        // those clocks pile up and setting one takes ever longer.
        static float out[clock_ticks * 64 * 2];
        libpd_process_float(clock_ticks, nullptr, out);
        s.closed_any = false;
    }
    std::vector<Value> empty{Value(static_cast<int64_t>(0))};
    if (call(START_MESSAGE, empty).as_int() != 0)
        fault("start_message(0) failed");
    s.atoms.clear();
    s.devices_listed = false;
    // Drops what the node printed meanwhile.
    host::Engine::take_printed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // No JACK server is started, nor a test's named one found: RtAudio ends
    // on ALSA, here without devices.
    setenv("JACK_NO_START_SERVER", "1", 1);
    trace = std::getenv("VORN_FUZZ_TRACE") != nullptr;
    unsetenv("JACK_DEFAULT_SERVER");
    state = new State;
    State &s = *state;
    s.engine = new host::Engine(host::EntryPoints{godot_gdnative_init, godot_nativescript_init, godot_gdnative_terminate});
    if (s.engine->classes().size() != 1)
        fault("the library registered " + std::to_string(s.engine->classes().size()) + " classes");
    const host::ClassRecord &cls = s.engine->classes()[0];
    if (cls.methods.size() != method_count)
        fault("the node registered " + std::to_string(cls.methods.size()) + " methods");
    for (int i = 0; i < method_count; ++i) {
        if (cls.methods[i].name != methods[i].name)
            fault("method " + std::to_string(i) + " is " + cls.methods[i].name + ", not " + methods[i].name);
        s.records[i] = &cls.methods[i];
    }
    s.node = s.engine->create(cls.name);
    // The engine frees the registrations' data before the host's records of
    // them go at exit, where LeakSanitizer looks.
    std::atexit([] { delete state->engine; });
    // The engine starts once, on no devices, so that has_message drains Pd's queue.
    std::vector<Value> start{Value(0), Value(2), Value(48000), Value(256)};
    if (s.engine->call(s.node, *s.records[3], nullptr, 0).type() != GODOT_VARIANT_TYPE_NIL)
        fault("init with no arguments returned a value");
    std::vector<godot_variant *> argv;
    for (Value &v : start)
        argv.push_back(v.raw());
    const Value started = s.engine->call(s.node, *s.records[3], argv.data(), static_cast<int>(argv.size()));
    if (started.type() != GODOT_VARIANT_TYPE_INT || started.as_int() != 0)
        fault("init(0, 2, 48000, 256) gave " + started.utf8());
    settle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    for (int calls = 0; calls < 256 && in.remaining_bytes() > 0; ++calls)
        one_call(in);
    settle();
    return 0;
}
