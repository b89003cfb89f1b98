/*
 * Takes the sampler through a kit file, sound references, a saved project and a channel preset,
 * then through the mixer and its window. The first two phases work on the Bench's own plug-in,
 * which must already be filled: pad 5 has to hold a sound and pad 4 a choke group of 1. The later
 * phases add sampler channels to sessions and look the plug-in up by channel index. Verdicts
 * gather in the Bench's pass flag, except the one on the window's knob, which travels back as the
 * return value.
 */
#include "selftest/checks/PadsCheckParts.h"

#include "engine/hosting/AutomatableParameter.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "settings/Settings.h"
#include "ui/plugins/pads/PadsEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace FeatureTests::padsCheck
{
namespace
{
using namespace builtin::pads;

// Index of the newest channel, or -1 when there are none. Callers ask right after adding or
// loading a channel, so they rely on new channels going to the end of the list.
int lastChannel (const Session& s)   { return (int) s.getModel().channels.size() - 1; }

TolvaPadsPlugin* padsOf (const Session& s, int channel)
{
    // The cast gives null for a channel that holds no such plug-in, so callers test the pointer
    // before using it.
    return dynamic_cast<TolvaPadsPlugin*> (s.getPadsPlugin (channel));
}

/** The "file" of the PADS child whose "i" is the pad; empty when there is none. */
juce::String storedReference (const TolvaPadsPlugin& p, int pad)
{
    // Without a PADS child this is an invalid tree with no children, so the loop does not run and
    // the result is empty.
    const auto list = p.state.getChildWithName ("PADS");
    for (int k = 0; k < list.getNumChildren(); ++k)
        if ((int) list.getChild (k)["i"] == pad)
            return list.getChild (k)["file"].toString();
    return {};
}

// Saves a kit, empties the pads and loads it back. Pad 5 carries the sound and the tuning that are
// compared, pad 4 a choke group set before this phase began.
void kitFile (Bench& b)
{
    auto& p = b.pads;
    p.setPadValue (5, padTune, 3.0f);
    p.state.setProperty ("kitName", "Test kit", nullptr);
    // The name went into the state directly and not through a setter, so the count of changes is
    // raised by hand.
    ++p.changeCount;
    const auto before = p.getPadSoundName (5);

    const auto k = temporaryFolder().getChildFile ("tolva-pads-test.tolvakit");
    const auto e1 = p.saveKitFile (k);
    // With the pads emptied, the sound found on pad 5 afterwards has to come from the kit file.
    // The flag below shows that the clearing took effect before the load.
    for (int pad = 0; pad < TolvaPadsPlugin::numPads; ++pad)
        p.clearPad (pad);
    const bool emptied = p.getPadFile (5) == juce::File();
    const auto e2 = p.loadKitFile (k);
    // The sounds have to be in memory before getPadSound is tested, and the kit file stays in
    // place until the wait is over.
    p.waitForLoads (10000);
    k.deleteFile();

    const bool loaded = p.getPadSound (5) != nullptr;
    check (b.pass, "pads: a kit saves and loads (sounds, settings, name)",
           e1.isEmpty() && e2.isEmpty() && emptied && before.isNotEmpty() && p.getPadSoundName (5) == before
               && p.getPadValue (5, padTune) == 3.0f && p.getPadValue (4, padChoke) == 1.0f && p.getKitName() == "Test kit"
               && loaded,
           e1 + e2 + " [" + p.getPadSoundName (5) + " " + juce::String (p.getPadValue (5, padTune)) + " "
               + juce::String (p.getPadValue (4, padChoke)) + " " + p.getKitName() + " " + (loaded ? "1" : "0") + "]");

    // Pads count from 0 with 16 to a bank, so 40 = 2 x 16 + 8 is the ninth pad of the third bank,
    // C9.
    p.copyPad (5, 40);
    check (b.pass, "...a pad copies to another (C9) with its settings",
           p.getPadSoundName (40) == before && p.getPadValue (40, padTune) == 3.0f);
}

// Checks both directions of a reference: from a file to its short form, and from the short form
// back to the same file. The form stored in the plug-in's state must match what referenceForKit
// gives.
void references (Bench& b)
{
    auto& p = b.pads;
    // The override is static and makes the test library count as the bundled kit. It affects other
    // pad plug-ins too, so it must be emptied again at the end of this phase.
    TolvaPadsPlugin::kitFolderOverride() = b.library;
    const auto boom = soundOf (b.library, "Kicks", "Boom");
    const auto ref = TolvaPadsPlugin::referenceForKit (boom);
    p.setPadFile (50, boom);
    p.waitForLoads (5000);
    const auto stored = storedReference (p, 50);
    check (b.pass, "pads: a sound from the bundled Tolva KIT is kept as tolvakit:<its place> and found again",
           ref == "tolvakit:Kicks/Boom.wav" && TolvaPadsPlugin::kitFileForReference (ref) == boom && stored == ref
               && p.getPadFile (50).getFullPathName() == boom.getFullPathName() && p.getPadSound (50) != nullptr
               && TolvaPadsPlugin::getBuiltInKitFolder() == b.library && TolvaPadsPlugin::getLibraryFolders().contains (b.library),
           ref + " / " + stored);

    check (b.pass, "...other sounds by their full path",
           TolvaPadsPlugin::referenceForKit (juce::File ("/elsewhere/x.wav")) == "/elsewhere/x.wav");
    // The pad is cleared before the override goes, because its stored tolvakit: reference is
    // resolved against that folder.
    p.clearPad (50);
    TolvaPadsPlugin::kitFolderOverride() = juce::File();
}

// Follows one sampler channel through automation targets, a project file and a channel preset. The
// values set near the top are the ones looked for in each copy.
void channelInProject (Bench& b)
{
    auto& s = b.session;
    const auto e = s.getChannels().addSamplerChannel ({});
    const int ch = lastChannel (s);
    auto* q = padsOf (s, ch);
    check (b.pass, "pads channel: added, bank A filled from your library",
           e.isEmpty() && q != nullptr && s.findInstrumentPlugin (ch) == q
               && s.getRouting().getMultiOutInstrument (ch) == static_cast<MultiOutInstrument*> (q)
               && q->getPadFile (0) != juce::File(),
           e);
    // The check above has already failed for a null pointer, so the phase can stop here without
    // losing the verdict.
    if (q == nullptr)
        return;

    q->waitForLoads (10000);
    // Three kinds of state are changed: a pad's setting, a pad's sound and a parameter of the
    // whole instrument. The reopened project must bring back all three, while the preset is tested
    // for the two that belong to pads.
    q->setPadValue (0, padTune, -3.0f);
    q->setPadFile (30, soundOf (b.library, "Melodies", "Keys_120bpm_Am"));
    q->setParameter (TolvaPadsPlugin::tuneIndex, 2.0f);
    // The target's text holds the channel index and the parameter's ID, and resolving it must lead
    // to the very same parameter object, not just to an equal value.
    const auto t = s.getTargets().getParameterTarget (*q, "tune");
    check (b.pass, "...Volume / Tune / Velocity can be automated",
           t == "ch:" + juce::String (ch) + ":p:tune"
               && s.getAutomation().resolveParameterTarget (t) == q->getAutomatableParameterByID ("tune").get(),
           t);

    const auto f = temporaryFolder().getChildFile ("tolva-pads-test.tlv");
    s.getDocument().saveToFile (f);
    {
        // The second session lives in its own block, so it is closed before the project file is
        // deleted.
        Session reopened (b.engine, f);
        pump (200);
        auto* q3 = padsOf (reopened, ch);
        if (q3 != nullptr)
            q3->waitForLoads (10000);
        check (b.pass, "...saved with the project (pads, settings, Tune)",
               q3 != nullptr && q3->getPadSoundName (30) == "Keys_120bpm_Am" && q3->getPadValue (0, padTune) == -3.0f
                   && within (q3->getParameterValue (TolvaPadsPlugin::tuneIndex), 2.0, 0.01) && q3->getPadSound (30) != nullptr);
    }
    f.deleteFile();

    const auto r = temporaryFolder().getChildFile ("tolva-pads-test.tolvapreset");
    // Loading adds a new channel and leaves the old one in place. That is why the check also asks
    // that the plug-in found last is not q; otherwise the untouched original would satisfy it.
    const auto p1 = saveChannelPreset (s, ch, r);
    const auto p2 = loadChannelPreset (s, r);
    auto* q4 = padsOf (s, lastChannel (s));
    check (b.pass, "...a channel preset brings it back",
           p1.isEmpty() && p2.isEmpty() && q4 != nullptr && q4 != q && q4->getPadSoundName (30) == "Keys_120bpm_Am"
               && q4->getPadValue (0, padTune) == -3.0f,
           p1 + p2);
    r.deleteFile();
}

// Renders the kick five ways apart in routing or fader, in a session of its own so that channels
// of the earlier phase cannot sound in it.
void throughTheMixer (Bench& b)
{
    Session s (b.engine);
    s.getChannels().addSamplerChannel ({});
    const int c2 = lastChannel (s);
    if (auto* q = padsOf (s, c2))
        q->waitForLoads (10000);
    // Note 36 is the first pad of bank A, the pad that is given its own output further down.
    placeNoteInArrangement (s, c2, 36, 0.25, 115);
    s.getSends().setChannelInsert (c2, 1);
    pump (200);

    auto& inserts = s.getInserts();
    const auto main = renderPadsOut (s.getEdit(), "main");
    // A fader at -100 dB multiplies by 0.00001, so even a full-scale signal falls well below the
    // 0.001 that counts as silent.
    inserts.setInsertVolumeDb (1, -100.0f);
    const auto mainMuted = renderPadsOut (s.getEdit(), "mainmuted");
    // Mixer 1 stays down from here on. Whatever is heard in the next render must therefore have
    // come through Mixer 2.
    if (auto* q = padsOf (s, c2))
        q->setPadValue (0, padOutput, 1.0f);
    s.getInstrumentOutputs().setChannelOutputInsert (c2, 2, 2);
    const auto own = renderPadsOut (s.getEdit(), "own");
    inserts.setInsertVolumeDb (2, -100.0f);
    const auto ownMuted = renderPadsOut (s.getEdit(), "ownmuted");
    inserts.setInsertVolumeDb (2, 0.0f);
    check (b.pass, "pads render: the kick plays through Mixer 1; Mixer 1 down = silent; A1 -> Mixer 2 plays there, its fader controls it",
           main > 0.05f && mainMuted < 0.001f && own > 0.05f && ownMuted < 0.001f,
           dec (main, 3) + " " + dec (mainMuted, 4) + " " + dec (own, 3) + " " + dec (ownMuted, 4));
}

void writePicture (juce::Component& c)
{
    writeComponentPicture (c, "pads_window.png", "pads window");
}

/** A picture of the window on the user's own library, when one is named. */
bool pictureOnLibrary (TolvaPadsPlugin& q, InstrumentRig& rig)
{
    const juce::File folder (juce::SystemStats::getEnvironmentVariable ("TOLVA_PADS_LIBRARY", {}));
    // Without a usable folder nothing is changed, and the caller pictures the window with the test
    // sounds instead.
    if (! juce::File::isAbsolutePath (folder.getFullPathName()) || ! folder.isDirectory())
        return false;
    settings::set ("sampler.library", folder.getFullPathName());
    PadsEditor e2 (q);
    for (int pad = 0; pad < 16; ++pad)
        q.clearPad (pad);
    q.fillBank (0, folder);
    q.waitForLoads (10000);
    e2.selectPad (0);
    e2.getLibrary().setCategory (0);
    // A queued hit is only played when audio is rendered, so a short render follows. The pump
    // after it lets the editor's timer pick up the light for the picture.
    q.queuePadHit (2, 1.0f);
    renderPadsMulti (rig, 0.04, {}, 2);
    pump (100);
    writePicture (e2);
    return true;
}

/** Lines 35-41; line 41's verdict (true when the window was not made). */
bool window (Bench& b)
{
    auto& s = b.session;
    s.getChannels().addSamplerChannel ({});
    auto* q = padsOf (s, lastChannel (s));
    if (q == nullptr)
        return true;
    q->waitForLoads (10000);
    // Held by pointer so that the editor can be destroyed at a chosen point, while the plug-in it
    // refers to still exists.
    auto e = std::make_unique<PadsEditor> (*q);
    check (b.pass, "pads window: its size", e->getWidth() == 1240 && e->getHeight() == 690);

    auto& library = e->getLibrary();
    const auto categories = library.getCategoryNames();
    check (b.pass, "...the library's categories: All + its folders with sounds (no MIDI)",
           categories.joinIntoString (",") == "All,808,Claps,HiHats,Kicks,Melodies,Snares", categories.joinIntoString (","));
    library.setCategory (categories.indexOf ("HiHats"));
    const auto shown = library.getShownFiles();
    check (b.pass, "...HiHats lists its 5 sounds", shown.size() == 5);
    e->selectPad (12);
    // The row is found by full path in the filtered list, so the index is valid only while the
    // HiHats category is shown.
    library.assignToSelectedPad (shown.indexOf (soundOf (b.library, "HiHats", "Wash_Open").getFullPathName()));
    q->waitForLoads (5000);
    check (b.pass, "...double-click: the sound goes onto the selected pad", q->getPadSoundName (12) == "Wash_Open");

    e->showBank (1);
    // The selection keeps its place within the bank: pad 12 in bank A becomes 12 + 16 = 28 in bank
    // B.
    check (b.pass, "...bank B shows pads 17-32", e->getBank() == 1 && e->getSelectedPad() == 28);
    e->showBank (0);

    auto rig = makeRig (*q, rate, 480);
    // The hit also has to select pad 0, although pad 12 was chosen before, since the knob step
    // below expects its value on pad 0. The render that follows is what plays the hit.
    e->getPads().hitPad (0, true);
    renderPadsMulti (rig, 0.1, {}, 2);
    e->getPads().hitPad (0, false);
    pump (120);
    // The glow follows on the editor's 30 Hz timer, which a loaded machine may
    // hold back: wait for its first ticks (bounded) before reading it.
    for (int waited = 0; e->getPads().getGlow (0) <= 0.3f && waited < 3000; waited += 20)
        pump (20);
    const float light = e->getPads().getGlow (0);
    check (b.pass, "...clicking a pad plays it and lights it", q->padHits[0].load() != 0 && light > 0.3f, dec (light, 2));

    e->getPadPanel().setKnobValue (padTune, 5.0);
    // This verdict is printed on its own and returned, not added to the pass flag.
    const bool knobOk = q->getPadValue (0, padTune) == 5.0f;
    SelfTest::printLine (juce::String ("...a pad knob sets the selected pad: ") + (knobOk ? "ok" : "WRONG"));
    // Back to 0 so that the picture shows the pad without the test's tuning.
    e->getPadPanel().setKnobValue (padTune, 0.0);

    if (! pictureOnLibrary (*q, rig))
        writePicture (*e);
    e.reset();
    return knobOk;
}
} // namespace

// The caller has to look at both the return value and the pass flag, as neither covers the other.
bool kitChecks (Bench& b)
{
    kitFile (b);
    references (b);
    channelInProject (b);
    throughTheMixer (b);
    return window (b);
}
} // namespace FeatureTests::padsCheck
