#include "script_driver.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "jack_recorder.hpp"

namespace vorn_driver {

using host::Value;
using vorn_model::describe;
using vorn_model::script_float;
using vorn_model::script_int;
using vorn_model::script_text;
using vorn_model::short_text;

namespace {

constexpr size_t max_nodes = 3;
constexpr int max_instances = 2;

const std::string wide_name = "\xC4\x80\xD0\x80\xE4\xB8\x80\xF0\x90\x80\x80"; // U+0100 U+0400 U+4E00 U+10000
// The last "e" is a literal of its own, since a hex escape takes in every hex digit that follows
// and "\x9Fe" would be one escape.
const std::string umlaut_name = "gr\xC3\xBC\xC3\x9F" "e";

// Device and inode name the file behind descriptor 0, so a descriptor that was closed and taken
// over by another file is noticed too. False when 0 is not open.
bool stdin_identity(unsigned long long &dev, unsigned long long &ino)
{
    struct stat st;
    if (fstat(0, &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

} // namespace

struct Driver::Node {
    std::unique_ptr<vorn_test::Node> node;
    // What the model knows of it.
    vorn_model::NodeState *state = nullptr;
    int serial = 0;
    // The last path given to set_gui_path, kept so that finish() knows whether it has to clear it.
    std::string gui_path;
};

Driver::Driver(uint64_t seed, std::string patch_dir)
    : rng_(seed), seed_(seed), patch_dir_(std::move(patch_dir)), model_(patch_dir_)
{
    // A run with no standard input (CI's) gets one, so that a call that
    // closes descriptor 0 shows.
    if (!stdin_identity(stdin_dev_, stdin_ino_))
        open("/dev/null", O_RDONLY);
    stdin_checked_ = stdin_identity(stdin_dev_, stdin_ino_);
}

Driver::~Driver()
{
    // Finds nodes only when the run stopped early, since finish() leaves none behind.
    while (!nodes_.empty()) {
        nodes_.back()->node->free();
        nodes_.pop_back();
    }
}

// The last calls, a run of the same call as one line.
void Driver::note(const std::string &entry)
{
    // VORN_DRIVER_TRACE: every call as it is made, for a run that crashes.
    static const bool trace = std::getenv("VORN_DRIVER_TRACE") != nullptr;
    if (trace) {
        std::fprintf(stderr, "driver: %s\n", entry.c_str());
        std::fflush(stderr);
    }
    // Polling loops repeat the same call many times; as one entry they don't push the calls that
    // matter out of the 40 kept.
    if (!recent_.empty() && recent_.back().first == entry) {
        ++recent_.back().second;
        return;
    }
    recent_.emplace_back(entry, 1);
    if (recent_.size() > 40)
        recent_.pop_front();
}

// Keeps the first failure, with the seed and the step needed to repeat it, and ignores later ones,
// which may just follow from it. Returns false so that a check can end with "return fail(...)".
bool Driver::fail(const std::string &what)
{
    if (failure_.empty()) {
        failure_ = "seed " + std::to_string(seed_) + ", step " + std::to_string(step_) + ", call " +
                   std::to_string(figures_.calls) + ": " + what + "\nthe last calls:\n";
        for (const auto &line : recent_)
            failure_ += "  " + line.first + (line.second > 1 ? " (" + std::to_string(line.second) + " times)" : "") + "\n";
    }
    return false;
}

std::string Driver::describe_args(const std::vector<Value> &list) const
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? ", " : "") + describe(list[i]);
    return out;
}

// ---- arguments ----

Value Driver::any_value()
{
    // Chosen around limits. A list of 1021 atoms takes 40 + 16 * 1021 = 16376 bytes and fits the
    // ring, one of 1022 takes 16392 and does not. 2^32 + 3 reaches the library as 3 and -2^32 as
    // 0.
    static const int64_t ints[] = {0, 1, -1, 2, 7, 31, 32, 33, 100, 1021, 1022, 48000, 256,
                                   std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                   int64_t{1} << 31, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min(), (int64_t{1} << 32) + 3, -(int64_t{1} << 32)};
    // Includes values that a float cannot keep: 1e-320 becomes 0 and 16777217 becomes 16777216.
    // NaN and -0.0 need the special comparisons in matches().
    static const double reals[] = {0.0, -0.0, 0.5, -1.5, 1e300, -1e300, std::nan(""),
                                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   1e-320, 3.4028235e38, 2147483648.0, 9.3e18, 1e-45, 16777217.0, 440.25};
    // Texts such as "12" and "-3.5e2" look like numbers but must come back as strings when added
    // as symbols.
    static const std::vector<std::string> texts = {
        "", "x", "x y", "12", "-3.5e2", "  7", "0x10", "Null", umlaut_name, wide_name, "\xE2\x82\xAC 5",
        "\xF0\x9F\x8E\xB5", "\xC3\xBF", "\xC4\x80", "semi;colon", "$1", "{brace}", "\\", std::string(1200, 'a'),
        "echo", "to_vorn"};
    // The first needs its length given, or the constructor would stop at the NUL. 0xD800 and
    // 0x110000 are no characters, and script_text() expects U+FFFD in their place.
    static const std::vector<std::wstring> wides = {
        std::wstring(L"ab\0cd", 5), std::wstring(1, wchar_t(0xD800)) + L"x",
        std::wstring{wchar_t(0x100), wchar_t(0x200), wchar_t(0x4E00), wchar_t(0x10000), wchar_t(0x10F00)},
        std::wstring{wchar_t(0x110000), L'z'}, std::wstring(3, wchar_t(0xFF00))};
    switch (pick(8)) {
    case 0:
        return Value();
    case 1:
        return Value(chance(0.5));
    case 2:
        return Value(ints[pick(std::size(ints))]);
    case 3:
        return Value(reals[pick(std::size(reals))]);
    case 4:
    case 5:
        return Value::utf8(texts[pick(texts.size())]);
    case 6:
        return Value::wide(wides[pick(wides.size())]);
    default: {
        switch (pick(3)) {
        case 0:
            return Value::array({});
        case 1:
            return Value::array({Value(int64_t{1}), Value::utf8("a")});
        default:
            return Value::array({Value::array({Value(2.5)}), Value()});
        }
    }
    }
}

// Four times in five a value the method is meant for, so that the script gets past the argument
// checks; otherwise a value of any type. The other argument helpers work the same way.
Value Driver::int_arg(const std::vector<long long> &usual)
{
    if (chance(0.8))
        return Value(static_cast<int64_t>(usual[pick(usual.size())]));
    return any_value();
}

Value Driver::text_arg(const std::vector<std::string> &usual)
{
    if (chance(0.8))
        return Value::utf8(usual[pick(usual.size())]);
    return any_value();
}

Value Driver::float_arg()
{
    // Multiples of 1/8 from -250 to 250, which a float holds exactly.
    if (chance(0.7))
        return Value(static_cast<double>(static_cast<int64_t>(pick(4001)) - 2000) / 8.0);
    return any_value();
}

Value Driver::bool_arg()
{
    if (chance(0.8))
        return Value(chance(0.5));
    return any_value();
}

// ids_seen_ keeps closed ids and those of other nodes, so stale and foreign ids are tried as well
// as valid ones.
Value Driver::patch_id_arg()
{
    if (!ids_seen_.empty() && chance(0.75))
        return Value(static_cast<int64_t>(ids_seen_[pick(ids_seen_.size())]));
    return int_arg({0, -1, 1, 1000, std::numeric_limits<int32_t>::max()});
}

Value Driver::receiver_arg()
{
    // Names repeated here are picked more often.
    static const std::vector<std::string> names = {
        "echo", "echo", "echo", "later", "to_vorn", "other", "echo-other", "az", "el", "probe", "kinds",
        "nobody", umlaut_name, wide_name, "", "x y"};
    if (chance(0.85))
        return Value::utf8(names[pick(names.size())]);
    return any_value();
}

// ---- calls ----

bool Driver::call(Node &n, const char *method, std::vector<Value> args, Value *result, std::string *err)
{
    const vorn_model::ScriptMethod &m = vorn_model::script_method(method);
    bool short_call = false;
    if (!exact_) {
        if (m.arity() > 0 && chance(0.04)) {
            args.resize(pick(m.arity()));
            short_call = true;
        } else if (chance(0.04)) {
            const size_t extra = 1 + pick(3);
            for (size_t i = 0; i < extra; ++i)
                args.push_back(any_value());
        }
    }
    const std::string line = "node" + std::to_string(n.serial) + "." + method + "(" + describe_args(args) + ")";
    ++figures_.calls;
    if (err)
        testing::internal::CaptureStderr();
    Value r = n.node->call(method, args);
    if (err)
        *err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = vorn_test::printed();
    lines_ = lines;
    std::string entry = line + " -> " + describe(r);
    for (const std::string &l : lines)
        entry += "\n      printed: " + short_text(l);
    note(entry);

    if (stdin_checked_) {
        unsigned long long dev = 0, ino = 0;
        if (!stdin_identity(dev, ino) || dev != stdin_dev_ || ino != stdin_ino_)
            return fail(std::string("the process's standard input was closed or replaced during ") + method);
    }
    if (short_call) {
        ++figures_.short_calls;
        if (r.type() != vorn_model::result_type(m, args.size()))
            return fail(std::string(method) + " with too few arguments returned " + describe(r));
        const std::string said = vorn_model::short_call_line(m, args.size());
        if (lines != std::vector<std::string>{said})
            return fail(std::string(method) + " with too few arguments printed " + std::to_string(lines.size()) +
                        " lines, not \"" + said + "\"" + (lines.empty() ? "" : ": first \"" + lines[0] + "\""));
        short_ = true;
        return true;
    }
    short_ = false;
    for (const std::string &l : lines)
        if (l.rfind("Vorn.", 0) == 0 && l.find(": takes ") != std::string::npos)
            return fail(std::string(method) + " with enough arguments printed \"" + l + "\"");
    if (r.type() != vorn_model::result_type(m, args.size()))
        return fail(std::string(method) + " returned " + describe(r) + ", of the wrong type");
    if (result)
        *result = r;
    return true;
}

bool Driver::do_has_message(Node &n)
{
    Value r;
    if (!call(n, "has_message", {}, &r))
        return false;
    if (short_)
        return true;
    const std::string lost = model_.lost_lines(lines_);
    if (!lost.empty())
        return fail(lost);
    const std::string wrong = model_.has_message(*n.state, r.as_bool());
    return wrong.empty() || fail(wrong);
}

bool Driver::do_get_next(Node &n)
{
    Value r;
    if (!call(n, "get_next", {}, &r))
        return false;
    if (short_)
        return true;
    vorn_model::Model::Taken taken;
    const std::string wrong = model_.get_next(*n.state, r.items(), &taken);
    if (!wrong.empty())
        return fail(wrong);
    if (taken == vorn_model::Model::Taken::list)
        ++figures_.lists_checked;
    else if (taken == vorn_model::Model::Taken::answer)
        ++figures_.answers_checked;
    return true;
}

bool Driver::do_start_message(Node &n, const Value &length)
{
    Value r;
    if (!call(n, "start_message", {length}, &r))
        return false;
    if (short_)
        return true;
    const std::string wrong = model_.message_started(script_int(length), r.as_int());
    return wrong.empty() || fail(wrong);
}

bool Driver::do_add(Node &n, bool symbol, const Value &atom)
{
    std::string err;
    if (!call(n, symbol ? "add_symbol" : "add_float", {atom}, nullptr, &err))
        return false;
    if (short_)
        return true;
    // After a start that failed, every add is refused until one succeeds.
    if (model_.builder_full()) {
        if (err.find(vorn_model::refusal_line(symbol, model_.room())) == std::string::npos)
            return fail("a full builder (" + std::to_string(model_.room()) + ") did not refuse the atom; stderr: " +
                        err);
        ++figures_.refusals;
        return true;
    }
    if (err.find("Pd: cannot add") != std::string::npos)
        return fail("the builder refused an atom with " + std::to_string(model_.builder().size()) + " of " +
                    std::to_string(model_.room()) + " taken: " + err);
    model_.added(symbol ? vorn_model::symbol_atom(script_text(atom)) : vorn_model::float_atom(script_float(atom)));
    return true;
}

bool Driver::do_finish_list(Node &n, const Value &receiver_value)
{
    if (model_.builder_failed()) {
        // A start that failed: nothing goes out, whatever the receiver.
        Value r;
        if (!call(n, "finish_list", {receiver_value}, &r))
            return false;
        if (!short_ && r.as_int() != -1)
            return fail("finish_list after a failed start_message returned " + std::to_string(r.as_int()));
        return true;
    }
    Value receiver = receiver_value;
    vorn_model::Sending sending = model_.sending(script_text(receiver));
    if (sending.clock && model_.builder().size() > vorn_model::clock_atoms) {
        receiver = Value::utf8("nobody");
        sending = model_.sending("nobody");
    }
    if (!model_.fits(sending)) {
        // What the ring would then hold is not sure: read it first, as a
        // script would, and if even that is not enough send to nobody.
        if (!do_has_message(*nodes_[pick(nodes_.size())]))
            return false;
        if (!model_.fits(sending)) {
            receiver = Value::utf8("nobody");
            sending = model_.sending("nobody");
        }
    }
    const std::string name = script_text(receiver);
    const int bound = model_.bindings(name);
    Value r;
    if (!call(n, "finish_list", {receiver}, &r))
        return false;
    if (short_)
        return true;
    const long long want = bound > 0 ? 0 : -1;
    if (r.as_int() != want)
        return fail("finish_list to \"" + short_text(name) + "\" with " + std::to_string(bound) +
                    " receivers returned " + std::to_string(r.as_int()));
    model_.sent(sending);
    return true;
}

bool Driver::do_subscribe(Node &n, const Value &name)
{
    std::string err;
    if (!call(n, "subscribe", {name}, nullptr, &err))
        return false;
    if (short_)
        return true;
    const std::string text = script_text(name);
    const bool again = model_.subscribed(*n.state, text);
    const bool warned = err.find(vorn_model::duplicate_binding_warning) != std::string::npos;
    if (again != warned)
        return fail("subscribe(\"" + short_text(text) + "\") " + (again ? "again did not warn" : "warned the first time"));
    return true;
}

bool Driver::do_open(Node &n, const Value &name_value, const Value &dir)
{
    Value name = name_value;
    const std::string d = script_text(dir);
    const vorn_model::PatchFile *file = model_.known_file(script_text(name), d);
    if (file && model_.instances(file) >= max_instances) {
        name = Value::utf8("missing.pd");
        file = nullptr;
    }
    const std::string text = script_text(name);
    const bool opens = vorn_model::Model::opens(text, d);
    if (opens && !file)
        return fail("the driver chose a file it does not know: " + d + "/" + text);
    Value r;
    if (!call(n, "openPatch", {name, dir}, &r))
        return false;
    if (short_)
        return true;
    const long long id = r.as_int();
    const std::string wrong =
        model_.patch_opened(*n.state, file, opens, id, "openPatch(\"" + short_text(text) + "\", \"" + short_text(d) + "\")");
    if (!wrong.empty())
        return fail(wrong);
    if (opens) {
        ids_seen_.push_back(id);
        ++figures_.patches_opened;
    }
    return true;
}

bool Driver::do_close(Node &n, const Value &id)
{
    if (!call(n, "closePatch", {id}))
        return false;
    if (!short_)
        model_.patch_closed(*n.state, script_int(id));
    return true;
}

bool Driver::do_start(Node &n, bool named, std::vector<Value> args)
{
    std::string err;
    Value r;
    if (!call(n, named ? "init_devices" : "init", std::move(args), &r, &err))
        return false;
    if (short_)
        return true;
    const long long got = r.as_int();
    if (got != 0 && got != 1)
        return fail(std::string(named ? "init_devices" : "init") + " returned " + std::to_string(got));
    if (got != 0)
        return true;
    const bool again = model_.started(*n.state);
    const bool warned = err.find(vorn_model::duplicate_binding_warning) != std::string::npos;
    if (again != warned)
        return fail(std::string("a start ") + (again ? "did not warn of" : "warned of") + " binding \"to_vorn\" again");
    ++figures_.starts;
    return true;
}

bool Driver::do_dsp(Node &n, bool stop)
{
    Value on = stop ? Value(false) : bool_arg();
    if (!call(n, stop ? "stop" : "computeAudio", stop ? std::vector<Value>{} : std::vector<Value>{on}))
        return false;
    if (!short_)
        model_.dsp_sent(!stop && on.as_bool());
    return true;
}

bool Driver::do_devices(Node &n, bool inputs)
{
    Value r;
    if (!call(n, inputs ? "get_available_input_devices" : "get_available_output_devices", {}, &r))
        return false;
    if (short_)
        return true;
    for (const Value &v : r.items()) {
        if (v.type() != GODOT_VARIANT_TYPE_STRING)
            return fail("a device name that is no string: " + describe(r));
        if (device_names_.size() < 8 &&
            std::find(device_names_.begin(), device_names_.end(), v.utf8()) == device_names_.end())
            device_names_.push_back(v.utf8());
    }
    return true;
}

bool Driver::do_set(Node &n, int which)
{
    switch (which) {
    case 0: {
        const Value volume = float_arg();
        if (!call(n, "set_volume", {volume}))
            return false;
        if (short_)
            return true;
        const bool refused = vorn_model::volume_refused(volume);
        const bool said = std::find(lines_.begin(), lines_.end(), vorn_model::volume_refusal_line) != lines_.end();
        if (refused != said)
            return fail(std::string("set_volume(") + describe(volume) + ") " +
                        (refused ? "did not refuse it" : "refused it"));
        return true;
    }
    case 1:
        return call(n, "set_verbose", {bool_arg()});
    default: {
        // Never a folder that holds Pd's editor: that would start it.
        Value path = text_arg({"", "", "/nonexistent/vorn-editor", "no-such-folder"});
        if (!call(n, "set_gui_path", {path}))
            return false;
        if (!short_)
            n.gui_path = script_text(path);
        return true;
    }
    }
}

bool Driver::make_node()
{
    if (nodes_.size() >= max_nodes)
        return true;
    auto n = std::make_unique<Node>();
    n->state = &model_.add_node();
    n->serial = n->state->serial;
    note("new node" + std::to_string(n->serial));
    n->node = std::make_unique<vorn_test::Node>();
    vorn_test::printed();
    nodes_.push_back(std::move(n));
    ++figures_.nodes_made;
    return true;
}

bool Driver::free_node(size_t index)
{
    Node &n = *nodes_[index];
    note("free node" + std::to_string(n.serial));
    n.node->free();
    vorn_test::printed();
    model_.free_node(n.serial);
    nodes_.erase(nodes_.begin() + static_cast<long>(index));
    ++figures_.nodes_freed;
    return true;
}

// ---- the script ----

namespace {

const std::vector<long long> lengths = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 8, 8, 16, 31, 32, 33, 40, 100};

} // namespace

Value Driver::symbol_arg()
{
    return text_arg({"x", "foo", "12", "", "x y", umlaut_name, wide_name, "\xE2\x82\xAC", "\xC4\x80\xC8\x80",
                     "semi;colon", "$0", std::string(300, 'b')});
}

// A node as a game sets one up: started, the echo patch open, the stream on.
bool Driver::set_up(Node &n)
{
    if (!do_start(n, false, {Value(0), Value(2), Value(48000), Value(256)}))
        return false;
    if (chance(0.8) && !do_open(n, Value::utf8("echo.pd"), Value::utf8(patch_dir_)))
        return false;
    if (chance(0.4) && !do_open(n, Value::utf8("later.pd"), Value::utf8(patch_dir_)))
        return false;
    // In three runs out of ten no stream is started, and that counts as success.
    return !chance(0.7) || call(n, "streamstart", {});
}

bool Driver::compose(Node &n)
{
    size_t k = static_cast<size_t>(lengths[pick(lengths.size())]);
    if (chance(0.02))
        k = 300;
    else if (chance(0.007))
        k = 1100; // more than the ring holds
    if (!do_start_message(n, chance(0.9) ? Value(static_cast<int64_t>(k)) : any_value()))
        return false;
    for (size_t i = 0; i < k; ++i) {
        const bool symbol = chance(0.35);
        if (!do_add(n, symbol, symbol ? symbol_arg() : float_arg()))
            return false;
        if (nodes_.empty())
            return true;
    }
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    Value receiver = r < 0.55 ? Value::utf8("echo")
                     : r < 0.65 ? Value::utf8("to_vorn")
                     : r < 0.75 ? Value::utf8("later")
                                : receiver_arg();
    if (!do_finish_list(n, receiver))
        return false;
    if (chance(0.5)) {
        for (int i = 0; i < 2000; ++i) {
            if (!do_has_message(n))
                return false;
            if (n.state->queue.empty() && !chance(0.3))
                break;
            if (!do_get_next(n))
                return false;
        }
    }
    return true;
}

bool Driver::step()
{
    ++step_;
    if (nodes_.empty() && !(make_node() && set_up(*nodes_.back())))
        return false;
    Node &n = *nodes_[pick(nodes_.size())];
    struct Weighted {
        int op;
        double weight;
    };
    static const Weighted ops[] = {
        {0, 10},  {1, 10},   {2, 4},   {3, 8},   {4, 5},    {5, 8},   {6, 2},    {7, 4},
        {8, 2},   {9, 2},    {10, 0.6}, {11, 1}, {12, 1},   {13, 0.4}, {14, 0.5}, {15, 0.35},
        {16, 1},  {17, 0.6}, {18, 14}, {19, 1.5}, {20, 0.6}, {21, 3},  {22, 0.4},
    };
    double total = 0;
    for (const Weighted &w : ops)
        total += w.weight;
    double x = std::uniform_real_distribution<double>(0.0, total)(rng_);
    int op = 0;
    for (const Weighted &w : ops) {
        if (x < w.weight) {
            op = w.op;
            break;
        }
        x -= w.weight;
    }
    switch (op) {
    case 0:
        return do_has_message(n);
    case 1:
        return do_get_next(n);
    case 2:
        return do_start_message(n, int_arg({0, 1, 2, 5, 31, 32, 33, 64, 100, 1100, -1, -100,
                                            std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()}));
    case 3:
        return do_add(n, false, float_arg());
    case 4:
        return do_add(n, true, symbol_arg());
    case 5:
        return do_finish_list(n, receiver_arg());
    case 6:
        return do_subscribe(n, text_arg({"to_vorn", "other", "echo", "later", "probe", "az", "kinds", "x y", "",
                                         umlaut_name, wide_name}));
    case 7: {
        static const std::vector<std::string> names = {"echo.pd", "echo.pd", "later.pd", "utf8_echo.pd",
                                                       "wide_echo.pd", "kinds.pd", "binaural_source.pd",
                                                       "probe.pd", "missing.pd", "", "echo", "a"};
        return do_open(n, text_arg(names), text_arg({patch_dir_, patch_dir_, patch_dir_, "", "/nonexistent/vorn"}));
    }
    case 8:
        return do_close(n, patch_id_arg());
    case 9:
        return do_dsp(n, false);
    case 10:
        return do_dsp(n, true);
    case 11:
        return call(n, "streamstart", {});
    case 12:
        return do_start(n, false,
                        {int_arg({0, 0, 1, 2, 8, -1}), int_arg({2, 2, 2, 1, 8, 0, -1}),
                         int_arg({48000, 48000, 48000, 44100, 0, -48000}), int_arg({256, 256, 64, 0, -1, 1 << 20})});
    case 13: {
        std::vector<std::string> names = device_names_;
        names.insert(names.end(), {"", "no such device"});
        return do_start(n, true, {text_arg(names), text_arg(names)});
    }
    case 14:
        return make_node() && (!chance(0.7) || set_up(*nodes_.back()));
    case 15:
        return free_node(pick(nodes_.size()));
    case 16:
        return do_set(n, 0);
    case 17:
        return do_set(n, 1);
    case 18:
        return compose(n);
    case 19:
        // Time for the audio thread, and the clock patch's answers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + pick(10)));
        return true;
    case 20:
        return do_devices(n, pick(2) == 0);
    case 21: {
        for (int i = 0; i < 3000; ++i) {
            if (!do_has_message(n))
                return false;
            if (short_)
                continue;
            if (n.state->queue.empty() && !n.state->may_hold_answers)
                break;
            if (!do_get_next(n))
                return false;
        }
        return true;
    }
    default:
        return do_set(n, 2);
    }
}

bool Driver::run(long long steps)
{
    // Counts library calls, not steps: one compose can make hundreds, so the run may go past the
    // number, while a pause adds none.
    const long long until = figures_.calls + steps;
    while (figures_.calls < until)
        if (!step())
            return false;
    return true;
}

bool Driver::finish()
{
    exact_ = true;
    // Every queue read to its end.
    for (auto &node : nodes_) {
        Node &n = *node;
        for (int i = 0; i < 100000; ++i) {
            if (!do_has_message(n))
                return false;
            if (n.state->queue.empty() && !n.state->may_hold_answers)
                break;
            if (!do_get_next(n))
                return false;
        }
        if (!n.state->queue.empty())
            return fail("a queue did not empty");
    }
    // The clock patch answers on the newest node's running stream. Now and
    // then a node's audio library finds no JACK server when it is made, and
    // then uses another back end with no devices: the check moves on to a
    // new node, a few times.
    std::string why;
    for (int attempt = 1;; ++attempt) {
        if (nodes_.empty() || attempt > 1) {
            if (nodes_.size() >= max_nodes)
                free_node(0);
            make_node();
        }
        Node &n = *nodes_.back();
        if (!n.gui_path.empty() && !call(n, "set_gui_path", {Value::utf8("")}))
            return false;
        n.gui_path.clear();
        if (!do_open(n, Value::utf8("later.pd"), Value::utf8(patch_dir_)) || !do_dsp(n, true) ||
            !do_start(n, false, {Value(0), Value(2), Value(48000), Value(256)}) || !call(n, "streamstart", {}))
            return false;
        if (!n.state->started)
            return fail("the last node did not start");
        const double tag = 4096.5 + static_cast<double>(model_.clock_serial());
        if (!do_start_message(n, Value(int64_t{1})) || !do_add(n, false, Value(tag)) ||
            !do_finish_list(n, Value::utf8("later")))
            return false;
        const long long awaited = model_.clock_serial();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (model_.last_answer_serial() < awaited && std::chrono::steady_clock::now() < until) {
            if (!do_has_message(n))
                return false;
            if (!n.state->queue.empty() || n.state->may_hold_answers) {
                if (!do_get_next(n))
                    return false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (model_.last_answer_serial() >= awaited)
            break;
        // Why: no stream on the server, or a server that runs no periods.
        try {
            const std::vector<std::string> ports = host::JackRecorder::ports("^vorn");
            why = "the nodes' ports on the server:";
            for (const std::string &p : ports)
                why += " " + p;
            if (ports.empty()) {
                why += " none";
            } else {
                host::JackRecorder recorder({ports.front()}, 0.2);
                recorder.record(0.1);
                why += "; the server runs its periods";
            }
        } catch (const std::exception &e) {
            why += std::string("; the server: ") + e.what();
        }
        if (attempt == 3)
            return fail("the clock patch did not answer within 5 s on a started stream, on three nodes; " + why);
        note("no clock answer: " + why);
        ++figures_.restarts;
    }
    while (!nodes_.empty())
        free_node(pick(nodes_.size()));
    return true;
}

} // namespace vorn_driver
