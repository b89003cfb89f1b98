# Makes the pad sampler's built-in sound kit, "Instruments/Sampler/Tolva KIT",
# as plain sound files sorted into folders whose words the bank filling knows
# (Kicks, Snares, HiHats, ...), from the takes of the drum kits' packs that the
# instrument library tool made. Of the takes of one drum, the largest file is
# kept (the hardest hit rings longest). The tool's loose sounds (the 808s and
# the claps no drum kit carries, already in such folders) are copied in beside
# them, so that every pad of a new bank has a sound.
#
#   cmake -DDRUMS=<Instruments/Drums> [-DSOUNDS=<Instruments/Sounds>] -DOUT=<Instruments/Sampler/Tolva KIT> -P MakeBuiltInKit.cmake
cmake_minimum_required(VERSION 3.21)

set(kits "big-rusty|Big Rusty" "swirly|Swirly" "unruly|Unruly" "gogodze-phu|Gogodze Phu")
set(drums
    "36|Kicks|Kick" "35|Kicks|Kick Deep"
    "38|Snares|Snare" "40|Snares|Snare Rim" "37|Snares|Side Stick"
    "42|HiHats|Closed Hat" "44|HiHats|Pedal Hat" "46|HiHats|Open Hat"
    "48|Toms|Tom High" "45|Toms|Tom Low" "43|Toms|Floor Tom"
    "49|Cymbals|Crash" "51|Cymbals|Ride" "52|Cymbals|China" "55|Cymbals|Splash")

if(NOT EXISTS "${DRUMS}")
    message(FATAL_ERROR "No drum packs at ${DRUMS}")
endif()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
get_filename_component(work "${OUT}/../.unpacking" ABSOLUTE)

foreach(kit IN LISTS kits)
    string(REPLACE "|" ";" kit "${kit}")
    list(GET kit 0 id)
    list(GET kit 1 name)
    if(NOT EXISTS "${DRUMS}/${id}.zip")
        continue()
    endif()

    file(REMOVE_RECURSE "${work}")
    file(ARCHIVE_EXTRACT INPUT "${DRUMS}/${id}.zip" DESTINATION "${work}")

    foreach(drum IN LISTS drums)
        string(REPLACE "|" ";" drum "${drum}")
        list(GET drum 0 key)
        list(GET drum 1 folder)
        list(GET drum 2 sound)

        file(GLOB_RECURSE takes "${work}/${key}-*.flac")
        set(best "")
        set(bestSize -1)
        foreach(take IN LISTS takes)
            file(SIZE "${take}" size)
            if(size GREATER bestSize)
                set(best "${take}")
                set(bestSize ${size})
            endif()
        endforeach()

        if(best)
            file(MAKE_DIRECTORY "${OUT}/${folder}")
            file(COPY_FILE "${best}" "${OUT}/${folder}/${name} ${sound}.flac")
        endif()
    endforeach()
endforeach()

file(REMOVE_RECURSE "${work}")

if(SOUNDS AND EXISTS "${SOUNDS}")
    file(GLOB_RECURSE sounds RELATIVE "${SOUNDS}" "${SOUNDS}/*.flac")
    foreach(sound IN LISTS sounds)
        get_filename_component(folder "${OUT}/${sound}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${SOUNDS}/${sound}" "${OUT}/${sound}")
    endforeach()
endif()
