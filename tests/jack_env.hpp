// The test run's JACK server (started by jack_server.sh, named in
// $VORN_JACK_DIR/server_name) made the one every JACK client of this process
// connects to, RtAudio's inside libvorn.so included.
#pragma once

#include <string>

namespace vorn_test {

// The server's name; empty, with the reason in *error, when $VORN_JACK_DIR
// or its server_name file is missing or empty.
std::string jack_server_name(std::string *error = nullptr);

// Sets JACK_DEFAULT_SERVER to the server's name and keeps libjack from
// starting a server of its own. Must run before the first JACK client opens:
// RtAudio reads the variable when its object is made, at node construction.
// Returns false, with the reason in *error, when there is no server to use.
bool use_test_jack_server(std::string *error = nullptr);

} // namespace vorn_test
