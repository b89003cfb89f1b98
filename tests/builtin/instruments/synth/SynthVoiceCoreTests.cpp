// How notes find voices: Poly stealing, the Mono and Legato held-note stack, the
// sustain pedal and the controllers, as tables of events with the set of
// sounding notes checked after each.

#include "builtin/instruments/synth/SynthVoiceCore.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace builtin::synth;

namespace
{
// The step's note matters for on and off; the other three kinds ignore it, and the tables give 0
// there.
enum Kind { on, off, pedalDown, pedalUp, allOff };

struct Step
{
    Kind kind;
    int note;
    std::set<int> sounding;         // active, not released
    // Left at -1, the envelope stage is not checked for this step.
    int retriggered = -1;           // 1: voice 0's envelope is in its attack afterwards, 0: it is not
};

struct Scenario
{
    const char* name;
    int mode;                       // 0 Poly, 1 Mono, 2 Legato
    int voiceLimit;
    std::vector<Step> steps;
};

// Collects notes, not voices: two voices sounding the same note would show up once. A note whose
// key is up but which the pedal holds is still expected here, so such a voice must not be marked
// released.
std::set<int> soundingNotes (const VoiceCore& e)
{
    std::set<int> notes;
    for (int i = 0; i < VoiceCore::numVoices; ++i)
        if (const auto& v = e.getVoice (i); v.active && ! v.released)
            notes.insert (v.note);
    return notes;
}

// Unlike soundingNotes, this also counts released voices that are still ringing.
int activeVoices (const VoiceCore& e)
{
    int n = 0;
    for (int i = 0; i < VoiceCore::numVoices; ++i)
        n += e.getVoice (i).active ? 1 : 0;
    return n;
}

// Plays a scenario on a fresh engine. Each step sends its event, checks the state that the event
// alone produced, then renders a block so that time passes before the next one.
void run (const Scenario& s)
{
    SCOPED_TRACE (s.name);
    VoiceCore engine;
    engine.prepare (48000.0);
    auto p = defaultParams();
    p[voiceMode] = (float) s.mode;
    p[Param::voices] = (float) s.voiceLimit;
    p[aA] = 0.0f;
    // The longest scenario has 12 steps of 512 samples, about 128 ms at 48 kHz, far less than this
    // release. A released voice therefore stays active, and stealing has to cope with it.
    p[aR] = 2000.0f;                // released voices ring on through the scenario

    std::vector<float> left (512), right (512);

    for (size_t i = 0; i < s.steps.size(); ++i)
    {
        const auto& step = s.steps[i];
        SCOPED_TRACE ("step " + std::to_string (i));

        {
          // The guard covers just the engine call. The sets and the test macros, which may
          // allocate, stay outside it.
          audiothreadguard::AudioThreadScope audio;
          switch (step.kind)
          {
            case on:        engine.noteOn (step.note, 0.8f, p); break;
            case off:       engine.noteOff (step.note, p); break;
            case pedalDown: engine.setSustain (true, p); break;
            case pedalUp:   engine.setSustain (false, p); break;
            case allOff:    engine.allNotesOff(); break;
          }
        }

        EXPECT_EQ (soundingNotes (engine), step.sounding);

        if (step.retriggered >= 0)
        {
            // Has to come before the render below, which would carry a new attack past its end and
            // hide it.
            EXPECT_EQ (engine.getVoice (0).amp.stage == Envelope::attack, step.retriggered == 1);
        }

        // Past the 0.5 ms attack, so that a retrigger shows as a new attack.
        VoiceCore::Inputs in;
        {
            audiothreadguard::AudioThreadScope audio;
            // The block lasts about 10.7 ms. Its samples are not looked at, so the buffers need no
            // clearing between steps.
            engine.renderVoices (left.data(), right.data(), 512, p, in);
        }

        for (int v = 1; s.mode != 0 && v < VoiceCore::numVoices; ++v)
        {
            EXPECT_FALSE (engine.getVoice (v).active) << "only voice 0 sounds in Mono and Legato";
        }
    }
}
}

TEST (SynthVoices, PolyNotesAndStealing)
{
    // In the first scenario 64 is still ringing after its release when 67 takes the one voice. In
    // the second, 72 replaces 60, the oldest; once 66 is released, 74 leaves 61 alone although
    // that is now the oldest held note.
    const Scenario scenarios[] = {
        { "one voice: a second note steals, the same note reuses", 0, 1, {
            { on, 60, { 60 } }, { on, 64, { 64 } }, { on, 64, { 64 } }, { off, 64, {} }, { on, 67, { 67 } } } },
        { "eight held, a ninth steals the oldest", 0, 8, {
            { on, 60, { 60 } }, { on, 61, { 60, 61 } }, { on, 62, { 60, 61, 62 } }, { on, 63, { 60, 61, 62, 63 } },
            { on, 64, { 60, 61, 62, 63, 64 } }, { on, 65, { 60, 61, 62, 63, 64, 65 } },
            { on, 66, { 60, 61, 62, 63, 64, 65, 66 } }, { on, 67, { 60, 61, 62, 63, 64, 65, 66, 67 } },
            { on, 72, { 61, 62, 63, 64, 65, 66, 67, 72 } },
            // A released voice is taken before a held one, even a newer one.
            { off, 66, { 61, 62, 63, 64, 65, 67, 72 } },
            { on, 74, { 61, 62, 63, 64, 65, 67, 72, 74 } },
            { allOff, 0, {} } } },
    };

    for (const auto& s : scenarios)
        run (s);
}

TEST (SynthVoices, StolenVoiceKeepsItsLevelAndReleasedOneIsTakenFirst)
{
    VoiceCore engine;
    engine.prepare (48000.0);
    auto p = defaultParams();
    // With a limit of two, the third note has to take a voice that is in use.
    p[Param::voices] = 2.0f;
    p[aR] = 2000.0f;
    std::vector<float> l (256), r (256);
    VoiceCore::Inputs in;

    engine.noteOn (60, 1.0f, p);
    engine.renderVoices (l.data(), r.data(), 256, p, in);
    engine.noteOn (62, 1.0f, p);
    engine.renderVoices (l.data(), r.data(), 256, p, in);
    engine.noteOff (62, p);                               // the newer one is released

    // No block is rendered between this reading and the check after the note-on, so the level
    // cannot move with time and the two can be compared as equal.
    const float levelBefore = engine.getVoice (1).amp.level;
    // Near zero, a voice that restarted from silence would pass the comparison too, so the test
    // stops here if the level is too low.
    ASSERT_GT (levelBefore, 0.1f);
    engine.noteOn (64, 1.0f, p);

    EXPECT_EQ (engine.getVoice (1).note, 64) << "the released voice is stolen, not the older held one";
    EXPECT_EQ (engine.getVoice (0).note, 60);
    EXPECT_FLOAT_EQ (engine.getVoice (1).amp.level, levelBefore) << "a stolen voice attacks from its current level";
    EXPECT_EQ (engine.getVoice (1).amp.stage, Envelope::attack);
}

TEST (SynthVoices, LoweringTheLimitKeepsSoundingNotes)
{
    VoiceCore engine;
    engine.prepare (48000.0);
    auto p = defaultParams();

    for (int n : { 60, 62, 64, 65 })
        engine.noteOn (n, 1.0f, p);

    // The limit takes effect at the next note-on and does not cut voices already sounding. Note 67
    // then takes the voice of 60, the oldest, so four stay active instead of dropping to two.
    p[Param::voices] = 2.0f;
    EXPECT_EQ (activeVoices (engine), 4);
    engine.noteOn (67, 1.0f, p);
    EXPECT_EQ (activeVoices (engine), 4) << "over the limit, a new note steals";
    EXPECT_EQ (soundingNotes (engine), (std::set<int> { 62, 64, 65, 67 }));
}

TEST (SynthVoices, MonoAndLegatoStacks)
{
    // Releasing 64 while 67 sounds only takes it off the stack, so releasing 67 goes back to 60.
    // In Legato the last 67 attacks anew because no key is held, even though the release before it
    // is still ringing. Under the pedal, the second strike of 60 clears the mark left by its
    // note-off: lifting the pedal leaves it sounding, and it ends with its own note-off.
    const Scenario scenarios[] = {
        { "mono: a new note retriggers, releasing returns without", 1, 8, {
            { on, 60, { 60 }, 1 }, { on, 64, { 64 }, 1 }, { off, 64, { 60 }, 0 }, { off, 60, {} } } },
        { "mono: the stack returns to the latest still held", 1, 8, {
            { on, 60, { 60 } }, { on, 64, { 64 } }, { on, 67, { 67 } }, { off, 64, { 67 } },
            { off, 67, { 60 } }, { off, 60, {} } } },
        { "legato: held notes glide without retrigger", 2, 8, {
            { on, 60, { 60 }, 1 }, { on, 64, { 64 }, 0 }, { off, 64, { 60 }, 0 }, { off, 60, {} },
            { on, 67, { 67 }, 1 } } },
        { "pedal holds released notes until it lifts", 0, 8, {
            { pedalDown, 0, {} }, { on, 60, { 60 } }, { on, 64, { 60, 64 } }, { off, 60, { 60, 64 } },
            { off, 64, { 60, 64 } }, { pedalUp, 0, {} } } },
        { "a note struck again under the pedal forgets its flag", 0, 8, {
            { pedalDown, 0, {} }, { on, 60, { 60 } }, { off, 60, { 60 } }, { on, 60, { 60 } },
            { pedalUp, 0, { 60 } }, { off, 60, {} } } },
        { "pedal in mono", 1, 8, {
            { pedalDown, 0, {} }, { on, 60, { 60 } }, { off, 60, { 60 } }, { pedalUp, 0, {} } } },
    };

    for (const auto& s : scenarios)
        run (s);
}

TEST (SynthVoices, LegatoGlidesAndMonoJumpsWithoutGlide)
{
    VoiceCore engine;
    engine.prepare (48000.0);
    auto p = defaultParams();
    p[voiceMode] = 2.0f;
    p[glide] = 100.0f;
    std::vector<float> l (4800), r (4800);
    VoiceCore::Inputs in;

    engine.noteOn (60, 1.0f, p);
    EXPECT_DOUBLE_EQ (engine.getVoice (0).currentPitch, 60.0) << "the first note starts at its own pitch";
    engine.renderVoices (l.data(), r.data(), 480, p, in);
    engine.noteOn (72, 1.0f, p);
    // The glide covers 12 semitones, so 1% left is 0.12 and the pitch should stand near 71.88.
    engine.renderVoices (l.data(), r.data(), 4800, p, in);   // 100 ms: 1% of the interval left
    EXPECT_NEAR (engine.getVoice (0).currentPitch, 72.0 - 0.12, 0.02);

    // Key 72 is still held, so a longer glide would start from there. The pitch is read without
    // rendering, so the jump has to happen in the note-on itself.
    p[glide] = 0.5f;
    engine.noteOn (48, 1.0f, p);
    EXPECT_DOUBLE_EQ (engine.getVoice (0).currentPitch, 48.0) << "glide of 0.5 ms or less jumps";
}

TEST (SynthVoices, ControllersAndAllNotesOff)
{
    VoiceCore engine;
    engine.prepare (48000.0);
    const auto p = defaultParams();

    // 16383 is the top of the 14-bit wheel and 8192 its centre, so full bend is 8191/8192, just
    // short of 1.
    engine.handleMidi (juce::MidiMessage::pitchWheel (1, 16383), p);
    engine.handleMidi (juce::MidiMessage::controllerEvent (1, 1, 127), p);
    engine.handleMidi (juce::MidiMessage::controllerEvent (1, 7, 64), p);
    engine.handleMidi (juce::MidiMessage::controllerEvent (1, 11, 32), p);
    // 64 is the lowest value that MIDI counts as pedal down. The pedal stays down for the rest of
    // the test, and the note checks at the end rely on it.
    engine.handleMidi (juce::MidiMessage::controllerEvent (1, 64, 64), p);
    EXPECT_NEAR (engine.getPitchBend(), 8191.0f / 8192.0f, 1e-6f);
    EXPECT_FLOAT_EQ (engine.getModWheel(), 1.0f);
    EXPECT_FLOAT_EQ (engine.getVolume(), 64.0f / 127.0f);
    EXPECT_TRUE (engine.isSustainDown());

    // Volume and expression go back to 1, not 0, since they scale the output; bend and mod wheel
    // go back to 0.
    engine.handleMidi (juce::MidiMessage::controllerEvent (1, 121, 0), p);
    EXPECT_EQ (engine.getPitchBend(), 0.0f);
    EXPECT_EQ (engine.getModWheel(), 0.0f);
    EXPECT_EQ (engine.getVolume(), 1.0f);
    EXPECT_EQ (engine.getExpression(), 1.0f);
    EXPECT_TRUE (engine.isSustainDown()) << "controller 121 leaves the pedal";

    engine.handleMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), p);
    engine.handleMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), p);
    EXPECT_EQ (soundingNotes (engine), (std::set<int> { 60 })) << "a note-on of velocity 0 is a note-off, held by the pedal";
    // Ends the note although the pedal is still down, unlike the note-off before it.
    engine.handleMidi (juce::MidiMessage::allNotesOff (1), p);
    EXPECT_TRUE (soundingNotes (engine).empty());
}

TEST (SynthVoices, OutputGainStartsOnTheControllersAfterSilenceAndRampsWhileSounding)
{
    VoiceCore engine;
    engine.prepare (48000.0);
    const auto p = defaultParams();
    constexpr int n = 480;
    std::vector<float> left (n), right (n);

    // The gain each sample of a block was given, measured on a block of ones.
    auto block = [&]
    {
        // The gain is applied in place, so the ones must be written again before each call;
        // otherwise the second reading would hold the product of two blocks' gains.
        std::fill (left.begin(), left.end(), 1.0f);
        std::fill (right.begin(), right.end(), 1.0f);
        audiothreadguard::AudioThreadScope audio;
        engine.applyOutputGain (left.data(), right.data(), n, p);
        return std::make_pair (left.front(), left.back());
    };

    struct Case { const char* what; int expressionBefore, expressionNow; bool soundingBefore; bool ramps; };
    const Case cases[] = {
        { "a note starting with its controller, after silence", 127, 64, false, false },
        { "the controller moving under a sounding note", 64, 127, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both cases share the engine, and the first leaves note 60 on and controller 11 at 64.
        engine.resetAll();
        engine.handleMidi (juce::MidiMessage::controllerEvent (1, 11, c.expressionBefore), p);
        if (c.soundingBefore)
            engine.handleMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), p);
        // Gives the engine an earlier gain from which the measured block could ramp.
        block();
        engine.handleMidi (juce::MidiMessage::controllerEvent (1, 11, c.expressionNow), p);
        // Here the note starts after the controller has moved but before the measured block. A
        // voice is active in that block, yet it must not ramp, because nothing sounded in the
        // block before.
        if (! c.soundingBefore)
            engine.handleMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), p);
        const auto [first, last] = block();
        // A gain that jumped straight to its new value would make the first and last sample equal
        // and fail the ramping case.
        if (c.ramps)
            EXPECT_LT (first, last * 0.5f) << "a change under a sounding note is smoothed";
        else
            EXPECT_NEAR (first, last, 1.0e-6f) << "nothing sounded before: no ramp from the old gain";
    }
}

TEST (SynthVoices, UnisonLayout)
{
    // Without spread all seven voices share one pitch and sit in the centre. Each has a gain of
    // 1/sqrt(7), so their squares add up to 1 in each channel, the same as for a single voice.
    const auto centred = VoiceCore::unisonLayout (7, 0.0f);
    for (const auto& c : centred)
    {
        EXPECT_FLOAT_EQ (c.ratio, 1.0f);
        EXPECT_NEAR (c.left, 1.0f / std::sqrt (7.0f), 1e-6f);
        EXPECT_NEAR (c.right, 1.0f / std::sqrt (7.0f), 1e-6f);
    }

    // A lone voice stays centred at full gain even at full spread.
    const auto single = VoiceCore::unisonLayout (1, 1.0f);
    EXPECT_NEAR (single[0].left, 1.0f, 1e-6f);
    EXPECT_NEAR (single[0].right, 1.0f, 1e-6f);

    // Full spread puts the outer voices 50 cents below and above the note, ratios of about 0.9715
    // and 1.0293, with the lowest entirely left and the highest entirely right.
    const auto wide = VoiceCore::unisonLayout (3, 1.0f);
    EXPECT_NEAR (wide[0].ratio, std::pow (2.0f, -50.0f / 1200.0f), 1e-6f);
    EXPECT_NEAR (wide[0].right, 0.0f, 1e-6f);
    EXPECT_NEAR (wide[2].left, 0.0f, 1e-6f);
    EXPECT_NEAR (wide[2].ratio, std::pow (2.0f, 50.0f / 1200.0f), 1e-6f);
}
