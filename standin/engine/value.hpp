// An engine value for test code, made and read with the engine's own rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdnative_api.h"

namespace host {

class Value {
public:
    Value();
    Value(bool b);
    Value(int i);
    Value(int64_t i);
    Value(double r);
    // A string literal would silently become a bool: use Value::utf8.
    Value(const char *) = delete;

    static Value utf8(const std::string &text);
    static Value wide(const std::wstring &text);
    static Value array(const std::vector<Value> &items);
    // Takes over a value the library handed out.
    static Value adopt(godot_variant v);

    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    ~Value();

    godot_variant_type type() const;
    bool as_bool() const;
    int64_t as_int() const;
    double as_real() const;
    // The string's text; for other types the engine's text of the value.
    std::string utf8() const;
    std::wstring wide() const;
    // Copies of the elements; empty for a value that is not an array.
    std::vector<Value> items() const;
    // One element, or nil past the end or for a value that is not an array.
    Value item(int64_t index) const;

    const godot_variant *raw() const { return &v_; }
    godot_variant *raw() { return &v_; }

private:
    godot_variant v_;
};

} // namespace host
