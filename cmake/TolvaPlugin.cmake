# tolva_add_plugin(<target>
#     PRODUCT_NAME "Tonvar"
#     PLUGIN_CODE Tnvr
#     VST3_CATEGORIES Fx EQ
#     SOURCES ...
#     [BINARY_DATA file ...]        embedded as <target>Data, namespace <target>Data
#     [LIBS ...]                    more libraries to link (the shared kit, DSP libraries)
#     [IS_SYNTH] [NEEDS_MIDI_INPUT])
#
# Builds one VST3 bundle of the maker's and copies it into the Plugins folder
# beside the workstation binary, where the workstation and the tests find it.
# Each plug-in compiles its own JUCE: the plug-in wrapper's definitions differ
# per plug-in, so JUCE cannot be shared between bundles.

set(TOLVA_MANUFACTURER_CODE Tolv)
set(TOLVA_COMPANY_NAME "Tolva")

function(tolva_add_plugin target)
    cmake_parse_arguments(ARG "IS_SYNTH;NEEDS_MIDI_INPUT"
        "PRODUCT_NAME;PLUGIN_CODE;VERSION"
        "SOURCES;BINARY_DATA;LIBS;VST3_CATEGORIES" ${ARGN})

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
        COPY_PLUGIN_AFTER_BUILD TRUE
        VST3_COPY_DIR "${TOLVA_PLUGINS_DIR}")

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")

    target_compile_definitions(${target} PUBLIC
        ${TOLVA_JUCE_COMMON_DEFINITIONS}
        JUCE_VST3_CAN_REPLACE_VST2=0)

    if(ARG_BINARY_DATA)
        juce_add_binary_data(${target}Data NAMESPACE ${target}Data SOURCES ${ARG_BINARY_DATA})
        set_target_properties(${target}Data PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_libraries(${target} PRIVATE ${target}Data)
    endif()

    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_dsp
            ${ARG_LIBS}
            PkgConfig::TOLVA_SYSTEM_CODECS
            tolva::warnings
        PUBLIC
            juce::juce_recommended_config_flags)

    # The bundle's path, for tests that load it the way an outside host would.
    set_property(GLOBAL APPEND PROPERTY TOLVA_PLUGIN_TARGETS ${target})
    set_target_properties(${target} PROPERTIES
        TOLVA_BUNDLE_PATH "${TOLVA_PLUGINS_DIR}/${ARG_PRODUCT_NAME}.vst3")
endfunction()

# The path of a plug-in's bundle in the Plugins folder.
function(tolva_plugin_bundle_path target out_var)
    get_target_property(path ${target} TOLVA_BUNDLE_PATH)
    set(${out_var} "${path}" PARENT_SCOPE)
endfunction()
