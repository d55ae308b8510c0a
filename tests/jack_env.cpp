#include "jack_env.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace vorn_test {

std::string jack_server_name(std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why + " (the tests' jack_server_start step writes it; run them through ctest, or run "
                           "'scripts/jack_server.sh start DIR' and set VORN_JACK_DIR=DIR)";
        return std::string();
    };
    const char *dir = std::getenv("VORN_JACK_DIR");
    if (!dir || !*dir)
        return fail("VORN_JACK_DIR is not set");
    const std::string path = std::string(dir) + "/server_name";
    std::ifstream file(path);
    if (!file)
        return fail("no JACK server recorded: cannot read " + path);
    std::string name;
    std::getline(file, name);
    if (name.empty())
        return fail(path + " is empty");
    return name;
}

bool use_test_jack_server(std::string *error)
{
    const std::string name = jack_server_name(error);
    if (name.empty())
        return false;
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    // A server that has gone away must fail the test, not be replaced by one
    // that libjack starts on its own and nobody stops.
    setenv("JACK_NO_START_SERVER", "1", 1);
    return true;
}

namespace {

// Runs before the first test of every program linked with this file; a fatal
// failure here fails each test instead of letting it reach another server.
class JackServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string error;
        if (!use_test_jack_server(&error))
            GTEST_FAIL() << error;
    }
};

const ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new JackServerEnvironment);

} // namespace

} // namespace vorn_test
