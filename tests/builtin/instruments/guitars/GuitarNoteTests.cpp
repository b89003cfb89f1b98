// The note slots: which zone and gain a note gets, muting, hammer-ons from the
// sustain sample, releases and release noises, which slot a new note takes, and
// the rendered sound (pitch, bend, place by string).

#include "tests/builtin/instruments/guitars/GuitarTesting.h"

using namespace guitartest;

namespace
{

/** Frequency of x[from..to) by its upward zero crossings. */
double measuredHz (const std::vector<float>& x, size_t from, size_t to)
{
    // The first crossing only sets the start, so each later one closes a whole period. The value
    // -1 means none has been seen yet, which works because a crossing time can't be negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (size_t i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Places the crossing between two samples by a straight line: from -0.2 to 0.6 gives
            // -0.2 / -0.8 = 0.25, a quarter of a sample after i - 1. The divisor can't be zero,
            // because the sample before is strictly below zero and this one isn't.
            const auto t = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t; else ++crossings;
            last = t;
        }
    }

    // Fewer than two upward crossings give 0 Hz, so a silent render fails the pitch checks instead
    // of dividing by zero.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// The range must hold at least one sample, since an empty one would divide zero by zero. Neither
// this nor measuredHz checks that x reaches as far as to, so callers must render enough first.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (to - from));
}

TEST (NoteSlots, ANoteSoundsAtItsPitchAndBends)
{
    Rig rig;
    rig.block ({ on (57) });
    rig.wait (0.2);
    // The window starts at sample 2000 to leave out the onset, and must end within the 0.2 s just
    // rendered.
    EXPECT_NEAR (measuredHz (rig.left, 2000, 9000), 220.0, 0.1);

    rig.block ({ juce::MidiMessage::pitchWheel (1, 16383) });       // +2 semitones (almost)
    // Rendered blocks are appended to rig.left, so its size here marks where the fully bent sound
    // begins. The wheel is centred on 8192, so 16383 bends by 8191 / 8192 * 2 = 1.9998 semitones,
    // to about 246.94 Hz.
    const auto from = rig.left.size();
    rig.wait (0.1);
    EXPECT_NEAR (measuredHz (rig.left, from, rig.left.size()), 220.0 * std::pow (2.0, (16383.0 - 8192.0) / 8192.0 * 2.0 / 12.0), 0.2);
}

TEST (NoteSlots, EachZonePlaysAtItsOwnRecordingsRate)
{
    // sustain takes at half the rate of the other recordings (one guitar of a
    // SoundFont mixes them): still at pitch, not an octave up
    GuitarSpec spec;
    spec.sustainRate = 22050.0;
    Rig rig (spec);
    rig.block ({ on (57) });
    rig.wait (0.2);
    EXPECT_NEAR (measuredHz (rig.left, 2000, 9000), 220.0, 0.2);
}

TEST (NoteSlots, VelocityFollowsTheLevelTable)
{
    // one take at velocity 100 and -20 dB: a softer note falls with the velocity ratio
    Rig rig;
    auto* loud = rig.engine.startNote (52, 52, 100, 2, Engine::plain);
    ASSERT_NE (loud, nullptr);
    EXPECT_NEAR (loud->gain, 1.0f, 1e-5f);
    auto* soft = rig.engine.startNote (57, 57, 50, 3, Engine::plain);
    ASSERT_NE (soft, nullptr);
    // Half the take's velocity is half the gain, about 6 dB down.
    EXPECT_NEAR (soft->gain, 0.5f, 1e-5f);
    // Velocity 0 starts nothing and returns null, so callers must check the slot they get.
    EXPECT_EQ (rig.engine.startNote (52, 52, 0, 2, Engine::plain), nullptr);
}

struct GainCase { int kind; int velocity; float gain; };

class PercussionGains : public ::testing::TestWithParam<GainCase> {};

TEST_P (PercussionGains, FollowTheVelocityCurve)
{
    const auto c = GetParam();
    GuitarSpec spec;
    spec.mutes = true;
    Rig rig (spec);
    // A dead note is fretted and so gets a string, here string 2. Chucks and body knocks belong to
    // no string and pass -1.
    auto* s = rig.engine.startNote (c.kind == Engine::deadNote ? 52 : 36, 52, c.velocity, c.kind == Engine::deadNote ? 2 : -1, c.kind);
    ASSERT_NE (s, nullptr);
    EXPECT_NEAR (s->gain, c.gain, 0.005f);
    EXPECT_EQ (s->pitchOffset, 0.0f);
    // Chucks and knocks must not be held by their key, since they ring out on their own. The dead
    // note is left out of this check.
    EXPECT_FALSE (s->heldDown && c.kind != Engine::deadNote);
}

// The chuck gains fit (velocity / 110) to the power 1.6: velocity 55 gives 0.5^1.6 = 0.3299 and
// 127 gives 1.2585. The body knock is 1.4 times as loud, 1.7619 at 127.
INSTANTIATE_TEST_SUITE_P (Curve, PercussionGains, ::testing::Values (
    GainCase { Engine::chuck, 110, 1.0f },
    GainCase { Engine::chuck, 55, 0.3299f },
    GainCase { Engine::chuck, 127, 1.2585f },
    GainCase { Engine::bodyKnock, 127, 1.7619f },
    GainCase { Engine::deadNote, 110, 1.0f }));

TEST (NoteSlots, DeadNoteWithoutMuteSamplesIsAMutedShortSustain)
{
    Rig rig;
    rig.set (articulationRow, deadNoteArticulation);
    // An empty block lets the engine take up the new articulation before the note arrives.
    rig.block();
    rig.block ({ on (52, 110) });
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->kind, Engine::deadNote);
    EXPECT_EQ (s->zone->root, 52);
    EXPECT_NEAR (s->muteAmount, 0.72f, 1e-6f);
    // Muting also lowers the level: 0.8 * (1 - 0.3 * 0.72) = 0.6272.
    EXPECT_NEAR (s->gain, 0.8f * (1.0f - 0.3f * 0.72f), 1e-4f);
    // The decay is a factor applied once per sample, so raising it to the number of samples in
    // 0.08 s must give 0.001, which is 60 dB down.
    EXPECT_NEAR (std::pow (s->decay, 0.08 * rate), 0.001, 1e-5);
}

TEST (NoteSlots, ARecordedDeadNoteThatRingsOnIsChoked)
{
    // a muted take one second long (a palm-muted note standing in for a dead
    // note): the hand stops it within 0.12 s all the same
    GuitarSpec spec;
    spec.mutes = true;
    Rig rig (spec);
    for (auto& z : rig.guitar->guitar->zones)
        if (z.articulation == GuitarsLibrary::mute)
            z.samples = sineZone (GuitarsLibrary::mute, 40, 150.0, 1.0, 0.3f).samples;
    rig.set (articulationRow, deadNoteArticulation);
    rig.block();
    const auto from = rig.left.size();
    rig.block ({ on (52, 110) });
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->zone->articulation, GuitarsLibrary::mute);
    rig.wait (0.3);
    EXPECT_GT (rms (rig.left, from, from + 1200), 0.01);
    // The window opens 0.03 s after the choke must be complete and closes before the recording's
    // one second is over, so only the choke can make it silent.
    EXPECT_LT (rms (rig.left, from + (size_t) (0.15 * rate), from + (size_t) (0.25 * rate)), 1e-4);
}

struct StandInCase { int kind; float mute; double seconds; };

class HandNoiseStandIns : public ::testing::TestWithParam<StandInCase> {};

// A library without chuck, body or release recordings (as one built from a
// General MIDI set): a choked string sounds in their place, muted and short.
TEST_P (HandNoiseStandIns, AreChokedStrings)
{
    const auto c = GetParam();
    for (bool mutes : { false, true })
    {
        SCOPED_TRACE (mutes ? "from the dead-note takes" : "from the lowest string's sustain take");
        GuitarSpec spec;
        spec.chucks = false;
        spec.releases = false;
        spec.mutes = mutes;
        Rig rig (spec);
        // A release noise has no key of its own, so it passes -1 and only the pitch of the note
        // let go.
        const auto* s = rig.engine.startNote (c.kind == Engine::releaseNoise ? -1 : 36, c.kind == Engine::releaseNoise ? 52 : 36,
                                              100, -1, c.kind);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->zone->articulation, mutes ? GuitarsLibrary::mute : GuitarsLibrary::sustain);
        if (! mutes)
        {
            EXPECT_EQ (s->zone->root, 40);
        }
        EXPECT_NEAR (s->muteAmount, c.mute, 1e-6f);
        EXPECT_NEAR (std::pow (s->decay, c.seconds * rate), 0.001, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, HandNoiseStandIns, ::testing::Values (
    StandInCase { Engine::chuck, 0.85f, 0.08 },
    StandInCase { Engine::bodyKnock, 0.95f, 0.06 },
    StandInCase { Engine::releaseNoise, 0.6f, 0.04 }));

TEST (NoteSlots, PalmMuteLowPassesDecaysAndSoftens)
{
    Rig rig;
    rig.set (articulationRow, palmMuteArticulation);
    rig.block();
    rig.block ({ on (52) });
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    EXPECT_NEAR (s->muteAmount, 0.7f, 1e-6f);
    // The cutoff moves from 7000 Hz unmuted to 250 Hz fully muted in equal ratios, not equal
    // steps, so an amount of 0.7 lands at 679.3 Hz.
    const auto cutoff = 7000.0 * std::pow (250.0 / 7000.0, 0.7);
    EXPECT_NEAR (cutoff, 679.3, 0.1);
    // The usual one-pole low-pass coefficient for that cutoff at the output rate.
    EXPECT_NEAR (s->lowpassCoefficient, 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / rate), 1e-6);
    EXPECT_NEAR (s->gain, 0.79f, 1e-4f);

    // 60 dB down about 0.39 s after the first 12 ms
    rig.wait (0.012 + 0.39 - 512.0 / rate);
    // The block that started the note had already rendered 512 samples, which is why they are
    // taken off the wait.
    EXPECT_NEAR (20.0 * std::log10 (s->envelope), -60.0, 1.5);
}

TEST (NoteSlots, PalmAndHammerSamplesAreUsedWhenThereAreSome)
{
    GuitarSpec spec;
    spec.palms = spec.hammers = true;
    Rig rig (spec);
    rig.set (articulationRow, palmMuteArticulation);
    rig.block();
    rig.block ({ on (52, 100) });
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->specialSample);
    EXPECT_EQ (s->zone->articulation, GuitarsLibrary::palm);
    // A palm recording is already damped, so only 35 percent of the mute is added: 0.7 * 0.35 =
    // 0.245.
    EXPECT_NEAR (s->muteAmount, 0.7f * 0.35f, 1e-6f);

    auto* h = rig.engine.startNote (54, 54, 50, 2, Engine::hammerOn);
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->zone->articulation, GuitarsLibrary::hammer);
    EXPECT_NEAR (h->gain, 0.5f, 1e-4f);         // levelAt (50) - levelAt (127) on the one-take table
    // A real hammer recording has no pick attack to skip, so it plays from its first sample.
    EXPECT_EQ (h->position, 0.0);
}

TEST (NoteSlots, HammerOnWithoutHammerSamplesSkipsThePickAttack)
{
    Rig rig;
    auto* h = rig.engine.startNote (54, 54, 100, 2, Engine::hammerOn);
    ASSERT_NE (h, nullptr);
    EXPECT_FALSE (h->specialSample);
    EXPECT_DOUBLE_EQ (h->position, 0.035 * rate);
    EXPECT_NEAR (h->gain, 0.75f, 1e-5f);
    // Starting in the middle of a waveform would click, so the gain rises from zero over 4 ms.
    EXPECT_EQ (h->fadeIn, 0.0f);
    EXPECT_NEAR (h->fadeInStep, 1.0 / (0.004 * rate), 1e-7);

    GuitarSpec shortSamples;
    shortSamples.seconds = 0.05;
    Rig other (shortSamples);
    auto* s = other.engine.startNote (54, 54, 100, 2, Engine::hammerOn);
    ASSERT_NE (s, nullptr);
    // Skipping 35 ms would use up most of a 50 ms recording, so the skip is held to half its
    // length, 25 ms.
    EXPECT_DOUBLE_EQ (s->position, 0.05 * rate * 0.5);
}

struct ReleaseCase { juce::String kind; int articulation; double fadeSeconds; bool noise; };

class Releases : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (Releases, FadeByKindAndMakeANoise)
{
    const auto c = GetParam();
    GuitarSpec spec;
    spec.kind = c.kind;
    Rig rig (spec);
    rig.set (articulationRow, (float) c.articulation);
    rig.block();
    rig.block ({ on (52, 100) });
    // The note must sound for a while first, because one let go too early makes no release noise.
    rig.wait (0.05);
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    const auto envelope = s->envelope;
    rig.engine.keyUp (52);
    EXPECT_EQ (s->state, Engine::releasing);
    // The fade is linear from the present envelope. The floor of 0.01 keeps the step from becoming
    // tiny when the note has almost died away, so the slot still comes free.
    EXPECT_NEAR (s->releaseStep, std::max (0.01f, envelope) / (float) (c.fadeSeconds * rate), 1e-9);

    const Engine::NoteSlot* noise = nullptr;
    for (const auto& slot : rig.engine.getSlots())
        if (slot.state == Engine::playing && slot.kind == Engine::releaseNoise)
            noise = &slot;

    EXPECT_EQ (noise != nullptr, c.noise);

    if (noise != nullptr)
    {
        EXPECT_EQ (noise->pitch, 52);
        EXPECT_EQ (noise->string, -1);
        // At velocity 100 this is (0.433 + 0.45) * 0.6, about 0.53. The 0.45 keeps the noise
        // audible after soft notes.
        EXPECT_NEAR (noise->gain, (100.0f * 0.55f / 127.0f + 0.45f) * 0.6f, 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, Releases, ::testing::Values (
    ReleaseCase { "electric", sustainArticulation, 0.09, true },
    ReleaseCase { "acoustic", sustainArticulation, 0.12, true },
    ReleaseCase { "acoustic", deadNoteArticulation, 0.05, false },
    ReleaseCase { "electric", palmMuteArticulation, 0.05, false }));

TEST (NoteSlots, NoReleaseNoiseForAShortNoteOrWithItTurnedDown)
{
    Rig rig;
    rig.block ({ on (52) });
    rig.block ({ off (52) });           // 10.7 ms: too short
    rig.set (releaseNoiseRow, 0.0f);
    rig.block ({ on (57) });
    // Long enough to earn a release noise, so here only the control at zero can prevent it.
    rig.wait (0.05);
    rig.block ({ off (57) });

    for (const auto& slot : rig.engine.getSlots())
        EXPECT_FALSE (slot.state != Engine::idle && slot.kind == Engine::releaseNoise);
}

TEST (NoteSlots, ASecondNoteOnAStringEndsTheFirstWithinEightMilliseconds)
{
    // Blocks of 64 samples are short enough to time an 8 ms fade.
    Rig rig (GuitarSpec {}, 64);
    auto* first = rig.engine.startNote (52, 52, 100, 2, Engine::plain);
    rig.block();
    rig.engine.startNote (54, 54, 100, 2, Engine::plain);
    EXPECT_EQ (first->state, Engine::releasing);
    rig.wait (0.0085);
    EXPECT_EQ (first->state, Engine::idle);
}

TEST (NoteSlots, StealingTakesReleasingThenStringlessThenTheOldest)
{
    Rig rig;
    // These two notes take slots 0 and 1, and the chucks fill the rest from slot 2 on.
    rig.engine.startNote (40, 40, 100, 0, Engine::plain);     // serial 1
    rig.engine.startNote (45, 45, 100, 1, Engine::plain);     // serial 2
    for (int i = 0; i < Engine::numSlots - 2; ++i)
        ASSERT_NE (rig.engine.startNote (36, 36, 100, -1, Engine::chuck), nullptr);

    auto& slots = rig.engine.getSlots();
    auto serialAt = [&] (Engine::NoteSlot* s) { return s->serial; };

    // full, nothing releasing: the oldest slot without a string (the first chuck)
    auto* a = rig.engine.startNote (50, 50, 100, 2, Engine::plain);
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a - slots.data(), 2);

    // one releasing: that one, however new
    rig.engine.fadeSlot (slots[30], 1.0f);
    auto* b = rig.engine.startNote (55, 55, 100, 3, Engine::plain);
    EXPECT_EQ (b - slots.data(), 30);

    // every slot on a string: the oldest of all
    for (auto& s : slots)
        if (s.string < 0)
            s.string = 5, s.kind = Engine::plain;
    // The loop moved the stringless slots to string 5, so this note on string 4 damps nothing.
    // With no slot releasing or stringless, age alone decides, and slot 0 holds the first note.
    auto* c = rig.engine.startNote (59, 59, 100, 4, Engine::plain);
    EXPECT_EQ (c - slots.data(), 0);
    // A stolen slot gets a fresh serial, so it now counts as the newest and not the oldest.
    EXPECT_GT (serialAt (c), 48u);
}

TEST (NoteSlots, StringsArePlacedAcrossTheStereoField)
{
    Rig rig;
    rig.set (widthRow, 100.0f);
    auto* low = rig.engine.startNote (40, 40, 100, 0, Engine::plain);
    auto* high = rig.engine.startNote (64, 64, 100, 5, Engine::plain);
    // Turns a place from -1 (left) to 1 (right) into an angle from 0 to a quarter turn. The lowest
    // string at -0.6 gets 0.314 rad: left 0.951, right 0.309, whose squares add up to 1.
    const auto a = (-0.6f + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    EXPECT_NEAR (low->panLeft, std::cos (a), 1e-6f);
    EXPECT_NEAR (low->panRight, std::sin (a), 1e-6f);
    EXPECT_NEAR (high->panLeft, low->panRight, 1e-6f);

    // A fresh rig, so that the low string alone is heard and right over left is the tangent of the
    // angle.
    Rig sound;
    sound.set (widthRow, 100.0f);
    sound.block ({ on (40) });
    sound.wait (0.1);
    EXPECT_NEAR (rms (sound.right, 1000, 5000) / rms (sound.left, 1000, 5000), std::tan (a), 1e-3);
}

TEST (NoteSlots, RoundRobinsTakeTurns)
{
    GuitarSpec spec;
    Rig rig (spec);
    // add a second take of note 52
    auto g = rig.guitar->guitar;
    // The takes are added to a copy, which leaves the rig's own guitar as it was.
    auto copy = std::make_shared<GuitarsGuitar> (*g);
    auto second = sineZone (GuitarsLibrary::sustain, 52, 500.0, 0.5, 0.5f);
    second.rr = 2;
    copy->zones.push_back (second);
    copy->loaded = true;
    PlayableGuitar two (copy);
    rig.engine.switchGuitar (&two);

    std::vector<int> takes;
    for (int i = 0; i < 4; ++i)
        takes.push_back (rig.engine.pickSustainZone (52, 100)->rr);
    EXPECT_EQ (takes, (std::vector<int> { 1, 2, 1, 2 }));
    EXPECT_EQ (rig.engine.pickSustainZone (27, 100), nullptr);
    EXPECT_EQ (rig.engine.pickSustainZone (52, 100)->root, 52);
}

} // namespace

namespace
{
TEST (GuitarIndexTables, LevelsBetweenAndBeyondTheTakes)
{
    LevelTable t;
    // An empty table answers -20 dB for any velocity.
    EXPECT_EQ (t.levelAt (100.0f), -20.0f);
    t.points = { { 64, -20.0f }, { 127, -10.0f } };
    // Below the softest take the level falls with the velocity ratio: 32 is half of 64, so -20 -
    // 6.02 dB.
    EXPECT_NEAR (t.levelAt (32.0f), -26.02f, 0.01f);
    // Between two takes the level runs in a straight line in dB: -20 + 10 * 32 / 63 = -14.92.
    // Above the loudest take it stays level.
    EXPECT_NEAR (t.levelAt (96.0f), -14.92f, 0.01f);
    EXPECT_EQ (t.levelAt (127.0f), -10.0f);
    EXPECT_EQ (t.levelAt (200.0f), -10.0f);
}

TEST (GuitarIndexTables, ZonesByArticulationNoteAndString)
{
    GuitarsGuitar g;
    auto zone = [] (int art, int lo, int hi, int rr, int vel, int string)
    {
        GuitarsLibrary::Zone z;
        z.articulation = art; z.root = lo; z.lo = lo; z.hi = hi; z.rr = rr; z.vel = vel; z.string = string;
        // Gives each velocity its own level, so that the points of the table show which zones they
        // came from.
        z.level = (float) -vel / 10.0f;
        return z;
    };
    g.zones = { zone (GuitarsLibrary::sustain, 40, 42, 1, 100, 0), zone (GuitarsLibrary::sustain, 40, 42, 1, 50, 0),
                zone (GuitarsLibrary::sustain, 40, 42, 2, 80, 0), zone (GuitarsLibrary::mute, 0, 0, 1, 100, 3),
                zone (GuitarsLibrary::mute, 0, 0, 1, 100, 9), zone (GuitarsLibrary::chuck, 0, 0, 1, 100, 0),
                zone (GuitarsLibrary::body, 0, 0, 1, 100, 0), zone (GuitarsLibrary::release, -5, 1, 1, 100, 0),
                zone (GuitarsLibrary::palm, 126, 130, 1, 100, 0) };
    // The index refers to zones by their position in g.zones, so a zone inserted in the middle
    // would shift the numbers expected below.
    GuitarIndex index (g);

    EXPECT_EQ (index.byNote[GuitarsLibrary::sustain][41], (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE (index.byNote[GuitarsLibrary::sustain][43].empty());
    EXPECT_EQ (index.muteByString[3], (std::vector<int> { 3 }));
    EXPECT_EQ (index.muteByString[6], (std::vector<int> { 4 }));          // string 9 counts as 6
    EXPECT_EQ (index.chucks, (std::vector<int> { 5 }));
    EXPECT_EQ (index.bodies, (std::vector<int> { 6 }));
    // Ranges that run past the MIDI notes are cut to 0..127: -5..1 still covers note 0, and
    // 126..130 still covers 127.
    EXPECT_EQ (index.byNote[GuitarsLibrary::release][0], (std::vector<int> { 7 }));
    EXPECT_EQ (index.byNote[GuitarsLibrary::palm][127], (std::vector<int> { 8 }));

    // only the first takes of sustain zones, softest first
    ASSERT_NE (index.tableFor (40), nullptr);
    // The take at velocity 80 is a second round robin and adds no point. The zones were listed
    // loudest first, so the order shows that the table sorts them.
    EXPECT_EQ (index.tableFor (40)->points, (std::vector<std::pair<int, float>> { { 50, -5.0f }, { 100, -10.0f } }));
    EXPECT_EQ (index.tableFor (0), nullptr);
}
} // namespace
