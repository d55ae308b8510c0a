/*
 * Runs Pd without a node and gives tests its console lines, patches and binaural~ objects.
 * start_pd comes first, since it installs the console hooks and registers the object class that
 * patches need. Pd's output then gathers in one shared list, which console() empties. A Patch
 * holds its handle until destroyed, and the object pointers it returns are valid no longer than
 * that.
 */
#include "pd_fixture.hpp"

#include "libpd_additions.h"
#include "pd_objects.h"
#include "s_stuff.h"
#include "z_libpd.h"
#include "z_print_util.h"

namespace pd_test {

namespace {

std::vector<std::string> lines;

void collect(const char *line) { lines.push_back(line); }

} // namespace

void start_pd()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    libpd_set_printhook(libpd_print_concatenator);
    libpd_set_concatenated_printhook(collect);
    libpd_init();
    libpd_apply_printhook();
    sys_lock();
    // Registering a class changes Pd's global state, so it is done under Pd's lock.
    binaural_tilde_setup();
    sys_unlock();
}

std::vector<std::string> console()
{
    std::vector<std::string> taken;
    taken.swap(lines);
    return taken;
}

Patch::Patch(const std::string &name, const std::string &dir) : handle(libpd_openfile(name.c_str(), dir.c_str())) {}

Patch::~Patch()
{
    if (handle)
        libpd_closefile(handle);
}

std::vector<t_binaural *> Patch::binaurals() const
{
    void *found[64];
    // A patch that failed to open yields no objects. The loop stops at the array's 64 entries even
    // if the count is higher.
    const int n = handle ? pd_find_objects(handle, "binaural~", found, 64) : 0;
    std::vector<t_binaural *> objects;
    for (int i = 0; i < n && i < 64; ++i)
        objects.push_back(static_cast<t_binaural *>(found[i]));
    return objects;
}

void send_float(t_binaural *x, const char *selector, float value)
{
    pd_vmess(&x->x_obj.ob_pd, gensym(selector), const_cast<char *>("f"), static_cast<double>(value));
}

} // namespace pd_test
