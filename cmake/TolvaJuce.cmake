# JUCE for the workstation and its tests, compiled once into one static library.
#
# Debian's JUCE leaves out the bundled codecs and image libraries and links the
# system ones instead, so they are brought in through pkg-config here.

pkg_check_modules(TOLVA_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

# Settings that every JUCE build of ours shares: the workstation's static library
# and every plug-in.
set(TOLVA_JUCE_COMMON_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

set(TOLVA_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_cryptography
    juce::juce_dsp)

add_library(tolva_juce STATIC)
add_library(tolva::juce ALIAS tolva_juce)

target_link_libraries(tolva_juce
    PRIVATE
        ${TOLVA_JUCE_MODULES}
    PUBLIC
        PkgConfig::TOLVA_SYSTEM_CODECS
        juce::juce_recommended_config_flags)

target_compile_definitions(tolva_juce
    PUBLIC
        ${TOLVA_JUCE_COMMON_DEFINITIONS}
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_STANDALONE_APPLICATION=1)

# Users of the library get the module include paths and the module-availability
# definitions, but not the module sources (those stay compiled in here once).
target_include_directories(tolva_juce INTERFACE
    $<TARGET_PROPERTY:tolva_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolva_juce INTERFACE
    $<TARGET_PROPERTY:tolva_juce,COMPILE_DEFINITIONS>)

# Debian's JUCE headers warn a lot under -Wall; keep them out of our warnings.
set_target_properties(tolva_juce PROPERTIES SYSTEM TRUE)

# Our own code builds with these warnings on.
add_library(tolva_warnings INTERFACE)
add_library(tolva::warnings ALIAS tolva_warnings)
target_compile_options(tolva_warnings INTERFACE
    -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# tolva_add_library(<name> SOURCES ... [LIBS ...])
# A library of program code from one folder, linked by the workstation and the
# tests that need it. A folder of headers only makes an interface library: its
# users get the include path and the libraries it names. The library takes the
# layer of its folder and may build only that folder's files (cmake/TolvaLayers.cmake).
function(tolva_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(compiled ${ARG_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.(c|cc|cpp|cxx|mm)$")
    if(compiled)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC tolva::juce ${ARG_LIBS} PRIVATE tolva::warnings)
        tolva_use_juce_pch(${name} tolva_juce_pch)
    else()
        add_library(${name} INTERFACE ${ARG_SOURCES})
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
    tolva_register_layered_library(${name} ${ARG_SOURCES})
endfunction()

# JUCE's module headers, precompiled once for the workstation's libraries and
# once for the tests: they are a third to a half of a typical file's compile
# time, and most files include the same few. Every library of program code shares one
# precompiled header, every test another (position-independent executables
# cannot load one made for libraries), so they are parsed twice per build
# instead of once per file. A target whose compile options differ (the signal
# paths built for speed) keeps parsing the headers itself. Configure with
# -DTOLVA_PRECOMPILED_HEADERS=OFF to check that every file includes what it uses:
# the precompiled header comes first in every file and would hide a missing
# include.
option(TOLVA_PRECOMPILED_HEADERS "Precompile JUCE's module headers for the workstation's libraries and tests" ON)
set(TOLVA_JUCE_PCH_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>)

# The compiler cache cannot see which macros a precompiled header used, nor
# whether it expanded __DATE__ or __TIME__; told to ignore both, it caches the
# files that use one (the header itself is compiled from the first line of
# each file, before any definition of the file's own, and JUCE's headers read
# no clock). Only targets with the precompiled header get this launcher: one
# of ours prints its build date.
set(TOLVA_PCH_LAUNCHER "")
if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(TOLVA_PCH_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

# tolva_add_juce_pch(<name> [PIE] [JUCE <target>] [DEFINITIONS ...] [OPTIONS ...])
# A target that only compiles the precompiled header, for others to reuse: its
# compile options and definitions must be theirs. PIE compiles it as
# executables' code is compiled; JUCE names the JUCE build (tolva::juce).
function(tolva_add_juce_pch name)
    cmake_parse_arguments(ARG "PIE" "JUCE" "DEFINITIONS;OPTIONS" ${ARGN})
    if(NOT ARG_JUCE)
        set(ARG_JUCE tolva::juce)
    endif()
    if(NOT TOLVA_PRECOMPILED_HEADERS)
        return()
    endif()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Only the precompiled header is built here.\n")
    endif()
    add_library(${name} STATIC "${source}")
    target_link_libraries(${name} PRIVATE ${ARG_JUCE})
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
    target_precompile_headers(${name} PRIVATE ${TOLVA_JUCE_PCH_HEADERS})
    if(ARG_PIE)
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${name} PRIVATE -fPIE)
    endif()
    if(TOLVA_PCH_LAUNCHER)
        set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${TOLVA_PCH_LAUNCHER}")
    endif()
endfunction()

# tolva_use_juce_pch(<target> <pch target>) / tolva_no_juce_pch(<target>)
function(tolva_use_juce_pch target pch)
    if(NOT TOLVA_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    if(TOLVA_PCH_LAUNCHER)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${TOLVA_PCH_LAUNCHER}")
    endif()
endfunction()

function(tolva_no_juce_pch target)
    set_target_properties(${target} PROPERTIES
        DISABLE_PRECOMPILE_HEADERS ON
        CXX_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
endfunction()

tolva_add_juce_pch(tolva_juce_pch)
