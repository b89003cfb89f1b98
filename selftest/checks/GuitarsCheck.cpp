/*
 * Runs the guitars check from start to finish and holds the small note helpers its phases use. The
 * sample library is compared with its manifest first, because the later work needs all three
 * guitars. One plug-in is then made in a new project and passed, inside a Run, through the sound,
 * playing, effects and editor phases in turn. Those phases share the plug-in's parameters, so a
 * value one of them leaves set is what the next one starts from. A failed check clears the shared
 * result, while a missing library or plug-in ends the run at once.
 */
#include "selftest/checks/GuitarsCheck.h"

#include "selftest/checks/GuitarsCheckParts.h"
#include "selftest/SelfTestConsole.h"

#include "platform/SafeJson.h"
#include "session/Session.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace FeatureTests
{
namespace GuitarsCheck
{
// Distance in cents between a measured frequency and the equal-tempered pitch of a MIDI key, with
// key 69 at 440 Hz; positive means sharp. For example, 466.16 Hz against key 69 gives about 100.
// Frequencies below 1 Hz count as 1 Hz, so a pitch measured as 0 gives a finite, very low value
// (about -10538 for key 69) and not minus infinity.
double centsFrom (double hz, int key)
{
    return 1200.0 * std::log2 (std::max (hz, 1.0) / (440.0 * std::pow (2.0, (key - 69) / 12.0)));
}

// Lists notes as key@string for a check's message. firstString is added to each string number: key
// 40 on string 0 reads "40@0" with firstString 0 and "40@1" with 1.
juce::String noteText (const Notes& notes, int firstString)
{
    juce::String text;
    for (const auto& n : notes)
        text << n.note << "@" << (n.string + firstString) << " ";
    return text.trimEnd();
}

juce::String kindsText (const Notes& notes)
{
    juce::String text;
    for (const auto& n : notes)
        text << n.kind << " ";
    return text.trimEnd();
}

// True when every note lies on a higher string number than the one before it, looking at count
// notes from index from, or at all the rest when count is 0. Strings 0, 2, 3 pass and 0, 2, 2
// fail. A range with fewer than two notes passes, so callers have to check the number of notes
// themselves.
bool stringsRise (const Notes& notes, size_t from, size_t count)
{
    const auto end = count == 0 ? notes.size() : std::min (notes.size(), from + count);
    for (size_t i = from + 1; i < end; ++i)
        if (notes[i].string <= notes[i - 1].string)
            return false;
    return true;
}

// Keeps the notes in their order; notOfKind returns exactly the ones left out here.
Notes ofKind (const Notes& notes, int kind)
{
    Notes picked;
    for (const auto& n : notes)
        if (n.kind == kind)
            picked.push_back (n);
    return picked;
}

Notes notOfKind (const Notes& notes, int kind)
{
    Notes picked;
    for (const auto& n : notes)
        if (n.kind != kind)
            picked.push_back (n);
    return picked;
}

bool anyOfKind (const Notes& notes, int kind)
{
    return ! ofKind (notes, kind).empty();
}

// Lets a caller write the events as a braced list inside a call.
MidiEvents events (std::initializer_list<TimedMidi> list)
{
    return MidiEvents (list);
}

namespace
{
// What the manifest lists of each guitar, by position: the zones the library
// must have read, every one of them, and the frets its recordings span.
// Empty when the manifest cannot be read.
struct Listed { int zones = 0, frets = 0; };

// A guitar whose zones are missing or empty gets no entry, and those after it move up one
// position. A guitar without a frets property counts as having 20.
std::vector<Listed> manifestEntries (const juce::File& folder)
{
    std::vector<Listed> listed;
    const auto parsed = platform::SafeJson::parse (folder.getChildFile ("guitars.json").loadFileAsString());
    if (const auto* list = parsed.value["guitars"].getArray())
        for (const auto& g : *list)
            if (const auto* zones = g["zones"].getArray(); zones != nullptr && ! zones->isEmpty())
                listed.push_back ({ zones->size(), g.hasProperty ("frets") ? (int) g["frets"] : 20 });
    return listed;
}

// Reads the first three infos by index, so the caller must have made sure there are three.
void checkLibraryEntries (bool& pass, const builtin::instruments::GuitarsLibrary& library)
{
    const auto& infos = library.getInfos();
    const auto listed = manifestEntries (library.getFolder());
    // The bounds test comes first, so a manifest that could not be read fails the check and is not
    // indexed.
    const auto asListed = [&] (size_t i) { return i < listed.size() && infos[i].zoneCount == listed[i].zones; };

    const auto& acoustic = infos[0];
    const auto& electric = infos[1];
    check (pass, "...Acoustic and Electric, " + juce::String (acoustic.zoneCount) + " and " + juce::String (electric.zoneCount)
                     + " zones, as the manifest lists them",
           acoustic.name == "Acoustic" && electric.name == "Electric" && acoustic.kind == "acoustic"
               && electric.kind == "electric" && asListed (0) && asListed (1));

    const auto& ukulele = infos[2];
    // Re-entrant: string 0 (67) is tuned higher than string 1 (60), so pitch does not rise with
    // the string number.
    const bool reentrant = ukulele.strings == 4 && ukulele.tuning[0] == 67 && ukulele.tuning[1] == 60
                           && ukulele.tuning[2] == 64 && ukulele.tuning[3] == 69;
    check (pass, "...and the Ukulele: " + juce::String (ukulele.zoneCount) + " zones, four strings G4 C4 E4 A4 (re-entrant), "
                     + juce::String (ukulele.frets) + " frets",
           ukulele.name == "Ukulele" && ukulele.kind == "ukulele" && asListed (2) && reentrant
               && listed.size() > 2 && ukulele.frets == listed[2].frets);
}
} // namespace
} // namespace GuitarsCheck

bool guitars (engine::Engine& engine)
{
    using namespace GuitarsCheck;
    using namespace builtin::guitars;

    auto library = builtin::instruments::GuitarsLibrary::getShared();
    bool pass = true;
    const bool three = library->getInfos().size() == 3;
    check (pass, "guitars: the library is found (" + library->getFolder().getFullPathName() + ")", three, library->getError());
    if (! three)
    {
        SelfTest::printLine ("FAIL");
        return false;
    }
    checkLibraryEntries (pass, *library);

    auto project = std::make_unique<Session> (engine);
    auto plugin = project->getEdit().getPluginCache().createNewPlugin (TolvaGuitarsPlugin::xmlTypeName, {});
    auto* guitars = dynamic_cast<TolvaGuitarsPlugin*> (plugin.get());
    check (pass, "guitars: made", guitars != nullptr);
    if (guitars == nullptr)
    {
        SelfTest::printLine ("FAIL");
        plugin = nullptr;
        project.reset();
        return false;
    }

    // Starts from the result so far, so a failed library check still fails the whole run.
    Run run { engine, *project, *guitars, makeRig (*guitars), pass };
    // The phases measure the dry guitar unless they switch a stage on themselves.
    for (int row : { reverbOnRow, ampOnRow, compOnRow, eqOnRow, chorusOnRow, phaserOnRow, tremOnRow, delayOnRow })
        run.set (row, 0.0f);

    librarySound (run);
    playing (run);
    effects (run);
    editorAndChannel (run);

    SelfTest::printLine (run.pass ? "PASS" : "FAIL");
    // The plug-in is let go before the project whose Edit it was created in.
    guitars = nullptr;
    plugin = nullptr;
    project.reset();
    library.reset();
    return run.pass;
}
} // namespace FeatureTests
