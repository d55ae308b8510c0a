# The Godot addon: `cmake --install <build> --prefix <godot project>` lays out
# addons/vorn/ there. Only a build against the official bindings installs the
# library, since the stand-in's cannot load in a real engine; it comes with
# Debian's shared RtAudio beside it, found through $ORIGIN, and the notices
# of the third-party code that the two carry.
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
set(vorn_rtaudio_linked "")
get_target_property(vorn_rtaudio_links PkgConfig::RTAUDIO INTERFACE_LINK_LIBRARIES)
foreach(item IN LISTS vorn_rtaudio_links)
    if(item MATCHES "/librtaudio[^/]*$")
        set(vorn_rtaudio_linked "${item}")
        get_filename_component(vorn_rtaudio_dir "${item}" DIRECTORY)
    endif()
endforeach()

# Where the notices come from, found now so that a missing source fails the
# configure; the install reads them. A stand-in build ships no library and
# so none of the code they cover: it installs no notices.
set(vorn_notices "")
if(vorn_ship_library)
    include("${CMAKE_CURRENT_LIST_DIR}/DebianCopyright.cmake")
    # The Pure Data files of the engine's library; the rest of it is ours.
    get_filename_component(vorn_pd_dir "${VORN_PD_SOURCE_DIR}" ABSOLUTE)
    get_target_property(vorn_pd_sources pd_engine SOURCES)
    get_target_property(vorn_pd_target_dir pd_engine SOURCE_DIR)
    set(vorn_pd_files "")
    foreach(source IN LISTS vorn_pd_sources)
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${vorn_pd_target_dir}")
        file(RELATIVE_PATH relative "${vorn_pd_dir}" "${source}")
        if(NOT relative MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${relative}")
            list(APPEND vorn_pd_files "${relative}")
        endif()
    endforeach()
    if(NOT vorn_pd_files)
        message(FATAL_ERROR "pd_engine has no sources in ${vorn_pd_dir}: nothing for the notices of Pure Data")
    endif()
    foreach(file "${vorn_pd_dir}/LICENSE.txt" "${vorn_pd_dir}/debian/copyright" "${VORN_GODOT_CPP_DIR}/LICENSE.md")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "No ${file}, which holds a licence for the addon's notices")
        endif()
    endforeach()
    if(NOT vorn_rtaudio_linked)
        message(FATAL_ERROR "No RtAudio library among ${vorn_rtaudio_links}: cannot find its licence for the addon's notices")
    endif()
    vorn_package_copyright("${vorn_rtaudio_linked}" vorn_rtaudio_package vorn_rtaudio_copyright)
    # The measurements that src/binaural_table.c was computed from; the
    # package's copyright file names them by their path in its sources.
    if(NOT VORN_KEMAR_SOFA)
        message(FATAL_ERROR "VORN_KEMAR_SOFA is not set: the addon's notices need the KEMAR measurements' package")
    endif()
    vorn_package_copyright("${VORN_KEMAR_SOFA}" vorn_kemar_package vorn_kemar_copyright)
    get_filename_component(vorn_kemar_name "${VORN_KEMAR_SOFA}" NAME)
    set(vorn_notices THIRD-PARTY-NOTICES.txt)
endif()

install(CODE "
set(vorn_ship_library ${vorn_ship_library})
set(vorn_library \"$<TARGET_FILE:vorn>\")
set(vorn_strip \"${CMAKE_STRIP}\")
set(vorn_rtaudio_dir \"${vorn_rtaudio_dir}\")
set(vorn_gdnlib_template \"${vorn_source_root}/addon/vorn.gdnlib.in\")
set(vorn_staging_dir \"${CMAKE_CURRENT_BINARY_DIR}/addon\")
set(vorn_addon_dir \"${vorn_addon_dir}\")
set(vorn_notices \"${vorn_notices}\")
set(vorn_notices_script \"${CMAKE_CURRENT_LIST_DIR}/ThirdPartyNotices.cmake\")
set(vorn_pd_dir \"${vorn_pd_dir}\")
set(vorn_pd_files \"${vorn_pd_files}\")
set(vorn_rtaudio_package \"${vorn_rtaudio_package}\")
set(vorn_rtaudio_copyright \"${vorn_rtaudio_copyright}\")
set(vorn_godot_cpp_license \"${VORN_GODOT_CPP_DIR}/LICENSE.md\")
set(vorn_kemar_package \"${vorn_kemar_package}\")
set(vorn_kemar_copyright \"${vorn_kemar_copyright}\")
set(vorn_kemar_file \"share/${vorn_kemar_name}\")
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
# Files written for the install are staged in a folder of this
# destination's own, so that installs into several prefixes at once do not
# write the same file.
string(MD5 vorn_destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(vorn_staged "${vorn_staging_dir}/${vorn_destination}")
# The export copies the listed dependencies next to the game.
file(READ "${vorn_gdnlib_template}" vorn_gdnlib)
string(CONFIGURE "${vorn_gdnlib}" vorn_gdnlib @ONLY)
file(WRITE "${vorn_staged}/vorn.gdnlib" "${vorn_gdnlib}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vorn_addon_dir}" TYPE FILE FILES "${vorn_staged}/vorn.gdnlib")
if(vorn_notices)
    include("${vorn_notices_script}")
    vorn_write_third_party_notices(OUTPUT "${vorn_staged}/${vorn_notices}"
        PD_SOURCE_DIR "${vorn_pd_dir}" PD_FILES ${vorn_pd_files}
        RTAUDIO_PACKAGE "${vorn_rtaudio_package}" RTAUDIO_COPYRIGHT "${vorn_rtaudio_copyright}"
        GODOT_CPP_LICENSE "${vorn_godot_cpp_license}"
        KEMAR_PACKAGE "${vorn_kemar_package}" KEMAR_COPYRIGHT "${vorn_kemar_copyright}"
        KEMAR_FILE "${vorn_kemar_file}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${vorn_addon_dir}" TYPE FILE FILES "${vorn_staged}/${vorn_notices}")
endif()
file(REMOVE_RECURSE "${vorn_staged}")
]] COMPONENT addon)
