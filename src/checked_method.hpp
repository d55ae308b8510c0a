// Registers a node operation as a script method behind a wrapper that
// converts the engine's variant arguments and reads no argument beyond the
// number the engine passed: a short call prints one error line and yields nil.
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <Array.hpp>
#include <Godot.hpp>
#include <GodotGlobal.hpp>
#include <String.hpp>
#include <Variant.hpp>

namespace godot {

// Left undefined on purpose of the specializations below: registering a method with a parameter of
// some other type stops the build instead of converting wrongly at run time.
template <class T>
struct script_arg;

template <>
struct script_arg<int> {
    // The engine's 64-bit integer, cut to its low 32 bits.
    static int from(const Variant &v)
    {
        // Going through uint32_t makes the cut plain modular arithmetic: 4294967301 (2^32 + 5)
        // arrives as 5, and -1 stays -1.
        return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v)));
    }
};

// The engine's 64-bit real rounded to the nearest float; beyond float's
// range (where rounding passes FLT_MAX), the infinity of its sign.
inline float narrow_real(double d)
{
    // FLT_MAX and half a unit in its last place: from here on rounding gives infinity.
    constexpr double overflow = 0x1.ffffffp127;
    if (d >= overflow)
        return std::numeric_limits<float>::infinity();
    if (d <= -overflow)
        return -std::numeric_limits<float>::infinity();
    if (std::isnan(d))
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(d) ? -1.0f : 1.0f);
    return static_cast<float>(d);
}

template <>
struct script_arg<float> {
    static float from(const Variant &v) { return narrow_real(static_cast<double>(v)); }
};

template <>
struct script_arg<bool> {
    static bool from(const Variant &v) { return static_cast<bool>(v); }
};

template <>
struct script_arg<String> {
    static String from(const Variant &v) { return static_cast<String>(v); }
};

// The overload is picked by the method's return type, so a bool reaches the script as a bool and
// not as an integer.
inline Variant script_result(int r) { return Variant(static_cast<int64_t>(r)); }
inline Variant script_result(bool r) { return Variant(r); }
inline Variant script_result(const Array &r) { return Variant(r); }

// Methods with the same class and signature share one instantiation and one call function; the
// data record is what tells them apart.
template <class C, class R, class... Args>
struct checked_method {
    using operation = R (C::*)(Args...);

    // What the engine keeps as the method's data, taken from its allocator.
    struct data {
        operation op;
        const char *name;
    };

    // The engine calls this for the script. It counts the arguments before touching args, then
    // lets invoke convert them and run the method on user_data, which is cast unchecked and so
    // must really point to a C.
    static godot_variant call(godot_object *, void *method_data, void *user_data, int num_args,
                              godot_variant **args)
    {
        godot_variant result;
        // The result has to be a valid variant on every path; a short call, a void method or an
        // exception from the method leaves it nil.
        api->godot_variant_new_nil(&result);
        const data *d = static_cast<const data *>(method_data);
        constexpr int wanted = static_cast<int>(sizeof...(Args));
        // Only too few arguments are refused; extra ones are ignored.
        if (num_args < wanted) {
            const std::string line = "Vorn." + std::string(d->name) + ": takes " + std::to_string(wanted) +
                                     (wanted == 1 ? " argument" : " arguments") + ", called with " +
                                     std::to_string(num_args);
            Godot::print(String(line.c_str()));
            return result;
        }
        try {
            invoke(static_cast<C *>(user_data), d->op, args, &result, std::index_sequence_for<Args...>());
        } catch (const std::exception &e) {
            // Nothing may unwind into the engine.
            Godot::print(String(("Vorn." + std::string(d->name) + ": " + e.what()).c_str()));
        }
        return result;
    }

    template <size_t... I>
    static void invoke(C *self, operation op, godot_variant **args, godot_variant *result,
                       std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (self->*op)(script_arg<std::decay_t<Args>>::from(*reinterpret_cast<Variant *>(args[I]))...);
        } else {
            Variant r = script_result(
                (self->*op)(script_arg<std::decay_t<Args>>::from(*reinterpret_cast<Variant *>(args[I]))...));
            // The nil value is destroyed before the copy is built in its place. The copy is the
            // engine's own, since r is destroyed at the end of this branch.
            api->godot_variant_destroy(result);
            api->godot_variant_new_copy(result, reinterpret_cast<const godot_variant *>(&r));
        }
    }

    static void register_as(const char *class_name, const char *name, operation op)
    {
        // The engine releases this block through free_func, so it must come from the engine's
        // allocator. No destructor runs then, which suits a struct of two pointers. The name is
        // kept as a pointer and must outlive the registration.
        void *mem = api->godot_alloc(static_cast<int>(sizeof(data)));
        new (mem) data{op, name};
        godot_method_attributes attributes = {};
        attributes.rpc_type = GODOT_METHOD_RPC_MODE_DISABLED;
        godot_instance_method method = {};
        method.method = &call;
        method.method_data = mem;
        method.free_func = api->godot_free;
        nativescript_api->godot_nativescript_register_method(_RegisterState::nativescript_handle, class_name, name,
                                                             attributes, method);
    }
};

// Deduces the class, result and parameter types from the method pointer, so callers need not spell
// them out.
template <class C, class R, class... Args>
void register_checked_method(const char *class_name, const char *name, R (C::*op)(Args...))
{
    checked_method<C, R, Args...>::register_as(class_name, name, op);
}

} // namespace godot
