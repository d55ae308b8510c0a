// The engine's strings: shared, never changed, freed with their last copy.
#include <cwchar>

#include "core_functions.hpp"
#include "storage.hpp"
#include "text.hpp"

namespace host {
namespace core {

godot_string string_from(const std::wstring &text)
{
    StringData *d = new StringData;
    d->text = text;
    godot_string s;
    store(&s, d);
    return s;
}

const std::wstring &string_text(const godot_string *s)
{
    return load(s)->text;
}

void string_new(godot_string *dest)
{
    *dest = string_from(std::wstring());
}

void string_new_copy(godot_string *dest, const godot_string *src)
{
    StringData *d = load(src);
    d->refs.fetch_add(1, std::memory_order_relaxed);
    store(dest, d);
}

// A negative size takes the text up to its NUL; a size stops at a NUL too.
void string_new_with_wide_string(godot_string *dest, const wchar_t *contents, int size)
{
    if (!contents) {
        string_new(dest);
        return;
    }
    size_t n = size < 0 ? std::wcslen(contents) : static_cast<size_t>(size);
    for (size_t i = 0; i < n; ++i) {
        if (contents[i] == L'\0') {
            n = i;
            break;
        }
    }
    *dest = string_from(std::wstring(contents, n));
}

godot_string string_chars_to_utf8(const char *utf8)
{
    return string_from(decode_utf8(utf8));
}

const wchar_t *string_wide_str(const godot_string *self)
{
    return load(self)->text.c_str();
}

godot_int string_length(const godot_string *self)
{
    return static_cast<godot_int>(load(self)->text.size());
}

void string_destroy(godot_string *self)
{
    StringData *d = load(self);
    if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete d;
    // A string used after its end then fails at once.
    store(self, nullptr);
}

godot_char_string string_utf8(const godot_string *self)
{
    godot_char_string cs;
    store(&cs, new CharStringData{encode_utf8(load(self)->text)});
    return cs;
}

godot_int char_string_length(const godot_char_string *cs)
{
    return static_cast<godot_int>(load(cs)->bytes.size());
}

const char *char_string_get_data(const godot_char_string *cs)
{
    return load(cs)->bytes.c_str();
}

void char_string_destroy(godot_char_string *cs)
{
    delete load(cs);
    store(cs, nullptr);
}

} // namespace core
} // namespace host
