// The Pd engine used directly, with binaural~ registered as the engine start
// registers it, and Pd's console lines collected.
#pragma once

#include <string>
#include <vector>

#include "binaural~.h"

namespace pd_test {

// Initialises Pd once per process and registers binaural~.
void start_pd();

// Console lines since the last call, whole.
std::vector<std::string> console();

// An open patch, closed with the object.
class Patch {
public:
    Patch(const std::string &name, const std::string &dir);
    ~Patch();
    Patch(const Patch &) = delete;
    Patch &operator=(const Patch &) = delete;
    bool ok() const { return handle != nullptr; }
    // The patch's binaural~ objects, in patch order.
    std::vector<t_binaural *> binaurals() const;

private:
    void *handle;
};

void send_float(t_binaural *x, const char *selector, float value);

} // namespace pd_test
