// A JACK dummy server of the test's own, started through jack_server.sh with
// a period of its choice, which the test may kill; the clients that the
// process opens afterwards (RtAudio's in a node made later) reach it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch_dir.hpp"

namespace vorn_test {

struct OwnJackServer {
    ScratchDir dir;
    const std::string script = VORN_JACK_SCRIPT;
    std::string owner = "VORN_JACK_OWNER=" + std::to_string(getpid()) + " ";
    explicit OwnJackServer(int period = 256) { owner += "VORN_JACK_PERIOD=" + std::to_string(period) + " "; }
    ~OwnJackServer() { stop(); }
    OwnJackServer(const OwnJackServer &) = delete;
    OwnJackServer &operator=(const OwnJackServer &) = delete;

    bool start()
    {
        if (std::system((owner + "bash " + script + " start " + dir.path.string() + " >/dev/null").c_str()) != 0)
            return false;
        setenv("JACK_DEFAULT_SERVER", read("server_name").c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        return true;
    }
    void kill_it() { ::kill(std::stoi(read("jackd.pid")), SIGKILL); }
    void stop() { std::system((owner + "bash " + script + " stop " + dir.path.string() + " >/dev/null").c_str()); }

private:
    std::string read(const char *name) const
    {
        std::ifstream in(dir.path / name);
        std::string line;
        std::getline(in, line);
        return line;
    }
};

} // namespace vorn_test
