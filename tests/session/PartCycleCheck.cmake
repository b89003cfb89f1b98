# The Session's parts ask one another one way only: when a part calls another
# (a peer it is given when it is made, or, for the few helpers that still ask
# the Session, session.getX().something), the other never reaches it back,
# directly or through further parts. What a part must tell the parts that
# use it goes through a narrow interface given at construction instead
# (TempoFollowers, InsertFollowers, VcaDependents...). A part that owns others
# (the items part owns the audio items, the item edits and the item effects;
# the channels part owns its clips) counts as one with them. Run as
#   cmake -DTOLVA_SOURCE_DIR=<root> -P tests/session/PartCycleCheck.cmake
cmake_minimum_required(VERSION 3.22)

set(ops "${TOLVA_SOURCE_DIR}/session/ops")
file(READ "${TOLVA_SOURCE_DIR}/session/SessionParts.h" parts_h)
file(READ "${TOLVA_SOURCE_DIR}/session/SessionParts.cpp" parts_cpp)

# The parts the Session holds (session/SessionParts.h): member -> class.
string(REGEX MATCHALL "\n[ \t]+Session[A-Za-z]+[ \t]+[a-zA-Z]+Part" members "${parts_h}")
set(parts "")
foreach(m IN LISTS members)
    string(REGEX REPLACE "^\n[ \t]+(Session[A-Za-z]+)[ \t]+([a-zA-Z]+Part)" "\\1;\\2" pair "${m}")
    list(GET pair 0 class)
    list(GET pair 1 member)
    set(class_of_${member} ${class})
    list(APPEND parts ${class})
endforeach()
# getter -> part, from the Session's accessors (session/SessionParts.cpp).
string(REGEX MATCHALL "Session::get[A-Za-z]+\\(\\)[ \t]*(const[ \t]*)?noexcept[ \t]*{[ \t]*return[ \t]+parts->[a-zA-Z]+Part" getters "${parts_cpp}")
foreach(g IN LISTS getters)
    string(REGEX REPLACE "^Session::(get[A-Za-z]+)\\(.*parts->([a-zA-Z]+Part)$" "\\1;\\2" pair "${g}")
    list(GET pair 0 getter)
    list(GET pair 1 member)
    set(part_of_${getter} ${class_of_${member}})
endforeach()

# The peers each part is given when it is made: every other part named in its
# initialiser is one it calls.
set(edges "")
string(REGEX MATCHALL "[a-zA-Z]+Part[ \t]*{[^}]*}" initialisers "${parts_cpp}")
foreach(init IN LISTS initialisers)
    string(REGEX REPLACE "^([a-zA-Z]+Part).*" "\\1" member "${init}")
    string(REGEX REPLACE "^[a-zA-Z]+Part[ \t]*{" "" arguments "${init}")
    string(REGEX MATCHALL "[a-zA-Z]+Part" peers "${arguments}")
    foreach(peer IN LISTS peers)
        if(DEFINED class_of_${member} AND DEFINED class_of_${peer})
            list(APPEND edges "${class_of_${member}}>${class_of_${peer}}")
        endif()
    endforeach()
endforeach()
list(LENGTH edges peer_count)

# The Session's header names its parts and includes none of their headers, so
# that editing a part's header rebuilds only the files that use the part.
file(STRINGS "${TOLVA_SOURCE_DIR}/session/Session.h" part_includes REGEX "#include[ \t]+\"session/ops/")
foreach(line IN LISTS part_includes)
    if(NOT line MATCHES "session/ops/(PartPeers|InsertTracks)\\.h")
        message(FATAL_ERROR "Part cycles: session/Session.h includes a part's header (${line}); declare the part there and include its header where it is used")
    endif()
endforeach()

# Parts owned by a part (reached as getX().getY()) count as their owner.
foreach(owner IN LISTS parts)
    set(header "${ops}/${owner}.h")
    if(NOT EXISTS "${header}")
        continue()
    endif()
    file(READ "${header}" text)
    string(REGEX MATCHALL "Session[A-Za-z]+&[ \t]+get[A-Za-z]+\\(\\)[ \t]*noexcept" owned "${text}")
    foreach(o IN LISTS owned)
        string(REGEX REPLACE "^(Session[A-Za-z]+)&.*" "\\1" sub "${o}")
        set(group_of_${sub} ${owner})
    endforeach()
endforeach()

# Which part each file of ops/ belongs to: a part class its header defines.
file(GLOB sources "${ops}/*.cpp" "${ops}/*.h")
foreach(source IN LISTS sources)
    get_filename_component(base "${source}" NAME_WE)
    set(part "")
    if(EXISTS "${ops}/${base}.h")
        file(STRINGS "${ops}/${base}.h" declared REGEX "^class[ \t]+Session[A-Za-z]+")
        foreach(d IN LISTS declared)
            string(REGEX REPLACE "^class[ \t]+(Session[A-Za-z]+).*" "\\1" c "${d}")
            if(c IN_LIST parts OR DEFINED group_of_${c})
                set(part ${c})
            endif()
        endforeach()
    endif()
    if(part STREQUAL "")
        continue()  # a helper of no part (graph options, the notes' view...)
    endif()
    if(DEFINED group_of_${part})
        set(part ${group_of_${part}})
    endif()

    file(READ "${source}" text)
    string(REGEX MATCHALL "session\\.get[A-Za-z]+\\(\\)" calls "${text}")
    foreach(call IN LISTS calls)
        string(REGEX REPLACE "^session\\.(get[A-Za-z]+).*" "\\1" getter "${call}")
        if(NOT DEFINED part_of_${getter})
            continue()
        endif()
        set(target ${part_of_${getter}})
        if(NOT target STREQUAL part)
            list(APPEND edges "${part}>${target}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES edges)

# Take away, again and again, every part that calls no part still left or
# that no part still left calls; what cannot be taken away lies on a cycle.
set(left ${parts})
set(removed TRUE)
while(removed)
    set(removed FALSE)
    foreach(p IN LISTS left)
        set(calls_one FALSE)
        set(called FALSE)
        foreach(e IN LISTS edges)
            if(e MATCHES "^${p}>(.*)$" AND CMAKE_MATCH_1 IN_LIST left)
                set(calls_one TRUE)
            elseif(e MATCHES "^(.*)>${p}$" AND CMAKE_MATCH_1 IN_LIST left)
                set(called TRUE)
            endif()
        endforeach()
        if(NOT calls_one OR NOT called)
            list(REMOVE_ITEM left ${p})
            set(removed TRUE)
        endif()
    endforeach()
endwhile()

list(LENGTH edges count)
if(peer_count LESS 20)
    message(FATAL_ERROR "Part cycles: only ${count} calls between parts were found; the check no longer reads the code as it is written")
endif()

if(left)
    set(problems "")
    foreach(e IN LISTS edges)
        if(e MATCHES "^([A-Za-z]+)>([A-Za-z]+)$" AND CMAKE_MATCH_1 IN_LIST left AND CMAKE_MATCH_2 IN_LIST left)
            list(APPEND problems "${CMAKE_MATCH_1} -> ${CMAKE_MATCH_2}")
        endif()
    endforeach()
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Part cycles: these parts reach one another back through the Session:\n  ${text}\n")
endif()
message(STATUS "Part cycles: ${count} calls between parts (${peer_count} through peers given at construction), all one way")
