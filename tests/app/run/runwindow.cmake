# Tests of the run window, its controller and the console view: real runs
# through Tarnel on a private bus, archives read back with libzip.
add_library(runtestsupport STATIC runsupport.cpp runsupport.h)
target_include_directories(runtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(runtestsupport PUBLIC korvane_runwindow tarnelclient brmtest Qt6::Test Qt6::DBus
    PkgConfig::LIBZIP)

korvane_add_test(tst_runcontroller SOURCES tst_runcontroller.cpp LIBS runtestsupport TIMEOUT 300)
korvane_add_test(tst_frmexecution SOURCES tst_frmexecution.cpp LIBS runtestsupport TIMEOUT 300)
korvane_add_test(tst_runconsole SOURCES tst_runconsole.cpp LIBS runtestsupport TIMEOUT 300)
korvane_add_test(tst_runverifynew SOURCES tst_runverifynew.cpp LIBS runtestsupport TIMEOUT 300)
korvane_add_test(tst_generations SOURCES tst_generations.cpp LIBS runtestsupport TIMEOUT 300)
