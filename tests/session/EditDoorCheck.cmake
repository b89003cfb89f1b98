# The views change the project only through the Session's operations: no file
# of ui/ or app/ writes the records (editModel), runs an edit of its own
# (applyEdit, applyChange, continueEdit), marks the project modified by hand (markModified,
# setModified) or handles undo snapshots itself; nor does one include the key
# that lets a file compile a call of editModel (session/SessionWriteAccess.h).
# The views also reach the engine only through the Session: no file of ui/
# takes the Edit itself (getEdit), so that the transport, the faders and the
# rest move and are read through the Session's operations and queries.
# Run as
#   cmake -DTOLVA_SOURCE_DIR=<root> -P tests/session/EditDoorCheck.cmake
cmake_minimum_required(VERSION 3.22)

set(forbidden "((editModel|applyEdit|applyChange|continueEdit|markModified|setModified|takeUndoSnapshot|createSnapshot|pushSnapshot|applySnapshot)[ \t]*\\(|SessionWriteAccess)")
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

# The parts and the imports change the project through the same door: none of
# them sets the modified flag or clears the history by hand, so that every
# change follows the door's one rule for the history, the flag and the
# message (a part may only put the flag back as it found it).
set(by_hand "(markModified[ \t]*\\(|setModified[ \t]*\\([ \t]*true|clearUndoHistory[ \t]*\\(\\)[ \t]*;[ \t]*$)")
foreach(top session/ops session/import)
    file(GLOB_RECURSE files RELATIVE "${TOLVA_SOURCE_DIR}" "${TOLVA_SOURCE_DIR}/${top}/*.h" "${TOLVA_SOURCE_DIR}/${top}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${TOLVA_SOURCE_DIR}/${file}" lines REGEX "${by_hand}")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            list(APPEND problems "${file}: ${line} (use Session::applyChange)")
        endforeach()
    endforeach()
endforeach()

# Nor does one take its undo step by hand before changing the records and
# then ask the door for the flag and the message: an edit is one applyEdit,
# which takes the step, runs the change and sends one message. The MIDI
# recording alone takes its step itself: one pass of recording is one step
# that many ticks write into, taken when the pass first records something.
set(step_by_hand "takeUndoSnapshot[ \t]*\\(")
foreach(top session/ops session/import)
    file(GLOB_RECURSE files RELATIVE "${TOLVA_SOURCE_DIR}" "${TOLVA_SOURCE_DIR}/${top}/*.h" "${TOLVA_SOURCE_DIR}/${top}/*.cpp")
    list(REMOVE_ITEM files session/ops/SessionRecordingMidi.cpp)
    foreach(file IN LISTS files)
        file(STRINGS "${TOLVA_SOURCE_DIR}/${file}" lines REGEX "${step_by_hand}")
        foreach(line IN LISTS lines)
            string(STRIP "${line}" line)
            list(APPEND problems "${file}: ${line} (use Session::applyEdit)")
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Edit door: these lines change the project outside the Session's "
                        "door (ui/ and app/ through the operations, the parts through "
                        "applyEdit or applyChange), or take the engine's Edit in ui/:\n  ${text}\n")
endif()
message(STATUS "Edit door: ui/ and app/ change the project through the Session's operations only, the parts through its door, and ui/ never takes the Edit")
