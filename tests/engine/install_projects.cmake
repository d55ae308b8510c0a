# Lays out the engine suite's project and the demo project, each a fresh
# copy with the addon installed by `cmake --install`, as a user does.
foreach(name suite demo)
    file(REMOVE_RECURSE "${PROJECTS_DIR}/${name}")
endforeach()
file(COPY "${SOURCE_DIR}/tests/engine/project/" DESTINATION "${PROJECTS_DIR}/suite")
file(COPY "${SOURCE_DIR}/demo/" DESTINATION "${PROJECTS_DIR}/demo" PATTERN ".import" EXCLUDE PATTERN "addons" EXCLUDE)
file(COPY "${SOURCE_DIR}/tests/engine/play_demo.gd" DESTINATION "${PROJECTS_DIR}/demo")
foreach(name suite demo)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PROJECTS_DIR}/${name}"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cmake --install into ${PROJECTS_DIR}/${name} failed")
    endif()
endforeach()
