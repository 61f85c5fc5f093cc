# korvane_editor: the set editor frmEdition (edit mode), its toolbar images
# and the French help file.
add_library(korvane_editor STATIC
    frmedition.cpp frmedition.h
)
target_include_directories(korvane_editor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvane_editor
    PUBLIC korvane_dialogs korvane_selection korvane_controls korvane_runwindow korvane_sets
           brmcore Qt6::Widgets)

qt_add_resources(korvane_editor korvane_editor_images
    PREFIX /editor
    FILES
        images/editor/new.svg
        images/editor/open.svg
        images/editor/save.svg
        images/editor/add.svg
        images/editor/remove.svg
        images/editor/execute.svg
)

# The help file lies in the program's folder, where the editor looks for it.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/help/Korvane.html
               ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Korvane.html COPYONLY)
