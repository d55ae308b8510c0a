/*
 * Predicts what Vorn nodes have to return for a sequence of calls and compares it with what they
 * did return. The caller reports starts, subscriptions, opened patches and message atoms;
 * sending() then works out the effect of a message, fits() tells whether the ring has room for it,
 * and sent() books it. Booked lists wait in ring_ until drain() moves them to the newest started
 * node's queue, where has_message() and get_next() check them off. The message builder, the ring
 * and the open patches are shared by all nodes. Checks that return a string return an empty one
 * when the real result is acceptable.
 */
#include "node_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "text.hpp"

namespace vorn_model {

namespace {

// Room kept in the ring for console lines that no call causes (the audio
// thread's), and for those a call may cause.
constexpr long unexplained_prints = 2000;
// These allowances are bytes of the ring, not numbers of lines: they are added to ring_bytes_
// along with the size of the lists.
constexpr long start_prints = 1500;
constexpr long open_prints = 800;
constexpr long sink_prints = 300;
constexpr long other_prints = 300;

// The literal is split before "e", which the hex escape would otherwise take as a further digit.
const std::string umlaut_name = "gr\xC3\xBC\xC3\x9F" "e";
const std::string wide_name = "\xC4\x80\xD0\x80\xE4\xB8\x80\xF0\x90\x80\x80"; // U+0100 U+0400 U+4E00 U+10000

} // namespace

// Keeps the low 32 bits, going through unsigned types so that the cut is a plain wrap: 4294967297
// becomes 1 and 2147483648 becomes -2147483648.
int script_int(const Value &v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v.as_int()))); }

float script_float(const Value &v)
{
    const double d = v.as_real();
    // The bound is FLT_MAX plus half a unit in its last place; anything below it rounds to a
    // finite float. From there on C++ leaves the conversion undefined, so infinity is chosen by
    // hand. NaN takes the plain cast because it would fail the comparison.
    if (std::isnan(d) || std::fabs(d) < 0x1.ffffffp127)
        return static_cast<float>(d);
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

std::string script_text(const Value &v)
{
    const std::wstring wide = v.wide();
    // Text ends at its first NUL character; when there is none, find gives npos and substr keeps
    // the whole string.
    return host::encode_utf8(wide.substr(0, wide.find(L'\0')));
}

// Compares atom by atom in order, and strictly on type: a number that came back as an integer or
// as text does not match.
bool matches(const List &want, const std::vector<Value> &got)
{
    if (want.size() != got.size())
        return false;
    static const std::string bom = "\xEF\xBB\xBF";
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i].symbol) {
            const std::string &s = want[i].s;
            // A byte order mark at the start of a sent symbol is expected to be gone when the text
            // comes back, so one is removed before comparing.
            const std::string back = s.compare(0, bom.size(), bom) == 0 ? s.substr(bom.size()) : s;
            if (got[i].type() != GODOT_VARIANT_TYPE_STRING || got[i].utf8() != back)
                return false;
        } else {
            if (got[i].type() != GODOT_VARIANT_TYPE_REAL)
                return false;
            const double g = got[i].as_real();
            const double w = static_cast<double>(want[i].f);
            // NaN matches NaN here, which == would deny, and -0.0 does not match 0.0, which ==
            // would accept.
            if (std::isnan(w) != std::isnan(g))
                return false;
            if (!std::isnan(w) && (g != w || std::signbit(g) != std::signbit(w)))
                return false;
        }
    }
    return true;
}

// The lengths are in bytes: a text of 41 is shown as its first 37 and "...(41)", while one of 40
// stays whole.
std::string short_text(std::string text)
{
    if (text.size() > 40)
        text = text.substr(0, 37) + "...(" + std::to_string(text.size()) + ")";
    return text;
}

std::string describe(const List &list)
{
    std::string out = "[";
    for (size_t i = 0; i < list.size() && i < 8; ++i) {
        if (i)
            out += " ";
        if (list[i].symbol) {
            out += "\"" + short_text(list[i].s) + "\"";
        } else {
            char buffer[32];
            // Nine significant digits are enough to tell any two floats apart, so two different
            // values never print alike in a failure message.
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(list[i].f));
            out += buffer;
        }
    }
    if (list.size() > 8)
        out += " ...(" + std::to_string(list.size()) + ")";
    return out + "]";
}

std::string describe(const Value &v)
{
    switch (v.type()) {
    case GODOT_VARIANT_TYPE_NIL:
        return "nil";
    case GODOT_VARIANT_TYPE_BOOL:
        return v.as_bool() ? "true" : "false";
    case GODOT_VARIANT_TYPE_INT:
        return std::to_string(v.as_int());
    case GODOT_VARIANT_TYPE_REAL:
        // The "r" tells the real 1 from the integer 1, a difference of type that a failure may be
        // about.
        return "r" + v.utf8();
    case GODOT_VARIANT_TYPE_STRING:
        return "\"" + short_text(v.utf8()) + "\"";
    case GODOT_VARIANT_TYPE_ARRAY: {
        std::string out = "[";
        // Nested arrays go through this same function; six elements are shown, then the full size.
        const std::vector<Value> items = v.items();
        for (size_t i = 0; i < items.size() && i < 6; ++i)
            out += (i ? ", " : "") + describe(items[i]);
        if (items.size() > 6)
            out += ", ...(" + std::to_string(items.size()) + ")";
        return out + "]";
    }
    default:
        return "?";
    }
}

std::string short_call_line(const ScriptMethod &m, size_t argc)
{
    return "Vorn." + m.name + ": takes " + std::to_string(m.arity()) + (m.arity() == 1 ? " argument" : " arguments") +
           ", called with " + std::to_string(argc);
}

// A call with too few arguments is refused and gives nil; surplus arguments do not change the type
// of the result.
godot_variant_type result_type(const ScriptMethod &m, size_t argc)
{
    return argc < m.arity() ? GODOT_VARIANT_TYPE_NIL : m.result;
}

std::string refusal_line(bool symbol, int room)
{
    return std::string("Pd: cannot add ") + (symbol ? "symbol" : "float") + ", max message len of " +
           std::to_string(room) + " reached\n";
}

const char *const duplicate_binding_warning = "Pd: unsubscribe: ignoring duplicate source\n";
const char *const volume_refusal_line = "Vorn.set_volume: the volume must be a finite number";

// The check comes after narrowing to float, so 1e39, finite as a double, is refused because it
// becomes infinity.
bool volume_refused(const Value &volume) { return !std::isfinite(script_float(volume)); }

// The table is built once and never changes, so the addresses of its entries stay valid. Open
// patches point into it, and instances() compares those pointers. An entry without receivers still
// counts for ids and for its "pd-" name.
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
        {"say.pd", {{"say", Route::say}}},
        {"binaural.pd", {}},
        {"binaural_args.pd", {}},
        {"tone.pd", {}},
    };
    return files;
}

Model::Model(std::string patch_dir) : patch_dir_(std::move(patch_dir)) {}

NodeState &Model::add_node()
{
    // Each state has its own allocation, so the returned reference stays valid when nodes_ grows,
    // until free_node() removes that node.
    nodes_.push_back(std::make_unique<NodeState>());
    nodes_.back()->serial = next_serial_++;
    return *nodes_.back();
}

// The node's patches and its own queue go with it. Lists still in ring_ stay, and the next drain
// gives them to the newest started node that is left.
void Model::free_node(int serial)
{
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const std::unique_ptr<OpenPatch> &p) { return p->owner == serial; }),
                open_.end());
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [&](const std::unique_ptr<NodeState> &n) { return n->serial == serial; }),
                 nodes_.end());
}

bool Model::started(NodeState &n)
{
    // Has to be read before the insert below. True means that the name was bound already, by an
    // earlier start or a subscription, and that Pd's duplicate warning is due.
    const bool again = n.bound.count("to_vorn") > 0;
    n.bound.insert("to_vorn");
    n.started = true;
    queue_made_ = true;
    ring_bytes_ += start_prints;
    return again;
}

bool Model::subscribed(NodeState &n, const std::string &name)
{
    const bool again = n.bound.count(name) > 0;
    n.bound.insert(name);
    return again;
}

// A failure is accepted only for a length beyond the room known so far, and the room never
// shrinks. With room_ at 100, a length of 50 must succeed and leaves it at 100; a length of 200
// may fail, or succeed and raise it to 200. A failed start keeps the old atoms in the builder.
std::string Model::message_started(int length, long long result)
{
    if (result != 0 && result != -1)
        return "start_message(" + std::to_string(length) + ") returned " + std::to_string(result);
    if (length <= room_ && result != 0)
        return "start_message(" + std::to_string(length) + ") failed within the room of " + std::to_string(room_);
    if (result == 0) {
        room_ = std::max(room_, length);
        builder_.clear();
    }
    builder_failed_ = result != 0;
    return {};
}

void Model::added(const Atom &atom) { builder_.push_back(atom); }

void Model::dsp_sent(bool on)
{
    // Switching the audio goes through the same builder, so it replaces a message begun earlier by
    // the single atom 1 or 0.
    builder_.assign(1, float_atom(on ? 1.0f : 0.0f));
    builder_failed_ = false;
    if (queue_made_)
        ring_bytes_ += other_prints;
}

bool Model::node_bound(const std::string &name) const
{
    for (const auto &n : nodes_)
        if (n->bound.count(name))
            return true;
    return false;
}

// Nodes bound to the name count as one however many there are, while every open patch counts for
// itself. With two copies of echo.pd open and no node bound to "echo", the result is 2. A patch
// also answers to its file's name after "pd-".
int Model::bindings(const std::string &name) const
{
    int count = node_bound(name) ? 1 : 0;
    for (const auto &p : open_) {
        for (const auto &r : p->file->receivers)
            count += r.first == name;
        count += name == std::string("pd-") + p->file->file;
    }
    return count;
}

// Changes nothing in the model, so a caller can ask fits() first and leave the message unsent.
// Only sent() books the result.
Sending Model::sending(const std::string &name) const
{
    Sending s;
    s.receiver = name;
    const List &atoms = builder_;
    auto entry = [&](const List &l) {
        // An entry larger than the whole ring never goes in: it is lost.
        if (list_bytes(l.size()) > ring_room) {
            ++s.too_long;
            return;
        }
        s.delivery.lists.push_back(l);
        s.bytes += list_bytes(l.size());
    };
    // One entry is made if at least one node has bound the name, not one for each such node.
    auto to_bound = [&](const std::string &bound_name, const List &l) {
        if (node_bound(bound_name))
            entry(l);
    };
    // The receiver can itself be a name that a node subscribed to, so the list may arrive
    // directly, besides what the patches pass on.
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
                // No list is due yet: the answer comes later, at a time the model cannot know. Its
                // room is set aside now, with one atom more for the leading "later".
                s.clock = true;
                // Its answers may land in the ring before the next drain.
                s.bytes += list_bytes(atoms.size() + 1);
                break;
            case Route::kinds: {
                // A bang, a float, a symbol and "foo 1 2" (only bytes), then the list 7 8.
                const int b = bindings("to_vorn");
                // Three messages without a list and one list of two atoms, for each binding of
                // "to_vorn". If nothing is bound to it, an allowance for console lines takes their
                // place.
                s.bytes += b * (3 * entry_bytes + list_bytes(2));
                if (b == 0)
                    s.prints += sink_prints;
                to_bound("to_vorn", List{float_atom(7.0f), float_atom(8.0f)});
                break;
            }
            case Route::sink:
                s.prints += sink_prints;
                break;
            case Route::say:
                // Its lines of a long list can fill the ring.
                s.prints += ring_room;
                // With the whole ring set aside for prints, fits() refuses this message once the
                // ring is in use. If it is sent all the same, every list of this delivery may
                // arrive or be lost.
                s.delivery.lossy = true;
                break;
            }
        }
    }
    return s;
}

// Before the first start there is no ring to fill, so any message may be sent.
bool Model::fits(const Sending &s) const { return !queue_made_ || ring_bytes_ + s.bytes + s.prints <= ring_room; }

// Must be called before the builder changes again, since the clock part below copies builder_ and
// not the atoms seen by sending().
void Model::sent(const Sending &s)
{
    if (queue_made_) {
        ring_bytes_ += s.bytes + s.prints;
        lost_ += s.too_long;
        // An upper bound: all lists of a lossy delivery are counted as lost, though some may still
        // arrive.
        if (s.delivery.lossy)
            lost_ += static_cast<long>(s.delivery.lists.size());
        // Deliveries without lists are never queued, so has_message() can read the first list of
        // the front delivery without checking.
        if (!s.delivery.lists.empty())
            ring_.push_back(s.delivery);
    }
    if (s.clock) {
        // Each open copy of the clock patch answers once, so this number becomes how many times
        // get_next() may accept an answer with these atoms.
        int instances = 0;
        for (auto &p : open_) {
            for (const auto &r : p->file->receivers) {
                if (r.first == s.receiver && r.second == Route::clock) {
                    p->armed = true;
                    ++instances;
                }
            }
        }
        // This is booked even before a ring exists, because the clock may answer after a later
        // start.
        answers_possible_ = true;
        sent_to_clock_.push_back(Sent{builder_, ++clock_serial_, instances});
    }
}

// Null covers a missing file, a directory other than the model's, and a name not in the table.
// Directories are compared as file system objects, so two spellings of the same path count as one.
const PatchFile *Model::known_file(const std::string &file, const std::string &dir) const
{
    std::error_code ec;
    if (!opens(file, dir) || !std::filesystem::equivalent(dir, patch_dir_, ec))
        return nullptr;
    for (const PatchFile &p : patch_files())
        if (file == p.file)
            return &p;
    return nullptr;
}

bool Model::opens(const std::string &file, const std::string &dir)
{
    std::error_code ec;
    // An empty directory is refused first; otherwise the path would become "/" and the file name,
    // looked up in the root.
    return !dir.empty() && std::filesystem::is_regular_file(dir + "/" + file, ec);
}

int Model::instances(const PatchFile *file) const
{
    int count = 0;
    for (const auto &p : open_)
        count += p->file == file;
    return count;
}

std::string Model::patch_opened(NodeState &n, const PatchFile *file, bool opens, long long id, const std::string &what)
{
    // A failed open prints lines too, so its share of the ring is taken before the result is
    // looked at.
    if (queue_made_)
        ring_bytes_ += open_prints;
    if (!opens)
        return id == 0 ? std::string() : what + " opened " + std::to_string(id);
    if (!file)
        return what + " opened a file the model does not know";
    // Ids rise over all nodes together and are never used again: after 7, an id of 9 is accepted
    // and 7 or 5 is reported.
    if (id <= last_id_)
        return what + " gave " + std::to_string(id) + ", not above the last " + std::to_string(last_id_);
    last_id_ = id;
    auto p = std::make_unique<OpenPatch>();
    p->id = id;
    p->file = file;
    p->owner = n.serial;
    open_.push_back(std::move(p));
    return {};
}

// Both owner and id must match, so a node cannot close another's patch; an unknown id, 0 included,
// changes nothing. Lists sent to a closed clock patch stay on record, as their answers may already
// be waiting.
void Model::patch_closed(NodeState &n, int id)
{
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const std::unique_ptr<OpenPatch> &p) { return p->owner == n.serial && p->id == id; }),
                open_.end());
}

void Model::drain()
{
    if (!queue_made_)
        return;
    // The newest node that has started receives; one that never did takes nothing.
    NodeState *target = nullptr;
    for (auto n = nodes_.rbegin(); n != nodes_.rend() && !target; ++n)
        if ((*n)->started)
            target = n->get();
    // Without a started node the entries are not kept for later: the clear below discards them.
    if (target) {
        for (Delivery &d : ring_)
            target->queue.push_back(std::move(d));
        if (answers_possible_)
            target->may_hold_answers = true;
    }
    ring_.clear();
    // Nothing in these methods clears armed, so a clock patch that once got a list keeps room set
    // aside until it is closed.
    int armed = 0;
    for (const auto &p : open_)
        armed += p->armed;
    answers_possible_ = armed > 0;
    // The ring is empty now, yet the count restarts above zero: the audio thread's lines and one
    // answer from each armed patch may come in before the next drain.
    ring_bytes_ = unexplained_prints + armed * list_bytes(clock_atoms + 1);
}

std::string Model::has_message(NodeState &n, bool got)
{
    // The real call empties Pd's queue too, so the model has to do the same before it compares.
    drain();
    if (!got) {
        // What is left of lossy deliveries was lost.
        n.queue.erase(std::remove_if(n.queue.begin(), n.queue.end(), [](const Delivery &d) { return d.lossy; }),
                      n.queue.end());
    }
    if (!n.queue.empty() && !got)
        return "has_message is false while " + std::to_string(n.queue.size()) + " deliveries are due, first " +
               describe(n.queue.front().lists.front());
    if (n.queue.empty()) {
        if (got && !n.may_hold_answers)
            return "has_message is true when nothing is due";
        // A false result proves that no clock answer is waiting either; the next drain can set the
        // flag again.
        if (!got)
            n.may_hold_answers = false;
    }
    return {};
}

std::string Model::get_next(NodeState &n, const std::vector<Value> &items, Taken *taken)
{
    Taken ignored;
    Taken &t = taken ? *taken : ignored;
    auto shown = [&] { return describe(Value::array(items)); };
    for (const Value &item : items)
        if (item.type() != GODOT_VARIANT_TYPE_REAL && item.type() != GODOT_VARIANT_TYPE_STRING)
            return "get_next gave an element of neither type: " + shown();
    // Lists of one delivery may come in any order, since one message can reach several receivers,
    // but deliveries keep theirs. If one message made [1] and [1 2], either may come first, but a
    // list from the next message may not come before both.
    while (!n.queue.empty()) {
        Delivery &d = n.queue.front();
        for (size_t i = 0; i < d.lists.size(); ++i) {
            if (matches(d.lists[i], items)) {
                d.lists.erase(d.lists.begin() + static_cast<long>(i));
                if (d.lists.empty())
                    n.queue.pop_front();
                t = Taken::list;
                return {};
            }
        }
        if (!d.lossy)
            break;
        // Not there: the lists of a lossy delivery still due were lost.
        // (The model follows no clock answers along with such lists.)
        n.queue.pop_front();
    }
    // An empty array can be a real empty list, which the loop above has already matched; here it
    // can only mean that nothing was waiting.
    if (n.queue.empty() && items.empty()) {
        // Nothing at all is left in its queue.
        n.may_hold_answers = false;
        t = Taken::nothing;
        return {};
    }
    // Not the list due next: it may only be a clock answer, "later" and the
    // atoms of a list sent to the clock patch, none sent before the one this
    // queue answered last.
    if (n.may_hold_answers && !items.empty() && items[0].type() == GODOT_VARIANT_TYPE_STRING &&
        items[0].utf8() == "later") {
        const std::vector<Value> rest(items.begin() + 1, items.end());
        for (Sent &s : sent_to_clock_) {
            // Serials may repeat but not go back. With two clock patches open, message 3 may be
            // answered twice; once message 4 was answered in this queue, an answer to 3 is no
            // longer accepted.
            if (s.serial < n.last_answer || s.copies_left == 0 || !matches(s.atoms, rest))
                continue;
            --s.copies_left;
            n.last_answer = s.serial;
            last_answer_serial_ = std::max(last_answer_serial_, s.serial);
            t = Taken::answer;
            return {};
        }
        return "get_next gave the clock answer " + shown() +
               ", which answers no list sent to it since the last answer in this queue (" +
               std::to_string(n.last_answer) + ")";
    }
    if (n.queue.empty())
        return "get_next gave " + shown() + " when nothing was due";
    // All lists of the front delivery are named, as each of them would have been accepted.
    std::string due;
    for (const List &l : n.queue.front().lists)
        due += " " + describe(l);
    return "get_next gave " + shown() + ", not what was due:" + due;
}

std::string Model::lost_lines(const std::vector<std::string> &lines)
{
    // The model keeps Pd's queue from filling up: only lists too long for
    // it are lost, and a line tells of them. It may come a drain late, when
    // the audio thread is writing a list into the queue as the drain begins.
    for (const std::string &l : lines) {
        const std::string head = "Vorn: ", tail = " lists from Pd were lost: its queue was full";
        // Other printed lines are skipped here and are not an error.
        if (l.rfind(head, 0) != 0 || l.find(" lost") == std::string::npos)
            continue;
        const long told = std::atol(l.c_str() + head.size());
        // The line is rebuilt from the parsed number and compared whole, so extra text or a
        // leading zero is reported. Fewer losses than booked are accepted, as the rest may be told
        // later: with 3 lost and 1 told, a line for 2 passes and a line for 3 does not.
        if (l != head + std::to_string(told) + tail || told <= 0 || lost_told_ + told > lost_)
            return "has_message printed \"" + l + "\" with " + std::to_string(lost_ - lost_told_) +
                   " lists lost since the last such line";
        lost_told_ += told;
    }
    return {};
}

} // namespace vorn_model
