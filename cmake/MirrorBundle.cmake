# cmake -Dsrc=<folder>/X.vst3 -Ddest=<folder> -P MirrorBundle.cmake
#
# Puts the bundle built at src into dest (dest/X.vst3) as hard links to the
# built files rather than copies: the Plugins folders beside the program hold
# the same bundles as the build's artefact folders, and copies doubled their
# space (some 220 MB, Ambiro's rooms with them). The bundle in dest is made
# again from nothing each time, so a file the build no longer makes does not
# stay in it. Where a hard link cannot be made (another file system), the
# file is copied.
if(NOT src OR NOT dest)
    message(FATAL_ERROR "MirrorBundle.cmake needs -Dsrc=<bundle> -Ddest=<folder>")
endif()
get_filename_component(name "${src}" NAME)
set(out "${dest}/${name}")
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${out}")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${src}" "${src}/*")
list(SORT entries)
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${src}/${entry}")
        file(MAKE_DIRECTORY "${out}/${entry}")
    else()
        get_filename_component(folder "${out}/${entry}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${src}/${entry}" "${out}/${entry}" COPY_ON_ERROR)
    endif()
endforeach()
