/*
 * Plays a drum plug-in through renders of chosen MIDI hits and compares levels, balances and ring
 * times, then repeats the work inside whole projects: channel, saving, Mixer routing and editor
 * window. The phases share one Bench and run in a fixed order, because some rely on the kit and
 * knob values the phase before has left. A phase that moves a knob for a comparison puts it back
 * before the next comparison. Early phases render the plug-in directly on this thread, while the
 * editor phase listens to the channel's own plug-in as the audio device plays it.
 */
#include "selftest/checks/DrumsTest.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/InstrumentDrivers.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "engine/hosting/PluginCache.h"
#include "engine/model/Edit.h"
#include "render/RenderJob.h"
#include "session/Session.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "ui/plugins/drums/DrumsEditor.h"
#include "ui/plugins/drums/DrumsRoom.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace FeatureTests
{
namespace
{
using Plugin = TolvaDrumsPlugin;
using Library = builtin::instruments::DrumsLibrary;

// Used by the rig, the level windows, the render options and the demo file alike, so seconds turn
// into the same sample counts throughout: 0.3 s is 14400 samples.
constexpr double rate = 48000.0;

juce::String dec (double value, int places) { return juce::String (value, places); }

// Parameters are floats even where they choose from a list, so a kit number is rounded before it
// is compared.
int rounded (const Plugin& p, int index) { return juce::roundToInt (p.getParameterValue (index)); }

// What every phase works with: the library, the project, the plug-in played directly.
struct Bench
{
    engine::Engine& engine;
    // Handed to the checks of all phases and returned by drums() at the end, so one failed check
    // fails the run while the later phases still go on.
    bool pass = true;
    std::shared_ptr<Library> library;
    std::unique_ptr<Session> project;
    // Keeps the directly played plug-in alive. The raw pointer below is the same object after a
    // cast, so it must not be used once this reference is let go.
    engine::Plugin::Ptr held;
    Plugin* drums = nullptr;
    InstrumentRig rig;

    // The hit starts 10 ms into the take unless told otherwise, and no note-off follows it. The
    // list is returned by value, so callers can append further events to it.
    MidiEvents hit (int note, int velocity, double at = 0.01) const { return { { at, noteOn (note, velocity) } }; }
    // The rig carries its state from one take to the next: what still rings at the end of a take
    // would be heard in the following one. That is why nearly every play is followed by a flush.
    StereoTake play (double seconds, MidiEvents events) { return renderMidi (rig, seconds, std::move (events)); }
    // Lets every hit go (all sound off) and renders on, so the next take starts from silence.
    void flush (double seconds) { renderMidi (rig, seconds, { { 0.0, juce::MidiMessage::allSoundOff (1) } }); }
    double level (const StereoTake& t, double t0, double t1) const { return levelDb (rate, t.left, t.right, t0, t1); }
    void set (int index, float value) { drums->setParameter (index, value); }
};

// Louder on the right is positive.
double balanceDb (const StereoTake& t, double seconds)
{
    // The window is cut to the length of the take, so asking for more seconds than were rendered
    // doesn't read past the end.
    const auto n = std::min (t.left.size(), (size_t) (seconds * rate));
    double l = 0.0, r = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        l += (double) t.left[i] * t.left[i];
        r += (double) t.right[i] * t.right[i];
    }
    // The sums are energies, hence 10 and not 20 times the logarithm: twice the energy on the
    // right gives about +3 dB. The floor under the left sum avoids dividing by zero when that side
    // is silent.
    return 10.0 * std::log10 (r / std::max (l, 1e-20));
}

// Peaks are amplitudes, so 0.1 gives -20 dB. Zero has no logarithm and gets the same -100 dB that
// very small peaks are held to.
double toDb (float peak) { return peak > 0.0f ? std::max (-100.0, 20.0 * std::log10 ((double) peak)) : -100.0; }

bool hasKey (const Library::KitInfo& kit, int key)
{
    return std::any_of (kit.keys.begin(), kit.keys.end(), [key] (const auto& k) { return k.key == key; });
}

// The takes the kit's manifest gives the key at the layer that plays the velocity.
int takesOf (const builtin::instruments::DrumsKit& kit, int key, int velocity)
{
    // Works in two passes: first find the layer whose velocity range holds the hit, then count
    // that layer's takes on the key. With no break the last matching zone decides the layer.
    int layer = -1;
    for (const auto& z : kit.zones)
        if (z.key == key && z.vlo <= velocity && velocity <= z.vhi)
            layer = z.layer;
    // A set, because several zones may carry the same take number: zones numbered 0, 1 and 1 count
    // as two takes.
    std::set<int> takes;
    for (const auto& z : kit.zones)
        if (z.key == key && z.layer == layer)
            takes.insert (z.rr);
    return (int) takes.size();
}

// The first zone of the layer that plays the velocity on the key; null when none.
const Library::Zone* zoneOf (const builtin::instruments::DrumsKit& kit, int key, int velocity)
{
    // The result points into the kit's own zone list, so it may only be used while that kit is
    // held.
    for (const auto& z : kit.zones)
        if (z.key == key && z.vlo <= velocity && velocity <= z.vhi)
            return &z;
    return nullptr;
}

//==============================================================================
void everyKeySounds (Bench& b)
{
    const auto& infos = b.library->getInfos();
    // The fixed four is covered by drums(), which stops before any phase runs unless the library
    // lists exactly four kits. This loop ends with the last kit loaded, so the next phase has to
    // load its own.
    for (int k = 0; k < 4; ++k)
    {
        loadDrumKit (*b.drums, b.rig, k);
        juce::StringArray silent;
        for (const auto& key : infos[(size_t) k].keys)
        {
            const auto take = b.play (0.35, b.hit (key.key, 100));
            // Silent keys are gathered by name instead of failing one at a time, so a single line
            // per kit reports all of them.
            if (b.level (take, 0.0, 0.35) < -60.0)
                silent.add (key.name);
            b.flush (0.3);
        }
        check (b.pass, "drums: " + infos[(size_t) k].name + ": every one of its " + juce::String ((int) infos[(size_t) k].keys.size())
                           + " keys sounds", silent.isEmpty(), silent.joinIntoString (", "));
    }
}

void velocityAndTakes (Bench& b)
{
    // The first kit stays loaded after this phase, and chokeDecayTune plays it without loading
    // anything itself.
    loadDrumKit (*b.drums, b.rig, 0);

    std::vector<double> levels;
    for (int v : { 20, 45, 70, 100, 127 })
    {
        // Only the first 0.12 s is measured, so the strength of the hit decides the level and not
        // how long the sound rings.
        levels.push_back (b.level (b.play (0.3, b.hit (38, v)), 0.0, 0.12));
        b.flush (0.2);
    }
    // Two conditions together: over 15 dB from softest to hardest, and more than 0.5 dB at each
    // step. The step rule catches two velocities that sound equally loud even when the whole range
    // is wide enough.
    bool rising = levels.back() - levels.front() > 15.0;
    for (size_t i = 1; i < levels.size(); ++i)
        rising = rising && levels[i] - levels[i - 1] > 0.5;
    check (b.pass, "velocity: the snare at 20 / 45 / 70 / 100 / 127 gets louder each time (" + dec (levels.front(), 1) + " .. "
                       + dec (levels.back(), 1) + " dB)", rising);

    // The same two extremes as the first and last of the series above, now expected less than 6 dB
    // apart where they were more than 15 dB apart.
    b.set (Plugin::dynamicsIndex, 0.0f);
    const auto soft = b.level (b.play (0.3, b.hit (38, 20)), 0.0, 0.12);
    b.flush (0.2);
    const auto hard = b.level (b.play (0.3, b.hit (38, 127)), 0.0, 0.12);
    b.flush (0.2);
    check (b.pass, "...Dynamics 0 %: a soft hit is nearly as loud as a hard one (its softer sound kept)", std::abs (hard - soft) < 6.0,
           dec (soft, 1) + " / " + dec (hard, 1));
    // Back to full dynamics, because the round robin hits below and the later phases are played
    // with it.
    b.set (Plugin::dynamicsIndex, 100.0f);

    // Hits take turns among the takes the library lists for one piece and
    // velocity. The kits are built from SoundFonts that keep one sample per
    // piece and velocity, so there may be nothing to take turns with: then the
    // check is left out and says why (two plays of one recording being alike
    // shows nothing about the turns).
    const auto& kit = b.drums->getCurrentKit();
    // The snare at 100 is tried first. If it has a single take, the first zone whose key and
    // velocity offer more is used instead, with the zone's own upper velocity, which lies in its
    // range by definition.
    int key = 38, velocity = 100;
    int takes = kit != nullptr ? takesOf (*kit, key, velocity) : 0;
    if (kit != nullptr && takes < 2)
        for (const auto& z : kit->zones)
            if (const int n = takesOf (*kit, z.key, z.vhi); n > 1)
            {
                key = z.key;
                velocity = z.vhi;
                takes = n;
                break;
            }
    if (takes < 2)
    {
        // Leaves the overall result as it was: a library without alternate takes counts neither
        // for nor against the plug-in.
        SelfTest::skipped ("round robins", "no piece of the kit has more than one take at a velocity: "
                                           "its source has one sample per piece and velocity");
        return;
    }

    const auto first = b.play (0.3, b.hit (key, velocity));
    b.flush (0.2);
    const auto second = b.play (0.3, b.hit (key, velocity));
    b.flush (0.2);
    // d collects the energy of the difference between the two takes and e the energy of the first.
    // Two plays of the same recording give a d near zero, while different takes must exceed 5 % of
    // e. Asking for e above zero keeps two silent takes from counting.
    double d = 0.0, e = 0.0;
    for (size_t i = 0; i < std::min (first.left.size(), second.left.size()); ++i)
    {
        const double x = first.left[i], y = second.left[i];
        d += (x - y) * (x - y);
        e += x * x;
    }
    check (b.pass, "round robins: two hits in a row of key " + juce::String (key) + " at " + juce::String (velocity)
                       + " are different takes (" + juce::String (takes) + " in the library)",
           e > 0.0 && d > 0.05 * e, dec (d / std::max (e, 1e-12), 3));
}

void chokeDecayTune (Bench& b)
{
    // The pedal (or the crash) comes at 0.4 s and the open hi-hat is heard
    // from 0.7 to 1.1 s; where the library's open hi-hat rings shorter than
    // that, both move to the same shares of its length.
    const auto& kit = b.drums->getCurrentKit();
    // Asks for the same key and velocity as the hits below, so the length found belongs to the
    // sample that will be heard.
    const auto* zone = kit != nullptr ? zoneOf (*kit, 46, 110) : nullptr;
    const double rings = zone != nullptr ? zone->samples.length / kit->rate : 0.0;
    // Example: an open hi-hat of 0.57 s gives (0.57 - 0.02) / 1.1 = 0.5, so the pedal comes at 0.2
    // s and the window runs from 0.35 to 0.55 s, just inside the sound. A ring of 1.12 s or more
    // keeps the full times.
    const double scale = std::min (1.0, (rings - 0.02) / 1.1);
    const double at = 0.4 * scale, from = 0.7 * scale, to = 1.1 * scale;

    const auto open = b.play (1.2, b.hit (46, 110));
    b.flush (0.2);
    auto pedal = b.hit (46, 110);
    // The pedal is struck at velocity 1, the softest there is, so its own sound adds as little as
    // possible to the window that should be quiet. Velocity 0 would count as a note-off in MIDI.
    pedal.push_back ({ at, noteOn (44, 1) });
    const auto closed = b.play (1.2, pedal);
    b.flush (0.2);
    auto crash = b.hit (46, 110);
    crash.push_back ({ at, noteOn (49, 110) });
    const auto crashed = b.play (1.2, crash);
    b.flush (0.2);
    const auto lvO = b.level (open, from, to), lvC = b.level (closed, from, to), lvX = b.level (crashed, from, to);
    // The window is 0.4 times the scale long, so the 0.1 s minimum needs a scale of at least 0.25,
    // a hi-hat ringing for about 0.3 s. With no zone found the scale is negative and the check
    // fails instead of comparing silence with silence.
    check (b.pass, "hi-hat choke: the pedal stops the open hi-hat (" + dec (lvO, 1) + " -> " + dec (lvC, 1) + " dB)",
           to - from >= 0.1 && lvO - lvC > 15.0, dec (at, 2) + " s, " + dec (from, 2) + ".." + dec (to, 2) + " s");
    check (b.pass, "...a crash doesn't", lvX > lvO - 1.0);

    const auto full = b.play (2.0, b.hit (49, 110));
    b.flush (0.2);
    b.set (Plugin::decayIndex, 25.0f);
    const auto shortened = b.play (2.0, b.hit (49, 110));
    b.flush (0.2);
    b.set (Plugin::decayIndex, 100.0f);
    // Two windows of the same takes tell a shorter tail from a quieter sound: late in the crash
    // the level must fall by more than 20 dB, while the first 30 ms may differ by less than 0.5
    // dB.
    const auto tailF = b.level (full, 1.2, 1.8), tailG = b.level (shortened, 1.2, 1.8);
    const auto hitF = b.level (full, 0.0, 0.03), hitG = b.level (shortened, 0.0, 0.03);
    check (b.pass, "Decay 25 %: the crash dies away much sooner, its hit is the same", tailF - tailG > 20.0 && std::abs (hitF - hitG) < 0.5,
           dec (tailF, 1) + " / " + dec (tailG, 1));

    // These hits start at 0.0 and not at the usual 10 ms, so the time at which the tail ends is
    // the ring time itself and the ratio of the two isn't shifted by a lead-in.
    const auto t0 = b.play (3.0, b.hit (41, 110, 0.0));
    b.flush (0.2);
    b.set (Plugin::tuneIndex, 12.0f);
    const auto t12 = b.play (3.0, b.hit (41, 110, 0.0));
    b.flush (0.2);
    b.set (Plugin::tuneIndex, 0.0f);
    const auto r0 = tailEndSeconds (rate, t0.left, t0.right), r12 = tailEndSeconds (rate, t12.left, t12.right);
    // Twelve semitones up plays a sample at double speed, so it lasts half as long. The limits
    // leave room around that: a tom of 2.0 s must end between 0.8 and 1.24 s.
    check (b.pass, "Tune +12 st: the floor tom rings about half as long", 0.4 * r0 < r12 && r12 < 0.62 * r0,
           dec (r0, 2) + " s / " + dec (r12, 2) + " s");

    const auto audience = b.play (0.6, b.hit (41, 110));
    b.flush (0.2);
    b.set (Plugin::perspectiveIndex, 1.0f);
    const auto drummer = b.play (0.6, b.hit (41, 110));
    b.flush (0.2);
    b.set (Plugin::perspectiveIndex, 0.0f);
    b.set (Plugin::widthIndex, 0.0f);
    const auto mono = b.play (0.6, b.hit (41, 110));
    b.flush (0.2);
    b.set (Plugin::widthIndex, 100.0f);
    // Measured over the whole take. The first two must lean to opposite sides by more than 1.5 dB,
    // so a view that changes nothing can't pass, while at Width 0 both sides must carry
    // practically the same energy.
    const auto balA = balanceDb (audience, 0.6), balB = balanceDb (drummer, 0.6), balW = balanceDb (mono, 0.6);
    check (b.pass, "perspective: the floor tom left in the audience's view, right in the drummer's; Width 0 = mono",
           balA < -1.5 && balB > 1.5 && std::abs (balW) < 0.01, dec (balA, 1) + " / " + dec (balB, 1) + " / " + dec (balW, 3));

    // The limit of -150 dB means real silence, not just a quiet sound, so it depends on the flush
    // before it and on the reverb being off.
    const auto unused = b.play (0.3, b.hit (100, 120));
    check (b.pass, "a key the kit doesn't use is silent", b.level (unused, 0.0, 0.3) < -150.0);
}

//==============================================================================
// Two bars of a beat at 96 a minute, a fill over the kit's toms and a closing crash.
MidiEvents demoBeat (const Library::KitInfo& kit)
{
    MidiEvents events;
    auto add = [&events] (double t, int note, int velocity) { events.push_back ({ t, noteOn (note, velocity) }); };
    // At 96 a minute a beat lasts 60 / 96 = 0.625 s, so an eighth is 0.3125 s and a bar of four
    // beats 2.5 s.
    const double eighth = 0.3125;
    for (int bar = 0; bar < 2; ++bar)
    {
        const double start = 2.5 * bar;
        // Strong and weak eighths alternate, and the last eighth of the first bar opens the
        // hi-hat. The closed hit that starts the second bar follows it.
        for (int i = 0; i < 8; ++i)
            add (start + i * eighth, bar == 0 && i == 7 ? 46 : 42, i % 2 == 0 ? 100 : 68);
        for (double beat : { 0.0, 2.5 })
            add (start + beat * 0.625, 36, 115);
        for (double beat : { 1.0, 3.0 })
            add (start + beat * 0.625, 38, 112);
        // Two quiet snare hits between the eighths, at beats 1.75 and 3.75 of the bar when counted
        // from zero (1.09375 / 0.625 = 1.75).
        add (start + 1.09375, 38, 40);
        add (start + 2.34375, 38, 34);
    }
    std::vector<int> toms;
    for (int key : { 48, 47, 45, 43, 41 })
        if (hasKey (kit, key))
            toms.push_back (key);
    // Spreads the toms present over the eight hits: five toms give the indexes 0 0 1 1 2 3 3 4,
    // three give 0 0 0 1 1 1 2 2. A kit with none of the listed toms plays the fill on the snare.
    for (int i = 0; i < 8; ++i)
        add (5.0 + i * eighth, toms.empty() ? 38 : toms[(size_t) ((int) toms.size() * i / 8)], 104);
    add (7.5, hasKey (kit, 49) ? 49 : 46, 120);
    add (7.5, 36, 120);
    // The events were added drum by drum, so their times run back and forth. The stable sort puts
    // them in time order and keeps hits that fall together in the order they were added.
    std::stable_sort (events.begin(), events.end(), [] (const auto& x, const auto& y) { return x.time < y.time; });
    return events;
}

void writeDemo (Bench& b, const juce::String& path)
{
    StereoTake demo;
    for (int k = 0; k < 4; ++k)
    {
        loadDrumKit (*b.drums, b.rig, k);
        // The closing crash falls at 7.5 s, so 10.1 s leaves it 2.6 s to ring.
        const auto take = b.play (10.1, demoBeat (b.library->getInfos()[(size_t) k]));
        demo.left.insert (demo.left.end(), take.left.begin(), take.left.end());
        demo.right.insert (demo.right.end(), take.right.begin(), take.right.end());
        b.flush (0.3);
        // 28800 samples are 0.6 s of silence between kits. The flush just before is rendered but
        // not added to the demo.
        demo.left.insert (demo.left.end(), 28800, 0.0f);
        demo.right.insert (demo.right.end(), 28800, 0.0f);
    }

    juce::File file (path);
    // A JUCE file output stream opens an existing file at its end, so an older demo has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (2, (int) demo.left.size());
    buffer.copyFrom (0, 0, demo.left.data(), buffer.getNumSamples());
    buffer.copyFrom (1, 0, demo.right.data(), buffer.getNumSamples());
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (stream->openedOk())
        if (std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0)); writer != nullptr)
        {
            // Once made, the writer owns the stream and deletes it, so the unique pointer must let
            // go or it would be deleted twice. If no writer is made, the pointer keeps the stream
            // and frees it.
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    std::cout << "DEMO " << path << " peak " << buffer.getMagnitude (0, buffer.getNumSamples()) << std::endl;
}

void kitSwitching (Bench& b)
{
    loadDrumKit (*b.drums, b.rig, 3);
    // Half a second without notes is rendered between the change of kit and updateKit, so
    // rendering has gone on with the new kit before the kits held are counted.
    b.play (0.5, {});
    b.drums->updateKit();
    const int n = b.drums->getNumKitsHeld();
    check (b.pass, "switching kit: one kit in memory", n == 1, juce::String (n));
    // The first kit and a dry sound are what separateOutputs expects to find.
    loadDrumKit (*b.drums, b.rig, 0);
    b.set (Plugin::roomIndex, 0.0f);
}

//==============================================================================
void separateOutputs (Bench& b)
{
    const auto outputs = b.drums->getOutputs();
    // An output's number is its place in this list, which setUsedOutputs takes below: 1 is Kick, 7
    // is Room. The outputs are stereo, so number 3 starts at channel 6, counted from zero.
    check (b.pass, "separate outputs: Drums, Kick, Snare, Toms, Hi-hat, Cymbals, Percussion, Room (stereo each)",
           outputs.size() == 8 && outputs[1].name == "Kick" && outputs[7].name == "Room" && outputs[3].firstChannel == 6
               && b.drums->mixesUnroutedIntoMain());

    auto flushed = [&b] (MidiEvents events, double seconds)
    {
        auto m = renderDrumsMulti (b.rig, std::move (events), seconds);
        b.flush (0.2);
        return m;
    };
    // The snare comes 10 ms after the kick, so appending it to the kick's list keeps the events in
    // time order.
    const auto kick = b.hit (36, 110), snare = b.hit (38, 110, 0.02);
    auto both = kick;
    both.push_back (snare.front());

    b.drums->setUsedOutputs ({});
    const auto m0 = flushed (both, 0.5);
    check (b.pass, "...nothing routed: the whole kit on the main pair",
           pairRmsDb (m0, 0) > -40.0f && pairRmsDb (m0, 1) < -150.0f && pairRmsDb (m0, 2) < -150.0f);

    b.drums->setUsedOutputs ({ 1 });
    // Kick and snare are rendered apart here: in one take, a kick leaking into the main pair would
    // be hidden by the snare that belongs there.
    const auto m1 = flushed (kick, 0.5);
    const auto m2 = flushed (snare, 0.5);
    check (b.pass, "...Kick routed: the kick on its own pair (3-4) and not in the main; the snare still in the main",
           pairRmsDb (m1, 1) > -40.0f && pairRmsDb (m1, 0) < -150.0f && pairRmsDb (m2, 0) > -40.0f && pairRmsDb (m2, 1) < -150.0f,
           dec (pairRmsDb (m1, 1), 1) + " / " + dec (pairRmsDb (m1, 0), 1));

    // The room has been at 0 until now, which would leave its output silent however it is routed.
    // It goes back to 0 before the check is made.
    b.set (Plugin::roomIndex, 60.0f);
    b.drums->setUsedOutputs ({ 7 });
    const auto mr = flushed (snare, 1.0);
    b.set (Plugin::roomIndex, 0.0f);
    b.drums->setUsedOutputs ({});
    check (b.pass, "...Room routed: the reverb on its own pair (15-16), the dry snare in the main",
           pairRmsDb (mr, 7) > -60.0f && pairRmsDb (mr, 0) > -40.0f, dec (pairRmsDb (mr, 7), 1));
}

// New channels are appended, so right after adding one this is its index. A project without
// channels gives -1.
int lastChannel (const Session& s) { return (int) s.getModel().channels.size() - 1; }

// Null when the channel has no drums plug-in or holds another kind, so callers test the result
// before using it.
Plugin* drumsOf (const Session& s, int channel) { return dynamic_cast<Plugin*> (s.getDrumsPlugin (channel)); }

void channelInProject (Bench& b)
{
    auto& s = *b.project;
    const auto error = s.getChannels().addDrumsChannel (1);
    const int ch = lastChannel (s);
    auto* p = drumsOf (s, ch);
    check (b.pass, "drums channel: added with Swirly",
           error.isEmpty() && p != nullptr && s.findInstrumentPlugin (ch) == p && rounded (*p, Plugin::kitIndex) == 1, error);
    if (p == nullptr)
        return;

    // The message loop runs before and after the knob moves, so the change can be taken up as an
    // undo step apart from the adding of the channel. The plug-in is still used after the undo, so
    // only the knob may go back.
    pump (400);
    p->setParameter (Plugin::decayIndex, 40.0f);
    pump (900);
    s.undo();
    pump (100);
    const auto decay = p->getParameterValue (Plugin::decayIndex);
    check (b.pass, "...a knob change is undone", std::abs (decay - 100.0f) < 0.01f, juce::String (decay));
    // Brings back the 40 % that the check on the reopened project looks for.
    s.redo();
    pump (100);

    // The address names the channel and the parameter, such as "ch:0:p:tune" for the first
    // channel. Resolving it must lead back to the very same parameter object, not just one with an
    // equal name.
    const auto target = s.getTargets().getParameterTarget (*p, "tune");
    check (b.pass, "...its knobs can be automated",
           target == "ch:" + juce::String (ch) + ":p:tune"
               && s.getTargets().resolveParameterTarget (target) == p->getAutomatableParameterByID ("tune").get(),
           target);

    // Changed before saving so that view and decay both differ from what a new channel starts
    // with; a reopened project that merely fell back to defaults would fail.
    p->setParameter (Plugin::perspectiveIndex, 1.0f);
    const auto projectFile = temporaryFolder().getChildFile ("tolva-drums-test.tlv");
    s.getDocument().saveToFile (projectFile);
    {
        auto reopened = std::make_unique<Session> (b.engine, projectFile);
        pump (100);
        auto* q = drumsOf (*reopened, ch);
        check (b.pass, "...saved with the project (kit, decay, view)",
               q != nullptr && rounded (*q, Plugin::kitIndex) == 1 && q->getParameterValue (Plugin::perspectiveIndex) >= 0.5f
                   && std::abs (q->getParameterValue (Plugin::decayIndex) - 40.0f) < 0.01f);
    }
    projectFile.deleteFile();

    const auto presetFile = temporaryFolder().getChildFile ("tolva-drums-test.tolvapreset");
    // Both calls return an error text that is empty on success; the two are joined for the check's
    // detail.
    const auto saved = saveChannelPreset (s, ch, presetFile);
    const auto loaded = loadChannelPreset (s, presetFile);
    auto* r = drumsOf (s, lastChannel (s));
    check (b.pass, "...a channel preset brings it back",
           saved.isEmpty() && loaded.isEmpty() && r != nullptr && rounded (*r, Plugin::kitIndex) == 1
               && r->getParameterValue (Plugin::perspectiveIndex) >= 0.5f,
           saved + loaded);
    presetFile.deleteFile();
}

// The notes into the channel's pattern of the current sequence, and that
// sequence placed on lane 0 for four beats.
void placePattern (Session& s, int channel, const std::vector<SessionRecords::Note>& notes)
{
    s.applyEdit ({}, [channel, &notes] (SessionModel& m)
    {
        if (! juce::isPositiveAndBelow (m.currentSequence, (int) m.sequences.size()))
            return;
        auto& lists = m.sequences[(size_t) m.currentSequence].notes;
        // The note lists go by channel index and may be shorter than the channel list, so the list
        // is lengthened up to this channel before it is used.
        if ((int) lists.size() <= channel)
            lists.resize ((size_t) channel + 1);
        auto& list = lists[(size_t) channel];
        list.insert (list.end(), notes.begin(), notes.end());
    });
    // The placement below names lane 0, so a project without lanes gets one first.
    if (s.getModel().lanes.empty())
        s.getLanes().addLane();
    s.getChannels().refreshChannel (channel);
    s.applyEdit ({}, [] (SessionModel& m)
    {
        SessionRecords::Placement placement;
        placement.seq = m.currentSequence;
        placement.lane = 0;
        placement.start = 0.0;
        placement.length = 4.0;
        m.placements.push_back (placement);
    });
    s.getChannels().refreshAllChannels();
}

SessionRecords::Note makeNote (int key, double start, int velocity)
{
    SessionRecords::Note n;
    n.note = key;
    n.start = start;
    n.length = 0.25;
    n.velocity = velocity;
    return n;
}

void renderThroughMixer (Bench& b)
{
    Session s (b.engine);
    s.getChannels().addDrumsChannel (0);
    const int ch = lastChannel (s);
    // Kits load in the background; a render started before this one is ready could miss its notes.
    if (auto* p = drumsOf (s, ch))
        p->waitUntilLoaded (60000);

    std::vector<SessionRecords::Note> notes;
    // Eight notes half a beat apart, kick and snare in turn, fill the four beats that placePattern
    // lays out.
    for (int i = 0; i < 8; ++i)
        notes.push_back (makeNote (i % 2 == 0 ? 36 : 38, i * 0.5, 110));
    placePattern (s, ch, notes);
    pump (200);

    RenderJob::Options options;
    options.rangeStart = 0.0;
    options.rangeEnd = 1.0;
    options.sampleRate = rate;
    options.bitDepth = 24;
    options.dither = false;
    // With normalising off, the peak read back is the level the Mixer produced; otherwise even a
    // nearly silent render could be lifted over the limit.
    options.normalise = RenderJob::Options::Normalise::none;
    options.normaliseTarget = -1.0f;
    options.resampling = RenderJob::Options::Resampling::sinc64;
    juce::String error;
    const auto files = RenderJob::renderAudio (s, -1, temporaryFolder().getChildFile ("tolva_drums_render.wav"), options, error);
    // Stays at -1 when no file was written or it can't be read, so the check fails and the printed
    // -1 tells this apart from a silent file, which gives 0.
    float peak = -1.0f;
    if (! files.isEmpty())
    {
        double fileRate = 0.0;
        const auto read = readAudioFile (files.getFirst(), fileRate);
        if (read.getNumChannels() > 0)
            peak = read.getMagnitude (0, 0, read.getNumSamples());
    }
    for (const auto& f : files)
        f.deleteFile();
    check (b.pass, "render: a beat in the arrangement renders through the Mixer", peak > 0.05f, dec (peak, 3) + " " + error);
}

void outputsInProject (Bench& b)
{
    auto s = std::make_unique<Session> (b.engine);
    s->getChannels().addDrumsChannel (0);
    const int ch = lastChannel (*s);
    if (auto* p = drumsOf (*s, ch))
    {
        p->waitUntilLoaded (60000);
        // With the reverb off, the single kick placed below is the only sound the peaks can come
        // from.
        p->setParameter (Plugin::roomIndex, 0.0f);
    }
    placePattern (*s, ch, { makeNote (36, 0.0, 115) });
    s->getSends().setChannelInsert (ch, 1);
    pump (200);
    auto* multi = s->getRouting().getMultiOutInstrument (ch);
    check (b.pass, "drums channel: its outputs are routable (the Routing tab lists 8)", multi != nullptr && multi->getOutputs().size() == 8);

    auto& inserts = s->getInserts();
    // The four renders build on each other: Mixer 1 open, Mixer 1 down, the kick moved to Mixer 2
    // with Mixer 1 still down, then Mixer 2 down as well. The third is loud only if the kick no
    // longer passes through Mixer 1.
    const auto p1 = renderDrumsOut (s->getEdit(), "main");
    inserts.setInsertVolumeDb (1, -100.0f);
    const auto p2 = renderDrumsOut (s->getEdit(), "mainmuted");
    // The first 2 is the output's first channel, counted from zero, which is how the Kick is named
    // here; the second 2 is the Mixer track it goes to.
    s->getInstrumentOutputs().setChannelOutputInsert (ch, 2, 2);
    const auto p3 = renderDrumsOut (s->getEdit(), "kick2");
    inserts.setInsertVolumeDb (2, -100.0f);
    const auto p4 = renderDrumsOut (s->getEdit(), "kick2muted");
    inserts.setInsertVolumeDb (2, 0.0f);
    check (b.pass, "...the kick plays in the main (Mixer 1); Mixer 1 down = silent; Kick -> Mixer 2 plays there, its fader controls it",
           p1 > 0.05f && p2 < 0.001f && p3 > 0.05f && p4 < 0.001f,
           dec (p1, 3) + " " + dec (p2, 4) + " " + dec (p3, 3) + " " + dec (p4, 4));

    s->getChannels().setChannelVolumeDb (ch, -20.0f);
    const auto p5 = renderDrumsOut (s->getEdit(), "kick2knob");
    s->getChannels().setChannelVolumeDb (ch, 0.0f);
    // Compared with the third render, since Mixer 1 is still down and Mixer 2 is back at 0 dB in
    // both. A peak going from 0.5 to 0.05 is a change of -20 dB.
    const auto delta = toDb (p5) - toDb (p3);
    check (b.pass, "...the channel's Volume knob -20 dB turns the Kick on Mixer 2 down too (" + dec (delta, 1) + " dB)",
           std::abs (delta + 20.0) < 1.0);

    inserts.setInsertVolumeDb (1, 0.0f);
    // The numbering starts from the channel's own Mixer track: Drums stay on 3 and the other seven
    // follow on 4 to 10, which makes Room the tenth.
    s->getSends().setChannelInsert (ch, 3);
    std::vector<SessionInstrumentOutputs::NamedOutput> named;
    if (multi != nullptr)
        for (const auto& o : multi->getOutputs())
            named.push_back ({ o.firstChannel, o.name });
    const int n = s->getInstrumentOutputs().createInsertsForOutputs (ch, named);
    // Mixer tracks are counted from 1 while the list starts at 0. A number outside the list gives
    // an empty name, so the check fails without reading past the end.
    auto insertName = [&s] (int insert)
    {
        const auto& list = s->getModel().inserts;
        return juce::isPositiveAndBelow (insert - 1, (int) list.size()) ? list[(size_t) insert - 1].name : juce::String();
    };
    // Maps an output's first channel to its Mixer track, so the Kick is looked up as 2 and must
    // lead to 4.
    const auto& routes = s->getModel().channels[(size_t) ch].outputChannels;
    const auto kickRoute = routes.find (2);
    check (b.pass, "...Assign: Drums, Kick, Snare... on Mixer 3, 4, 5... named after them",
           n == 8 && s->getModel().channels[(size_t) ch].mixer == 3 && kickRoute != routes.end() && kickRoute->second == 4
               && insertName (4) == "Kick" && insertName (5) == "Snare" && insertName (10) == "Room",
           insertName (3) + ", " + insertName (4) + ", " + insertName (10));

    const auto projectFile = temporaryFolder().getChildFile ("tolva-drums-outputs.tlv");
    s->getDocument().saveToFile (projectFile);
    {
        Session loaded (b.engine, projectFile);
        pump (200);
        if (auto* p = drumsOf (loaded, ch))
            p->waitUntilLoaded (60000);
        // Mixer 3 carries the main pair. With it down, a peak can only come from a kick that
        // reaches another track.
        loaded.getInserts().setInsertVolumeDb (3, -100.0f);
        const auto peak = renderDrumsOut (loaded.getEdit(), "loaded");
        const bool routed = juce::isPositiveAndBelow (ch, (int) loaded.getModel().channels.size())
                            && loaded.getModel().channels[(size_t) ch].outputChannels.count (2) > 0;
        check (b.pass, "...saved with the project: after loading the kick plays on its own Mixer track", peak > 0.05f && routed,
               dec (peak, 3));
    }
    projectFile.deleteFile();
}

//==============================================================================
void editorChecks (Bench& b)
{
    auto& s = *b.project;
    // Adds a channel with the first kit to the project shared with channelInProject, so kit 0 is
    // what the undo below has to return to.
    s.getChannels().addDrumsChannel (0);
    auto* p = drumsOf (s, lastChannel (s));
    if (p == nullptr)
        return;

    auto editor = std::make_unique<DrumsEditor> (*p);
    check (b.pass, "drums window: its size", editor->getWidth() == 1200 && editor->getHeight() == 800);

    pump (300);
    if (auto* chip = editor->getChip (2))
        chip->triggerClick();
    pump (100);
    check (b.pass, "...a kit chip picks the kit", rounded (*p, Plugin::kitIndex) == 2);

    // The longer wait lets the kit change settle into its own undo step before it is taken back.
    pump (900);
    s.undo();
    pump (100);
    check (b.pass, "...undoable", rounded (*p, Plugin::kitIndex) == 0, juce::String (rounded (*p, Plugin::kitIndex)));

    auto* knob = editor->findKnob (Plugin::roomIndex);
    float room = -1.0f;
    if (knob != nullptr)
    {
        knob->setValue (40.0);
        room = p->getParameterValue (Plugin::roomIndex);
        // The room goes back to 0 once its value has been read, so the hits listened to later are
        // dry.
        knob->setValue (0.0);
    }
    check (b.pass, "...a knob sets its parameter", knob != nullptr && std::abs (room - 40.0f) < 0.5f);

    // The channel's kit is heard through the device, whose audio thread renders
    // it: a rig here would render the same instance a second time, on this
    // thread, beside the audio thread and into the same voices and room.
    p->waitUntilLoaded (60000);
    // Runs the message loop in steps of 20 until the level has passed the limit and the key has
    // been seen lit, giving up after 10000. Both are remembered from one step to the next, because
    // the peak and the light needn't show up in the same one. Without a running audio device it
    // returns silence.
    const auto heard = [p] (int note, float above)
    {
        float level = 0.0f;
        bool lit = false;
        for (int waited = 0; waited < 10000 && ! (level > above && lit); waited += 20)
        {
            pump (20);
            level = std::max ({ level, p->getPeak (0), p->getPeak (1) });
            lit = lit || p->isNoteLit (note);
        }
        return std::pair<float, bool> { level, lit };
    };

    auto& picture = editor->getRoom();
    // The picture needs a size before its pieces have places, so this comes ahead of asking for
    // the snare's centre.
    picture.setSizeAndRebuild (1168, 420);
    int si = -1;
    // The pieces of the first kit, which is the one the channel is back on after the undo. The
    // index stays -1 if the kit lists no snare.
    const auto& pieces = b.library->getInfos().front().pieces;
    for (int i = 0; i < (int) pieces.size(); ++i)
        if (pieces[(size_t) i].kind == "snare")
            si = i;
    const auto centre = picture.getPieceCentre (si);
    check (b.pass, "...the snare is drawn where a click finds it", picture.pieceAt (centre) == si,
           juce::String (centre.x) + ", " + juce::String (centre.y));

    const auto g0 = picture.pieceGlow (si);
    picture.clickAt (centre);
    const auto [lvl, lit] = heard (38, 0.01f);
    // Ticks the picture by hand, so the glow read next takes in the hit that heard() has just
    // waited for.
    editor->tickRoom();
    const auto g1 = picture.pieceGlow (si);
    check (b.pass, "...clicking the snare plays it and lights it up", lvl > 0.01f && lit && g0 < 0.05f && g1 > 0.5f,
           dec (lvl, 3) + " glow " + dec (g0, 2) + " -> " + dec (g1, 2));

    // Sixty steps of 20 give the light 1.2 s to fade. The limit is half the glow measured after
    // the click, so it doesn't depend on how bright the piece became.
    for (int i = 0; i < 60; ++i)
    {
        pump (20);
        editor->tickRoom();
    }
    const auto g2 = picture.pieceGlow (si);
    check (b.pass, "...and the light fades again", g2 < 0.5f * g1, dec (g2, 2));

    // Uses another key than the click on the picture did, so a snare light left over can't pass
    // for this one. The level limit is lower than the snare's, 0.002 against 0.01.
    editor->getKeyboard().tapNote (42);
    const auto [lvl2, lit2] = heard (42, 0.002f);
    check (b.pass, "...its keyboard plays (and lights the key)", lvl2 > 0.002f && lit2, dec (lvl2, 4) + (lit2 ? "" : ", not lit"));
    // The window was built on the channel's plug-in, so it is closed here while the project still
    // holds that plug-in.
    editor.reset();
}
} // namespace

// Returns true only when the checks of all phases passed. Without four kits or without the plug-in
// it prints FAIL and stops, since the phases index the kits and use the plug-in without testing
// again.
bool drums (engine::Engine& engine)
{
    Bench b { engine };
    b.library = Library::getShared();
    const auto& infos = b.library->getInfos();
    const bool found = b.library->getError().isEmpty();
    check (b.pass, "drums: the library is found (" + (found ? b.library->getFolder().getFullPathName() : juce::String()) + ")",
           infos.size() == 4, b.library->getError());
    if (infos.size() != 4)
    {
        std::cout << "FAIL" << std::endl;
        return false;
    }

    // The order matters as well as the names: the phases pick kits by number, and channelInProject
    // expects number 1 to be Swirly.
    const char* names[] { "Big Rusty", "Swirly", "Unruly", "Gogodze Phu" };
    bool namedAndKeyed = true;
    for (size_t k = 0; k < 4; ++k)
    {
        namedAndKeyed = namedAndKeyed && infos[k].name == names[k];
        for (int key : { 36, 38, 42, 46 })
            namedAndKeyed = namedAndKeyed && hasKey (infos[k], key);
    }
    check (b.pass, "...four kits (Big Rusty, Swirly, Unruly, Gogodze Phu), each with kick 36, snare 38, hi-hat 42 / 46", namedAndKeyed);

    // The project comes first because the plug-in is made by its edit's plug-in cache. This
    // plug-in belongs to no channel, so the rig can render it directly.
    b.project = std::make_unique<Session> (engine);
    b.held = b.project->getEdit().getPluginCache().createNewPlugin (Plugin::xmlTypeName, {});
    b.drums = dynamic_cast<Plugin*> (b.held.get());
    check (b.pass, "drums: made", b.drums != nullptr);
    if (b.drums == nullptr)
    {
        std::cout << "FAIL" << std::endl;
        b.held = nullptr;
        b.project.reset();
        return false;
    }
    b.rig = makeRig (*b.drums, rate, 480);
    // The reverb stays off from here on except where a check needs it; its tail would blur the
    // ring times and the checks for silence.
    b.set (Plugin::roomIndex, 0.0f);

    everyKeySounds (b);
    velocityAndTakes (b);
    chokeDecayTune (b);
    // The demo is written only when this variable holds a path. It leaves the last kit loaded,
    // which does no harm because kitSwitching loads its own kits next.
    if (const auto demo = juce::SystemStats::getEnvironmentVariable ("TOLVA_DRUMS_DEMO", {}); demo.isNotEmpty())
        writeDemo (b, demo);
    kitSwitching (b);

    separateOutputs (b);
    channelInProject (b);
    renderThroughMixer (b);
    outputsInProject (b);

    editorChecks (b);

    std::cout << (b.pass ? "PASS" : "FAIL") << std::endl;
    // Let go from the inside out: the raw pointer, the reference to the plug-in, the project whose
    // edit made it, and the library last.
    b.drums = nullptr;
    b.held = nullptr;
    b.project.reset();
    b.library.reset();
    return b.pass;
}
} // namespace FeatureTests
