// libvorn.so loaded once per test process through the host, as the engine
// loads it, and nodes made and called the way a script does.
#pragma once

#include <string>
#include <vector>

#include "engine.hpp"

namespace vorn_test {

host::Engine &engine();

// A Vorn instance; freed with the object.
class Node {
public:
    Node();
    ~Node();
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    host::Value call(const std::string &method, const std::vector<host::Value> &args = {});
    // The method's integer result, failing the test when it is not an integer.
    long long call_int(const std::string &method, const std::vector<host::Value> &args = {});

    void free();
    bool alive() const { return live; }
    // The library's own object for this node.
    void *user_data() const { return instance.user_data; }

private:
    host::Instance instance;
    bool live = true;
};

inline host::Value str(const std::string &utf8) { return host::Value::utf8(utf8); }
inline host::Value num(long long i) { return host::Value(static_cast<int64_t>(i)); }

// The lines the library printed since the last call.
std::vector<std::string> printed();

} // namespace vorn_test
