// What the library keeps, as the tests know it without reading its code:
// per process libpd's one message builder, Pd's bindings and libpd's ring
// of Pd's output; per node its subscriptions, its patches and its queue of
// lists. The seeded random driver and the script-call fuzzer tell it each
// call they made and check each result against it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script_methods.hpp"
#include "value.hpp"

namespace vorn_model {

using host::Value;

// What the node's parameters see of an engine value, by the engine's
// conversions: the integer cut to its low 32 bits; the real rounded to the
// nearest float, and where that passes FLT_MAX the infinity of its sign;
// the text up to its first NUL in the engine's UTF-8.
int script_int(const Value &v);
float script_float(const Value &v);
std::string script_text(const Value &v);

struct Atom {
    bool symbol = false;
    float f = 0.0f;
    // The bytes Pd was given.
    std::string s;
};
using List = std::vector<Atom>;

inline Atom float_atom(float f) { return Atom{false, f, {}}; }
inline Atom symbol_atom(std::string s) { return Atom{true, 0.0f, std::move(s)}; }

// Whether get_next's elements are `want` as the engine reads Pd's atoms
// back: floats bit for bit (any NaN for a NaN), symbols as UTF-8, which
// loses one leading byte-order mark.
bool matches(const List &want, const std::vector<Value> &got);

std::string short_text(std::string text);
std::string describe(const List &list);
std::string describe(const Value &v);

// What the node prints for a call with too few arguments, which does nothing.
std::string short_call_line(const ScriptMethod &m, size_t argc);
// The type a call returns: nil when it has too few arguments.
godot_variant_type result_type(const ScriptMethod &m, size_t argc);
// What the builder writes to stderr for an atom it has no room for.
std::string refusal_line(bool symbol, int room);
// What Pd writes to stderr when a node binds a name it bound already.
extern const char *const duplicate_binding_warning;
// set_volume refuses a volume that is no finite number, with this line.
extern const char *const volume_refusal_line;
bool volume_refused(const Value &volume);

// libpd's ring of Pd's output: 16384 bytes, one always empty; an entry is
// a 40-byte head and 16 bytes per atom.
constexpr long ring_room = 16383;
constexpr long entry_bytes = 40;
constexpr long atom_bytes = 16;
inline long list_bytes(size_t atoms) { return entry_bytes + atom_bytes * static_cast<long>(atoms); }
// Lists sent to a clock patch may be at most this long: the bytes of the
// answers it may still give are bounded by it.
constexpr size_t clock_atoms = 8;

// What a fixture patch in tests/patches does with what its receivers get.
enum class Route {
    to_vorn,  // passes it on to "to_vorn"
    to_other, // passes it on to "other"
    clock,    // answers "later" and the list, 5 ms on, to "to_vorn"
    kinds,    // sends a bang, a float, a symbol, "foo 1 2" and the list 7 8 to "to_vorn"
    sink,     // takes it, and may print
    say,      // prints it
};

struct PatchFile {
    const char *file;
    std::vector<std::pair<std::string, Route>> receivers;
};

const std::vector<PatchFile> &patch_files();

// The lists of one delivery, due after those of every delivery before and
// in any order among themselves. A lossy one's lists may be missing: a
// patch printed into the same ring, which that can fill.
struct Delivery {
    std::vector<List> lists;
    bool lossy = false;
};

struct NodeState {
    int serial = 0;
    // A start reached Pd: the node receives Pd's output and bound "to_vorn".
    bool started = false;
    std::set<std::string> bound;
    // Deliveries due in its queue, oldest first.
    std::deque<Delivery> queue;
    // Its queue may also hold answers of the clock patch, which the model
    // cannot count: it knows their content and order only.
    bool may_hold_answers = false;
    long long last_answer = -1;
};

struct OpenPatch {
    long long id = 0;
    const PatchFile *file = nullptr;
    int owner = 0;
    // A clock patch that was sent a list may answer at any later time.
    bool armed = false;
};

// What the builder's list sent to a name does.
struct Sending {
    std::string receiver;
    Delivery delivery;
    // The bytes it puts in the ring, a bound on those of the console lines
    // it causes, and its lists too long for the ring, which are lost.
    long bytes = 0;
    long prints = 0;
    long too_long = 0;
    // A clock patch received it.
    bool clock = false;
};

class Model {
public:
    // `patch_dir`: the folder of the fixture patches.
    explicit Model(std::string patch_dir);

    // Nodes, oldest first. A freed node's patches close and its bindings go.
    NodeState &add_node();
    void free_node(int serial);
    const std::vector<std::unique_ptr<NodeState>> &nodes() const { return nodes_; }

    // A start that reached Pd; true when the node had bound "to_vorn"
    // already, which Pd warns of.
    bool started(NodeState &n);
    // True when the node had bound the name already, which Pd warns of.
    bool subscribed(NodeState &n, const std::string &name);

    // The one builder of the process; a failed start leaves it refusing.
    int room() const { return room_; }
    const List &builder() const { return builder_; }
    bool builder_failed() const { return builder_failed_; }
    bool builder_full() const { return builder_failed_ || builder_.size() >= static_cast<size_t>(room_); }
    // Takes start_message's result; an error when the model forbids it.
    std::string message_started(int length, long long result);
    // An atom the builder had room for.
    void added(const Atom &atom);
    // computeAudio and stop send Pd's "dsp" message through the builder.
    void dsp_sent(bool on);

    // A name that nodes subscribed is bound once in the process, however many.
    bool node_bound(const std::string &name) const;
    // The receivers of a name: a node's, the open patches', their canvases'.
    int bindings(const std::string &name) const;

    // What finish_list to `receiver` does with the builder's list; whether
    // the ring has room for it; then that it was sent.
    Sending sending(const std::string &receiver) const;
    bool fits(const Sending &s) const;
    void sent(const Sending &s);

    // The fixture patch of that name when `dir` is the fixture folder and
    // holds it; whether openPatch finds a file at all.
    const PatchFile *known_file(const std::string &file, const std::string &dir) const;
    static bool opens(const std::string &file, const std::string &dir);
    int instances(const PatchFile *file) const;
    // Takes openPatch's result for a file that opens (`file` known) or not
    // (`file` null); an error when the model forbids it. `what` names the call.
    std::string patch_opened(NodeState &n, const PatchFile *file, bool opens, long long id, const std::string &what);
    // Closes the node's patch of that id, if it has one.
    void patch_closed(NodeState &n, int id);
    const std::vector<std::unique_ptr<OpenPatch>> &open_patches() const { return open_; }

    // Lists wait in Pd's ring.
    bool ring_waiting() const { return !ring_.empty(); }
    // has_message on any node hands the ring to the newest node started.
    // Takes has_message's result; an error when the model forbids it.
    std::string has_message(NodeState &n, bool got);
    // Takes what get_next gave; an error when the model forbids it.
    enum class Taken { list, answer, nothing };
    std::string get_next(NodeState &n, const std::vector<Value> &items, Taken *taken = nullptr);
    // Takes the lines has_message printed: those that tell of lost lists
    // must not tell of more than were or may have been lost.
    std::string lost_lines(const std::vector<std::string> &lines);

    // The lists sent to clock patches so far, and the last that was answered.
    long long clock_serial() const { return clock_serial_; }
    long long last_answer_serial() const { return last_answer_serial_; }

private:
    struct Sent {
        List atoms;
        long long serial = 0;
        int copies_left = 0;
    };

    void drain();

    std::string patch_dir_;
    std::vector<std::unique_ptr<NodeState>> nodes_;
    int next_serial_ = 1;
    std::vector<std::unique_ptr<OpenPatch>> open_;
    long long last_id_ = 0;

    // libpd_init leaves room for 32 atoms.
    int room_ = 32;
    List builder_;
    bool builder_failed_ = false;

    // Pd's output waiting in its ring, one delivery per finish_list, and
    // what may be in the ring: a bound on its bytes.
    bool queue_made_ = false;
    std::vector<Delivery> ring_;
    long ring_bytes_ = 0;
    // Lists the ring lost or may have lost, and those a line told of.
    long lost_ = 0;
    long lost_told_ = 0;
    bool answers_possible_ = false;
    std::vector<Sent> sent_to_clock_;
    long long clock_serial_ = 0;
    long long last_answer_serial_ = 0;
};

} // namespace vorn_model
