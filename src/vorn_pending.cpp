// Script methods whose behaviour is not built yet: each does nothing and
// returns its type's empty value.
#include "vorn.hpp"

namespace godot {

Array Vorn::get_available_input_devices() { return Array(); }
Array Vorn::get_available_output_devices() { return Array(); }
int Vorn::init_devices(String, String) { return 1; }
int Vorn::init(int, int, int, int) { return 1; }
int Vorn::start() { return 1; }
void Vorn::streamstart() {}
void Vorn::stop() {}
void Vorn::computeAudio(bool) {}
void Vorn::subscribe(String) {}
bool Vorn::has_message() { return messages && messages->size() > 0; }
Array Vorn::get_next() { return Array(); }
void Vorn::receiveList(const std::string &, const pd::List &) {}
int Vorn::audioCallback(void *, void *, unsigned int, double, unsigned int, void *) { return 0; }

} // namespace godot
