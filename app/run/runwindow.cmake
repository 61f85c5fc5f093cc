# korvane_runwindow: the run of a backup set as the user sees it: the run
# controller, the run window and its messages window, the console view, run
# mode of the command line, and the adapter to Tarnel's client library.
add_library(korvane_runwindow STATIC
    runview.h runjob.h
    runcontroller.cpp runcontroller.h runviewtap.h
    runhistory.cpp runhistory.h
    newarchivetest.cpp newarchivetest.h
    tarnelrunjob.cpp tarnelrunjob.h
    runlayout.cpp runlayout.h
    frmmessage.cpp frmmessage.h
    frmexecution.cpp frmexecution.h
    consoleview.cpp consoleview.h
    runmode.cpp runmode.h
)
target_include_directories(korvane_runwindow PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_runwindow
    PUBLIC korvane_run korvane_sets korvane_controls korvane_schedule brmcore Qt6::Widgets
    PRIVATE tarnelclient Qt6::DBus)
