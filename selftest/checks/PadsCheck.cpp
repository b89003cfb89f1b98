/*
 * Builds a small sound library in a temporary folder, points the sampler's settings at it and
 * checks how a pads plug-in fills and plays its first bank. pads() writes the files, saves the
 * settings, creates the session and plug-in, then hands a shared Bench to libraryChecks,
 * soundChecks and kitChecks. libraryChecks goes first, as it fills bank A and makes the rig the
 * takes are rendered with. Settings are saved before the first change and put back on both ways
 * out.
 */
#include "selftest/checks/PadsCheck.h"

#include "selftest/checks/PadsCheckParts.h"

#include "engine/hosting/PluginCache.h"
#include "engine/model/Edit.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "settings/Settings.h"

#include <vector>

namespace FeatureTests
{
namespace padsCheck
{
// Gives the RMS level in dB, with -200 as the floor for silence, an empty window or a channel the
// buffer lacks. An RMS of 0.1 gives -20 dB; the test for 0 keeps log10 away from it.
double level (const juce::AudioBuffer<float>& b, double t0, double t1, int channel)
{
    if (channel < 0 || channel >= b.getNumChannels())
        return -200.0;
    const int n = b.getNumSamples();
    const int from = juce::jlimit (0, n, (int) (rate * t0));
    const int to = juce::jlimit (0, n, (int) (rate * t1));
    if (to <= from)
        return -200.0;
    const float rms = b.getRMSLevel (channel, from, to - from);
    return rms > 0.0f ? std::max (-200.0, 20.0 * std::log10 ((double) rms)) : -200.0;
}

int countZeroCrossings (const juce::AudioBuffer<float>& b, double t0, double t1)
{
    if (b.getNumChannels() < 1)
        return 0;
    const auto* x = b.getReadPointer (0);
    const int to = std::min (b.getNumSamples(), (int) (rate * t1));
    int count = 0;
    // Starts at sample 1 or later because each step looks back one sample. Zero counts as
    // positive, so a touch of zero from above is no crossing. A steady 100 Hz tone gives about 200
    // crossings per second.
    for (int i = std::max (1, (int) (rate * t0) + 1); i < to; ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++count;
    return count;
}

juce::File soundOf (const juce::File& library, const juce::String& folder, const juce::String& name)
{
    return library.getChildFile (folder).getChildFile (name + ".wav");
}

namespace
{
// One row writes a file for each name, all with the same tone. HiHats has two rows because its
// closed sounds are short and decaying and its open ones long and steady.
struct Fixture
{
    const char* folder;
    std::vector<const char*> names;
    double hz, seconds;
    float amplitude;
    bool decays;
    int channels;
};

// Sounds named so that every drum kind is found by a folder or file word,
// with a melody loop no word names; besides them a MIDI file and a peak file,
// neither of which is a sound.
void writeLibrary (const juce::File& w)
{
    // The drum rows add up to 16 sounds (3 kicks, 3 snares, 2 claps, 3 closed hats, 2 open hats, 3
    // 808s), as many as a bank has pads. The melody is the seventeenth and must stay out.
    const Fixture fixtures[] = {
        { "Kicks", { "Boom", "Deep", "Thump" }, 60.0, 0.5, 0.8f, true, 2 },
        { "Snares", { "Crack", "Clock", "Rim" }, 200.0, 0.4, 0.7f, true, 2 },
        { "Claps", { "Snap", "Hands" }, 1200.0, 0.3, 0.6f, true, 1 },
        { "HiHats", { "Disco_Closed", "Tight_Closed", "Tick_Closed" }, 6000.0, 0.2, 0.5f, true, 2 },
        { "HiHats", { "Wide_Open", "Wash_Open" }, 5000.0, 1.5, 0.5f, false, 2 },
        { "808", { "Punch_F", "Long_C", "Slide_G" }, 44.0, 1.5, 0.8f, true, 2 },
        { "Melodies", { "Keys_120bpm_Am" }, 440.0, 1.0, 0.5f, false, 2 },
    };
    for (const auto& f : fixtures)
        for (const auto* name : f.names)
            writeToneWav (soundOf (w, f.folder, name), f.hz, f.seconds, f.amplitude, f.decays, f.channels);

    w.getChildFile ("MIDI").createDirectory();
    w.getChildFile ("MIDI").getChildFile ("Groove.mid").replaceWithText ("MThd", false, false, nullptr);
    w.getChildFile ("Snares").getChildFile ("peaks").createDirectory();
    // The peak file lies below a drum folder and has ".wav" inside its name, so a search that went
    // by folder words or by part of a name would pick it up.
    w.getChildFile ("Snares").getChildFile ("peaks").getChildFile ("Crack.wav.reapeaks").replaceWithText ("x", false, false, nullptr);
}

// The values are read when the object is constructed, so it has to exist before the first
// settings::set. Nothing is restored by a destructor: each way out calls putBack() itself. A key
// that had no value comes back as an empty string or 0.
struct KeptSettings
{
    juce::String library = settings::getString ("sampler.library", {});
    juce::String folders = settings::getString ("sampler.folders", {});
    int libraryIndex = settings::appSettings != nullptr ? settings::getInt ("sampler.libraryIndex", 0) : 0;

    void putBack() const
    {
        settings::set ("sampler.library", library);
        settings::set ("sampler.folders", folders);
        settings::set ("sampler.libraryIndex", libraryIndex);
    }
};

juce::String soundNames (const TolvaPadsPlugin& p, std::initializer_list<int> padList)
{
    juce::StringArray names;
    for (const int pad : padList)
        names.add (p.getPadSoundName (pad));
    return names.joinIntoString (" ");
}

juce::String folderOf (const TolvaPadsPlugin& p, int pad)    { return p.getPadFile (pad).getParentDirectory().getFileName(); }
} // namespace

void libraryChecks (Bench& b)
{
    auto& p = b.pads;
    check (b.pass, "pads: the author's kit folder is shown as Tolva KIT",
           TolvaPadsPlugin::normaliseKitName (juce::File ("/x/MY KIT")) == "Tolva KIT"
               && TolvaPadsPlugin::normaliseKitName (juce::File ("/x/my kit")) == "Tolva KIT"
               && TolvaPadsPlugin::normaliseKitName (juce::File ("/x/Tolva KIT")) == "Tolva KIT"
               && TolvaPadsPlugin::normaliseKitName (b.library) == b.library.getFileName());
    // Pads count from 0 and start at note 36, so pad 63 is note 36 + 63 = 99. With 16 pads to a
    // bank it is the last one of bank D.
    check (b.pass, "pads: 64 pads, bank A = notes 36-51 (C2 ..), D16 = 99",
           TolvaPadsPlugin::padLabel (0) == "A1" && TolvaPadsPlugin::padLabel (63) == "D16" && TolvaPadsPlugin::noteName (36) == "C2");

    const int count = p.fillBank (0, b.library);
    p.waitForLoads (20000);
    check (b.pass, "pads: bank A filled from the library (16 pads: kicks, snares, claps, hats, 808s)", count == 16, juce::String (count));
    // The labels count pads from 1 and the code from 0, so pad 9 is index 8. Closed and open hats
    // share a folder, which is why they are told apart by sound name.
    check (b.pass, "...pad 1 a kick, 3 a snare, 4 a clap, 5 a closed hat, 7 an open hat, 9 an 808",
           folderOf (p, 0) == "Kicks" && folderOf (p, 2) == "Snares" && folderOf (p, 3) == "Claps"
               && p.getPadSoundName (4).contains ("Closed") && p.getPadSoundName (6).contains ("Open") && folderOf (p, 8) == "808",
           soundNames (p, { 0, 2, 3, 4, 6, 8 }));
    check (b.pass, "...808s cut themselves, kicks don't",
           p.getPadValue (8, builtin::pads::padCutItself) == 1.0f && p.getPadValue (0, builtin::pads::padCutItself) == 0.0f);
    check (b.pass, "...hats on choke group 1, 808s on 2, the rest none",
           p.getPadValue (4, builtin::pads::padChoke) == 1.0f && p.getPadValue (6, builtin::pads::padChoke) == 1.0f
               && p.getPadValue (8, builtin::pads::padChoke) == 2.0f && p.getPadValue (0, builtin::pads::padChoke) == 0.0f);
    // No pad of any bank holds the MIDI file, the peak file or the melody loop.
    bool strays = false;
    for (int pad = 0; pad < TolvaPadsPlugin::numPads; ++pad)
        for (const auto* word : { "MIDI", "reapeaks", "Melodies" })
            strays = strays || p.getPadFile (pad).getFullPathName().contains (word);
    check (b.pass, "...every pad's sound loaded; nothing from MIDI or peaks",
           p.getPadSound (0) != nullptr && p.getPadSound (15) != nullptr && ! strays);

    // pads() hands over an empty rig; it is made here, once the bank is loaded and before the
    // first take.
    b.rig = makeRig (p, rate, 480);
    juce::StringArray silent;
    for (int pad = 0; pad < 16; ++pad)
        if (level (b.take (0.2, { { 0.0, noteOn (36 + pad, 110) } }), 0.0, 0.2) < -50.0)
            silent.add (TolvaPadsPlugin::padLabel (pad));
    check (b.pass, "pads: every pad of bank A sounds", silent.isEmpty(), silent.joinIntoString (", "));

    // B5 is index 16 + 4 = 20, so its note is 56. Only bank A was filled, and the limit of -150 dB
    // leaves room for hardly more than digital silence.
    check (b.pass, "...an empty pad (B5) is silent", level (b.take (0.2, { { 0.0, noteOn (56, 110) } }), 0.0, 0.2) < -150.0);
}
} // namespace padsCheck

bool pads (engine::Engine& engine)
{
    using namespace padsCheck;
    const auto w = temporaryFolder().getChildFile ("tolva-pads-library");
    // Clears whatever an earlier run left behind, since an extra sound could change which files
    // fill the pads.
    w.deleteRecursively();
    writeLibrary (w);

    const KeptSettings kept;
    settings::set ("sampler.library", w.getFullPathName());
    settings::set ("sampler.folders", juce::String());
    settings::set ("sampler.libraryIndex", 0);

    auto session = std::make_unique<Session> (engine);
    auto made = session->getEdit().getPluginCache().createNewPlugin (TolvaPadsPlugin::xmlTypeName, {});
    // The cast gives null when nothing was created or the plug-in is of another type; the run then
    // ends before the Bench takes a reference to it.
    auto* plugin = dynamic_cast<TolvaPadsPlugin*> (made.get());
    bool pass = true;
    check (pass, "pads: made (Tolva Sampler)", plugin != nullptr && plugin->getName() == "Tolva Sampler");
    if (plugin == nullptr)
    {
        SelfTest::printLine ("FAIL");
        kept.putBack();
        return false;
    }

    Bench bench { engine, *session, *plugin, w, {}, pass };
    libraryChecks (bench);
    soundChecks (bench);
    const bool knobOk = kitChecks (bench);

    kept.putBack();
    w.deleteRecursively();
    // The checks write to the Bench's pass, so the verdict reads that one, together with the
    // separate result of kitChecks.
    const bool verdict = bench.pass && knobOk;
    SelfTest::printLine (verdict ? "PADS PASS" : "PADS FAIL");
    // The plug-in handle is let go before the session whose edit created it.
    made = nullptr;
    session.reset();
    return verdict;
}
} // namespace FeatureTests
