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
#include <filesystem>
#include <limits>
#include <thread>

#include "jack_recorder.hpp"
#include "text.hpp"

namespace vorn_driver {

using host::Value;

namespace {

// libpd's ring of Pd's output: 16384 bytes, one always empty; an entry is
// a 40-byte head and 16 bytes per atom.
constexpr long ring_room = 16383;
constexpr long entry_bytes = 40;
constexpr long atom_bytes = 16;
// Room kept for console lines that no call of the script causes (the audio
// thread's), and for those a call may cause.
constexpr long unexplained_prints = 2000;
constexpr long start_prints = 1500;
constexpr long open_prints = 800;
constexpr long sink_prints = 300;
constexpr long other_prints = 300;

constexpr size_t max_nodes = 3;
constexpr int max_instances = 2;
// Lists for the clock patch stay short, so that the answers it may still
// give stay within a known number of bytes.
constexpr size_t clock_atoms = 8;

long list_bytes(size_t atoms) { return entry_bytes + atom_bytes * static_cast<long>(atoms); }

const std::string wide_name = "\xC4\x80\xD0\x80\xE4\xB8\x80\xF0\x90\x80\x80"; // U+0100 U+0400 U+4E00 U+10000
const std::string umlaut_name = "gr\xC3\xBC\xC3\x9F" "e";

enum class Route { to_vorn, to_other, clock, kinds, sink };

struct PatchFile {
    const char *file;
    std::vector<std::pair<std::string, Route>> receivers;
};

const std::vector<PatchFile> &patch_files()
{
    static const std::vector<PatchFile> files = {
        {"echo.pd", {{"echo", Route::to_vorn}, {"echo-other", Route::to_other}}},
        {"later.pd", {{"later", Route::clock}}},
        {"utf8_echo.pd", {{umlaut_name, Route::to_vorn}}},
        {"wide_echo.pd", {{wide_name, Route::to_vorn}}},
        {"kinds.pd", {{"kinds", Route::kinds}}},
        {"binaural_source.pd", {{"az", Route::sink}, {"el", Route::sink}}},
        {"probe.pd", {{"probe", Route::sink}}},
    };
    return files;
}

struct MethodInfo {
    const char *name;
    size_t args;
    godot_variant_type result;
};

const MethodInfo methods[] = {
    {"get_available_input_devices", 0, GODOT_VARIANT_TYPE_ARRAY},
    {"get_available_output_devices", 0, GODOT_VARIANT_TYPE_ARRAY},
    {"init_devices", 2, GODOT_VARIANT_TYPE_INT},
    {"init", 4, GODOT_VARIANT_TYPE_INT},
    {"streamstart", 0, GODOT_VARIANT_TYPE_NIL},
    {"stop", 0, GODOT_VARIANT_TYPE_NIL},
    {"openPatch", 2, GODOT_VARIANT_TYPE_INT},
    {"closePatch", 1, GODOT_VARIANT_TYPE_NIL},
    {"subscribe", 1, GODOT_VARIANT_TYPE_NIL},
    {"has_message", 0, GODOT_VARIANT_TYPE_BOOL},
    {"get_next", 0, GODOT_VARIANT_TYPE_ARRAY},
    {"start_message", 1, GODOT_VARIANT_TYPE_INT},
    {"add_symbol", 1, GODOT_VARIANT_TYPE_NIL},
    {"add_float", 1, GODOT_VARIANT_TYPE_NIL},
    {"finish_list", 1, GODOT_VARIANT_TYPE_INT},
    {"computeAudio", 1, GODOT_VARIANT_TYPE_NIL},
    {"set_volume", 1, GODOT_VARIANT_TYPE_NIL},
    {"set_gui_path", 1, GODOT_VARIANT_TYPE_NIL},
    {"set_verbose", 1, GODOT_VARIANT_TYPE_NIL},
};

const MethodInfo &method_info(const std::string &name)
{
    for (const MethodInfo &m : methods)
        if (name == m.name)
            return m;
    throw std::invalid_argument("no method " + name);
}

// What the library's parameters see of an engine value, by the engine's
// conversions: the integer cut to its low 32 bits, the real made a float,
// the text up to its first NUL in the engine's UTF-8.
int script_int(const Value &v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v.as_int()))); }
// The real rounded to the nearest float; where that passes FLT_MAX, infinity.
float script_float(const Value &v)
{
    const double d = v.as_real();
    if (std::isnan(d) || std::fabs(d) < 0x1.ffffffp127)
        return static_cast<float>(d);
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

std::string script_text(const Value &v)
{
    const std::wstring wide = v.wide();
    return host::encode_utf8(wide.substr(0, wide.find(L'\0')));
}

std::string short_text(std::string text)
{
    if (text.size() > 40)
        text = text.substr(0, 37) + "...(" + std::to_string(text.size()) + ")";
    return text;
}

std::string describe_value(const Value &v)
{
    switch (v.type()) {
    case GODOT_VARIANT_TYPE_NIL:
        return "nil";
    case GODOT_VARIANT_TYPE_BOOL:
        return v.as_bool() ? "true" : "false";
    case GODOT_VARIANT_TYPE_INT:
        return std::to_string(v.as_int());
    case GODOT_VARIANT_TYPE_REAL:
        return "r" + v.utf8();
    case GODOT_VARIANT_TYPE_STRING:
        return "\"" + short_text(v.utf8()) + "\"";
    case GODOT_VARIANT_TYPE_ARRAY: {
        std::string out = "[";
        const std::vector<Value> items = v.items();
        for (size_t i = 0; i < items.size() && i < 6; ++i)
            out += (i ? ", " : "") + describe_value(items[i]);
        if (items.size() > 6)
            out += ", ...(" + std::to_string(items.size()) + ")";
        return out + "]";
    }
    }
    return "?";
}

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
    int serial = 0;
    // A start reached Pd: the node receives Pd's output and bound "to_vorn".
    bool started = false;
    std::set<std::string> bound;
    // Lists due in its queue, oldest first; within one delivery any order.
    std::deque<std::vector<List>> queue;
    // Its queue may also hold answers of the clock patch, which the model
    // cannot count: it knows their content and order only.
    bool may_hold_answers = false;
    long long last_answer = -1;
    std::string gui_path;
};

struct Driver::OpenPatch {
    long long id = 0;
    const PatchFile *file = nullptr;
    int owner = 0;
    // A clock patch that was sent a list may answer at any later time.
    bool armed = false;
};

struct Driver::Sent {
    List atoms;
    long long serial = 0;
    int copies_left = 0;
};

Driver::Driver(uint64_t seed, std::string patch_dir) : rng_(seed), seed_(seed), patch_dir_(std::move(patch_dir))
{
    // A run with no standard input (CI's) gets one, so that a call that
    // closes descriptor 0 shows.
    if (!stdin_identity(stdin_dev_, stdin_ino_))
        open("/dev/null", O_RDONLY);
    stdin_checked_ = stdin_identity(stdin_dev_, stdin_ino_);
}

Driver::~Driver()
{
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
    if (!recent_.empty() && recent_.back().first == entry) {
        ++recent_.back().second;
        return;
    }
    recent_.emplace_back(entry, 1);
    if (recent_.size() > 40)
        recent_.pop_front();
}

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

std::string Driver::describe(const std::vector<Value> &list) const
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? ", " : "") + describe_value(list[i]);
    return out;
}

std::string Driver::describe(const List &list)
{
    std::string out = "[";
    for (size_t i = 0; i < list.size() && i < 8; ++i) {
        if (i)
            out += " ";
        if (list[i].symbol) {
            out += "\"" + short_text(list[i].s) + "\"";
        } else {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(list[i].f));
            out += buffer;
        }
    }
    if (list.size() > 8)
        out += " ...(" + std::to_string(list.size()) + ")";
    return out + "]";
}

// ---- arguments ----

Value Driver::any_value()
{
    static const int64_t ints[] = {0, 1, -1, 2, 7, 31, 32, 33, 100, 1021, 1022, 48000, 256,
                                   std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                   int64_t{1} << 31, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min(), (int64_t{1} << 32) + 3, -(int64_t{1} << 32)};
    static const double reals[] = {0.0, -0.0, 0.5, -1.5, 1e300, -1e300, std::nan(""),
                                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                   1e-320, 3.4028235e38, 2147483648.0, 9.3e18, 1e-45, 16777217.0, 440.25};
    static const std::vector<std::string> texts = {
        "", "x", "x y", "12", "-3.5e2", "  7", "0x10", "Null", umlaut_name, wide_name, "\xE2\x82\xAC 5",
        "\xF0\x9F\x8E\xB5", "\xC3\xBF", "\xC4\x80", "semi;colon", "$1", "{brace}", "\\", std::string(1200, 'a'),
        "echo", "to_vorn"};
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

Value Driver::patch_id_arg()
{
    if (!ids_seen_.empty() && chance(0.75))
        return Value(static_cast<int64_t>(ids_seen_[pick(ids_seen_.size())]));
    return int_arg({0, -1, 1, 1000, std::numeric_limits<int32_t>::max()});
}

Value Driver::receiver_arg()
{
    static const std::vector<std::string> names = {
        "echo", "echo", "echo", "later", "to_vorn", "other", "echo-other", "az", "el", "probe", "kinds",
        "nobody", umlaut_name, wide_name, "", "x y"};
    if (chance(0.85))
        return Value::utf8(names[pick(names.size())]);
    return any_value();
}

// ---- the model ----

// A name that nodes subscribed is bound once in the process, however many.
bool Driver::node_bound(const std::string &name) const
{
    for (const auto &n : nodes_)
        if (n->bound.count(name))
            return true;
    return false;
}

int Driver::bindings(const std::string &name) const
{
    int count = node_bound(name) ? 1 : 0;
    for (const auto &p : open_)
        for (const auto &r : p->file->receivers)
            count += r.first == name;
    return count;
}

// What a list sent to `name` puts in Pd's ring: the lists, with the bytes
// of every entry and a bound on the console lines' bytes, and the lists too
// long to go in; `clock` when a clock patch received it.
void Driver::deliver(const std::string &name, const List &atoms, std::vector<List> &group, long &bytes,
                     long &too_long, long &prints, bool &clock)
{
    auto entry = [&](const List &l) {
        // An entry larger than the whole ring never goes in: it is lost.
        if (list_bytes(l.size()) > ring_room) {
            ++too_long;
            return;
        }
        group.push_back(l);
        bytes += list_bytes(l.size());
    };
    auto to_bound = [&](const std::string &bound_name, const List &l) {
        if (node_bound(bound_name))
            entry(l);
    };
    to_bound(name, atoms);
    for (const auto &p : open_) {
        for (const auto &r : p->file->receivers) {
            if (r.first != name)
                continue;
            switch (r.second) {
            case Route::to_vorn:
                to_bound("to_vorn", atoms);
                break;
            case Route::to_other:
                to_bound("other", atoms);
                break;
            case Route::clock:
                clock = true;
                // Its answers may land in the ring before the next drain.
                bytes += list_bytes(atoms.size() + 1);
                break;
            case Route::kinds: {
                // A bang, a float, a symbol and "foo 1 2" (only bytes), then the list 7 8.
                const int b = bindings("to_vorn");
                bytes += b * (3 * entry_bytes + list_bytes(2));
                if (b == 0)
                    prints += sink_prints;
                to_bound("to_vorn", List{Atom{false, 7.0f, {}}, Atom{false, 8.0f, {}}});
                break;
            }
            case Route::sink:
                prints += sink_prints;
                break;
            }
        }
    }
}

void Driver::drain()
{
    if (!queue_made_)
        return;
    // The newest node that has started receives; one that never did takes nothing.
    Node *target = nullptr;
    for (auto n = nodes_.rbegin(); n != nodes_.rend() && !target; ++n)
        if ((*n)->started)
            target = n->get();
    if (target) {
        for (auto &group : ring_)
            target->queue.push_back(std::move(group));
        if (answers_possible_)
            target->may_hold_answers = true;
    }
    ring_.clear();
    int armed = 0;
    for (const auto &p : open_)
        armed += p->armed;
    answers_possible_ = armed > 0;
    ring_bytes_ = unexplained_prints + armed * list_bytes(clock_atoms + 1);
}

bool Driver::matches(const List &want, const std::vector<Value> &got) const
{
    if (want.size() != got.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].symbol) {
            if (got[i].type() != GODOT_VARIANT_TYPE_STRING || got[i].utf8() != want[i].s)
                return false;
        } else {
            if (got[i].type() != GODOT_VARIANT_TYPE_REAL)
                return false;
            const double g = got[i].as_real();
            const double w = static_cast<double>(want[i].f);
            if (std::isnan(w) != std::isnan(g))
                return false;
            if (!std::isnan(w) && (g != w || std::signbit(g) != std::signbit(w)))
                return false;
        }
    }
    return true;
}

// ---- calls ----

bool Driver::call(Node &n, const char *method, std::vector<Value> args, Value *result, std::string *err)
{
    const MethodInfo &m = method_info(method);
    bool short_call = false;
    if (!exact_) {
        if (m.args > 0 && chance(0.04)) {
            args.resize(pick(m.args));
            short_call = true;
        } else if (chance(0.04)) {
            const size_t extra = 1 + pick(3);
            for (size_t i = 0; i < extra; ++i)
                args.push_back(any_value());
        }
    }
    const std::string line = "node" + std::to_string(n.serial) + "." + method + "(" + describe(args) + ")";
    ++figures_.calls;
    if (err)
        testing::internal::CaptureStderr();
    Value r = n.node->call(method, args);
    if (err)
        *err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> lines = vorn_test::printed();
    lines_ = lines;
    std::string entry = line + " -> " + describe_value(r);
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
        if (r.type() != GODOT_VARIANT_TYPE_NIL)
            return fail(std::string(method) + " with too few arguments returned " + describe_value(r));
        const std::string said = "Vorn." + std::string(method) + ": takes " + std::to_string(m.args) +
                                 (m.args == 1 ? " argument" : " arguments") + ", called with " +
                                 std::to_string(args.size());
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
    if (r.type() != m.result)
        return fail(std::string(method) + " returned " + describe_value(r) + ", of the wrong type");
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
    drain();
    // The model keeps Pd's queue from filling up: only lists too long for
    // it are lost, and a line tells of them. It may come a drain late, when
    // the audio thread is writing a list into the queue as the drain begins.
    for (const std::string &l : lines_) {
        const std::string head = "Vorn: ", tail = " lists from Pd were lost: its queue was full";
        if (l.rfind(head, 0) != 0 || l.find(" lost") == std::string::npos)
            continue;
        const long told = std::atol(l.c_str() + head.size());
        if (l != head + std::to_string(told) + tail || told <= 0 || lost_told_ + told > lost_)
            return fail("has_message printed \"" + l + "\" with " + std::to_string(lost_ - lost_told_) +
                        " lists lost since the last such line");
        lost_told_ += told;
    }
    const bool got = r.as_bool();
    if (!n.queue.empty() && !got)
        return fail("has_message is false while " + std::to_string(n.queue.size()) + " deliveries are due, first " +
                    describe(n.queue.front().front()));
    if (n.queue.empty()) {
        if (got && !n.may_hold_answers)
            return fail("has_message is true when nothing is due");
        if (!got)
            n.may_hold_answers = false;
    }
    return true;
}

bool Driver::do_get_next(Node &n)
{
    Value r;
    if (!call(n, "get_next", {}, &r))
        return false;
    if (short_)
        return true;
    const std::vector<Value> items = r.items();
    for (const Value &item : items)
        if (item.type() != GODOT_VARIANT_TYPE_REAL && item.type() != GODOT_VARIANT_TYPE_STRING)
            return fail("get_next gave an element of neither type: " + describe_value(r));
    if (!n.queue.empty()) {
        std::vector<List> &group = n.queue.front();
        for (size_t i = 0; i < group.size(); ++i) {
            if (matches(group[i], items)) {
                group.erase(group.begin() + static_cast<long>(i));
                if (group.empty())
                    n.queue.pop_front();
                ++figures_.lists_checked;
                return true;
            }
        }
    } else if (items.empty()) {
        // Nothing at all is left in its queue.
        n.may_hold_answers = false;
        return true;
    }
    // Not the list due next: it may only be a clock answer, "later" and the
    // atoms of a list sent to the clock patch, none sent before the one this
    // queue answered last.
    if (n.may_hold_answers && !items.empty() && items[0].type() == GODOT_VARIANT_TYPE_STRING &&
        items[0].utf8() == "later") {
        const std::vector<Value> rest(items.begin() + 1, items.end());
        for (Sent &s : sent_to_clock_) {
            if (s.serial < n.last_answer || s.copies_left == 0 || !matches(s.atoms, rest))
                continue;
            --s.copies_left;
            n.last_answer = s.serial;
            last_answer_serial_ = std::max(last_answer_serial_, s.serial);
            ++figures_.answers_checked;
            return true;
        }
        return fail("get_next gave the clock answer " + describe_value(r) +
                    ", which answers no list sent to it since the last answer in this queue (" +
                    std::to_string(n.last_answer) + ")");
    }
    if (n.queue.empty())
        return fail("get_next gave " + describe_value(r) + " when nothing was due");
    std::string due;
    for (const List &l : n.queue.front())
        due += " " + describe(l);
    return fail("get_next gave " + describe_value(r) + ", not what was due:" + due);
}

bool Driver::do_start_message(Node &n, const Value &length)
{
    Value r;
    if (!call(n, "start_message", {length}, &r))
        return false;
    if (short_)
        return true;
    const int len = script_int(length);
    const long long got = r.as_int();
    if (got != 0 && got != -1)
        return fail("start_message(" + std::to_string(len) + ") returned " + std::to_string(got));
    if (len <= room_ && got != 0)
        return fail("start_message(" + std::to_string(len) + ") failed within the room of " + std::to_string(room_));
    if (got == 0) {
        room_ = std::max(room_, len);
        builder_.clear();
    }
    builder_failed_ = got != 0;
    return true;
}

bool Driver::do_add(Node &n, bool symbol, const Value &atom)
{
    std::string err;
    if (!call(n, symbol ? "add_symbol" : "add_float", {atom}, nullptr, &err))
        return false;
    if (short_)
        return true;
    // After a start that failed, every add is refused until one succeeds.
    const bool full = builder_failed_ || builder_.size() >= static_cast<size_t>(room_);
    const std::string refusal = std::string("Pd: cannot add ") + (symbol ? "symbol" : "float") +
                                ", max message len of " + std::to_string(room_) + " reached\n";
    if (full) {
        if (err.find(refusal) == std::string::npos)
            return fail("a full builder (" + std::to_string(room_) + ") did not refuse the atom; stderr: " + err);
        ++figures_.refusals;
        return true;
    }
    if (err.find("Pd: cannot add") != std::string::npos)
        return fail("the builder refused an atom with " + std::to_string(builder_.size()) + " of " +
                    std::to_string(room_) + " taken: " + err);
    Atom a;
    a.symbol = symbol;
    if (symbol)
        a.s = script_text(atom);
    else
        a.f = script_float(atom);
    builder_.push_back(a);
    return true;
}

bool Driver::do_finish_list(Node &n, const Value &receiver_value)
{
    if (builder_failed_) {
        // A start that failed: nothing goes out, whatever the receiver.
        Value r;
        if (!call(n, "finish_list", {receiver_value}, &r))
            return false;
        if (!short_ && r.as_int() != -1)
            return fail("finish_list after a failed start_message returned " + std::to_string(r.as_int()));
        return true;
    }
    Value receiver = receiver_value;
    std::vector<List> group;
    long bytes = 0, too_long = 0, prints = 0;
    bool clock = false;
    auto plan = [&] {
        group.clear();
        bytes = too_long = prints = 0;
        clock = false;
        deliver(script_text(receiver), builder_, group, bytes, too_long, prints, clock);
    };
    plan();
    if (clock && builder_.size() > clock_atoms) {
        receiver = Value::utf8("nobody");
        plan();
    }
    if (queue_made_ && ring_bytes_ + bytes + prints > ring_room) {
        // What the ring would then hold is not sure: read it first, as a
        // script would, and if even that is not enough send to nobody.
        if (!do_has_message(*nodes_[pick(nodes_.size())]))
            return false;
        if (ring_bytes_ + bytes + prints > ring_room) {
            receiver = Value::utf8("nobody");
            plan();
        }
    }
    const std::string name = script_text(receiver);
    const int bound = bindings(name);
    Value r;
    if (!call(n, "finish_list", {receiver}, &r))
        return false;
    if (short_)
        return true;
    const long long want = bound > 0 ? 0 : -1;
    if (r.as_int() != want)
        return fail("finish_list to \"" + short_text(name) + "\" with " + std::to_string(bound) +
                    " receivers returned " + std::to_string(r.as_int()));
    if (queue_made_) {
        ring_bytes_ += bytes + prints;
        lost_ += too_long;
        if (!group.empty())
            ring_.push_back(std::move(group));
    }
    if (clock) {
        int instances = 0;
        for (auto &p : open_) {
            for (const auto &rcv : p->file->receivers) {
                if (rcv.first == name && rcv.second == Route::clock) {
                    p->armed = true;
                    ++instances;
                }
            }
        }
        answers_possible_ = true;
        sent_to_clock_.push_back(Sent{builder_, ++clock_serial_, instances});
    }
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
    const bool again = n.bound.count(text) > 0;
    const bool warned = err.find("Pd: unsubscribe: ignoring duplicate source\n") != std::string::npos;
    if (again != warned)
        return fail("subscribe(\"" + short_text(text) + "\") " + (again ? "again did not warn" : "warned the first time"));
    n.bound.insert(text);
    return true;
}

bool Driver::do_open(Node &n, const Value &name_value, const Value &dir)
{
    Value name = name_value;
    auto known = [&](const std::string &file, const std::string &in) -> const PatchFile * {
        std::error_code ec;
        if (in.empty() || !std::filesystem::is_regular_file(in + "/" + file, ec))
            return nullptr;
        if (!std::filesystem::equivalent(in, patch_dir_, ec))
            return nullptr;
        for (const PatchFile &p : patch_files())
            if (file == p.file)
                return &p;
        return nullptr;
    };
    const std::string d = script_text(dir);
    const PatchFile *file = known(script_text(name), d);
    if (file) {
        int open = 0;
        for (const auto &p : open_)
            open += p->file == file;
        if (open >= max_instances) {
            name = Value::utf8("missing.pd");
            file = nullptr;
        }
    }
    const std::string text = script_text(name);
    std::error_code ec;
    const bool opens = !d.empty() && std::filesystem::is_regular_file(d + "/" + text, ec);
    if (opens && !file)
        return fail("the driver chose a file it does not know: " + d + "/" + text);
    Value r;
    if (!call(n, "openPatch", {name, dir}, &r))
        return false;
    if (short_)
        return true;
    const long long id = r.as_int();
    if (!opens) {
        if (id != 0)
            return fail("openPatch(\"" + short_text(text) + "\", \"" + short_text(d) + "\") opened " + std::to_string(id));
        if (queue_made_)
            ring_bytes_ += open_prints;
        return true;
    }
    if (id <= last_id_)
        return fail("openPatch(\"" + text + "\") gave " + std::to_string(id) + ", not above the last " +
                    std::to_string(last_id_));
    last_id_ = id;
    ids_seen_.push_back(id);
    auto p = std::make_unique<OpenPatch>();
    p->id = id;
    p->file = file;
    p->owner = n.serial;
    open_.push_back(std::move(p));
    ++figures_.patches_opened;
    if (queue_made_)
        ring_bytes_ += open_prints;
    return true;
}

bool Driver::do_close(Node &n, const Value &id)
{
    if (!call(n, "closePatch", {id}))
        return false;
    if (short_)
        return true;
    const int wanted = script_int(id);
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const std::unique_ptr<OpenPatch> &p) {
                                   return p->owner == n.serial && p->id == wanted;
                               }),
                open_.end());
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
    const bool again = n.bound.count("to_vorn") > 0;
    const bool warned = err.find("Pd: unsubscribe: ignoring duplicate source\n") != std::string::npos;
    if (again != warned)
        return fail(std::string("a start ") + (again ? "did not warn of" : "warned of") + " binding \"to_vorn\" again");
    n.bound.insert("to_vorn");
    n.started = true;
    queue_made_ = true;
    ring_bytes_ += start_prints;
    ++figures_.starts;
    return true;
}

bool Driver::do_dsp(Node &n, bool stop)
{
    Value on = stop ? Value(false) : bool_arg();
    if (!call(n, stop ? "stop" : "computeAudio", stop ? std::vector<Value>{} : std::vector<Value>{on}))
        return false;
    if (short_)
        return true;
    // Both send Pd's "dsp" message through the builder.
    builder_.assign(1, Atom{false, (!stop && on.as_bool()) ? 1.0f : 0.0f, {}});
    builder_failed_ = false;
    if (queue_made_)
        ring_bytes_ += other_prints;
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
            return fail("a device name that is no string: " + describe_value(r));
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
        const bool refused = !std::isfinite(script_float(volume));
        const bool said = std::find(lines_.begin(), lines_.end(),
                                    "Vorn.set_volume: the volume must be a finite number") != lines_.end();
        if (refused != said)
            return fail(std::string("set_volume(") + describe_value(volume) + ") " +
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
    n->serial = next_serial_++;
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
    const int serial = n.serial;
    // Its patches close and its bindings go with it.
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const std::unique_ptr<OpenPatch> &p) { return p->owner == serial; }),
                open_.end());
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
            if (n.queue.empty() && !chance(0.3))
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
            if (n.queue.empty() && !n.may_hold_answers)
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
            if (n.queue.empty() && !n.may_hold_answers)
                break;
            if (!do_get_next(n))
                return false;
        }
        if (!n.queue.empty())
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
        if (!n.started)
            return fail("the last node did not start");
        const double tag = 4096.5 + static_cast<double>(clock_serial_);
        if (!do_start_message(n, Value(int64_t{1})) || !do_add(n, false, Value(tag)) ||
            !do_finish_list(n, Value::utf8("later")))
            return false;
        const long long awaited = clock_serial_;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (last_answer_serial_ < awaited && std::chrono::steady_clock::now() < until) {
            if (!do_has_message(n))
                return false;
            if (!n.queue.empty() || n.may_hold_answers) {
                if (!do_get_next(n))
                    return false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (last_answer_serial_ >= awaited)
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
