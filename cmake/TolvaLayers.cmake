# The layers of the workstation, lowest first. Code may use (link and include)
# its own layer and the layers below it, never one above. A folder belongs to
# the longest entry it starts with: session/ops is session, while
# session/model is a layer of its own, below the project file. Inside the engine and the session the order is what the code's
# own dependencies give (engine/README.md and session/README.md say what each
# library holds). platform/ffmpeg, the FFmpeg programs' interface, is platform's:
# it needs juce_core and the outside-JSON reader only, and render, the companion
# server and the self-tests use it; video/ (picture sync) stands on the session.
# Inside ui/ too each library is a layer (ui/README.md says what each holds): the
# kit at the bottom, the stand-alone panels, the Tracks panel, the plug-in
# windows (the pad sampler's grid takes files the way the timeline does), the
# channel editors that open plug-in windows, the mixer, the settings window
# (its MIDI page embeds the MIDI control window), and the main window on top.
#
# plugins/ stands apart: the plug-ins use only their own folders, dsp/, the
# speech-enhancement engine of denoiser/ (plain C++, no JUCE), the hand-over
# between threads of lockfree/ (the lock-free queue and the retire bin, headers
# of plain C++ that the engine uses too) and platform's readers for outside XML
# and JSON and its audio formats, nothing of engine/, and nothing of the
# workstation uses them. A plug-in links only libraries built against its
# own JUCE (tolva_safe_xml_plugin, tolva_audio_formats_plugin, or the JSON
# reader's interface library compiled into it), never one of the engine's or
# platform's own.
#
# Checked in two places: when the build is configured (every library's links,
# every source file's #include lines, and that a library builds only files of
# its own folder), and by the test "layers" (the #include lines again, so that an
# include added since the last configure is caught by `make test`).
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.22)
endif()

set(TOLVA_LAYERS
    platform
    settings
    lockfree
    dsp
    denoiser
    engine/time
    engine/util
    engine/devices
    engine/hosting
    engine/model
    engine/catalog
    engine/graph
    engine/playback
    engine/render
    builtin
    interchange
    session/model
    session/document
    session/templates
    session
    session/import
    media
    video
    render
    companion
    ui/kit
    ui/panels
    ui/panels/explorer
    ui/panels/video
    ui/timeline
    ui/plugins
    ui/editors
    ui/mixer
    ui/settings
    ui/main
    selftest
    app/diagnostics
    app/shell
    app)
set(TOLVA_APART_LAYERS plugins)
set(TOLVA_APART_MAY_USE lockfree dsp denoiser platform)

# The layer of a path relative to the source root (a folder or a file), or "" when
# it lies in none.
function(tolva_layer_of path out_var)
    set(found "")
    set(foundLength 0)
    foreach(layer IN LISTS TOLVA_LAYERS TOLVA_APART_LAYERS)
        string(LENGTH "${layer}" length)
        if((path STREQUAL layer OR path MATCHES "^${layer}/") AND length GREATER foundLength)
            set(found "${layer}")
            set(foundLength ${length})
        endif()
    endforeach()
    set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Whether code of layer `from` may use layer `to`.
function(tolva_layer_may_use from to out_var)
    set(ok FALSE)
    if(from STREQUAL to)
        set(ok TRUE)
    elseif(from IN_LIST TOLVA_APART_LAYERS)
        if(to IN_LIST TOLVA_APART_MAY_USE)
            set(ok TRUE)
        endif()
    elseif(NOT to IN_LIST TOLVA_APART_LAYERS)
        list(FIND TOLVA_LAYERS "${from}" fromRank)
        list(FIND TOLVA_LAYERS "${to}" toRank)
        if(NOT toRank GREATER fromRank)
            set(ok TRUE)
        endif()
    endif()
    set(${out_var} ${ok} PARENT_SCOPE)
endfunction()

# Called by tolva_add_library: notes the library's layer (that of the folder it
# is made in) and refuses sources of another folder. A folder is one library, so
# a file in a folder that has a CMakeLists.txt of its own, or outside the folder,
# belongs to that other folder's library. Generated files are not checked.
function(tolva_register_layered_library name)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    tolva_layer_of("${folder}" layer)
    if(layer STREQUAL "")
        message(FATAL_ERROR "Layer check: ${name} is made in ${folder}/, which lies in no layer. "
                            "Add the folder to TOLVA_LAYERS in cmake/TolvaLayers.cmake, above what it uses "
                            "and below what uses it.")
    endif()
    set_target_properties(${name} PROPERTIES TOLVA_LAYER "${layer}" TOLVA_FOLDER "${folder}")
    set_property(GLOBAL APPEND PROPERTY TOLVA_LAYERED_TARGETS ${name})

    foreach(source IN LISTS ARGN)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(RELATIVE_PATH fromBuild "${CMAKE_BINARY_DIR}" "${path}")
        if(NOT fromBuild MATCHES "^\\.\\./")
            continue()
        endif()
        file(RELATIVE_PATH inside "${CMAKE_CURRENT_SOURCE_DIR}" "${path}")
        if(inside MATCHES "^\\.\\./")
            message(FATAL_ERROR "Layer check: ${name} (made in ${folder}/) builds ${source}, which lies outside "
                                "its folder. A folder is one library: move the file, or build it in its own "
                                "folder's library.")
        endif()
        get_filename_component(dir "${path}" DIRECTORY)
        while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
            if(EXISTS "${dir}/CMakeLists.txt")
                file(RELATIVE_PATH other "${PROJECT_SOURCE_DIR}" "${dir}")
                message(FATAL_ERROR "Layer check: ${name} (made in ${folder}/) builds ${source}, which belongs "
                                    "to the library of ${other}/.")
            endif()
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
    endforeach()
endfunction()

# Every layered library's links: none may reach a layer above its own.
function(tolva_check_layer_links out_var)
    set(problems "")
    get_property(targets GLOBAL PROPERTY TOLVA_LAYERED_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(layer ${target} TOLVA_LAYER)
        get_target_property(type ${target} TYPE)
        set(linked "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${target} LINK_LIBRARIES)
            if(direct)
                list(APPEND linked ${direct})
            endif()
        endif()
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND linked ${interface})
        endif()
        foreach(item IN LISTS linked)
            if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
                set(item "${CMAKE_MATCH_1}")
            endif()
            if(item MATCHES "^::@" OR item MATCHES "\\$<" OR NOT TARGET "${item}")
                continue()
            endif()
            get_target_property(real "${item}" ALIASED_TARGET)
            if(real)
                set(item "${real}")
            endif()
            get_target_property(otherLayer "${item}" TOLVA_LAYER)
            if(NOT otherLayer)
                continue()
            endif()
            tolva_layer_may_use("${layer}" "${otherLayer}" ok)
            if(NOT ok)
                list(APPEND problems "${target} (${layer}) links ${item} (${otherLayer})")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES problems)
    set(${out_var} "${problems}" PARENT_SCOPE)
endfunction()

# Every source file under the layers' folders: an #include "..." line may name
# only its own layer or one below. A file in a top folder of the layers that lies
# in no layer (engine/Foo.cpp, say) is reported too.
function(tolva_check_layer_includes source_dir out_var)
    set(problems "")
    set(tops "")
    foreach(layer IN LISTS TOLVA_LAYERS TOLVA_APART_LAYERS)
        string(REGEX REPLACE "/.*" "" top "${layer}")
        list(APPEND tops "${top}")
    endforeach()
    list(REMOVE_DUPLICATES tops)

    foreach(top IN LISTS tops)
        if(NOT IS_DIRECTORY "${source_dir}/${top}")
            continue()
        endif()
        file(GLOB_RECURSE files RELATIVE "${source_dir}"
             "${source_dir}/${top}/*.h" "${source_dir}/${top}/*.hpp" "${source_dir}/${top}/*.c"
             "${source_dir}/${top}/*.cc" "${source_dir}/${top}/*.cpp" "${source_dir}/${top}/*.mm")
        foreach(file IN LISTS files)
            tolva_layer_of("${file}" layer)
            if(layer STREQUAL "")
                list(APPEND problems "${file} lies in no layer's folder")
                continue()
            endif()
            file(STRINGS "${source_dir}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
            get_filename_component(dir "${file}" DIRECTORY)
            foreach(line IN LISTS lines)
                string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
                tolva_layer_of("${included}" includedLayer)
                if(includedLayer STREQUAL "" AND EXISTS "${source_dir}/${dir}/${included}")
                    tolva_layer_of("${dir}/${included}" includedLayer)
                endif()
                if(includedLayer STREQUAL "")
                    continue()
                endif()
                tolva_layer_may_use("${layer}" "${includedLayer}" ok)
                if(NOT ok)
                    list(APPEND problems "${file} (${layer}) includes ${included} (${includedLayer})")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${out_var} "${problems}" PARENT_SCOPE)
endfunction()

function(tolva_report_layer_problems problems)
    list(LENGTH problems count)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Layer check: ${count} problem(s). A layer uses only itself and the layers below "
                        "it, plugins/ stands apart, and every source file lies in a layer's folder "
                        "(cmake/TolvaLayers.cmake):\n  ${text}\n")
endfunction()

# At the end of configuring, once every library is known.
function(tolva_check_layers)
    tolva_check_layer_links(linkProblems)
    tolva_check_layer_includes("${CMAKE_SOURCE_DIR}" includeProblems)
    set(problems ${linkProblems} ${includeProblems})
    if(problems)
        tolva_report_layer_problems("${problems}")
    endif()
endfunction()

# The test: cmake -DTOLVA_SOURCE_DIR=<root> -P cmake/TolvaLayers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
    tolva_check_layer_includes("${TOLVA_SOURCE_DIR}" problems)
    if(problems)
        tolva_report_layer_problems("${problems}")
    endif()
    message(STATUS "Layer check: every #include keeps to its layer or those below")
endif()
