/*
 * Renders notes offline from one keys instance, measures the buffers for pitch, level and silence,
 * then tries the instrument inside a project. keys() makes a plugin and wraps it with a rig in a
 * Player, which the piano and sound checks share, so a held note or a changed knob carries over
 * from one step to the next. The channel, render and window checks fetch their own instances from
 * a Session instead. Each result goes through check() into one pass flag. A missing library or
 * plugin ends the run early, because the later steps index or dereference them.
 */
#include "selftest/checks/KeysCheck.h"

#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/library/KeysLibrary.h"
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/PluginCache.h"
#include "engine/model/Edit.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/InstrumentDrivers.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionParameterTargets.h"
#include "ui/plugins/KeysEditor.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
using P = TolvaKeysPlugin::ParameterIndex;
// The rate at which takes from the rig are analysed, so the rig has to render at it. Audio made at
// 44.1 kHz but read as 48 kHz would seem about 147 cents sharp, and the tuning checks would fail.
constexpr double rate = 48000.0;

bool within (double a, double b, double distance)  { return std::abs (a - b) < distance; }
// Distance in cents, 100 to a semitone, positive when f is above the reference. A frequency of
// zero or less gives 1.0e9, so a pitch that was not found fails the tolerances instead of reaching
// the logarithm.
double cents (double f, double reference)           { return f > 0.0 && reference > 0.0 ? 1200.0 * std::log2 (f / reference) : 1.0e9; }
juce::String one (double v)                          { return juce::String (v, 1); }

// RMS in dB between two times in seconds, of the left channel only.
float level (const StereoTake& take, double t0, double t1)  { return rmsDb (rate, take.left, t0, t1); }

// The rig is made from the same plugin that keys refers to, so a knob set here is heard in the
// next render. Voices live on between renders: a note without a note-off goes on sounding in the
// next take.
struct Player
{
    TolvaKeysPlugin& keys;
    InstrumentRig rig;

    StereoTake render (double seconds, MidiEvents events = {})  { return renderMidi (rig, seconds, std::move (events)); }

    // Leaves the key down when the take ends. The caller has to let it go, or put a note-off in
    // the next render, before measuring something else.
    StereoTake note (int number, int velocity, double seconds)
    {
        return render (seconds, { { 0.0, noteOn (number, velocity) } });
    }

    /** The note let go, then 2 s for it to die away before the next one. */
    void letGo (int number)                            { render (2.0, { { 0.0, noteOff (number) } }); }

    void set (int index, float value)                  { keys.setParameter (index, value); }

    // Setting the index alone is not enough: updatePiano acts on it, and the wait keeps notes from
    // being rendered before the samples are there. False means the piano was not ready within the
    // wait.
    bool choose (int piano)
    {
        set (P::pianoIndex, (float) piano);
        keys.updatePiano();
        return keys.waitUntilLoaded (60000);
    }
};

void pianoChecks (bool& pass, Player& p, int index, const juce::String& name)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const bool loaded = p.choose (index);
    check (pass, name + ": loaded", loaded, juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");

    p.render (0.05);
    const auto c = p.note (60, 100, 1.0);
    // The A starts in the same instant as the C is let go, so the C's release is still in this
    // take. The pitch search from 340 Hz up leaves out its 261.6 Hz, and measuring from 0.3 s
    // skips the worst of the overlap.
    const auto a = p.render (1.0, { { 0.0, noteOff (60) }, { 0.0, noteOn (69, 100) } });
    // Each search range holds the expected note but not its octaves: 200 to 340 Hz excludes 130.8
    // and 523 Hz, and 340 to 560 Hz excludes 220 and 880 Hz. A detector's octave slip therefore
    // can't land in range.
    const double fC = detectPitch (rate, c.left, 0.3, 0.9, 200.0, 340.0);
    const double fA = detectPitch (rate, a.left, 0.3, 0.9, 340.0, 560.0);
    const float levelC = level (c, 0.0, 0.5);
    const double centsC = cents (fC, 261.63), centsA = cents (fA, 440.0);
    check (pass, "...middle C at 261.6 Hz, A4 at 440 Hz (within 30 cents: pianos are stretch-tuned)",
           std::abs (centsC) < 30.0 && std::abs (centsA) < 30.0,
           one (fC) + " Hz (" + juce::String (juce::roundToInt (centsC)) + " ct), " + one (fA) + " Hz ("
               + juce::String (juce::roundToInt (centsA)) + " ct), " + one (levelC) + " dB");
    check (pass, "...sounds and stays finite", levelC > -40.0f && allFinite (c.left) && allFinite (c.right) && allFinite (a.left));
    p.letGo (69);

    // The count is read after another updatePiano, with the A let go and 2 s rendered. From the
    // second piano on another one was loaded before, so a count of 1 shows that it was not kept.
    p.keys.updatePiano();
    check (pass, "...one piano in memory", p.keys.getNumPianosKept() == 1, juce::String (p.keys.getNumPianosKept()));
}

void soundChecks (bool& pass, Player& p)
{
    // The player arrives with the last piano of the previous checks, so the Grand is picked first.
    // Steps below put their knobs back, except release, which stays at 0.3 from its own step on;
    // the silence limits of the later steps count on that short release.
    p.choose (0);
    p.render (0.05);
    // Notes 21 and 108 are the two ends of an 88-key piano. The top note dies away fast, so it is
    // measured earlier, over a shorter window and against a floor 10 dB lower.
    const auto low = p.note (21, 100, 0.6);
    const auto high = p.render (0.6, { { 0.0, noteOff (21) }, { 0.0, noteOn (108, 100) } });
    const float lowLevel = level (low, 0.05, 0.5), highLevel = level (high, 0.02, 0.3);
    check (pass, "Grand: A0 and C8 sound", lowLevel > -50.0f && highLevel > -60.0f, one (lowLevel) + " / " + one (highLevel) + " dB");
    p.letGo (108);

    // Zones are compared by address: two velocities of one key must lead to two different zones.
    // Without the Grand both pointers are null, and the first condition fails the check.
    const auto grand = builtin::instruments::KeysLibrary::getShared()->get (0);
    const auto* hardZone = grand != nullptr ? grand->findZone (60, 120) : nullptr;
    const auto* softZone = grand != nullptr ? grand->findZone (60, 30) : nullptr;
    check (pass, "velocity layers: 30 and 120 play different samples", grand != nullptr && hardZone != softZone);

    // Each note is let go and given its 2 s before the next, so the soft note's tail can't add to
    // the hard one's level. Used at both Velocity settings, so the two pairs compare directly.
    const auto softAndHard = [&p]
    {
        const float soft = level (p.note (60, 30, 0.6), 0.0, 0.5);
        p.letGo (60);
        const float hard = level (p.note (60, 120, 0.6), 0.0, 0.5);
        p.letGo (60);
        return std::pair { soft, hard };
    };
    const auto [soft, hard] = softAndHard();
    check (pass, "...velocity 30 is 15 to 30 dB quieter than 120", hard - soft > 15.0f && hard - soft < 30.0f, one (hard - soft) + " dB");

    p.set (P::velocityIndex, 0.0f);
    const auto [flatSoft, flatHard] = softAndHard();
    check (pass, "...Velocity 0 %: about the same loudness (only the timbre changes)", std::abs (flatHard - flatSoft) < 6.0f,
           one (flatHard - flatSoft) + " dB");
    // The knob is in percent, while velocityGainDb takes a fraction, so 0.0f and 1.0f here stand
    // for 0 and 100 %. At 0 % velocity 120 must get the gain that 64 has at full range. The
    // recorded difference must exceed 8 dB: a hard note at -20 dB has to fall below -28 dB.
    check (pass, "...turning Velocity down makes a hard note quieter, not louder (0 %: like velocity 64)",
           hard - flatHard > 8.0f
               && std::abs (TolvaKeysPlugin::velocityGainDb (120.0f, 0.0f) - TolvaKeysPlugin::velocityGainDb (64.0f, 1.0f)) < 0.01f,
           one (hard) + " dB at 100 %, " + one (flatHard) + " dB at 0 %");
    p.set (P::velocityIndex, 100.0f);

    // The key goes up at 0.5 s and silence is expected from 1.0 s, which leaves the 0.3 release
    // time to run out.
    p.set (P::releaseIndex, 0.3f);
    const auto released = p.render (1.6, { { 0.0, noteOn (60, 100) }, { 0.5, noteOff (60) } });
    check (pass, "release: silent soon after the key is let go",
           level (released, 0.2, 0.4) > -40.0f && level (released, 1.0, 1.6) < -90.0f, one (level (released, 1.0, 1.6)) + " dB");

    // Controller 64 is the sustain pedal, 127 down and 0 up. The first window, 0.8 to 1.1 s, lies
    // after the key went up but before the pedal does at 1.2 s; the second starts 0.6 s after the
    // pedal came up.
    const auto pedal = p.render (2.2, { { 0.0, controller (64, 127) }, { 0.0, noteOn (60, 100) }, { 0.3, noteOff (60) },
                                        { 1.2, controller (64, 0) } });
    // Held and tail levels are judged against the note's own onset: the
    // library's pianos play middle C at -27 to -39 dB, so a fixed floor would
    // judge the recordings' loudness rather than the pedal or the reverb (a
    // tail 40 dB under the onset is plainly there: switched off it is silence).
    const float onset = level (pedal, 0.0, 0.3);
    check (pass, "...the pedal holds it after the key is let go, until the pedal comes up",
           level (pedal, 0.8, 1.1) > onset - 30.0f && level (pedal, 1.8, 2.2) < -90.0f,
           one (level (pedal, 0.8, 1.1)) + " / " + one (level (pedal, 1.8, 2.2)) + " dB, onset " + one (onset));

    // Both takes let the key go at 0.5 s and are compared from 1.0 to 1.4 s, where the dry note
    // has ended and only reverb can be left. The last window of the long take must be 20 dB lower
    // again, so a tail that never decays fails.
    p.set (P::reverbIndex, 50.0f);
    const auto wet = p.render (4.0, { { 0.0, noteOn (60, 100) }, { 0.5, noteOff (60) } });
    p.set (P::reverbIndex, 0.0f);
    const auto dry = p.render (1.6, { { 0.0, noteOn (60, 100) }, { 0.5, noteOff (60) } });
    const float tail = level (wet, 1.0, 1.4), end = level (wet, 3.6, 4.0), dryTail = level (dry, 1.0, 1.4);
    check (pass, "reverb 50 %: a tail after the release (off: none)",
           tail > level (wet, 0.0, 0.3) - 40.0f && dryTail < -90.0f && end < tail - 20.0f && allFinite (wet.left) && allFinite (wet.right),
           one (tail) + " / " + one (end) + " dB, off " + one (dryTail));

    // Tune goes back to 0 before the bend is tried, so the two shifts don't add up. Wheel value
    // 16383 is the top of the 14-bit range and 8192 its centre; the wheel is centred again before
    // the plain note is recorded.
    p.set (P::tuneIndex, 50.0f);
    const auto tuned = p.note (69, 100, 1.0);
    p.set (P::tuneIndex, 0.0f);
    p.letGo (69);
    const auto bent = p.render (1.0, { { 0.0, juce::MidiMessage::pitchWheel (1, 16383) }, { 0.0, noteOn (69, 100) } });
    p.render (2.0, { { 0.0, noteOff (69) }, { 0.0, juce::MidiMessage::pitchWheel (1, 8192) } });
    const auto plain = p.note (69, 100, 1.0);
    p.letGo (69);
    // Shifts are measured against this piano's own A4 instead of 440 Hz, so its stretch tuning
    // cancels out. From exactly 440 Hz, +50 cents would be about 452.9 Hz and +200 cents about
    // 493.9 Hz, both inside the search ranges.
    const double reference = detectPitch (rate, plain.left, 0.3, 0.9, 340.0, 560.0);
    const double tuneCents = cents (detectPitch (rate, tuned.left, 0.3, 0.9, 340.0, 600.0), reference);
    const double bendCents = cents (detectPitch (rate, bent.left, 0.3, 0.9, 380.0, 600.0), reference);
    check (pass, "tune +50 ct and bend up (+2 semitones)", std::abs (tuneCents - 50.0) < 8.0 && std::abs (bendCents - 200.0) < 8.0,
           one (tuneCents) + " / " + one (bendCents) + " ct");

    const auto usual = p.note (60, 100, 0.6);
    p.letGo (60);
    p.set (P::volumeIndex, -18.0f);
    p.set (P::widthIndex, 0.0f);
    p.render (0.05);
    const auto quiet = p.note (60, 100, 0.6);
    p.letGo (60);
    // The usual take is folded to mono as half of left plus right, to compare like with like once
    // width is 0 %. Going from -6 to -18 dB should then give about 12 dB, and 9 to 15 dB is
    // accepted.
    Samples mix (usual.left.size());
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = (usual.left[i] + usual.right[i]) * 0.5f;
    const float drop = rmsDb (rate, mix, 0.1, 0.5) - level (quiet, 0.1, 0.5);
    double spread = 0.0;
    for (size_t i = 0; i < quiet.left.size(); ++i)
        spread = std::max (spread, (double) std::abs (quiet.left[i] - quiet.right[i]));
    check (pass, "volume -18 dB (from -6) and width 0 % = mono", drop > 9.0f && drop < 15.0f && spread < 1.0e-6,
           one (drop) + " dB lower, L-R " + juce::String (spread));
    p.set (P::volumeIndex, -6.0f);
    p.set (P::widthIndex, 100.0f);

    // The C is still held when the piano changes, so the old samples are in use at that moment.
    // The 0.3 s render gives its voices time to fade, and the second updatePiano comes before the
    // count, which must be back at 1.
    p.choose (0);
    p.note (60, 100, 0.1);
    p.set (P::pianoIndex, 2.0f);
    p.keys.updatePiano();
    p.keys.waitUntilLoaded (60000);
    const auto switched = p.render (0.3);
    p.keys.updatePiano();
    check (pass, "switching piano: the old one is let go after its notes fade",
           p.keys.getNumPianosKept() == 1 && allFinite (switched.left), juce::String (p.keys.getNumPianosKept()));
    p.letGo (60);
}

// Gives -999 for a null plugin or one of another type, a value none of the checks expect, so a
// missing instrument fails its check instead of crashing.
float valueOf (const engine::Plugin* plugin, int index)
{
    auto* keys = dynamic_cast<const TolvaKeysPlugin*> (plugin);
    return keys != nullptr ? keys->getParameterValue (index) : -999.0f;
}

void channelChecks (bool& pass, engine::Engine& engine, Session& session)
{
    const auto error = session.getChannels().addKeysChannel (1);
    // A new channel is appended, so its index is the last one.
    const int k = (int) session.getModel().channels.size() - 1;
    auto* keys = dynamic_cast<TolvaKeysPlugin*> (session.getKeysPlugin (k));
    check (pass, "keys channel: added with Steinway B",
           error.isEmpty() && keys != nullptr && keys == session.findInstrumentPlugin (k) && valueOf (keys, P::pianoIndex) == 1.0f, error);
    if (keys == nullptr)
        return;

    // The single undo must take back the knob alone: release returns from 1.5 to 0.3 while the
    // channel, and with it the keys pointer used below, stays.
    pump (400);
    keys->setParameter (P::releaseIndex, 1.5f);
    pump (900);
    session.undo();
    pump (100);
    check (pass, "...a knob change is undone", within (valueOf (keys, P::releaseIndex), 0.3, 0.01),
           juce::String (valueOf (keys, P::releaseIndex)));

    // Redo brings release back to 1.5, which the save check below expects. The target must also
    // resolve to the very same parameter object; for channel 4 its text would be "ch:4:p:tone".
    session.redo();
    pump (100);
    const auto target = session.getTargets().getParameterTarget (*keys, "tone");
    check (pass, "...its knobs can be automated",
           target == "ch:" + juce::String (k) + ":p:tone"
               && session.getAutomation().resolveParameterTarget (target) == keys->getAutomatableParameterByID ("tone").get(),
           target);

    keys->setParameter (P::toneIndex, -40.0f);
    const auto projectFile = temporaryFolder().getChildFile ("tolva-keys-test.tlv");
    session.getDocument().saveToFile (projectFile);
    {
        Session reopened (engine, projectFile);
        pump (100);
        auto* again = reopened.getKeysPlugin (k);
        check (pass, "...saved with the project (piano, release, tone)",
               again != nullptr && valueOf (again, P::pianoIndex) == 1.0f && within (valueOf (again, P::releaseIndex), 1.5, 0.01)
                   && within (valueOf (again, P::toneIndex), -40.0, 0.01));
    }
    projectFile.deleteFile();

    // The preset is expected to add a channel at the end, so the last index is read. The load
    // error has to be empty too: had nothing been added, the last channel would still be the
    // original, with the same values.
    const auto presetFile = temporaryFolder().getChildFile ("tolva-keys-test.tolvapreset");
    const auto saveError = saveChannelPreset (session, k, presetFile);
    const auto loadError = loadChannelPreset (session, presetFile);
    auto* loaded = session.getKeysPlugin ((int) session.getModel().channels.size() - 1);
    presetFile.deleteFile();
    check (pass, "...a channel preset brings it back",
           saveError.isEmpty() && loadError.isEmpty() && loaded != nullptr && valueOf (loaded, P::pianoIndex) == 1.0f
               && within (valueOf (loaded, P::toneIndex), -40.0, 0.01),
           saveError + loadError);
}

void renderCheck (bool& pass, engine::Engine& engine)
{
    // A session of its own, so no other channel can be what is heard in the Master. The samples
    // are waited for before the render starts.
    Session session (engine);
    session.getChannels().addKeysChannel (2);
    const int k = (int) session.getModel().channels.size() - 1;
    if (auto* keys = dynamic_cast<TolvaKeysPlugin*> (session.getKeysPlugin (k)))
        keys->waitUntilLoaded (60000);
    placeNoteInArrangement (session, k, 60, 3.0, 110);
    pump (200);

    RenderOptions options;
    options.start = 0.0;
    options.end = 1.0;
    const auto take = renderMasterToBuffer (session, temporaryFolder(), options, "tolva_keys_render.wav");
    // The window starts at frame 4800 and is 19200 long, so it ends at 24000, the least length
    // accepted, and never reads past the take. At 48 kHz that is 0.1 to 0.5 s. A shorter take
    // gives -1, which fails and adds the note to the message.
    const float peak = take.getNumSamples() >= 24000 ? take.getMagnitude (0, 4800, 19200) : -1.0f;
    check (pass, "render: a note in the arrangement renders through the Mixer", peak > 0.01f,
           juce::String (peak, 3) + (peak < 0.0f ? " nothing was rendered" : ""));
}

void windowChecks (bool& pass, Session& session)
{
    session.getChannels().addKeysChannel (0);
    auto* keys = dynamic_cast<TolvaKeysPlugin*> (session.getKeysPlugin ((int) session.getModel().channels.size() - 1));
    if (keys == nullptr)
    {
        check (pass, "keys window: its size", false, "no keys");
        return;
    }
    auto editor = std::make_unique<KeysEditor> (*keys);
    // Compared with the class constants and with plain numbers, so changing a constant fails here
    // as well.
    check (pass, "keys window: its size", editor->getWidth() == KeysEditor::width && editor->getHeight() == KeysEditor::height
                                              && editor->getWidth() == 960 && editor->getHeight() == 470);

    pump (300);
    if (auto* tile = editor->getTile (3))
        tile->click();
    check (pass, "...clicking a tile picks that piano", valueOf (keys, P::pianoIndex) == 3.0f);
    // The channel was added with piano 0, so undoing the click must lead back from 3 to 0.
    pump (900);
    session.undo();
    pump (100);
    check (pass, "...and it's undoable", valueOf (keys, P::pianoIndex) == 0.0f, juce::String (valueOf (keys, P::pianoIndex)));

    if (auto* knob = editor->findKnob (P::toneIndex))
        knob->setValue (30.0);
    check (pass, "...a knob sets its parameter", within (valueOf (keys, P::toneIndex), 30.0, 0.5));

    // The click and its undo changed the piano, so the samples are brought up to date before a key
    // is played.
    keys->updatePiano();
    keys->waitUntilLoaded (60000);
    // The channel's instrument is heard through the device, whose audio thread
    // renders it: a rig here would render the same instance a second time, on
    // this thread, beside the audio thread and into the same voices.
    editor->getKeyboard().playNote (64, true);
    // Polls every 20 ms for at most 10 s and stops once both signs were seen. The peak and the
    // light are each remembered, as they need not show up in the same step.
    float loudest = 0.0f;
    bool lit = false;
    for (int waited = 0; waited < 10000 && ! (loudest > 0.01f && lit); waited += 20)
    {
        pump (20);
        loudest = std::max ({ loudest, keys->getPeak (0), keys->getPeak (1) });
        lit = lit || keys->isNoteLit (64);
    }
    check (pass, "...its keyboard plays (and lights the key)", loudest > 0.01f && lit,
           juce::String (loudest, 3) + (lit ? "" : ", not lit"));
    editor->getKeyboard().playNote (64, false);
}
} // namespace

bool keys (engine::Engine& engine)
{
    bool pass = true;
    const auto library = builtin::instruments::KeysLibrary::getShared();
    const auto& infos = library->getInfos();
    check (pass, "keys: the library is found (" + library->getFolder().getFullPathName() + ")", infos.size() == 4, library->getError());
    // Later checks index four pianos by number, so any other count ends the run here.
    if (infos.size() != 4)
    {
        SelfTest::printLine ("FAIL");
        return false;
    }
    juce::StringArray names;
    for (const auto& info : infos)
        names.add (info.name);
    check (pass, "...its pianos: Grand, Steinway B, Upright, Knight", names == juce::StringArray { "Grand", "Steinway B", "Upright", "Knight" });

    Session session (engine);
    auto made = session.getEdit().getPluginCache().createNewPlugin (TolvaKeysPlugin::xmlTypeName, {});
    auto* keysPlugin = dynamic_cast<TolvaKeysPlugin*> (made.get());
    check (pass, "keys: made", keysPlugin != nullptr);
    if (keysPlugin == nullptr)
    {
        SelfTest::printLine ("FAIL");
        return false;
    }

    // The player only refers to the plugin; made has to stay in scope for as long as it is used.
    Player player { *keysPlugin, makeRig (*keysPlugin) };
    for (int i = 0; i < 4; ++i)
        pianoChecks (pass, player, i, infos[(size_t) i].name);
    soundChecks (pass, player);

    channelChecks (pass, engine, session);
    renderCheck (pass, engine);
    windowChecks (pass, session);

    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
