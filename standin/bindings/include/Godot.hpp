// What a library needs to define script classes and hand them to the engine.
#pragma once

#include <typeinfo>

#include "Array.hpp"
#include "GodotGlobal.hpp"
#include "String.hpp"
#include "TagDB.hpp"
#include "Variant.hpp"
#include "Wrapped.hpp"
#include "gdnative_api.h"

// Names a script class and its base for the engine. Leaves the class body in
// private context.
#define GODOT_CLASS(Name, Base)                                                                    \
public:                                                                                            \
    inline static const char *___get_class_name() { return #Name; }                                \
    inline static size_t ___get_id() { return typeid(Name).hash_code(); }                          \
    inline static size_t ___get_base_id() { return Base::___get_id(); }                            \
    inline static const char *___get_base_class_name() { return Base::___get_class_name(); }       \
                                                                                                   \
private:

namespace godot {

// Lets the engine make, free and recognise a C++ class as a script class. register_class hands
// over a create and a destroy function stamped out for T, then T's type tag, and lastly has T add
// its methods. Later, for each instance, the pointer that the create function returns comes back
// to the destroy function as its data.
template <class T>
void *_godot_class_instance_func(godot_object *p, void * /*method_data*/)
{
    T *d = new T();
    // Filled in after the constructor has run, so T's constructor cannot use _owner yet; _init is
    // the first hook that can.
    d->_owner = p;
    d->_type_tag = typeid(T).hash_code();
    d->_init();
    return d;
}

template <class T>
void _godot_class_destroy_func(godot_object * /*p*/, void * /*method_data*/, void *data)
{
    // The cast is right only because the create function returned a T * and not a pointer to one
    // of its bases.
    if (data)
        delete static_cast<T *>(data);
}

template <class T>
void register_class()
{
    godot_instance_create_func create = {};
    create.create_func = _godot_class_instance_func<T>;
    create.method_data = nullptr;
    create.free_func = nullptr;

    godot_instance_destroy_func destroy = {};
    destroy.destroy_func = _godot_class_destroy_func<T>;
    destroy.method_data = nullptr;
    destroy.free_func = nullptr;

    // For an engine base this id is the tag received at initialisation, so classes are registered
    // after that.
    _TagDB::register_type(T::___get_id(), T::___get_base_id());

    nativescript_api->godot_nativescript_register_class(_RegisterState::nativescript_handle, T::___get_class_name(),
                                                        T::___get_base_class_name(), create, destroy);

    // The tag is a hash dressed as a pointer: it is compared, never followed.
    nativescript_1_1_api->godot_nativescript_set_type_tag(_RegisterState::nativescript_handle, T::___get_class_name(),
                                                          reinterpret_cast<const void *>(T::___get_id()));

    // Last, because methods are attached by name to a class the engine must already know.
    T::_register_methods();
}

} // namespace godot
