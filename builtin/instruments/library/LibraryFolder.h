#pragma once

// Where each kind of instrument sample library lives, and what is said when it is
// nowhere: a folder holding the kind's manifest, named by the kind's environment
// variable, or `Instruments/<Kind>` beside the program or in one of its seven
// nearest ancestors, or in the installed data folder (`share/tolva-daw`).
//
// Any thread: nothing here keeps state.

#include <juce_core/juce_core.h>

namespace builtin::instruments
{

/** The fixed names and limits of one library kind. */
struct LibraryKind
{
    const char* manifest;       // "instruments.json"
    const char* arrayKey;       // "instruments"
    const char* environment;    // "TOLVA_KEYS_DIR"
    const char* subFolder;      // "Keys"
    const char* notFoundText;   // the error when no folder holds the manifest
    const char* poolName;       // the loader pool's threads
    int maxFrames;              // frames read from one file or entry at most
    int channelsKept;           // 2, or 1 for the guitars
    int switchFadeMs;           // the old entry's notes fade this long at a switch

    static const LibraryKind keys, orchestra, drums, guitars;
};

/** The folder that holds the kind's manifest, searched from the folder of
    `program` (the running program when it is the default file), or the empty
    file value when none is found. */
juce::File findLibraryFolder (const LibraryKind&, const juce::File& program = {});

} // namespace builtin::instruments
