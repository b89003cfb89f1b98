// The built-in synth in three layers: the plug-in alone, played block by
// block from timed MIDI and measured (pitch, release, octave, bend, filter,
// voices, legato, glide, every factory sound, the deep subs, the FX order, a
// user preset); a synth channel in a project (its sound, selection, undo of a
// knob, automation address, channel preset, save and reopen, a note rendered
// through the Mixer); and its editor (size, a knob, the FX rack, the preset
// browser, a sound's summary).

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/InstrumentDrivers.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/import/SessionChannelPresets.h"
#include "ui/plugins/SynthEditor.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/model/Edit.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    // The comparison is strict and false for NaN, so a measurement that broke down fails its
    // check.
    bool near (double a, double b, double tolerance)     { return std::abs (a - b) < tolerance; }

    // Gives the id at a row of the parameter table. The reference points into an array that lives
    // until the program ends, so callers may keep it.
    const juce::String& idOf (int index)
    {
        // Built on the first call and shared by later ones. The array must stay unchanged
        // afterwards, because references into it have been handed out.
        static const auto ids = []
        {
            juce::StringArray all;
            for (const auto& row : TolvaSynthPlugin::parameterTable())
                all.add (row.spec.id);
            return all;
        }();
        // The index has to lie inside the table; the loop in synth() runs up to the table's size
        // for that reason.
        return ids.getReference (index);
    }

    /** A plain (not normalised) value, with change notification. */
    void set (engine::Plugin& synth, const juce::String& id, float value)
    {
        // An id the plug-in doesn't know changes nothing and reports nothing. A misspelt id
        // therefore shows up later, as a measurement that didn't move.
        if (auto p = synth.getAutomatableParameterByID (id))
            p->setParameter (value, juce::sendNotification);
    }

    // Reads a plain value back by id. A null pointer, another kind of plug-in or an unknown id
    // gives -999, which is far outside the tolerance of the checks here, so callers can pass the
    // result of a lookup without testing it first.
    float valueOf (const engine::Plugin* synth, const juce::String& id)
    {
        auto* s = dynamic_cast<const TolvaSynthPlugin*> (synth);
        const int index = TolvaSynthPlugin::parameterIndex (id);
        return s != nullptr && index >= 0 ? s->getParameterValue (index) : -999.0f;
    }

    // The wheel value has 14 bits: 0 to 16383, with 8192 as the centre.
    juce::MidiMessage bend (int value)                   { return juce::MidiMessage::pitchWheel (1, value); }

    // Times are seconds from the start of the take. The rate is fixed at 48000 and has to match
    // the rig's; the right channel isn't looked at.
    double hz (const StereoTake& take, double t0, double t1) { return crossingsPerSecond (48000.0, take.left, t0, t1); }

    // The takes share one rig and one plug-in, so what a step changes is still there for the next
    // one. That is why octave, wheel, cutoff, voices and glide are put back after use; a step
    // added here has to do the same.
    void pluginAlone (bool& pass, TolvaSynthPlugin& synth)
    {
        auto rig = makeRig (synth, 48000.0, 480);
        synth.initPreset();
        set (synth, "o1Wave", 0.0f);

        const auto a4 = renderMidi (rig, 1.0, { { 0.0, noteOn (69, 100) }, { 0.8, noteOff (69) } });
        // The window lies inside the held note (0 to 0.8 s) and leaves out its attack and release.
        const double a4Hz = hz (a4, 0.2, 0.7);
        check (pass, "synth: A4 plays 440 Hz", near (a4Hz, 440.0, 4.0), juce::String (a4Hz, 1));
        // The key goes up at 0.8 s, sample 38400, and the quiet range starts at sample 45600, 0.95
        // s, which leaves the release 150 ms. The second condition wants sound in the first half
        // second; without it a silent synth would pass.
        check (pass, "...and stops after its release",
               peakOfRange (a4.left, 45600, a4.left.size()) < 0.002f && peakOfRange (a4.left, 0, 24000) > 0.05f);

        set (synth, "o1Oct", 1.0f);
        const auto up = renderMidi (rig, 0.6, { { 0.0, noteOn (69, 100) }, { 0.5, noteOff (69) } });
        // Back to 0 before the measurement, which reads the finished take; the pitches expected
        // further down count on it.
        set (synth, "o1Oct", 0.0f);
        const double octaveHz = hz (up, 0.1, 0.45);
        check (pass, "...octave +1: 880 Hz", near (octaveHz, 880.0, 8.0), juce::String (octaveHz, 1));

        // The wheel event stands before the note at the same time, so the note starts bent. Two
        // semitones up from 440 Hz is 440 * 2^(2/12) = 493.9 Hz.
        const auto bent = renderMidi (rig, 0.6, { { 0.0, bend (16383) }, { 0.0, noteOn (69, 100) }, { 0.5, noteOff (69) } });
        // A take with nothing but the wheel's return to the centre. Left at the top, the wheel
        // could bend the 440 Hz that the glide check expects.
        renderMidi (rig, 0.2, { { 0.0, bend (8192) } });
        const double bentHz = hz (bent, 0.1, 0.45);
        check (pass, "...pitch bend up 2 semitones: 494 Hz", near (bentHz, 493.9, 6.0), juce::String (bentHz, 1));

        const double open = synthBrightness (synth, rig, 20000.0f), closed = synthBrightness (synth, rig, 300.0f);
        // Opens the filter again whatever the two measurements left behind, so the takes that
        // follow aren't dulled.
        set (synth, "fCutoff", 20000.0f);
        // Compares the two readings with each other, not with a fixed level. A silent synth fails
        // as well, since 0 < 0.2 * 0 is false.
        check (pass, "...the filter takes the top off", closed < 0.2 * open, juce::String (open, 4) + " / " + juce::String (closed, 4));

        auto lit = [&synth] (int note) { return synth.isNoteLit (note); };
        // Sent at the start of a take of 0.5 s, which gives the released voices time to end before
        // the next case looks at the lit notes.
        const MidiEvents offs { { 0.0, noteOff (60) }, { 0.0, noteOff (64) }, { 0.0, noteOff (67) } };
        // There is no note-off in this take: the keys have to be still down when lit() asks the
        // plug-in afterwards.
        renderMidi (rig, 0.3, { { 0.0, noteOn (60, 100) }, { 0.0, noteOn (64, 100) }, { 0.0, noteOn (67, 100) } });
        check (pass, "...poly: three notes sound", lit (60) && lit (64) && lit (67));
        renderMidi (rig, 0.5, offs);

        set (synth, "voices", 2.0f);
        // The notes start 10 ms apart to give them a clear order of age. With two voices the third
        // note, 67, has to take the voice of 60, which leaves 64 and 67 lit.
        renderMidi (rig, 0.3, { { 0.0, noteOn (60, 100) }, { 0.01, noteOn (64, 100) }, { 0.02, noteOn (67, 100) } });
        check (pass, "...a limit of 2 voices: the oldest goes", ! lit (60) && lit (64) && lit (67));
        renderMidi (rig, 0.5, offs);

        // The limit goes back up before the mode changes, so that a single sounding note comes
        // from the mode and not from the limit of 2.
        set (synth, "voices", 8.0f);
        set (synth, "voiceMode", 2.0f);
        renderMidi (rig, 0.3, { { 0.0, noteOn (60, 100) }, { 0.1, noteOn (64, 100) } });
        const bool secondOnly = lit (64) && ! lit (60);
        renderMidi (rig, 0.3, { { 0.0, noteOff (64) } });
        // Has to be read before the next take lets go of 60. At this point 64 is up and 60 is
        // still held, so the one voice should have returned to it.
        const bool backToFirst = lit (60);
        renderMidi (rig, 0.5, { { 0.0, noteOff (60) } });
        check (pass, "...legato: one voice, back to the note still held", secondOnly && backToFirst);

        set (synth, "o1Wave", 0.0f);
        set (synth, "glide", 300.0f);
        // Note 57 is 220 Hz and 69 is 440 Hz. The second key goes down at 0.4 s while the first is
        // held, which is what makes it a legato step.
        const auto glide = renderMidi (rig, 1.2, { { 0.0, noteOn (57, 100) }, { 0.4, noteOn (69, 100) },
                                                   { 1.1, noteOff (57) }, { 1.1, noteOff (69) } });
        set (synth, "glide", 0.0f);
        set (synth, "voiceMode", 0.0f);
        // The first window starts 20 ms after the second key and lies within the 300 ms glide, so
        // its pitch must be between the two notes: above 230 it has left the first, below 420 it
        // hasn't jumped to the second. The other starts 450 ms after that key, when the glide is
        // over.
        const double f1 = hz (glide, 0.42, 0.5), f2 = hz (glide, 0.85, 1.05);
        check (pass, "...legato glide: from 220 Hz up to 440 Hz", f1 > 230.0 && f1 < 420.0 && near (f2, 440.0, 8.0),
               juce::String (f1, 0) + " -> " + juce::String (f2, 0));

        juce::StringArray silent, blown;
        const auto& presets = TolvaSynthPlugin::factoryPresets();
        for (const auto& preset : presets)
        {
            // Comes before the new sound, so that a long release or echo of the last one doesn't
            // count towards this one's peak.
            synth.reset();
            synth.applyPreset (preset);
            const auto take = renderMidi (rig, 1.5, { { 0.0, noteOn (60, 100) }, { 0.0, noteOn (64, 100) },
                                                      { 1.0, noteOff (60) }, { 1.0, noteOff (64) } });
            // Takes the louder side over the whole take, so a sound that leans to one side or
            // starts slowly isn't called silent.
            const float peak = std::max (peakOfRange (take.left, 0, take.left.size()), peakOfRange (take.right, 0, take.right.size()));
            // A sound lands in one list at most: a peak of 0.004 is silent, one of 3.0 or a sample
            // that isn't finite is blown, and 0.5 is in neither.
            if (allFinite (take.left) && allFinite (take.right) && peak <= 2.5f)
            {
                if (peak < 0.01f)
                    silent.add (preset.name + " " + juce::String (peak, 4));
            }
            else
            {
                blown.add (preset.name + " " + juce::String (peak, 2));
            }
        }
        check (pass, "...all " + juce::String ((int) presets.size()) + " presets make sound", silent.isEmpty(), silent.joinIntoString (", "));
        check (pass, "...none blows up", blown.isEmpty(), blown.joinIntoString (", "));
        // The count is exact, so a new factory sound has to be entered here too.
        check (pass, "...31 presets in 6 categories", presets.size() == 31 && TolvaSynthPlugin::presetCategories().size() == 6);

        // Measured with the same function and rig as the five subs below, so what counts is the
        // difference and not the absolute level.
        const auto reference = presetLevels (synth, rig, "Sub bass");
        juce::StringArray deviations;
        for (auto* name : { "Round sub", "Warm sub", "808 sub", "Hollow sub", "Bloom sub" })
        {
            const auto levels = presetLevels (synth, rig, name);
            const double difference = levels.first - reference.first;
            SelfTest::printLine ("   " + juce::String (name) + ": " + juce::String (difference, 1) + " dB vs Sub bass, above 300 Hz "
                                 + juce::String (levels.second, 1) + " dB");
            // A sub that is 3 dB louder than Sub bass with -12 dB above 300 Hz passes; with -8 dB
            // there it is listed. The line printed above gives the numbers of those that pass as
            // well.
            if (std::abs (difference) > 4.0 || levels.second > -10.0)
                deviations.add (juce::String (name) + " " + juce::String (difference, 1) + " dB, above 300 Hz "
                                + juce::String (levels.second, 1) + " dB");
        }
        check (pass, "...the five deep subs: level like Sub bass, mostly below 300 Hz", deviations.isEmpty(), deviations.joinIntoString ("; "));

        bool numbered = true;
        // Goes from number to order and back. Two numbers that shared one order would fail,
        // because that order can only return one of them.
        for (int n = 0; n < builtin::synth::numFxOrders; ++n)
            numbered = numbered && TolvaSynthPlugin::fxOrderIndex (TolvaSynthPlugin::fxOrderAt (n)) == n;
        // In the reversed order no effect stands at the place of its own number, so reading back
        // 0, 1, 2, 3 fails.
        synth.setFxOrder ({ 3, 2, 1, 0 });
        check (pass, "...the 24 FX orders, set and read back",
               numbered && synth.getFxOrder() == builtin::synth::FxOrder { 3, 2, 1, 0 });

        synth.initPreset();
        set (synth, "fCutoff", 777.0f);
        const auto tree = synth.createPresetTree ("Mine");
        // Needed between saving and loading: without it the cutoff would still be 777 and the
        // check would pass with nothing loaded.
        synth.initPreset();
        synth.applyPresetTree (tree);
        check (pass, "...a saved preset loads back", near (valueOf (&synth, "fCutoff"), 777.0, 0.5) && synth.presetName.get() == "Mine");
        // Has to stay last, as no take may be rendered with this plug-in afterwards.
        synth.baseClassDeinitialise();
    }

    /** The peak of the first channel over 0.3..0.7 s of the Master of a new
        project whose one Organ note plays through the Mixer; -1 when nothing
        was rendered. */
    float renderedOrganPeak (engine::Engine& engine)
    {
        // A project of its own, so that nothing from the caller's session is heard in the measured
        // second.
        Session r (engine);
        r.getChannels().addSynthChannel ("Organ");
        const int d = (int) r.getModel().channels.size() - 1;
        placeNoteInArrangement (r, d, 60, 3.0, 110);
        pump (200);

        RenderOptions options;
        options.start = 0.0;
        options.end = 1.0;
        const auto files = renderAudio (r, -1, temporaryFolder().getChildFile ("tolva_synth_render.wav"), options);
        float peak = -1.0f;
        if (! files.isEmpty())
        {
            double rate = 0.0;
            const auto take = readAudioFile (files.getFirst(), rate);
            // Counted in the file's own rate: at 48000 the window starts at sample 14400 and is
            // 19200 long, so the file needs 33600 samples. A shorter file leaves the peak at -1. A
            // rate still at 0 gives a count of 0, which the test below turns away too.
            const int from = (int) (0.3 * rate), count = (int) (0.4 * rate);
            if (take.getNumSamples() >= from + count && count > 0)
                peak = take.getMagnitude (0, from, count);
        }
        for (const auto& f : files)
            f.deleteFile();
        return peak;
    }

    // Works on the channel's own plug-in and leaves it changed (cutoff 2500, another FX order), so
    // it runs after the checks that expect 999.
    void editorChecks (bool& pass, TolvaSynthPlugin& s)
    {
        SynthEditor editor (s);
        check (pass, "synth window: its size", editor.getWidth() == 1280 && editor.getHeight() == 884);

        // 25 is the row of fCutoff in the parameter table. Turning the control by number and
        // reading the value by id also catches a table whose rows have moved.
        auto* knob = editor.findControl (25);
        if (knob != nullptr)
            knob->setValue (2500.0);
        check (pass, "...a knob sets its parameter", knob != nullptr && near (valueOf (&s, "fCutoff"), 2500.0, 1.0));

        // Moves whatever stands last to the front. The check expects effect 3 there, so it holds
        // only while the sound under test has that effect in its last slot.
        editor.moveFxSlot (s.getFxOrder()[3], 0);
        check (pass, "...the FX rack reorders (reverb first)", s.getFxOrder()[0] == 3);

        editor.showPresetBrowser (true);
        // At least 31 and not exactly, so further presets in the list don't fail the check.
        check (pass, "...the preset browser lists the 31", editor.getNumPresets() >= 31 && editor.isPresetBrowserVisible());

        const auto summary = SynthEditor::describeFactoryPreset ("Warm saw lead");
        // The two escaped bytes are the middle dot in UTF-8, which a juce::String must be told
        // about through CharPointer_UTF8.
        check (pass, "...its summary of Warm saw lead", summary.contains (juce::CharPointer_UTF8 ("Legato \xc2\xb7 glide 120 ms")), summary);
    }

    // The steps build on each other: the cutoff of 999 that redo brings back is what the channel
    // preset and the reopened project are compared with.
    void synthChannel (bool& pass, engine::Engine& engine, Session& session)
    {
        const auto error = session.getChannels().addSynthChannel ("Acid");
        // The new channel is expected at the end of the list; the check below confirms it by its
        // preset name and resonance.
        const int c = (int) session.getModel().channels.size() - 1;
        auto* s = dynamic_cast<TolvaSynthPlugin*> (session.getSynthPlugin (c));
        check (pass, "synth channel: added with its preset",
               error.isEmpty() && s != nullptr && s == session.findInstrumentPlugin (c) && s->presetName.get() == "Acid"
                   && near (valueOf (s, "fRes"), 0.75, 0.01),
               error);
        check (pass, "...and selected: your keyboard plays it straight away",
               session.getSelection().selectedChannel == c && session.getSelectedChannelList() == std::vector<int> { c });
        // What follows uses s directly.
        if (s == nullptr)
            return;

        // The pauses before and after the change keep it apart from the adding of the channel, so
        // that one undo takes back the knob alone: from 999 to 350, the cutoff the sound came
        // with.
        pump (400);
        s->setParameter (25, 999.0f);
        pump (900);
        session.undo();
        pump (100);
        const float undone = valueOf (s, "fCutoff");
        check (pass, "...a knob change is undone", near (undone, 350.0, 1.0), juce::String (undone));
        session.redo();
        pump (100);
        check (pass, "...and redone", near (valueOf (s, "fCutoff"), 999.0, 1.0));

        // For channel 4 the address reads "ch:4:p:fCutoff". Resolving it has to give the very
        // parameter object of this plug-in, not just one with the same name.
        const auto target = session.getTargets().getParameterTarget (*s, "fCutoff");
        auto* resolved = session.getAutomation().resolveParameterTarget (target);
        check (pass, "...its knobs can be automated",
               target == "ch:" + juce::String (c) + ":p:fCutoff" && resolved != nullptr
                   && resolved == s->getAutomatableParameter (25).get(),
               target);

        const auto presetFile = temporaryFolder().getChildFile ("tolva-synth-test.tolvapreset");
        const auto errorA = saveChannelPreset (session, c, presetFile);
        const auto errorB = loadChannelPreset (session, presetFile);
        // Loading adds a channel at the end, so c still means the first one. That loaded differs
        // from s shows that a second synth was made.
        auto* loaded = session.getSynthPlugin ((int) session.getModel().channels.size() - 1);
        presetFile.deleteFile();
        check (pass, "...a channel preset brings it back",
               errorA.isEmpty() && errorB.isEmpty() && loaded != nullptr && loaded != s && near (valueOf (loaded, "fCutoff"), 999.0, 1.0),
               errorA + errorB);

        const auto projectFile = temporaryFolder().getChildFile ("tolva-synth-test.tlv");
        session.getDocument().saveToFile (projectFile);
        // A second session is read from the file while the first stays open. A cutoff of 999
        // there, not the 350 of Acid, shows that the knob was saved and not just the preset's
        // name.
        auto reopened = std::make_unique<Session> (engine, projectFile);
        pump (100);
        projectFile.deleteFile();
        auto* o = dynamic_cast<TolvaSynthPlugin*> (reopened->getSynthPlugin (c));
        check (pass, "...saved with the project",
               o != nullptr && near (valueOf (o, "fCutoff"), 999.0, 1.0) && o->presetName.get() == "Acid"
                   && juce::isPositiveAndBelow (c, (int) reopened->getModel().channels.size())
                   && reopened->getModel().channels[(size_t) c].instrument);

        // A result below 0 means that no usable audio came out, while 0 means that it was silent;
        // the detail text tells the two apart.
        const float peak = renderedOrganPeak (engine);
        check (pass, "...a note in the arrangement renders through the Mixer", peak > 0.01f,
               juce::String (peak, 3) + " " + (peak < 0.0f ? "nothing was rendered" : ""));

        editorChecks (pass, *s);
    }
}

void synth (bool& pass, engine::Engine& engine)
{
    Session session (engine);
    // Belongs to no channel. The counted pointer keeps the plug-in alive while test, a bare
    // pointer, is in use.
    engine::Plugin::Ptr made = session.getEdit().getPluginCache().createNewPlugin (TolvaSynthPlugin::xmlTypeName, {});
    auto* test = dynamic_cast<TolvaSynthPlugin*> (made.get());
    check (pass, "synth: made", test != nullptr);

    // Finding every row's own number through its id also rules out duplicates: two rows with the
    // same id can't both be found at their own place. The first and last ids are then pinned to 0
    // and 69.
    const auto& table = TolvaSynthPlugin::parameterTable();
    bool lined = table.size() == 70;
    for (int i = 0; i < (int) table.size(); ++i)
        lined = lined && idOf (i).isNotEmpty() && TolvaSynthPlugin::parameterIndex (idOf (i)) == i;
    lined = lined && TolvaSynthPlugin::parameterIndex ("rMix") == 69 && TolvaSynthPlugin::parameterIndex ("o1On") == 0;
    check (pass, "...its " + juce::String (70) + " parameters line up with their names", lined);

    if (test != nullptr)
        pluginAlone (pass, *test);

    synthChannel (pass, engine, session);
    // Let go while the session whose edit made it still exists.
    made = nullptr;
}
} // namespace FeatureTests::actionsPhases
