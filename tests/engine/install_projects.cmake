# Lays out the engine suite's project and the demo project, each a fresh
# copy with the addon installed by `cmake --install`, as a user does; and two
# copies of the demo with a part missing: no addon, and the addon without
# its library.
foreach(name suite demo demo-without-addon demo-without-library)
    file(REMOVE_RECURSE "${PROJECTS_DIR}/${name}")
endforeach()
file(COPY "${SOURCE_DIR}/tests/engine/project/" DESTINATION "${PROJECTS_DIR}/suite")
foreach(name demo demo-without-addon demo-without-library)
    file(COPY "${SOURCE_DIR}/demo/" DESTINATION "${PROJECTS_DIR}/${name}" PATTERN ".import" EXCLUDE PATTERN "addons" EXCLUDE)
endforeach()
file(COPY "${SOURCE_DIR}/tests/engine/play_demo.gd" DESTINATION "${PROJECTS_DIR}/demo")
foreach(name demo-without-addon demo-without-library)
    file(COPY "${SOURCE_DIR}/tests/engine/demo_missing_addon.gd" DESTINATION "${PROJECTS_DIR}/${name}")
endforeach()
foreach(name suite demo demo-without-library)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PROJECTS_DIR}/${name}"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cmake --install into ${PROJECTS_DIR}/${name} failed")
    endif()
endforeach()
file(REMOVE "${PROJECTS_DIR}/demo-without-library/addons/vorn/bin/libvorn.so")
