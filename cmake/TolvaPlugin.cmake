# tolva_add_plugin(<target>
#     PRODUCT_NAME "Tonvar"
#     PLUGIN_CODE Tnvr
#     VST3_CATEGORIES Fx EQ
#     SOURCES ...
#     [BINARY_DATA file ...]        embedded as <target>Data, namespace <target>Data
#     [LIBS ...]                    more libraries to link (the shared kit, DSP libraries)
#     [COPY_DIR dir]                where the bundle goes (default: the Plugins folder)
#     [IS_SYNTH] [NEEDS_MIDI_INPUT])
#
# Builds one VST3 bundle of the maker's and copies it into the Plugins folder
# beside the workstation binary, where the workstation and the tests find it.
#
# JUCE's modules are compiled once for all plug-ins (tolva_plugin_juce, position
# independent, symbols hidden so two of our plug-ins in one host never bind to
# each other's copy). Only the VST3 wrapper, which needs each plug-in's name and
# codes, is compiled per plug-in.

set(TOLVA_MANUFACTURER_CODE Tolv)

set(TOLVA_PLUGIN_FORMAT_DEFINITIONS
    JucePlugin_Build_VST3=1 JucePlugin_Build_VST=0 JucePlugin_Build_AU=0 JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0 JucePlugin_Build_Standalone=0 JucePlugin_Build_Unity=0
    JucePlugin_Build_LV2=0 JucePlugin_Enable_ARA=0)

add_library(tolva_plugin_juce STATIC)
target_link_libraries(tolva_plugin_juce
    PRIVATE
        juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
        juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_devices
        juce::juce_audio_formats juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
    PUBLIC
        PkgConfig::TOLVA_SYSTEM_CODECS
        juce::juce_recommended_config_flags)
target_compile_definitions(tolva_plugin_juce PRIVATE
    ${TOLVA_PLUGIN_FORMAT_DEFINITIONS}
    JUCE_STANDALONE_APPLICATION=0
    ${TOLVA_JUCE_COMMON_DEFINITIONS}
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_PLUGINHOST_VST3=0)
set_target_properties(tolva_plugin_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Plug-ins see the module headers and the module settings, but define the
# plug-in format flags themselves (juce_add_plugin does).
target_include_directories(tolva_plugin_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:tolva_plugin_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tolva_plugin_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:tolva_plugin_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_|^JUCE_STANDALONE_APPLICATION>)
# The plug-ins' FFTs (JUCE's and Tonvar's convolution) run on FFTW's
# single-precision library, linked statically into each bundle so that a host
# needs nothing beyond the bundle, its symbols kept inside the bundle so two of
# our plug-ins in one host each keep their own copy and planner. Code built
# into a bundle sees JUCE_DSP_USE_STATIC_FFTW and may call FFTW itself (its
# threads part makes the planner safe to share between the bundle's threads).
find_package(Threads REQUIRED)
find_library(TOLVA_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
find_library(TOLVA_FFTW3F_THREADS_STATIC NAMES libfftw3f_threads.a REQUIRED)
target_compile_definitions(tolva_plugin_juce PRIVATE JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(tolva_plugin_juce PUBLIC "${TOLVA_FFTW3F_THREADS_STATIC}" "${TOLVA_FFTW3F_STATIC}" Threads::Threads)
target_link_options(tolva_plugin_juce INTERFACE "LINKER:--exclude-libs,libfftw3f.a:libfftw3f_threads.a")

set(TOLVA_COMPANY_NAME "Tolva")

# The plug-ins' own code (not JUCE's) is built for speed: -O3 lets the compiler
# vectorise the signal paths' loops, and x86-64-v2 (SSE4.2, every x86-64
# processor since 2009) gives it rounding and blend instructions. Paths that gain
# from AVX2 choose it at run time (target_clones), never by a build flag.
# Floating-point results are those of the plain build: no fast-math, and no
# fused multiply-adds without AVX2. -fno-trapping-math only lets the compiler
# work out both sides of a select (so such loops vectorise): no plug-in enables
# floating-point traps, and the values computed are the same.
set(TOLVA_PLUGIN_SPEED_OPTIONS
    $<$<CONFIG:Release,RelWithDebInfo>:-O3 -fno-trapping-math>
    $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:-march=x86-64-v2>)

# The bundles' own files, compiled for speed against the bundles' JUCE with the
# definitions juce_add_plugin gives every plug-in's code, share a precompiled
# header of their own (the plug-in's name and codes are not read by the
# headers in it).
tolva_add_juce_pch(tolva_plugin_juce_pch
    JUCE tolva_plugin_juce
    DEFINITIONS
        ${TOLVA_PLUGIN_FORMAT_DEFINITIONS}
        JUCE_SHARED_CODE=1
        JUCE_STANDALONE_APPLICATION=JucePlugin_Build_Standalone
        JUCE_VST3_CAN_REPLACE_VST2=0
    OPTIONS ${TOLVA_PLUGIN_SPEED_OPTIONS})
if(TARGET tolva_plugin_juce_pch)
    set_target_properties(tolva_plugin_juce_pch PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endif()

function(tolva_add_plugin target)
    cmake_parse_arguments(ARG "IS_SYNTH;NEEDS_MIDI_INPUT"
        "PRODUCT_NAME;PLUGIN_CODE;VERSION;COPY_DIR"
        "SOURCES;BINARY_DATA;LIBS;VST3_CATEGORIES" ${ARGN})

    if(NOT ARG_COPY_DIR)
        set(ARG_COPY_DIR "${TOLVA_PLUGINS_DIR}")
    endif()
    if(NOT ARG_VERSION)
        set(ARG_VERSION 0.1.0)
    endif()

    set(is_synth FALSE)
    if(ARG_IS_SYNTH)
        set(is_synth TRUE)
    endif()
    set(midi_in FALSE)
    if(ARG_NEEDS_MIDI_INPUT)
        set(midi_in TRUE)
    endif()

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "${TOLVA_COMPANY_NAME}"
        VERSION ${ARG_VERSION}
        PLUGIN_MANUFACTURER_CODE ${TOLVA_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        IS_SYNTH ${is_synth}
        NEEDS_MIDI_INPUT ${midi_in}
        NEEDS_MIDI_OUTPUT FALSE
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The bundle goes into the Plugins folder as hard links to the built one
    # (cmake/MirrorBundle.cmake), after every link of it.
    get_target_property(bundle ${target}_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND "${CMAKE_COMMAND}"
            "-Dsrc=${bundle}"
            "-Ddest=${ARG_COPY_DIR}"
            -P "${PROJECT_SOURCE_DIR}/cmake/MirrorBundle.cmake"
        VERBATIM)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")

    # Every bundle's own parts (the idle message loop) start when JUCE's
    # wrapper makes its first processor: the wrapper calls the bundle's entry,
    # which calls the plug-in's createPluginFilter.
    target_sources(${target} PRIVATE
        "${PROJECT_SOURCE_DIR}/plugins/common/BundleEntry.cpp"
        "${PROJECT_SOURCE_DIR}/plugins/common/IdleMessageLoop.cpp")
    target_compile_definitions(${target}_VST3 PRIVATE createPluginFilter=tolvaBundleCreatePluginFilter)
    tolva_use_juce_pch(${target} tolva_plugin_juce_pch)
    # The idle loop asks JUCE's headers for the X11 declarations, which it must
    # do before they are first included: no precompiled header for it.
    set_source_files_properties(
        "${PROJECT_SOURCE_DIR}/plugins/common/IdleMessageLoop.cpp"
        TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

    target_compile_definitions(${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0)
    target_compile_options(${target} PRIVATE ${TOLVA_PLUGIN_SPEED_OPTIONS})
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)

    if(ARG_BINARY_DATA)
        juce_add_binary_data(${target}Data NAMESPACE ${target}Data SOURCES ${ARG_BINARY_DATA})
        set_target_properties(${target}Data PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_libraries(${target} PRIVATE ${target}Data)
    endif()

    target_link_libraries(${target}
        PRIVATE
            ${ARG_LIBS}
            tolva_safe_xml_plugin
            tolva_desktop_opener_plugin
            tolva::warnings
        PUBLIC
            tolva_plugin_juce)

    # The bundle's path, for tests that load it the way an outside host would.
    set_property(GLOBAL APPEND PROPERTY TOLVA_PLUGIN_TARGETS ${target})
    set_target_properties(${target} PROPERTIES
        TOLVA_BUNDLE_PATH "${ARG_COPY_DIR}/${ARG_PRODUCT_NAME}.vst3")
endfunction()

# The path of a plug-in's bundle in the Plugins folder.
function(tolva_plugin_bundle_path target out_var)
    get_target_property(path ${target} TOLVA_BUNDLE_PATH)
    set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# tolva_add_maker_plugin(<Name>
#     PRODUCT_NAME "Brukel" PLUGIN_CODE Brkl [VERSION 0.1.1] VST3_CATEGORIES Fx Dynamics
#     DSP_SOURCES dsp/...          the signal path (no JUCE GUI)
#     SOURCES ...                  the processor, its parameters and the editor
#     [VALIDATION_ARGS ...])
#
# One of the family's plug-ins: its bundle (with the shared kit), the same code
# built against the workstation's JUCE for the tests (<name>_dsp on its own and
# <name>_plugin_code with the kit, <name> in lower case), and the validator's
# check of the built bundle.
function(tolva_add_maker_plugin name)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_CODE;VERSION"
        "VST3_CATEGORIES;DSP_SOURCES;SOURCES;VALIDATION_ARGS" ${ARGN})
    set(version_arg)
    if(ARG_VERSION)
        set(version_arg VERSION ${ARG_VERSION})
    endif()

    tolva_add_plugin(${name}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        ${version_arg}
        VST3_CATEGORIES ${ARG_VST3_CATEGORIES}
        SOURCES ${ARG_DSP_SOURCES} ${ARG_SOURCES}
        LIBS tolva_plugin_kit_bundle)

    string(TOLOWER "${name}" lower)
    tolva_add_library(${lower}_dsp SOURCES ${ARG_DSP_SOURCES})
    # The tests' build of the signal path is compiled as the bundle's is.
    target_compile_options(${lower}_dsp PRIVATE ${TOLVA_PLUGIN_SPEED_OPTIONS})
    tolva_no_juce_pch(${lower}_dsp)
    tolva_add_library(${lower}_plugin_code SOURCES ${ARG_SOURCES} LIBS ${lower}_dsp tolva::plugin_kit tolva_safe_xml tolva_desktop_opener)

    tolva_add_plugin_validation(${name} ARGS ${ARG_VALIDATION_ARGS})
endfunction()
