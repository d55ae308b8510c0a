# The official Godot C++ bindings 3.5, built by their own SCons build.
set(godot_cpp_library "${VORN_GODOT_CPP_DIR}/bin/libgodot-cpp.linux.${VORN_GODOT_CPP_TARGET}.64.a")
if(NOT EXISTS "${godot_cpp_library}")
    message(FATAL_ERROR "No ${godot_cpp_library}: build the bindings with generate_bindings=yes first")
endif()
add_library(godot_bindings STATIC IMPORTED GLOBAL)
set_target_properties(godot_bindings PROPERTIES
    IMPORTED_LOCATION "${godot_cpp_library}"
    INTERFACE_INCLUDE_DIRECTORIES
        "${VORN_GODOT_CPP_DIR}/include;${VORN_GODOT_CPP_DIR}/include/core;${VORN_GODOT_CPP_DIR}/include/gen;${VORN_GODOT_CPP_DIR}/godot-headers")
