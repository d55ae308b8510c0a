/* The C side of the engine interface: the records and the API tables that
   the engine hands to a GDNative library. Shaped like the engine's own
   GDNative and NativeScript 1.1 interface, reduced to what Vorn uses.
   The engine (here: the host) implements every function; the library only
   calls them through the tables it receives at godot_gdnative_init. */
#ifndef VORN_GDNATIVE_API_H
#define VORN_GDNATIVE_API_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C records through which engine and library talk: opaque values, and tables of
   function pointers that the library calls. The init options carry the core table, whose
   extensions and next pointers lead to the others; type and version tell which struct a header
   really begins. Both sides find fields by offset, so adding, dropping or moving one on a single
   side makes calls land in the wrong function. */
typedef int64_t godot_int;
typedef double godot_real;
typedef uint8_t godot_bool;
#define GODOT_TRUE 1
#define GODOT_FALSE 0

/* An alias of void, so the compiler does not notice an unrelated pointer passed as an object. */
typedef void godot_object;

/* Opaque engine values; only the engine looks inside. */
#define GODOT_VARIANT_SIZE (16 + sizeof(void *))
/* 24 bytes with 8-byte pointers, 20 with 4-byte ones. Plain assignment copies the bytes without
   telling the engine; a second owner has to come from godot_variant_new_copy, and each owner is
   destroyed once. */
typedef struct { uint8_t _dont_touch_that[GODOT_VARIANT_SIZE]; } godot_variant;
typedef struct { uint8_t _dont_touch_that[sizeof(void *)]; } godot_string;
typedef struct { uint8_t _dont_touch_that[sizeof(void *)]; } godot_array;
typedef struct { uint8_t _dont_touch_that[sizeof(void *)]; } godot_char_string;

typedef enum {
    GODOT_VARIANT_TYPE_NIL,
    GODOT_VARIANT_TYPE_BOOL,
    GODOT_VARIANT_TYPE_INT,
    GODOT_VARIANT_TYPE_REAL,
    GODOT_VARIANT_TYPE_STRING,
    /* Set by hand because counting on from STRING would give 5; the engine's types in between have
       no names here. */
    GODOT_VARIANT_TYPE_ARRAY = 19
} godot_variant_type;

typedef enum {
    GDNATIVE_API_TYPE_CORE,
    GDNATIVE_API_TYPE_NATIVESCRIPT
} godot_gdnative_api_type;

typedef struct {
    unsigned int major;
    unsigned int minor;
} godot_gdnative_api_version;

/* Every API table starts with this header; `next` leads to the table of
   the following minor version of the same API. */
typedef struct godot_gdnative_api_struct {
    /* An unsigned int, not the enum, whose size C leaves to the compiler. */
    unsigned int type;
    godot_gdnative_api_version version;
    /* Points at a header only; cast it to the full table once type and version have been matched. */
    const struct godot_gdnative_api_struct *next;
} godot_gdnative_api_struct;

/* Core API 1.0, the functions every engine has. */
typedef struct godot_gdnative_core_api_struct {
    /* The first three fields repeat the common header in the same order, which is what makes the
       cast from it work. */
    unsigned int type;
    godot_gdnative_api_version version;
    const godot_gdnative_api_struct *next;
    unsigned int num_extensions;
    /* An array of num_extensions headers. The NativeScript table is found by looking for its type,
       not at a fixed index. */
    const godot_gdnative_api_struct **extensions;

    /* Memory from here goes back through godot_free, not through free or delete. */
    void *(*godot_alloc)(int p_bytes);
    void (*godot_free)(void *p_ptr);
    void (*godot_print)(const godot_string *p_message);
    void (*godot_print_error)(const char *p_description, const char *p_function, const char *p_file, int p_line);

    /* The _new functions build a value in raw storage. Destroy a live value first, or what it held
       leaks. */
    void (*godot_string_new)(godot_string *r_dest);
    void (*godot_string_new_copy)(godot_string *r_dest, const godot_string *p_src);
    void (*godot_string_new_with_wide_string)(godot_string *r_dest, const wchar_t *p_contents, int p_size);
    /* Returns a string the caller now owns and must destroy, or hand to a wrapper that takes it
       over. */
    godot_string (*godot_string_chars_to_utf8)(const char *p_utf8);
    /* Points into the string itself, so it is good only while that string lives unchanged. */
    const wchar_t *(*godot_string_wide_str)(const godot_string *p_self);
    godot_int (*godot_string_length)(const godot_string *p_self);
    void (*godot_string_destroy)(godot_string *p_self);
    godot_char_string (*godot_string_utf8)(const godot_string *p_self);
    godot_int (*godot_char_string_length)(const godot_char_string *p_cs);
    /* The bytes belong to the char string: copy them before godot_char_string_destroy if they must
       last longer. */
    const char *(*godot_char_string_get_data)(const godot_char_string *p_cs);
    void (*godot_char_string_destroy)(godot_char_string *p_cs);

    void (*godot_array_new)(godot_array *r_dest);
    /* The copy shares its elements with the source, so a push through one shows in the other. */
    void (*godot_array_new_copy)(godot_array *r_dest, const godot_array *p_src);
    void (*godot_array_push_back)(godot_array *p_self, const godot_variant *p_value);
    /* The removed value passes to the caller, who destroys it; an empty array gives nil. */
    godot_variant (*godot_array_pop_front)(godot_array *p_self);
    godot_variant (*godot_array_get)(const godot_array *p_self, godot_int p_idx);
    godot_int (*godot_array_size)(const godot_array *p_self);
    void (*godot_array_destroy)(godot_array *p_self);

    void (*godot_variant_new_nil)(godot_variant *r_dest);
    void (*godot_variant_new_copy)(godot_variant *r_dest, const godot_variant *p_src);
    void (*godot_variant_new_bool)(godot_variant *r_dest, godot_bool p_b);
    void (*godot_variant_new_int)(godot_variant *r_dest, int64_t p_i);
    void (*godot_variant_new_real)(godot_variant *r_dest, double p_r);
    void (*godot_variant_new_string)(godot_variant *r_dest, const godot_string *p_s);
    void (*godot_variant_new_array)(godot_variant *r_dest, const godot_array *p_arr);
    /* Ask this first where the type matters: the _as_ functions convert instead of failing, so a
       real 2.7 read as an int gives 2. */
    godot_variant_type (*godot_variant_get_type)(const godot_variant *p_self);
    godot_bool (*godot_variant_as_bool)(const godot_variant *p_self);
    int64_t (*godot_variant_as_int)(const godot_variant *p_self);
    double (*godot_variant_as_real)(const godot_variant *p_self);
    godot_string (*godot_variant_as_string)(const godot_variant *p_self);
    godot_array (*godot_variant_as_array)(const godot_variant *p_self);
    void (*godot_variant_destroy)(godot_variant *p_self);
} godot_gdnative_core_api_struct;

/* Core API 1.2: class tags of the engine's classes. */
typedef struct godot_gdnative_core_1_2_api_struct {
    unsigned int type;
    godot_gdnative_api_version version;
    const godot_gdnative_api_struct *next;
    /* The tag serves as an identity: AudioStreamPlayer's ___get_id returns it as a number, and
       register_class records it as the base of a class derived from it. */
    const void *(*godot_get_class_tag)(const char *p_class);
} godot_gdnative_core_1_2_api_struct;

/* NativeScript 1.0: class, method, property and signal registration. */
typedef enum {
    /* The value 0, so zeroed attributes mean a method that cannot be called remotely. */
    GODOT_METHOD_RPC_MODE_DISABLED,
    GODOT_METHOD_RPC_MODE_REMOTE,
    GODOT_METHOD_RPC_MODE_MASTER,
    GODOT_METHOD_RPC_MODE_PUPPET,
    GODOT_METHOD_RPC_MODE_REMOTESYNC,
    GODOT_METHOD_RPC_MODE_MASTERSYNC,
    GODOT_METHOD_RPC_MODE_PUPPETSYNC
} godot_method_rpc_mode;

typedef struct {
    godot_method_rpc_mode rpc_type;
} godot_method_attributes;

typedef struct {
    /* Takes the engine object and method_data. What it returns is the instance's user data, given
       back to its methods and to destroy_func. */
    void *(*create_func)(godot_object *, void *);
    void *method_data;
    /* Frees method_data when the engine drops the registration; null when there is nothing to
       free, as in register_class. */
    void (*free_func)(void *);
} godot_instance_create_func;

typedef struct {
    void (*destroy_func)(godot_object *, void *, void *);
    void *method_data;
    void (*free_func)(void *);
} godot_instance_destroy_func;

typedef struct {
    /* The arguments are the object, method_data, the instance's user data, the argument count and
       the arguments. These stay the engine's, while the returned variant becomes the engine's to
       destroy. */
    godot_variant (*method)(godot_object *, void *, void *, int, godot_variant **);
    void *method_data;
    void (*free_func)(void *);
} godot_instance_method;

typedef struct {
    const char *name;
    godot_variant_type type;
} godot_property_attributes;

typedef struct {
    const char *name;
    int num_args;
} godot_signal;

typedef struct godot_gdnative_ext_nativescript_api_struct {
    unsigned int type;
    godot_gdnative_api_version version;
    const godot_gdnative_api_struct *next;
    /* Both function records go by value, so the caller's may be locals. */
    void (*godot_nativescript_register_class)(void *p_gdnative_handle, const char *p_name, const char *p_base,
                                              godot_instance_create_func p_create_func,
                                              godot_instance_destroy_func p_destroy_func);
    void (*godot_nativescript_register_tool_class)(void *p_gdnative_handle, const char *p_name, const char *p_base,
                                                   godot_instance_create_func p_create_func,
                                                   godot_instance_destroy_func p_destroy_func);
    /* p_name is the class and p_function_name the method; both are const char *, so swapping them
       still compiles. */
    void (*godot_nativescript_register_method)(void *p_gdnative_handle, const char *p_name,
                                               const char *p_function_name, godot_method_attributes p_attr,
                                               godot_instance_method p_method);
    void (*godot_nativescript_register_property)(void *p_gdnative_handle, const char *p_name, const char *p_path,
                                                 godot_property_attributes *p_attr);
    void (*godot_nativescript_register_signal)(void *p_gdnative_handle, const char *p_name,
                                               const godot_signal *p_signal);
} godot_gdnative_ext_nativescript_api_struct;

/* NativeScript 1.1: type tags. */
typedef struct godot_gdnative_ext_nativescript_1_1_api_struct {
    unsigned int type;
    godot_gdnative_api_version version;
    const godot_gdnative_api_struct *next;
    /* Finds the class by name, so it is called after the class is registered. */
    void (*godot_nativescript_set_type_tag)(void *p_gdnative_handle, const char *p_name, const void *p_type_tag);
} godot_gdnative_ext_nativescript_1_1_api_struct;

typedef struct {
    godot_bool in_editor;
    uint64_t core_api_hash;
    uint64_t editor_api_hash;
    uint64_t no_api_hash;
    void (*report_version_mismatch)(const godot_object *p_library, const char *p_what,
                                    godot_gdnative_api_version p_want, godot_gdnative_api_version p_have);
    void (*report_loading_error)(const godot_object *p_library, const char *p_what);
    godot_object *gd_native_library;
    /* The one table handed over directly; the rest are reached from it. */
    const godot_gdnative_core_api_struct *api_struct;
    const godot_string *active_library_path;
} godot_gdnative_init_options;

typedef struct {
    /* No table comes with termination: what the clean-up calls must have been kept since
       initialisation. */
    godot_bool in_editor;
} godot_gdnative_terminate_options;

#ifdef __cplusplus
}
#endif

#endif
