// Opening and closing patch files; a patch is named by its $0.
#include "narrow_string.hpp"
#include "vorn.hpp"

namespace godot {

int Vorn::openPatch(String basename, String dirname)
{
    const std::string name = to_narrow_string(basename);
    const std::string dir = to_narrow_string(dirname);
    // Pd gives a patch read from an empty directory no environment, and then
    // fails inside when asked for its $0: refuse it like a failed open.
    pd::Patch patch;
    if (!dir.empty())
        patch = pd_base.openPatch(name, dir);
    if (!patch.isValid()) {
        print("Could not open patch " + name);
        return 0;
    }
    const int id = patch.dollarZero();
    print("Opened patch " + name + " [" + std::to_string(id) + "]");
    patches[id] = patch;
    return id;
}

void Vorn::closePatch(int id)
{
    auto found = patches.find(id);
    if (found == patches.end())
        return;
    const std::string name = found->second.filename();
    pd_base.closePatch(found->second);
    patches.erase(found);
    print("Closed patch " + name + " [" + std::to_string(id) + "]");
}

} // namespace godot
