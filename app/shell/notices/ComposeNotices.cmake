# Writes the third-party notices of the workstation.
#
#   cmake -DKEYS_FILE=<file with one component key a line>
#         -DTABLE=<components.txt> -DHEADER=<Header.txt> -DTRAILER=<Trailer.txt>
#         -DOUT=<ThirdPartyNotices.txt> -P ComposeNotices.cmake
#
# Each section carries the component's Debian copyright file as installed on the
# build machine, followed by the full text of each licence that file refers to
# in /usr/share/common-licenses. Line ends are CR LF.

file(STRINGS "${KEYS_FILE}" keys)
list(REMOVE_DUPLICATES keys)
file(STRINGS "${TABLE}" rows REGEX "^[^#].*\\|")

set(rule "==============================================================================")
set(list_text "Components:\n")
set(sections "")
set(seen "")

foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 key)
    list(FIND keys "${key}" wanted)
    if(wanted EQUAL -1)
        continue()
    endif()
    list(APPEND seen "${key}")
    list(GET fields 1 name)
    list(GET fields 2 licence)
    list(GET fields 3 copyright)
    list(GET fields 4 texts)
    list(GET fields 5 use)

    # "  - name ....... licence", dots to column 78; a long line continues below.
    set(left "  - ${name} ")
    string(LENGTH "${left}" left_length)
    string(LENGTH " ${licence}" right_length)
    math(EXPR dots "78 - ${left_length} - ${right_length}")
    if(dots LESS 3)
        string(REPEAT "." 40 dotrun)
        string(APPEND list_text "${left}\n      ${dotrun} ${licence}\n")
    else()
        string(REPEAT "." ${dots} dotrun)
        string(APPEND list_text "${left}${dotrun} ${licence}\n")
    endif()

    string(APPEND sections "${rule}\n${name} - ${licence}\n${rule}\n\n")
    string(APPEND sections "How this program uses it: ${use}.\n\n")

    if(copyright STREQUAL "-")
        string(APPEND sections "Its copyright notice and licence are part of the JUCE section above.\n\n")
    else()
        if(NOT EXISTS "${copyright}")
            message(FATAL_ERROR "Notices: ${copyright} is missing; install the Debian package of '${name}' (tools/debian-packages.txt)")
        endif()
        file(READ "${copyright}" body)
        string(APPEND sections "${body}\n")
    endif()

    if(NOT texts STREQUAL "-")
        string(REPLACE "," ";" text_list "${texts}")
        foreach(text IN LISTS text_list)
            file(READ "/usr/share/common-licenses/${text}" licence_body)
            string(APPEND sections "------------------------------------------------------------------------------\n")
            string(APPEND sections "Full text of ${text} (/usr/share/common-licenses/${text}):\n\n${licence_body}\n")
        endforeach()
    endif()
endforeach()

foreach(key IN LISTS keys)
    list(FIND seen "${key}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "Notices: the build uses '${key}' but ${TABLE} has no line for it")
    endif()
endforeach()

file(READ "${HEADER}" header)
file(READ "${TRAILER}" trailer)
set(marks "VST is a registered trademark of Steinberg Media Technologies GmbH.\nLinux is a registered trademark of Linus Torvalds.\n")
set(text "${header}\n${list_text}\n${marks}\n${sections}${trailer}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}.saving" "${text}")
file(RENAME "${OUT}.saving" "${OUT}")
