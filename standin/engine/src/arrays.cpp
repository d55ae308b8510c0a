// The engine's arrays: every copy refers to the same elements, which go with
// the last copy.
#include "core_functions.hpp"
#include "storage.hpp"

namespace host {
namespace core {

void array_new(godot_array *dest)
{
    store(dest, new ArrayData);
}

void array_new_copy(godot_array *dest, const godot_array *src)
{
    ArrayData *d = load(src);
    d->refs.fetch_add(1, std::memory_order_relaxed);
    store(dest, d);
}

void array_push_back(godot_array *self, const godot_variant *value)
{
    godot_variant copy;
    variant_new_copy(&copy, value);
    load(self)->items.push_back(copy);
}

// The engine reports an error for an empty array; nil comes back either way.
godot_variant array_pop_front(godot_array *self)
{
    godot_variant front;
    ArrayData *d = load(self);
    if (d->items.empty()) {
        variant_new_nil(&front);
        return front;
    }
    front = d->items.front();
    d->items.erase(d->items.begin());
    return front;
}

godot_variant array_get(const godot_array *self, godot_int index)
{
    godot_variant item;
    const ArrayData *d = load(self);
    if (index < 0 || static_cast<size_t>(index) >= d->items.size())
        variant_new_nil(&item);
    else
        variant_new_copy(&item, &d->items[static_cast<size_t>(index)]);
    return item;
}

godot_int array_size(const godot_array *self)
{
    return static_cast<godot_int>(load(self)->items.size());
}

void array_destroy(godot_array *self)
{
    ArrayData *d = load(self);
    if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (godot_variant &item : d->items)
            variant_destroy(&item);
        delete d;
    }
    // An array used after its end then fails at once.
    store(self, nullptr);
}

} // namespace core
} // namespace host
