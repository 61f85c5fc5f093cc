# korvane_add_test(NAME SOURCES src... [LIBS lib...] [TIMEOUT s])
# One QtTest executable registered with CTest. Each test gets its own settings,
# data and cache folders so that nothing touches the user's and tests can run
# in parallel; the offscreen platform is forced.
function(korvane_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE brmtest Qt6::Test ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_STATE_HOME=${home}/state;KORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
