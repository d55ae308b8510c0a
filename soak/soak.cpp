// The library under steady load for a given time: one node streaming on a
// JACK server, the script thread sending about 1000 lists a second to a
// patch that sends them back, opening and closing patches and moving a
// binaural~ source, while a JACK client of its own counts the server's
// late periods. Prints what it saw; exits 1 when lists were lost or came
// back out of order, 2 when it could not run.
//
//   vorn_soak LIBRARY PATCH_DIR SECONDS
//
// The server is the one JACK_DEFAULT_SERVER names (scripts/soak.sh starts one).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine.hpp"
#include "jack_recorder.hpp"

using host::Value;
using Clock = std::chrono::steady_clock;

namespace {

// Resident memory of this process in KiB, taken from the VmRSS line of the status file; strtol
// skips the blanks before the number and stops at the unit. Gives -1 when the file or the line is
// not there.
long rss_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Ties one engine instance to a scope: created with the object, destroyed with it. It holds a
// reference to the engine, which must therefore outlive it.
class Node {
public:
    explicit Node(host::Engine &engine) : engine(engine), instance(engine.create("Vorn")) {}
    ~Node() { engine.destroy(instance); }
    Value call(const std::string &method, const std::vector<Value> &args = {})
    {
        return engine.call(instance, method, args);
    }
    // A list goes out in three steps that must keep this order: the atom count, then each atom,
    // then the receiver name that sends it. String atoms go as symbols, and a value of another
    // type goes as a float.
    long long send(const std::string &receiver, const std::vector<Value> &atoms)
    {
        call("start_message", {Value(static_cast<int64_t>(atoms.size()))});
        for (const Value &a : atoms)
            call(a.type() == GODOT_VARIANT_TYPE_STRING ? "add_symbol" : "add_float", {a});
        return call("finish_list", {Value::utf8(receiver)}).as_int();
    }

private:
    host::Engine &engine;
    host::Instance instance;
};

// sent, received, lost and out_of_order count the echo lists alone; the clock patch has its own
// pair, and moves of the source are counted once per azimuth and elevation pair.
struct Figures {
    long long sent = 0, received = 0, lost = 0, out_of_order = 0, malformed = 0;
    long long clock_sent = 0, clock_answers = 0;
    long long opened = 0, closed = 0, moves = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY PATCH_DIR SECONDS\n", argv[0]);
        return 2;
    }
    const std::string library = argv[1];
    const std::string patches = argv[2];
    const double seconds = std::strtod(argv[3], nullptr);
    // Written as a negation so that a NaN is refused too; text that is no number reads as 0 and
    // ends here as well.
    if (!(seconds > 0)) {
        std::fprintf(stderr, "vorn_soak: SECONDS must be above 0\n");
        return 2;
    }
    // Must be set before a JACK client opens: without a running server the run then fails instead
    // of starting one by itself.
    setenv("JACK_NO_START_SERVER", "1", 1);

    host::Engine engine(library);
    Figures f;
    long rss_start = 0, rss_end = 0;
    int xruns = 0;
    long long non_finite = 0;
    double level = 0;
    {
        // The recorder is declared after the node, so it goes first when this block ends, and both
        // are gone before the figures are printed.
        Node node(engine);
        // init answers 0 for success while openPatch answers a positive id, hence the two kinds of
        // test; the first failure skips the rest.
        if (node.call("init", {Value(0), Value(2), Value(48000), Value(256)}).as_int() != 0 ||
            node.call("openPatch", {Value::utf8("echo.pd"), Value::utf8(patches)}).as_int() <= 0 ||
            node.call("openPatch", {Value::utf8("later.pd"), Value::utf8(patches)}).as_int() <= 0 ||
            node.call("openPatch", {Value::utf8("binaural_source.pd"), Value::utf8(patches)}).as_int() <= 0) {
            std::fprintf(stderr, "vorn_soak: the node did not start or open its patches\n");
            return 2;
        }
        node.call("set_volume", {Value(0.5)});
        node.call("computeAudio", {Value(true)});
        node.call("streamstart");
        // Comes after streamstart because it connects to the node's output ports, which have to be
        // on the server by then.
        host::JackRecorder recorder({"vorn:outport 0", "vorn:outport 1"}, 1.0);
        if (!recorder.connected()) {
            std::fprintf(stderr, "vorn_soak: the node's stream is not on the server\n");
            return 2;
        }

        long long expected = 0; // the next number due back
        std::vector<long long> patch_ids;
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // The memory figure at the start is taken once the first tenth has run.
        const auto warm = begin + (end - begin) / 10;
        bool warmed = false;
        // All four timers start at begin, so each job runs on the first pass of the loop.
        auto next_poll = begin, next_patch = begin, next_move = begin, next_clock = begin;
        // Empties the node's message queue and sorts each list into clock answer, malformed, or
        // echo; only well-formed echoes reach the sequence check.
        auto drain = [&] {
            while (node.call("has_message").as_bool()) {
                const std::vector<Value> list = node.call("get_next").items();
                // Tested before the echo's shape, since a clock answer has two elements and would
                // otherwise count as malformed.
                if (list.size() == 2 && list[0].type() == GODOT_VARIANT_TYPE_STRING && list[0].utf8() == "later") {
                    ++f.clock_answers;
                    continue;
                }
                if (list.size() != 3 || list[0].type() != GODOT_VARIANT_TYPE_REAL ||
                    list[1].type() != GODOT_VARIANT_TYPE_STRING || list[2].type() != GODOT_VARIANT_TYPE_REAL) {
                    ++f.malformed;
                    continue;
                }
                const long long n = static_cast<long long>(list[0].as_real());
                // The three elements must agree with each other: number 37 has to come back as 37,
                // "n7", -37.
                if (list[1].utf8() != "n" + std::to_string(n % 10) || list[2].as_real() != -static_cast<double>(n)) {
                    ++f.malformed;
                    continue;
                }
                ++f.received;
                // A gap counts as lost at once: with 5 expected, an 8 adds 3 and makes 9 the next.
                // If 6 then turns up, or 8 comes twice, that is out of order, and the lost count
                // is not taken back.
                if (n < expected) {
                    ++f.out_of_order;
                } else {
                    f.lost += n - expected;
                    expected = n + 1;
                }
            }
        };
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            if (!warmed && now >= warm) {
                rss_start = rss_kib();
                warmed = true;
            }
            // As many lists as a steady 1000 a second would have sent by now.
            const long long due = static_cast<long long>(std::chrono::duration<double>(now - begin).count() * 1000.0);
            // Catches up in a burst after a slow pass: 10 ms late means about 10 lists in a row,
            // so the average rate holds.
            while (f.sent < due) {
                const long long n = f.sent;
                node.send("echo", {Value(static_cast<double>(n)), Value::utf8("n" + std::to_string(n % 10)),
                                   Value(-static_cast<double>(n))});
                ++f.sent;
            }
            // Each timer restarts from now, so turns missed in a slow pass are dropped, not made
            // up as the echo lists are.
            if (now >= next_poll) {
                drain();
                next_poll = now + std::chrono::milliseconds(4);
            }
            if (now >= next_move) {
                const double t = std::chrono::duration<double>(now - begin).count();
                // A full turn takes 4 s at 90 degrees a second, while the elevation swings between
                // -40 and 90, starting from 25.
                node.send("az", {Value(std::fmod(t * 90.0, 360.0))});
                node.send("el", {Value(-40.0 + 65.0 * (1.0 + std::sin(t)))});
                ++f.moves;
                next_move = now + std::chrono::milliseconds(20);
            }
            if (now >= next_clock) {
                node.send("later", {Value(static_cast<double>(f.clock_sent))});
                ++f.clock_sent;
                next_clock = now + std::chrono::milliseconds(100);
            }
            if (now >= next_patch) {
                static const char *const files[] = {"probe.pd", "binaural_source.pd", "echo.pd", "kinds.pd"};
                // A second echo patch would send every list back twice: never two at once.
                const char *file = files[f.opened % 2];
                const long long id =
                    node.call("openPatch", {Value::utf8(file), Value::utf8(patches)}).as_int();
                // A failed open is not counted, so the same file is tried again on the next turn.
                if (id > 0) {
                    patch_ids.push_back(id);
                    ++f.opened;
                }
                // Closes the oldest once a fifth is open, so at most four of these stay open
                // beside the three patches from the start.
                if (patch_ids.size() > 4) {
                    node.call("closePatch", {Value(static_cast<int64_t>(patch_ids.front()))});
                    patch_ids.erase(patch_ids.begin());
                    ++f.closed;
                }
                next_patch = now + std::chrono::milliseconds(50);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // What is still on its way back.
        for (int i = 0; i < 50 && f.received + f.lost < f.sent; ++i) {
            // Waits at most 50 rounds of 4 ms, about 200 ms, and stops early once each list sent
            // is either received or known lost.
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        // Gaps were counted on arrival, but a missing tail has no later list to reveal it: 1000
        // sent with 998 expected next adds 2.
        f.lost += f.sent - expected;
        rss_end = rss_kib();
        // With no pass after the first tenth there is no start figure, so the growth is reported
        // as 0.
        if (!warmed)
            rss_start = rss_end;
        xruns = recorder.xruns();
        // The sound at the end: numbers, and not silence.
        const std::vector<std::vector<float>> sound = recorder.record(0.25);
        double sum = 0;
        size_t count = 0;
        for (const auto &channel : sound) {
            for (float x : channel) {
                // One NaN would turn the whole sum into NaN, so such samples are counted apart and
                // kept out of the level.
                if (!std::isfinite(x))
                    ++non_finite;
                else
                    sum += static_cast<double>(x) * x;
                ++count;
            }
        }
        level = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
        node.call("stop");
    }

    std::printf("soak: %.1f s on one node streaming\n", seconds);
    std::printf("soak: lists sent %lld, received %lld, lost %lld, out of order %lld, malformed %lld\n", f.sent,
                f.received, f.lost, f.out_of_order, f.malformed);
    std::printf("soak: clock patch asked %lld, answered %lld\n", f.clock_sent, f.clock_answers);
    std::printf("soak: patches opened %lld, closed %lld; binaural~ moved %lld times\n", f.opened, f.closed, f.moves);
    std::printf("soak: memory (VmRSS) %ld KiB after warm-up, %ld KiB at the end (%+ld KiB)\n", rss_start, rss_end,
                rss_end - rss_start);
    std::printf("soak: late periods reported by the server: %d\n", xruns);
    std::printf("soak: the last 0.25 s of sound: rms %.3f, %lld samples not a number\n", level, non_finite);
    // Late periods, memory growth and the sound level are printed but do not decide the result.
    // One clock answer is enough, as the last ones may still be due at the end.
    const bool ok = f.lost == 0 && f.out_of_order == 0 && f.malformed == 0 && f.clock_answers > 0 &&
                    non_finite == 0;
    if (!ok)
        std::printf("soak: FAILED\n");
    return ok ? 0 : 1;
}
