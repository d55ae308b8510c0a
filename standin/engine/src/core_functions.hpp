// The host's implementation of the core API, the functions its tables hold.
// The test side (Value) calls them directly.
#pragma once

#include <cstdint>
#include <string>

#include "gdnative_api.h"

namespace host {
namespace core {

void *alloc(int bytes);
void free(void *p);
void print(const godot_string *message);
void print_error(const char *description, const char *function, const char *file, int line);

void string_new(godot_string *dest);
void string_new_copy(godot_string *dest, const godot_string *src);
void string_new_with_wide_string(godot_string *dest, const wchar_t *contents, int size);
godot_string string_chars_to_utf8(const char *utf8);
const wchar_t *string_wide_str(const godot_string *self);
godot_int string_length(const godot_string *self);
void string_destroy(godot_string *self);
godot_char_string string_utf8(const godot_string *self);
godot_int char_string_length(const godot_char_string *cs);
const char *char_string_get_data(const godot_char_string *cs);
void char_string_destroy(godot_char_string *cs);

void array_new(godot_array *dest);
void array_new_copy(godot_array *dest, const godot_array *src);
void array_push_back(godot_array *self, const godot_variant *value);
godot_variant array_pop_front(godot_array *self);
godot_variant array_get(const godot_array *self, godot_int index);
godot_int array_size(const godot_array *self);
void array_destroy(godot_array *self);

void variant_new_nil(godot_variant *dest);
void variant_new_copy(godot_variant *dest, const godot_variant *src);
void variant_new_bool(godot_variant *dest, godot_bool b);
void variant_new_int(godot_variant *dest, int64_t i);
void variant_new_real(godot_variant *dest, double r);
void variant_new_string(godot_variant *dest, const godot_string *s);
void variant_new_array(godot_variant *dest, const godot_array *a);
godot_variant_type variant_get_type(const godot_variant *self);
godot_bool variant_as_bool(const godot_variant *self);
int64_t variant_as_int(const godot_variant *self);
double variant_as_real(const godot_variant *self);
godot_string variant_as_string(const godot_variant *self);
godot_array variant_as_array(const godot_variant *self);
void variant_destroy(godot_variant *self);

const void *get_class_tag(const char *engine_class);

// For the host's own use.
godot_string string_from(const std::wstring &text);
const std::wstring &string_text(const godot_string *s);

} // namespace core
} // namespace host
