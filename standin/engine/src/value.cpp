/*
 * Wraps one godot_variant in a C++ value that owns it, passing all work to the core functions.
 * Each Value holds its own reference to any string or array block and gives it up in its
 * destructor. Temporary godot_string and godot_array handles made on the way hold references too,
 * so each is destroyed before its method returns.
 */
#include "value.hpp"

#include <utility>

#include "core_functions.hpp"
#include "text.hpp"

namespace host {

Value::Value()
{
    core::variant_new_nil(&v_);
}

Value::Value(bool b)
{
    core::variant_new_bool(&v_, b ? GODOT_TRUE : GODOT_FALSE);
}

// Without this overload an int would convert equally well to bool, int64_t or double, and the call
// would be ambiguous.
Value::Value(int i) : Value(static_cast<int64_t>(i)) {}

Value::Value(int64_t i)
{
    core::variant_new_int(&v_, i);
}

Value::Value(double r)
{
    core::variant_new_real(&v_, r);
}

Value Value::utf8(const std::string &text)
{
    // Passing c_str() cuts the text at an embedded NUL.
    return wide(decode_utf8(text.c_str()));
}

Value Value::wide(const std::wstring &text)
{
    godot_string s = core::string_from(text);
    Value v;
    core::variant_new_string(&v.v_, &s);
    // The variant took its own reference, so the block's count goes from 1 to 2 and back to 1
    // here.
    core::string_destroy(&s);
    return v;
}

Value Value::array(const std::vector<Value> &items)
{
    godot_array a;
    core::array_new(&a);
    for (const Value &item : items)
        core::array_push_back(&a, &item.v_);
    Value v;
    core::variant_new_array(&v.v_, &a);
    core::array_destroy(&a);
    return v;
}

Value Value::adopt(godot_variant v)
{
    Value out;
    // The nil being overwritten owns nothing, so no release is needed. The caller must not destroy
    // v afterwards.
    out.v_ = v;
    return out;
}

Value::Value(const Value &other)
{
    core::variant_new_copy(&v_, &other.v_);
}

Value::Value(Value &&other) noexcept
{
    v_ = other.v_;
    // Both sides now hold the same bits; making the source nil stops its destructor from releasing
    // the reference a second time.
    core::variant_new_nil(&other.v_);
}

Value &Value::operator=(const Value &other)
{
    godot_variant copy;
    // Copying before destroying keeps self-assignment working, since the block never loses its
    // last reference.
    core::variant_new_copy(&copy, &other.v_);
    core::variant_destroy(&v_);
    v_ = copy;
    return *this;
}

Value &Value::operator=(Value &&other) noexcept
{
    // A self-move would otherwise destroy the value and then read it back.
    if (this != &other) {
        core::variant_destroy(&v_);
        v_ = other.v_;
        core::variant_new_nil(&other.v_);
    }
    return *this;
}

Value::~Value()
{
    core::variant_destroy(&v_);
}

godot_variant_type Value::type() const
{
    return core::variant_get_type(&v_);
}

bool Value::as_bool() const
{
    return core::variant_as_bool(&v_) != GODOT_FALSE;
}

int64_t Value::as_int() const
{
    return core::variant_as_int(&v_);
}

double Value::as_real() const
{
    return core::variant_as_real(&v_);
}

std::string Value::utf8() const
{
    return encode_utf8(wide());
}

std::wstring Value::wide() const
{
    godot_string s = core::variant_as_string(&v_);
    // string_text returns a reference into the block, so the text is copied before the handle is
    // destroyed.
    std::wstring text = core::string_text(&s);
    core::string_destroy(&s);
    return text;
}

std::vector<Value> Value::items() const
{
    std::vector<Value> out;
    if (type() != GODOT_VARIANT_TYPE_ARRAY)
        return out;
    godot_array a = core::variant_as_array(&v_);
    const godot_int n = core::array_size(&a);
    // Each fetched variant is adopted, so the vector's elements release them.
    for (godot_int i = 0; i < n; ++i)
        out.push_back(adopt(core::array_get(&a, i)));
    core::array_destroy(&a);
    return out;
}

Value Value::item(int64_t index) const
{
    // Needed because variant_as_array turns other types into an empty array rather than refusing
    // them.
    if (type() != GODOT_VARIANT_TYPE_ARRAY)
        return Value();
    godot_array a = core::variant_as_array(&v_);
    Value element = adopt(core::array_get(&a, index));
    core::array_destroy(&a);
    return element;
}

} // namespace host
