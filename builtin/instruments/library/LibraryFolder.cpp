/*
 * Holds the fixed values of the four library kinds and finds the folder a kind's samples lie in.
 * The search goes from the environment variable to the folders at and above the program, then to
 * the installed data folder, and the first one holding the kind's manifest wins.
 */
#include "builtin/instruments/library/LibraryFolder.h"

namespace builtin::instruments
{

// The texts name the folder as it lies beside the Linux program.
const LibraryKind LibraryKind::keys {
    "instruments.json", "instruments", "TOLVA_KEYS_DIR", "Keys",
    "The piano samples weren't found (Instruments/Keys next to TolvaDAW)",
    "Tolva Keys loader", 2880000, 2, 30
};
// The values fill LibraryKind by position, so a field added to the struct needs its value at the
// same place in all four kinds.
const LibraryKind LibraryKind::orchestra {
    "orchestra.json", "sections", "TOLVA_ORCHESTRA_DIR", "Orchestra",
    "The orchestra samples weren't found (Instruments/Orchestra next to TolvaDAW)",
    "Tolva Orchestra loader", 2880000, 2, 30
};
const LibraryKind LibraryKind::drums {
    "drums.json", "kits", "TOLVA_DRUMS_DIR", "Drums",
    "The drum samples weren't found (Instruments/Drums next to TolvaDAW)",
    "Tolva Drums loader", 960000, 2, 50
};
const LibraryKind LibraryKind::guitars {
    "guitars.json", "guitars", "TOLVA_GUITARS_DIR", "Guitars",
    "The guitar samples weren't found (Instruments/Guitars next to TolvaDAW)",
    "Tolva Guitars loader", 576000, 1, 50
};

juce::File findLibraryFolder (const LibraryKind& kind, const juce::File& program)
{
    const auto named = juce::SystemStats::getEnvironmentVariable (kind.environment, {});

    // A relative path is ignored, and a named folder without the manifest falls through to the
    // search below.
    if (named.isNotEmpty() && juce::File::isAbsolutePath (named))
        if (const juce::File folder (named); folder.getChildFile (kind.manifest).existsAsFile())
            return folder;

    const auto exe = program == juce::File() ? juce::File::getSpecialLocation (juce::File::currentExecutableFile) : program;
    auto folder = exe.getParentDirectory();

    // The program's folder and at most seven above it.
    for (int i = 0; i < 8 && folder.isDirectory(); ++i)
    {
        const auto candidate = folder.getChildFile ("Instruments").getChildFile (kind.subFolder);

        if (candidate.getChildFile (kind.manifest).existsAsFile())
            return candidate;

        // The parent of a root is the root itself in JUCE, so going on would only test the same
        // folder again.
        if (folder.isRoot())
            break;

        folder = folder.getParentDirectory();
    }

    // An installed program (…/bin/TolvaDAW) keeps its data in …/share/tolva-daw.
    const auto installed = exe.getParentDirectory().getSiblingFile ("share").getChildFile ("tolva-daw")
                               .getChildFile ("Instruments").getChildFile (kind.subFolder);

    // For /usr/bin/TolvaDAW and the keys this is /usr/share/tolva-daw/Instruments/Keys.
    if (installed.getChildFile (kind.manifest).existsAsFile())
        return installed;

    return {};
}

} // namespace builtin::instruments
