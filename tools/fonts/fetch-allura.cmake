# Brings in the "Allura" script face (SIL Open Font License) from its npm
# package and turns its WOFF2 file into the TrueType file the plug-ins embed.
#
#   cmake -DCACHE_DIR=<dir> -DVERSION=<npm version> -DOUT_TTF=<file> -DOUT_LICENCE=<file> -P fetch-allura.cmake
#
# The downloaded package is kept in CACHE_DIR (inside the build tree), so the
# registry is asked once per build tree, not on every build.

cmake_minimum_required(VERSION 3.22)

foreach(var CACHE_DIR VERSION OUT_TTF OUT_LICENCE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "fetch-allura.cmake: ${var} is not set")
    endif()
endforeach()

set(package "@fontsource/allura")
set(tarball "${CACHE_DIR}/fontsource-allura-${VERSION}.tgz")
set(unpacked "${CACHE_DIR}/allura-${VERSION}")
set(woff2 "${unpacked}/package/files/allura-latin-400-normal.woff2")

file(MAKE_DIRECTORY "${CACHE_DIR}")

if(NOT EXISTS "${tarball}")
    find_program(NPM npm)
    if(NOT NPM)
        message(FATAL_ERROR
            "The plug-ins' title font comes from the npm package ${package}@${VERSION}, "
            "but npm is not installed. Install the Debian packages in tools/debian-packages.txt "
            "(make deps), or place the package tarball at ${tarball}.")
    endif()
    execute_process(
        COMMAND "${NPM}" pack "${package}@${VERSION}" --silent --pack-destination "${CACHE_DIR}"
        WORKING_DIRECTORY "${CACHE_DIR}"
        RESULT_VARIABLE npm_result
        OUTPUT_VARIABLE npm_output
        ERROR_VARIABLE npm_error)
    string(STRIP "${npm_output}" npm_output)
    if(NOT npm_result EQUAL 0 OR NOT EXISTS "${CACHE_DIR}/${npm_output}")
        message(FATAL_ERROR
            "Could not download the font package ${package}@${VERSION} from the npm registry "
            "(npm pack exited with ${npm_result}). The plug-ins cannot be built without their title font.\n"
            "${npm_error}")
    endif()
    file(RENAME "${CACHE_DIR}/${npm_output}" "${tarball}")
endif()

if(NOT EXISTS "${woff2}")
    file(REMOVE_RECURSE "${unpacked}")
    file(MAKE_DIRECTORY "${unpacked}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${tarball}"
        WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE tar_result)
    if(NOT tar_result EQUAL 0 OR NOT EXISTS "${woff2}")
        file(REMOVE "${tarball}")
        message(FATAL_ERROR "The font package ${tarball} is damaged or lacks ${woff2}; it was removed, build again to download it anew.")
    endif()
endif()

find_program(WOFF2_DECOMPRESS woff2_decompress)
if(NOT WOFF2_DECOMPRESS)
    message(FATAL_ERROR "woff2_decompress is missing: install the Debian package 'woff2' (make deps).")
endif()

# woff2_decompress writes <name>.ttf beside its input.
get_filename_component(woff2_dir "${woff2}" DIRECTORY)
get_filename_component(woff2_name "${woff2}" NAME_WE)
execute_process(COMMAND "${WOFF2_DECOMPRESS}" "${woff2}" RESULT_VARIABLE w_result OUTPUT_QUIET)
set(ttf "${woff2_dir}/${woff2_name}.ttf")
if(NOT w_result EQUAL 0 OR NOT EXISTS "${ttf}")
    message(FATAL_ERROR "woff2_decompress could not convert ${woff2} to TrueType.")
endif()

file(READ "${ttf}" magic LIMIT 4 HEX)
if(NOT magic STREQUAL "00010000")
    message(FATAL_ERROR "The converted title font ${ttf} is not a TrueType file.")
endif()

get_filename_component(out_dir "${OUT_TTF}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(COPY_FILE "${ttf}" "${OUT_TTF}" ONLY_IF_DIFFERENT)

set(licence "${unpacked}/package/LICENSE")
if(NOT EXISTS "${licence}")
    message(FATAL_ERROR "The font package ${package}@${VERSION} carries no LICENSE file.")
endif()
get_filename_component(lic_dir "${OUT_LICENCE}" DIRECTORY)
file(MAKE_DIRECTORY "${lic_dir}")
file(COPY_FILE "${licence}" "${OUT_LICENCE}" ONLY_IF_DIFFERENT)
