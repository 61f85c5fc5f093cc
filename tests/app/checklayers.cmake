# The layering of app/, checked on what the build links:
#   cmake -DLAYERS=build/app/layers.cmake -DAPP=app -P checklayers.cmake
# Fails when a folder of app/ builds no library or more than one, when a
# folder is not in the layer order, when a library links (directly or through
# others) a library of a folder later in the order, when a layer without
# widgets links Qt6::Widgets, or when a source includes a header that only a
# later folder holds. FAULT="folder:item" adds one link item to a folder and
# FAULT_INCLUDE="folder:header" one include, to show that the check fails.
cmake_minimum_required(VERSION 3.25)

include(${LAYERS})
set(problems)

# "folder:rest" split at its first colon.
function(split_fault text folder_var rest_var)
    string(FIND "${text}" ":" colon)
    string(SUBSTRING "${text}" 0 ${colon} folder)
    math(EXPR colon "${colon} + 1")
    string(SUBSTRING "${text}" ${colon} -1 rest)
    set(${folder_var} ${folder} PARENT_SCOPE)
    set(${rest_var} ${rest} PARENT_SCOPE)
endfunction()

if(FAULT)
    split_fault("${FAULT}" fault_folder fault_item)
    list(APPEND KORVANE_LAYER_${fault_folder}_LINKS ${fault_item})
endif()

# Every folder of app/ is a layer, and every layer a folder.
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${APP} ${APP}/*)
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${APP}/${entry} AND NOT entry IN_LIST KORVANE_APP_LAYERS)
        list(APPEND problems "app/${entry}/ is no layer: add it to KORVANE_APP_LAYERS (app/CMakeLists.txt) in its place")
    endif()
endforeach()

# Which layer each library belongs to.
set(index 0)
foreach(layer IN LISTS KORVANE_APP_LAYERS)
    if(NOT IS_DIRECTORY ${APP}/${layer})
        list(APPEND problems "layer ${layer} has no folder app/${layer}/")
    endif()
    list(LENGTH KORVANE_LAYER_${layer}_LIBRARIES count)
    if(NOT count EQUAL 1)
        list(APPEND problems "app/${layer}/ builds ${count} libraries (${KORVANE_LAYER_${layer}_LIBRARIES}), not one")
    endif()
    foreach(library IN LISTS KORVANE_LAYER_${layer}_LIBRARIES)
        set(layer_of_${library} ${layer})
        set(index_of_${library} ${index})
    endforeach()
    set(index_of_layer_${layer} ${index})
    math(EXPR index "${index} + 1")
endforeach()

# Links only downwards; no widgets where there are none.
foreach(layer IN LISTS KORVANE_APP_LAYERS)
    set(own ${index_of_layer_${layer}})
    foreach(item IN LISTS KORVANE_LAYER_${layer}_LINKS)
        if(DEFINED index_of_${item} AND NOT layer_of_${item} STREQUAL layer
           AND index_of_${item} GREATER own)
            list(APPEND problems
                 "app/${layer}/ links ${item} of app/${layer_of_${item}}/, a later layer")
        endif()
        if(item STREQUAL "Qt6::Widgets" AND layer IN_LIST KORVANE_APP_NO_WIDGETS)
            list(APPEND problems "app/${layer}/ links Qt6::Widgets, but it is a layer without widgets")
        endif()
    endforeach()
endforeach()

# Which folder each header lives in.
foreach(layer IN LISTS KORVANE_APP_LAYERS)
    file(GLOB_RECURSE headers RELATIVE ${APP}/${layer} ${APP}/${layer}/*.h)
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        list(APPEND holders_of_${name} ${layer})
    endforeach()
endforeach()

# Includes only of headers of this folder or of one before it.
foreach(layer IN LISTS KORVANE_APP_LAYERS)
    set(own ${index_of_layer_${layer}})
    file(GLOB_RECURSE sources ${APP}/${layer}/*.h ${APP}/${layer}/*.cpp)
    set(included)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" path "${line}")
            get_filename_component(name "${path}" NAME)
            list(APPEND included "${name}|${source}")
        endforeach()
    endforeach()
    if(FAULT_INCLUDE)
        split_fault("${FAULT_INCLUDE}" fault_folder fault_header)
        if(fault_folder STREQUAL layer)
            list(APPEND included "${fault_header}|${APP}/${layer}/(fault)")
        endif()
    endif()
    foreach(entry IN LISTS included)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 name)
        list(GET entry 1 source)
        if(NOT DEFINED holders_of_${name} OR layer IN_LIST holders_of_${name})
            continue()
        endif()
        set(below FALSE)
        foreach(holder IN LISTS holders_of_${name})
            if(NOT index_of_layer_${holder} GREATER own)
                set(below TRUE)
            endif()
        endforeach()
        if(NOT below)
            file(RELATIVE_PATH shown ${APP}/.. ${source})
            list(APPEND problems "${shown} includes ${name} of app/${holders_of_${name}}/, a later layer")
        endif()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layering of app/ broken:\n  ${text}")
endif()
list(JOIN KORVANE_APP_LAYERS " < " order)
message(STATUS "app/ layers: ${order}")
