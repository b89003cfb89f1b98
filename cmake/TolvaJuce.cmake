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
    else()
        add_library(${name} INTERFACE ${ARG_SOURCES})
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
    tolva_register_layered_library(${name} ${ARG_SOURCES})
endfunction()
