# The Godot addon: `cmake --install <build> --prefix <godot project>` lays out
# addons/vorn/ there. Only a build against the official bindings installs the
# library, since the stand-in's cannot load in a real engine; it comes with
# Debian's shared RtAudio beside it, found through $ORIGIN.
get_filename_component(vorn_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(vorn_addon_dir addons/vorn)

install(FILES "${vorn_source_root}/addon/vorn.gdns" "${vorn_source_root}/LICENSE"
    DESTINATION ${vorn_addon_dir} COMPONENT addon)
# binaural~ lives inside the library, so its help patch goes where the
# addon's patches are, not beside an external that does not exist.
install(FILES "${vorn_source_root}/src/binaural~-help.pd" DESTINATION ${vorn_addon_dir}/patches COMPONENT addon)

if(VORN_GODOT_CPP_DIR)
    set(vorn_ship_library ON)
    set_target_properties(vorn PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS vorn LIBRARY DESTINATION ${vorn_addon_dir}/bin COMPONENT addon)
    if(NOT CMAKE_STRIP)
        message(FATAL_ERROR "No strip program (CMAKE_STRIP) to strip the installed libvorn.so with")
    endif()
else()
    set(vorn_ship_library OFF)
endif()

# The directory of the RtAudio the library was linked with. Debian's
# rtaudio.pc names /usr/lib as its libdir, while the file is in the
# multiarch directory, so the imported target's path is the one to trust.
set(vorn_rtaudio_dir "")
get_target_property(vorn_rtaudio_links PkgConfig::RTAUDIO INTERFACE_LINK_LIBRARIES)
foreach(item IN LISTS vorn_rtaudio_links)
    if(item MATCHES "/librtaudio[^/]*$")
        get_filename_component(vorn_rtaudio_dir "${item}" DIRECTORY)
    endif()
endforeach()

install(CODE "
set(vorn_ship_library ${vorn_ship_library})
set(vorn_library \"$<TARGET_FILE:vorn>\")
set(vorn_strip \"${CMAKE_STRIP}\")
set(vorn_rtaudio_dir \"${vorn_rtaudio_dir}\")
set(vorn_gdnlib_template \"${vorn_source_root}/addon/vorn.gdnlib.in\")
set(vorn_staging_dir \"${CMAKE_CURRENT_BINARY_DIR}/addon\")
set(vorn_addon_dir \"${vorn_addon_dir}\")
" COMPONENT addon)

install(CODE [[
if(vorn_ship_library)
    # A game ships the library as installed, so it goes in without its debug
    # information; the build tree's copy keeps it for debugging.
    get_filename_component(vorn_library_name "${vorn_library}" NAME)
    set(vorn_installed_library "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vorn_addon_dir}/bin/${vorn_library_name}")
    execute_process(COMMAND "${vorn_strip}" "${vorn_installed_library}" RESULT_VARIABLE vorn_strip_result)
    if(NOT vorn_strip_result EQUAL 0)
        message(FATAL_ERROR "Cannot strip ${vorn_installed_library}: ${vorn_strip_result}")
    endif()
endif()
set(VORN_LINUX_DEPENDENCIES "")
if(vorn_ship_library AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
    # The name the loader looks for is the one recorded in libvorn.so, the
    # library's SONAME: the file goes in under that name, not as a symlink.
    file(GET_RUNTIME_DEPENDENCIES
        LIBRARIES "${vorn_library}"
        RESOLVED_DEPENDENCIES_VAR vorn_found
        UNRESOLVED_DEPENDENCIES_VAR vorn_missing
        PRE_INCLUDE_REGEXES "^librtaudio\\.so"
        PRE_EXCLUDE_REGEXES "."
        DIRECTORIES "${vorn_rtaudio_dir}")
    if(vorn_missing OR NOT vorn_found)
        message(FATAL_ERROR "Cannot find the RtAudio library that ${vorn_library} needs: ${vorn_missing}")
    endif()
    list(GET vorn_found 0 vorn_rtaudio)
    get_filename_component(vorn_soname "${vorn_rtaudio}" NAME)
    if(vorn_rtaudio_dir AND EXISTS "${vorn_rtaudio_dir}/${vorn_soname}")
        set(vorn_rtaudio "${vorn_rtaudio_dir}/${vorn_soname}")
    endif()
    file(REAL_PATH "${vorn_rtaudio}" vorn_rtaudio_file)
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vorn_addon_dir}/bin" TYPE FILE
        RENAME "${vorn_soname}" FILES "${vorn_rtaudio_file}")
    set(VORN_LINUX_DEPENDENCIES "\"res://${vorn_addon_dir}/bin/${vorn_soname}\"")
endif()
# The export copies the listed dependencies next to the game. Staged in a
# folder of this destination's own, so that installs into several prefixes
# at once do not write the same file.
file(READ "${vorn_gdnlib_template}" vorn_gdnlib)
string(CONFIGURE "${vorn_gdnlib}" vorn_gdnlib @ONLY)
string(MD5 vorn_destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(vorn_staged "${vorn_staging_dir}/${vorn_destination}/vorn.gdnlib")
file(WRITE "${vorn_staged}" "${vorn_gdnlib}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vorn_addon_dir}" TYPE FILE FILES "${vorn_staged}")
file(REMOVE_RECURSE "${vorn_staging_dir}/${vorn_destination}")
]] COMPONENT addon)
