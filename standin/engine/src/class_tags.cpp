// Tags of the engine's classes: one lasting address per class name.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core_functions.hpp"

namespace host {
namespace core {

const void *get_class_tag(const char *engine_class)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<char>> tags;
    if (!engine_class)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<char> &tag = tags[engine_class];
    if (!tag)
        tag = std::make_unique<char>();
    return tag.get();
}

} // namespace core
} // namespace host
