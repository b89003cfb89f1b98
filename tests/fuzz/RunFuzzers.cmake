# Without FUZZER: configures the fuzz harness with clang and builds the
# fuzzers named in -DTARGETS=<a,b,...>. With -DFUZZER=<name>: runs that fuzzer
# of the built harness, an import fuzzer (reaper, midi) for SECONDS seconds, a
# document fuzzer (xml, project, preset, pluginstate) for SHORT_SECONDS seconds
# and every other for BRIEF_SECONDS seconds, on a corpus seeded from
# corpus/<name>, with a home folder of its own (a plug-in's state may write
# into the user's folders). Any crash, sanitizer report, leak or timeout of an
# input fails the test; libFuzzer leaves the input that did it in the harness
# build folder.
foreach(var SOURCE BINARY CLANGXX GENERATOR SECONDS SHORT_SECONDS BRIEF_SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunFuzzers.cmake needs -D${var}=...")
    endif()
endforeach()

if(NOT CLANGXX OR NOT EXISTS "${CLANGXX}")
    message(FATAL_ERROR "The fuzzers need clang++ (make deps installs it).")
endif()

set(launcher)
find_program(ccache_program ccache)
if(ccache_program)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${ccache_program})
endif()

if(DEFINED FUZZER)
    if(FUZZER STREQUAL "reaper" OR FUZZER STREQUAL "midi")
        set(seconds ${SECONDS})
    elseif(FUZZER MATCHES "^(xml|project|preset|pluginstate)$")
        set(seconds ${SHORT_SECONDS})
    else()
        set(seconds ${BRIEF_SECONDS})
    endif()
    # A room copy or a FLAC stream may rightly unpack to many seconds: the
    # audio inputs stay small so that a run tries many of them.
    set(max_len 65536)
    if(FUZZER STREQUAL "audio")
        set(max_len 8192)
    endif()
    # JUCE's code may report one known null pointer and go on (harness/CMakeLists.txt);
    # every other report ends the run.
    set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:suppressions=${SOURCE}/harness/ubsan-suppressions.txt")
    # FFTW's plans, kept for the process's life, are the one known leak at exit.
    set(ENV{LSAN_OPTIONS} "suppressions=${SOURCE}/harness/lsan-suppressions.txt")
    if(NOT EXISTS ${BINARY}/${FUZZER}_fuzzer)
        message(FATAL_ERROR "The ${FUZZER} fuzzer is not built (the test imports_fuzz builds the harness).")
    endif()
    set(home ${BINARY}/home/${FUZZER})
    file(REMOVE_RECURSE ${home})
    file(MAKE_DIRECTORY ${home})
    set(ENV{HOME} ${home})
    foreach(var XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME)
        unset(ENV{${var}})
    endforeach()
    set(corpus ${BINARY}/corpus/${FUZZER})
    file(MAKE_DIRECTORY ${corpus})
    file(GLOB seeds ${SOURCE}/corpus/${FUZZER}/*)
    file(COPY ${seeds} DESTINATION ${corpus})

    message(STATUS "Running the ${FUZZER} fuzzer for ${seconds} s")
    # A fixed seed: a failure in CI is found again by running the same test.
    execute_process(COMMAND ${BINARY}/${FUZZER}_fuzzer -seed=1 -max_total_time=${seconds} -max_len=${max_len} -timeout=10
                            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=${BINARY}/${FUZZER}- ${corpus}
                    WORKING_DIRECTORY ${BINARY}
                    RESULT_VARIABLE result)
    if(result)
        message(FATAL_ERROR "The ${FUZZER} fuzzer found a failing input (${result}); see ${BINARY}/${FUZZER}-*.")
    endif()
    return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/harness -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo ${launcher}
                RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "Configuring the fuzz harness failed (${result}).")
endif()

if(NOT DEFINED TARGETS)
    message(FATAL_ERROR "RunFuzzers.cmake needs -DTARGETS=<fuzzer,...> to build")
endif()
string(REPLACE "," ";" targets "${TARGETS}")
list(TRANSFORM targets APPEND _fuzzer)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel 4 --target ${targets} RESULT_VARIABLE result)
if(result)
    message(FATAL_ERROR "Building the fuzz harness failed (${result}).")
endif()

