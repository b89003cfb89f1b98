# Test executables: GoogleTest under CTest.
#
# tolva_add_test(<name>
#     SOURCES ...
#     [LIBS ...]
#     [LABELS ...]        CTest labels, so `make test L=<label>` runs a subset
#     [OWN_LABEL]         the one label goes on this target's tests alone, not on
#                         the folder (for a folder that makes several targets)
#     [DISPLAY]           the test opens windows: it runs under its own Xvfb
#     [SHARDS n]          a display test's cases run as n CTest entries (GoogleTest
#                         shards), each with its own Xvfb, so a long one runs in parallel
#     [TIMEOUT seconds]
#     [LOCK name])        the cases take turns with every test holding that
#                         resource lock (a fixed port, a shared server))
#
# Tests without a display are registered case by case so CTest can run them in
# parallel; display tests run as one CTest entry each (or one a shard), so one
# Xvfb serves the whole executable.

find_package(GTest REQUIRED)
include(GoogleTest)

set(TOLVA_WITH_XVFB "${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh")

function(tolva_add_test name)
    cmake_parse_arguments(ARG "DISPLAY;OWN_LABEL" "TIMEOUT;SHARDS;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tolva_test_main ${ARG_LIBS} tolva::warnings)
    tolva_use_juce_pch(${name} tolva_juce_test_pch)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")

    if(ARG_DISPLAY AND ARG_SHARDS GREATER 1)
        math(EXPR last "${ARG_SHARDS} - 1")
        foreach(shard RANGE ${last})
            math(EXPR number "${shard} + 1")
            add_test(NAME ${name}_${number}of${ARG_SHARDS}
                COMMAND "${TOLVA_WITH_XVFB}" $<TARGET_FILE:${name}> --gtest_brief=1)
            set_tests_properties(${name}_${number}of${ARG_SHARDS} PROPERTIES
                LABELS "${ARG_LABELS};display" TIMEOUT ${ARG_TIMEOUT}
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
    elseif(ARG_DISPLAY)
        add_test(NAME ${name}
            COMMAND "${TOLVA_WITH_XVFB}" $<TARGET_FILE:${name}> --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES
            LABELS "${ARG_LABELS};display" TIMEOUT ${ARG_TIMEOUT})
    elseif(ARG_OWN_LABEL)
        list(LENGTH ARG_LABELS labelCount)
        if(NOT labelCount EQUAL 1)
            message(FATAL_ERROR "tolva_add_test(${name}): OWN_LABEL takes exactly one label")
        endif()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABELS})
    else()
        # gtest_discover_tests flattens a property's list, so labels go on the
        # folder instead: CTest gives them to every test found in it.
        set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
        set(extra "")
        if(ARG_LOCK)
            set(extra RESOURCE_LOCK ${ARG_LOCK})
        endif()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${extra})
    endif()
endfunction()

# tolva_add_plugin_validation(<plugin target> [ARGS ...])
# Loads the built bundle the way an outside host would and runs every check of
# the plug-in validator on it (ARGS go to the validator, for example
# --silence-threshold-db -60 for a plug-in that adds a noise floor on purpose).
# The plug-in sees a home and configuration folder of the run's own
# (--own-home), never the user's rooms, presets and settings.
function(tolva_add_plugin_validation target)
    cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
    tolva_plugin_bundle_path(${target} bundle)
    string(TOLOWER "${target}" lower)
    add_test(NAME validate_${lower}
        COMMAND "${TOLVA_WITH_XVFB}" $<TARGET_FILE:tolva_validate_plugin> --own-home ${ARG_ARGS} "${bundle}")
    set_tests_properties(validate_${lower} PROPERTIES
        LABELS "plugins;validation;${lower};display" TIMEOUT 900)
endfunction()
