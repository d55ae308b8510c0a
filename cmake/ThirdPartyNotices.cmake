# The addon's THIRD-PARTY-NOTICES.txt: the copyright notices and licences of
# what libvorn.so and its companion carry, each taken from the files that
# came with the sources or packages it was built from. Included by the
# install script, which writes the file when the library ships.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/DebianCopyright.cmake")

function(vorn_notice_require path what)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "No ${path}, which holds the licence of ${what} for the addon's notices")
    endif()
endfunction()

function(vorn_notice_source path what var)
    vorn_notice_require("${path}" "${what}")
    file(READ "${path}" text)
    string(STRIP "${text}" text)
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(vorn_notice_heading title var)
    string(REPEAT "=" 78 rule)
    set(${var} "${rule}\n${title}\n${rule}\n\n" PARENT_SCOPE)
endfunction()

# vorn_write_third_party_notices(OUTPUT <file>
#     PD_SOURCE_DIR <dir> PD_FILES <paths in it, those linked in>...
#     RTAUDIO_PACKAGE <name> RTAUDIO_COPYRIGHT <its copyright file>
#     GODOT_CPP_LICENSE <LICENSE.md of the bindings' checkout>
#     KEMAR_PACKAGE <name> KEMAR_COPYRIGHT <its copyright file>
#     KEMAR_FILE <the measurements' path in that package's sources>)
function(vorn_write_third_party_notices)
    cmake_parse_arguments(PARSE_ARGV 0 arg ""
        "OUTPUT;PD_SOURCE_DIR;RTAUDIO_PACKAGE;RTAUDIO_COPYRIGHT;GODOT_CPP_LICENSE;KEMAR_PACKAGE;KEMAR_COPYRIGHT;KEMAR_FILE"
        "PD_FILES")
    if(NOT arg_PD_FILES)
        message(FATAL_ERROR "No Pure Data files named: the notices list those linked into libvorn.so")
    endif()

    vorn_notice_source("${arg_PD_SOURCE_DIR}/LICENSE.txt" "Pure Data" pd_license)
    vorn_notice_require("${arg_PD_SOURCE_DIR}/debian/copyright" "the Pure Data files linked in")
    vorn_dep5_notices("${arg_PD_SOURCE_DIR}/debian/copyright" "${arg_PD_FILES}" pd_files)
    vorn_notice_source("${arg_RTAUDIO_COPYRIGHT}" "RtAudio" rtaudio)
    vorn_notice_source("${arg_GODOT_CPP_LICENSE}" "the Godot C++ bindings" godot_cpp)
    vorn_notice_require("${arg_KEMAR_COPYRIGHT}" "the MIT KEMAR measurements")
    vorn_dep5_notices("${arg_KEMAR_COPYRIGHT}" "${arg_KEMAR_FILE}" kemar)
    get_filename_component(kemar_name "${arg_KEMAR_FILE}" NAME)

    set(text "Third-party software in the Vorn addon\n\n")
    string(APPEND text
        "libvorn.so contains Pure Data (as libpd) and the Godot C++ bindings\n"
        "(godot-cpp), linked in. RtAudio comes beside it: the shared library of\n"
        "Debian's ${arg_RTAUDIO_PACKAGE} package. The built-in responses of binaural~ are\n"
        "computed from the MIT KEMAR measurements. Their copyright notices and\n"
        "licences follow, as the sources and packages the library was built from\n"
        "give them.\n\n")

    vorn_notice_heading("Pure Data (libpd), linked into libvorn.so" heading)
    string(APPEND text "${heading}" "${pd_license}\n\n"
        "The files of Pure Data linked into libvorn.so, their copyright holders and\n"
        "licences, as the Pure Data sources' debian/copyright gives them:\n\n"
        "${pd_files}\n\n")

    vorn_notice_heading("RtAudio, beside libvorn.so (Debian package ${arg_RTAUDIO_PACKAGE})" heading)
    string(APPEND text "${heading}" "${rtaudio}\n\n")

    vorn_notice_heading("The Godot C++ bindings (godot-cpp), linked into libvorn.so" heading)
    string(APPEND text "${heading}" "${godot_cpp}\n\n")

    vorn_notice_heading("MIT KEMAR measurements, in binaural~'s built-in responses" heading)
    string(APPEND text "${heading}"
        "binaural~'s built-in table was computed from ${kemar_name},\n"
        "as Debian's ${arg_KEMAR_PACKAGE} package ships it; its copyright file says of it:\n\n"
        "${kemar}\n")

    file(WRITE "${arg_OUTPUT}" "${text}")
endfunction()
