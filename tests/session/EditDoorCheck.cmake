# The views change the project only through the Session's operations: no file
# of ui/ or app/ writes the records (editModel), runs an edit of its own
# (applyEdit, continueEdit), marks the project modified by hand (markModified,
# setModified) or handles undo snapshots itself; nor does one include the key
# that lets a file compile a call of editModel (session/SessionWriteAccess.h).
# The views also reach the engine only through the Session: no file of ui/
# takes the Edit itself (getEdit), so that the transport, the faders and the
# rest move and are read through the Session's operations and queries.
# Run as
#   cmake -DTOLVA_SOURCE_DIR=<root> -P tests/session/EditDoorCheck.cmake
cmake_minimum_required(VERSION 3.22)

set(forbidden "((editModel|applyEdit|continueEdit|markModified|setModified|takeUndoSnapshot|createSnapshot|pushSnapshot|applySnapshot)[ \t]*\\(|SessionWriteAccess)")
set(problems "")
foreach(top ui app)
    file(GLOB_RECURSE files RELATIVE "${TOLVA_SOURCE_DIR}" "${TOLVA_SOURCE_DIR}/${top}/*.h" "${TOLVA_SOURCE_DIR}/${top}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${TOLVA_SOURCE_DIR}/${file}" lines REGEX "${forbidden}")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            list(APPEND problems "${file}: ${line}")
        endforeach()
    endforeach()
endforeach()

file(GLOB_RECURSE files RELATIVE "${TOLVA_SOURCE_DIR}" "${TOLVA_SOURCE_DIR}/ui/*.h" "${TOLVA_SOURCE_DIR}/ui/*.cpp")
foreach(file IN LISTS files)
    file(STRINGS "${TOLVA_SOURCE_DIR}/${file}" lines REGEX "getEdit[ \t]*\\(")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        list(APPEND problems "${file}: ${line}")
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Edit door: these lines of ui/ or app/ edit the project outside the "
                        "Session's operations, or take the engine's Edit in ui/:\n  ${text}\n")
endif()
message(STATUS "Edit door: ui/ and app/ change the project through the Session's operations only, and ui/ never takes the Edit")
