// The node's script methods called through the host's engine, with the
// library's code linked in. Each input decodes into a sequence of calls:
// a method, a count of arguments (fewer and more than it takes) and each
// argument's type and value. After every call the result's type is checked
// against the tests' table of the methods, and the tests' model of the node
// (tests/model/node_model.hpp: libpd's message builder, the bindings, what
// the fixture patches send back) says what each finish_list must deliver
// and has_message and get_next must then hand out.
//
// The engine and its one node are made once per process. Each input starts
// from a fresh builder, no open patch but the fixture echo.pd, DSP off and
// the log quiet; what Pd keeps for good (names, subscriptions, the builder's
// room, patch ids) carries over from input to input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine.hpp"
#include "node_model.hpp"
#include "script_methods.hpp"
#include "value.hpp"
#include "z_libpd.h"

extern "C" {
void godot_gdnative_init(godot_gdnative_init_options *);
void godot_nativescript_init(void *);
void godot_gdnative_terminate(godot_gdnative_terminate_options *);
}

using host::Value;
using vorn_model::script_float;
using vorn_model::script_int;
using vorn_model::script_text;

namespace {

[[noreturn]] void fault(const std::string &what)
{
    // Through the sanitizer's report, which -close_fd_mask=2 keeps.
    const std::string line = "fuzz_script_calls: " + what;
    __sanitizer_report_error_summary(line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

void check(const std::string &wrong)
{
    if (!wrong.empty())
        fault(wrong);
}

// Slow, or reaching devices, servers or the GUI: never called.
bool skipped(const std::string &name)
{
    return name == "init_devices" || name == "init" || name == "streamstart" || name == "stop" ||
           name == "set_gui_path";
}

// openPatch takes only these: a patch file can do anything.
struct Fixture {
    const char *name;
    const char *dir; // null: the fixture folder
};

const Fixture fixtures[] = {
    {"echo.pd", nullptr},
    {"probe.pd", nullptr},
    {"utf8_echo.pd", nullptr},
    {"kinds.pd", nullptr},
    {"say.pd", nullptr},
    {"binaural.pd", nullptr},
    {"binaural_args.pd", nullptr},
    {"tone.pd", nullptr},
    {"missing.pd", nullptr},
    {"echo", nullptr},
    {"x", nullptr},
    {"echo.pd", ""},
    {"echo.pd", "/nonexistent-vorn-folder"},
};
constexpr int fixture_count = sizeof fixtures / sizeof fixtures[0];

// Opened patches beyond the persistent echo.pd, per input: enough copies of
// a list to matter, few enough that they all fit libpd's queue.
constexpr int max_open_patches = 8;
// start_message's lengths above this fold into 0..it: the room only grows,
// per process, and a small one lets inputs reach the refusals.
constexpr int max_length = 40;
// Pd's ticks of 64 samples at the engine's 48 kHz in a little over a second.
constexpr int clock_ticks = 760;

struct State {
    host::Engine *engine = nullptr;
    host::Instance node;
    std::vector<const host::MethodRecord *> records;
    std::string patch_dir = VORN_FUZZ_PATCHES;
    vorn_model::Model model{patch_dir};
    vorn_model::NodeState *modelled = nullptr;

    bool dsp = false;
    long long echo_id = 0;
    long long last_closed = 0;
    // Asking for the devices reads the sound system's setup: once per input.
    bool devices_listed = false;
    bool closed_any = false;
};

State *state;
// VORN_FUZZ_TRACE=1 prints each call and its result, to read what an input does.
bool trace = false;

const std::vector<vorn_model::ScriptMethod> &methods() { return vorn_model::script_methods(); }

int index_of(const char *name)
{
    for (size_t i = 0; i < methods().size(); ++i)
        if (methods()[i].name == name)
            return static_cast<int>(i);
    fault(std::string("the table of methods has no ") + name);
}

// Indices into the table, found when the fuzzer starts.
int INIT, OPEN_PATCH, CLOSE_PATCH, SUBSCRIBE, HAS_MESSAGE, GET_NEXT, START_MESSAGE, ADD_SYMBOL, ADD_FLOAT,
    FINISH_LIST, COMPUTE_AUDIO, SET_VERBOSE;

void find_methods()
{
    const struct {
        int *index;
        const char *name;
    } wanted[] = {
        {&INIT, "init"}, {&OPEN_PATCH, "openPatch"}, {&CLOSE_PATCH, "closePatch"}, {&SUBSCRIBE, "subscribe"},
        {&HAS_MESSAGE, "has_message"}, {&GET_NEXT, "get_next"}, {&START_MESSAGE, "start_message"},
        {&ADD_SYMBOL, "add_symbol"}, {&ADD_FLOAT, "add_float"}, {&FINISH_LIST, "finish_list"},
        {&COMPUTE_AUDIO, "computeAudio"}, {&SET_VERBOSE, "set_verbose"},
    };
    for (const auto &w : wanted)
        *w.index = index_of(w.name);
}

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
    const vorn_model::ScriptMethod &m = methods()[index];
    if (trace) {
        std::string line = m.name + "(";
        for (size_t i = 0; i < args.size(); ++i)
            line += (i ? ", " : "") + shown(args[i]);
        std::printf("%s) -> %s\n", line.c_str(), shown(result).c_str());
        std::fflush(stdout);
    }
    const godot_variant_type wanted = vorn_model::result_type(m, args.size());
    if (result.type() != wanted)
        fault(m.name + " with " + std::to_string(args.size()) + " arguments returned " + type_name(result.type()) +
              ", not " + type_name(wanted));
    return result;
}

Value call0(int index)
{
    std::vector<Value> none;
    return call(index, none);
}

bool has_message()
{
    const bool result = call0(HAS_MESSAGE).as_bool();
    check(state->model.has_message(*state->modelled, result));
    return result;
}

void get_next() { check(state->model.get_next(*state->modelled, call0(GET_NEXT).items())); }

// Hands out every list waiting, checking each against what was expected.
void drain()
{
    while (has_message())
        get_next();
}

void finish_list(std::vector<Value> &args)
{
    State &s = *state;
    // Whatever is still in libpd's queue moves to the node's first, so the
    // lists of this call always fit the queue.
    if (s.model.ring_waiting())
        has_message();
    const std::string receiver = script_text(args.at(0));
    const vorn_model::Sending sending = s.model.sending(receiver);
    const bool bound = s.model.bindings(receiver) > 0;

    const int result = static_cast<int>(call(FINISH_LIST, args).as_int());
    if (result != 0 && result != -1)
        fault("finish_list returned " + std::to_string(result));
    if (bound && result != 0)
        fault("finish_list to \"" + receiver + "\", which has receivers, returned " + std::to_string(result));
    if (result != 0 && !sending.delivery.lists.empty())
        fault("finish_list returned -1 for a receiver that passes lists on");
    s.model.sent(sending);
    // A patch printed the list into the same queue, which long lists can
    // fill: lists may then be dropped, but none may be wrong. Read it all
    // before more go in.
    if (sending.delivery.lossy)
        drain();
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
            long long id = s.last_closed;
            const auto &open = s.model.open_patches();
            if (!open.empty() && in.ConsumeBool())
                id = open[in.ConsumeIntegralInRange<size_t>(0, open.size() - 1)]->id;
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
    if (static_cast<int>(s.model.open_patches().size()) > max_open_patches)
        return;
    const Fixture &f = fixtures[chosen];
    const std::string dir = f.dir ? f.dir : s.patch_dir;
    if (!args.empty())
        args[0] = Value::utf8(f.name);
    if (args.size() > 1)
        args[1] = Value::utf8(dir);
    const Value result = call(OPEN_PATCH, args);
    if (args.size() < 2)
        return;
    const bool opens = vorn_model::Model::opens(f.name, dir);
    check(s.model.patch_opened(*s.modelled, s.model.known_file(f.name, dir), opens, result.as_int(),
                               std::string("openPatch of ") + f.name + " in \"" + dir + "\""));
}

bool is_open(long long id)
{
    for (const auto &p : state->model.open_patches())
        if (p->id == id)
            return true;
    return false;
}

void close_patch(std::vector<Value> &args)
{
    State &s = *state;
    call(CLOSE_PATCH, args);
    if (args.empty())
        return;
    const int id = script_int(args[0]);
    if (is_open(id)) {
        s.closed_any = true;
        s.last_closed = id;
        if (id == s.echo_id)
            s.echo_id = 0;
    }
    s.model.patch_closed(*s.modelled, id);
}

void one_call(FuzzedDataProvider &in)
{
    State &s = *state;
    Decoder decode{in};
    const int index = in.ConsumeIntegralInRange<int>(0, static_cast<int>(methods().size()) - 1);
    const int argc = in.ConsumeIntegralInRange<int>(0, 5);
    std::vector<Value> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(decode.value());
    const vorn_model::ScriptMethod &m = methods()[index];
    if (skipped(m.name))
        return;
    if (m.result == GODOT_VARIANT_TYPE_ARRAY && index != GET_NEXT) {
        if (s.devices_listed)
            return;
        s.devices_listed = true;
    }
    const bool enough = static_cast<size_t>(argc) >= m.arity();

    if (index == OPEN_PATCH) {
        open_patch(args, in);
    } else if (index == CLOSE_PATCH) {
        close_patch(args);
    } else if (index == SUBSCRIBE) {
        call(index, args);
        if (enough)
            s.model.subscribed(*s.modelled, script_text(args[0]));
    } else if (index == HAS_MESSAGE) {
        has_message();
    } else if (index == GET_NEXT) {
        get_next();
    } else if (index == START_MESSAGE) {
        if (!enough) {
            call(index, args);
            return;
        }
        int length = script_int(args[0]);
        if (length > max_length) {
            length %= max_length + 1;
            args[0] = Value(static_cast<int64_t>(length));
        }
        const int64_t result = call(index, args).as_int();
        if (result != 0)
            fault("start_message(" + std::to_string(length) + ") returned " + std::to_string(result));
        check(s.model.message_started(length, result));
    } else if (index == ADD_SYMBOL || index == ADD_FLOAT) {
        call(index, args);
        if (enough && !s.model.builder_full())
            s.model.added(index == ADD_SYMBOL ? vorn_model::symbol_atom(script_text(args[0]))
                                              : vorn_model::float_atom(script_float(args[0])));
    } else if (index == FINISH_LIST) {
        if (enough)
            finish_list(args);
        else
            call(index, args);
    } else if (index == COMPUTE_AUDIO) {
        call(index, args);
        if (enough) {
            // DSP goes to Pd through the same builder: one float.
            s.dsp = args[0].as_bool();
            s.model.dsp_sent(s.dsp);
        }
    } else {
        call(index, args);
    }
}

void open_echo()
{
    State &s = *state;
    std::vector<Value> args{Value::utf8("echo.pd"), Value::utf8(s.patch_dir)};
    const long long id = call(OPEN_PATCH, args).as_int();
    if (id <= 0)
        fault("the fixture echo.pd did not open from " + s.patch_dir);
    check(s.model.patch_opened(*s.modelled, s.model.known_file("echo.pd", s.patch_dir), true, id, "openPatch of echo.pd"));
    s.echo_id = id;
}

// Back to the state every input starts from.
void settle()
{
    State &s = *state;
    drain();
    std::vector<long long> others;
    for (const auto &p : s.model.open_patches())
        if (p->id != s.echo_id)
            others.push_back(p->id);
    for (long long id : others) {
        std::vector<Value> args{Value(static_cast<int64_t>(id))};
        call(CLOSE_PATCH, args);
        s.model.patch_closed(*s.modelled, static_cast<int>(id));
        s.closed_any = true;
    }
    if (!s.echo_id)
        open_echo();
    std::vector<Value> off{Value(false)};
    call(SET_VERBOSE, off);
    if (s.dsp) {
        call(COMPUTE_AUDIO, off);
        s.model.dsp_sent(false);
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
    const long long started = call(START_MESSAGE, empty).as_int();
    if (started != 0)
        fault("start_message(0) failed");
    check(s.model.message_started(0, started));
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
    find_methods();
    state = new State;
    State &s = *state;
    s.engine = new host::Engine(host::EntryPoints{godot_gdnative_init, godot_nativescript_init, godot_gdnative_terminate});
    if (s.engine->classes().size() != 1)
        fault("the library registered " + std::to_string(s.engine->classes().size()) + " classes");
    const host::ClassRecord &cls = s.engine->classes()[0];
    if (cls.methods.size() != methods().size())
        fault("the node registered " + std::to_string(cls.methods.size()) + " methods");
    for (size_t i = 0; i < methods().size(); ++i) {
        if (cls.methods[i].name != methods()[i].name)
            fault("method " + std::to_string(i) + " is " + cls.methods[i].name + ", not " + methods()[i].name);
        s.records.push_back(&cls.methods[i]);
    }
    s.node = s.engine->create(cls.name);
    s.modelled = &s.model.add_node();
    // The engine frees the registrations' data before the host's records of
    // them go at exit, where LeakSanitizer looks.
    std::atexit([] { delete state->engine; });
    // The engine starts once, on no devices, so that has_message drains Pd's queue.
    std::vector<Value> none;
    call(INIT, none);
    std::vector<Value> start{Value(0), Value(2), Value(48000), Value(256)};
    const Value started = call(INIT, start);
    if (started.as_int() != 0)
        fault("init(0, 2, 48000, 256) gave " + started.utf8());
    s.model.started(*s.modelled);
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
