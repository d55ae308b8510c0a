// A seeded random script: long runs of the node's 19 script methods with
// arguments of every engine type, on several nodes that come and go, each
// call checked against the tests' model of the library (model/node_model.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "node_model.hpp"
#include "vorn_host.hpp"

namespace vorn_driver {

struct Figures {
    long long calls = 0;
    // Lists that came back from a patch or a subscription, each matched to one sent.
    long long lists_checked = 0;
    // Answers of the clock patch matched to a list sent to it.
    long long answers_checked = 0;
    // Atoms the full builder refused, each with its line on stderr.
    long long refusals = 0;
    long long short_calls = 0;
    long long nodes_made = 0;
    long long nodes_freed = 0;
    long long starts = 0;
    long long patches_opened = 0;
    // Nodes made again for the closing check, when the clock patch did not answer.
    long long restarts = 0;
};

class Driver {
public:
    Driver(uint64_t seed, std::string patch_dir);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    // Makes `steps` random calls (a little more: some steps are a few
    // calls); false at the first disagreement, described by failure().
    bool run(long long steps);
    // Reads every queue empty, checks that the clock patch still answers on
    // a running stream, and frees every node.
    bool finish();

    const std::string &failure() const { return failure_; }
    const Figures &figures() const { return figures_; }

    struct Node;

private:
    using Value = host::Value;

    // One step of the script.
    bool step();
    bool compose(Node &n);
    bool set_up(Node &n);

    // The calls, each checked.
    bool call(Node &n, const char *method, std::vector<Value> args, Value *result = nullptr,
              std::string *err = nullptr);
    bool do_has_message(Node &n);
    bool do_get_next(Node &n);
    bool do_start_message(Node &n, const Value &length);
    bool do_add(Node &n, bool symbol, const Value &atom);
    bool do_finish_list(Node &n, const Value &receiver);
    bool do_subscribe(Node &n, const Value &name);
    bool do_open(Node &n, const Value &name, const Value &dir);
    bool do_close(Node &n, const Value &id);
    bool do_start(Node &n, bool named_devices, std::vector<Value> args);
    bool do_dsp(Node &n, bool stop);
    bool do_devices(Node &n, bool inputs);
    bool do_set(Node &n, int which);
    bool make_node();
    bool free_node(size_t index);

    // Arguments.
    size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    Value any_value();
    Value int_arg(const std::vector<long long> &usual);
    Value text_arg(const std::vector<std::string> &usual);
    Value float_arg();
    Value bool_arg();
    Value patch_id_arg();
    Value receiver_arg();
    Value symbol_arg();

    bool fail(const std::string &what);
    void note(const std::string &entry);
    std::string describe_args(const std::vector<Value> &list) const;

    std::mt19937_64 rng_;
    uint64_t seed_;
    std::string patch_dir_;
    long long step_ = 0;
    Figures figures_;
    std::string failure_;
    std::deque<std::pair<std::string, int>> recent_;
    // No argument count changed: the closing checks call exactly.
    bool exact_ = false;
    // The last call had too few arguments and did nothing.
    bool short_ = false;
    // What the last call printed.
    std::vector<std::string> lines_;

    vorn_model::Model model_;
    std::vector<std::unique_ptr<Node>> nodes_; // living, oldest first, as the model's
    std::vector<long long> ids_seen_;

    std::vector<std::string> device_names_;
    bool stdin_checked_ = false;
    unsigned long long stdin_dev_ = 0, stdin_ino_ = 0;
};

} // namespace vorn_driver
