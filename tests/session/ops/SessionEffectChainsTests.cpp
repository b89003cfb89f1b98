// The effect slots of the master, the inserts and the VCAs: where new effects
// go, the limits, moves within and between targets keeping the plug-in, its
// state and the others' order, removal and undo, bypass heard in a render,
// the wet share, and a VCA's bus made with its first effect and gone with its
// last. The effects are the gain fixture VST3.

#include "tests/session/ops/AutomationTestSession.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/render/Renderer.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"

namespace
{
/** The fixture's gain parameter (-24..+12 dB) as 0..1. */
float gainValue (float dB) { return (dB + 24.0f) / 36.0f; }

// The tests address a target by number: 0 is the master, 1 and up are the inserts, and
// SessionRecords::vcaEffectTargetBase plus a zero-based index is a VCA.
class EffectChains : public AutomationTest
{
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        ASSERT_TRUE (gainFixture().name.isNotEmpty()) << "gain fixture not found at " << TOLVA_GAIN_FIXTURE_PATH;
        s = makeSession();
        // Moves between inserts and the VCA's members use inserts 1 and 2, so both have to exist
        // whatever makeSession starts with.
        while (s->getModel().inserts.size() < 2)
            s->getInserts().addInsert();
        // Several tests compare steps() with absolute counts, so nothing from the set-up may stay
        // on the undo stack.
        s->clearUndoHistory();
    }

    SessionEffectChains& chains() { return s->getEffectChains(); }
    std::vector<engine::Plugin*> effects (int target) const { return s->getMixer().getEffects (target); }
    int steps() const { return (int) s->getUndo().getUndoEntries().size(); }

    // The raw pointer is good for as long as the plug-in lives, since the plug-in keeps its own
    // reference to the parameter.
    static engine::AutomatableParameter* gain (engine::Plugin* p) { return p->getAutomatableParameterByName ("Gain").get(); }

    /** Adds an effect and sets its gain, so that each effect is told apart by its state. */
    engine::Plugin* addWithGain (int target, float dB)
    {
        // A new effect goes last among the target's effects, which is why list.back() is the one
        // just added. Its gain is set as a share of the range: -6 dB becomes (-6 + 24) / 36 = 0.5.
        EXPECT_EQ (chains().addEffect (target, gainFixture()), "");
        auto list = effects (target);
        auto* p = list.empty() ? nullptr : list.back();
        if (p != nullptr)
            gain (p)->setParameter (gainValue (dB), juce::sendNotification);
        return p;
    }

    /** The instance's own saved state, which is what the plug-in would be given back. */
    static juce::MemoryBlock instanceState (engine::Plugin* p)
    {
        juce::MemoryBlock block;
        // A plug-in that is not external, or whose instance did not load, gives an empty block.
        if (auto* e = dynamic_cast<engine::ExternalPlugin*> (p); e != nullptr && e->getAudioPluginInstance() != nullptr)
            e->getAudioPluginInstance()->getStateInformation (block);
        return block;
    }

    /** A noise clip on insert 1's own track, rendered through the whole Edit. */
    juce::AudioBuffer<float> renderInsertOne()
    {
        // The file doubles as the mark that the clip is in place: the first call in a test writes
        // it and inserts the clip, later calls only render. Without the check a second render
        // would play two clips on top of each other.
        auto file = scratch.getFile().getChildFile ("noise.wav");
        if (! file.existsAsFile())
        {
            juce::WavAudioFormat wav;
            // The writer takes over the released stream. It closes the file when it goes out of
            // scope at the end of this block, ahead of the render.
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
            w->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
            engine::ClipPosition pos { engine::TimeRange::withLength (0.0, source.getNumSamples() / rate), 0.0 };
            s->getMixer().getInsertTrack (1)->insertWaveClip ("noise", file, pos, false);
        }
        engine::Renderer::Parameters p (s->getEdit());
        // The render spans exactly the source's length, so that sample n of one can be held
        // against sample n of the other.
        p.time = { 0.0, source.getNumSamples() / rate };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** The level of the render's left channel after the gains have settled, in dB. */
    double settledDb (const juce::AudioBuffer<float>& out)
    {
        // The first tenth of a second is left out, as the gain may still be gliding there. Of the
        // half second of source, 0.4 s is measured.
        const int from = (int) (0.1 * rate);
        juce::AudioBuffer<float> part (1, out.getNumSamples() - from), reference (1, out.getNumSamples() - from);
        part.copyFrom (0, 0, out, 0, from, part.getNumSamples());
        // The reference starts at the same offset as the render's part, so the noise's own level
        // cancels out: 0 dB means unchanged, and a ratio of about 0.251 means -12 dB.
        reference.copyFrom (0, 0, source, 0, from, reference.getNumSamples());
        return measure::toDecibels (measure::rms (part, 0) / measure::rms (reference, 0));
    }

    juce::AudioBuffer<float> source = testsignals::whiteNoise ((int) rate / 2, 0.25f, 2, 5);
    // Declared last, so the session is destroyed before the source and before the members of the
    // base class.
    std::unique_ptr<Session> s;
};
} // namespace

TEST_F (EffectChains, NewEffectsGoAheadOfTheFaderInTurnAndTheNinthIsRefused)
{
    auto& list = s->getMixer().getInsertTrack (1)->pluginList;
    // Taken before anything is added, because each effect put ahead of the fader pushes it one
    // place on. With the fader at 1, the first effect lands at 1 and the second at 2, leaving the
    // fader at 3.
    const auto fader = list.indexOf (list.findFirstPluginOfType<engine::VolumeAndPanPlugin>());
    ASSERT_GE (fader, 0);

    auto* first = addWithGain (1, 0.0f);
    auto* second = addWithGain (1, 0.0f);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (list.indexOf (first), fader) << "the first effect takes the fader's place, ahead of it";
    EXPECT_EQ (list.indexOf (second), fader + 1) << "the second comes after the first";
    // One step per added effect; the gain that addWithGain sets on it adds none here.
    EXPECT_EQ (steps(), 2);

    // The ASSERT inside ends the test on a refused add, which would otherwise keep this loop
    // running for ever.
    while (effects (1).size() < SessionEffectChains::maxEffects)
        ASSERT_EQ (chains().addEffect (1, gainFixture()), "");
    const auto before = steps();
    EXPECT_EQ (chains().addEffect (1, gainFixture()), "All FX slots are in use");
    EXPECT_EQ ((int) effects (1).size(), SessionEffectChains::maxEffects);
    EXPECT_EQ (steps(), before) << "a refusal takes no undo step";
}

TEST_F (EffectChains, RefusalsSayWhyAndTakeNoStep)
{
    // A copy of the fixture's description with another path and other ids, so that neither leads
    // back to the plug-in that does exist.
    juce::PluginDescription missing = gainFixture();
    missing.name = "Gone";
    missing.fileOrIdentifier = scratch.getFile().getChildFile ("Gone.vst3").getFullPathName();
    missing.uniqueId = missing.deprecatedUid = 12345;

    // addEffect returns an empty string on success and the reason otherwise. The session has no
    // VCA at this point, so any VCA target is refused.
    EXPECT_EQ (chains().addEffect (999, gainFixture()), "No such mixer track");
    EXPECT_EQ (chains().addEffect (SessionRecords::vcaEffectTargetBase + 3, gainFixture()), "No such VCA");
    // The text after the colon comes from the failed load, so just the start is compared.
    EXPECT_TRUE (chains().addEffect (1, missing).startsWith ("Could not load Gone: "));
    EXPECT_TRUE (effects (1).empty());
    EXPECT_EQ (steps(), 0);
}

TEST_F (EffectChains, ATrackTheEditCannotTakeMoreOnSaysSoInsteadOfClaimingTheEffect)
{
    // Sends fill the track's list to the Edit's limit before eight effects do.
    auto& list = s->getMixer().getInsertTrack (1)->pluginList;
    // The list grows with each send, so 30 + list.size() gives each one a bus number of its own.
    // The index -1 appends.
    while (list.canInsertPlugin())
        ASSERT_NE (list.insertPlugin (engine::AuxSendPlugin::create (30 + list.size()), -1), nullptr);

    // The wording is that of full slots although the target holds no effect at all: the track's
    // list is what has no room.
    EXPECT_EQ (chains().addEffect (1, gainFixture()), "All FX slots are in use");
    EXPECT_TRUE (effects (1).empty());
    EXPECT_EQ (steps(), 0);

    // Nor does a move into it claim to have moved what stays where it was.
    auto* effect = addWithGain (2, -6.0f);
    ASSERT_NE (effect, nullptr);
    const auto before = steps();
    // The refusal has to come before the effect is taken out of insert 2, or leave it there as if
    // untouched: same instance, same slot, no step.
    EXPECT_FALSE (chains().moveEffect (2, 0, 1, 0));
    EXPECT_EQ (effects (2), std::vector<engine::Plugin*> { effect });
    EXPECT_EQ (steps(), before);
}

TEST_F (EffectChains, MovesKeepEachPluginItsStateAndTheOthersOrder)
{
    // Three different gains give three different states: -6, -12 and 3 dB are 0.5, 0.333 and 0.75
    // of the range.
    auto* a = addWithGain (1, -6.0f);
    auto* b = addWithGain (1, -12.0f);
    auto* c = addWithGain (1, 3.0f);
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    const auto stateOfC = instanceState (c);
    const auto gainOfC = gain (c)->getCurrentValue();
    s->clearUndoHistory();

    // The two lists are what insert 1 and the master must hold after the move, and moves is the
    // result expected from moveEffect.
    struct Case { int from, index, to, toIndex; std::vector<engine::Plugin*> insert, master; bool moves; };
    // The rows run in order on one session, each starting from where the last one left the
    // effects: the fifth puts c on the master, the sixth takes it from there to insert 2, the
    // seventh brings it back. A place past the end means last, and -1 means where a new effect
    // would go.
    const std::vector<Case> cases {
        { 1, 2, 1, 0,  { c, a, b }, {}, true },        // the third to the front
        { 1, 0, 1, 99, { a, b, c }, {}, true },        // the first past the end: last
        { 1, 2, 1, 2,  { a, b, c }, {}, false },       // onto itself: nothing
        { 1, 3, 1, 0,  { a, b, c }, {}, false },       // no such effect
        { 1, 2, 0, -1, { a, b },    { c }, true },     // to the master's new-effect place
        { 0, 0, 2, 0,  { a, b },    {}, true },        // on to insert 2
        { 2, 0, 1, 0,  { c, a, b }, {}, true },        // back before insert 1's first
        { 1, 0, 999, 0, { c, a, b }, {}, false },      // an insert that does not exist
    };
    for (const auto& k : cases)
    {
        const auto before = steps();
        EXPECT_EQ (chains().moveEffect (k.from, k.index, k.to, k.toIndex), k.moves) << k.from << ":" << k.index << " -> " << k.to;
        // Pointers are compared, so a move that loaded a second copy of the plug-in would fail
        // here even with the same state.
        EXPECT_EQ (effects (1), k.insert) << k.from << ":" << k.index << " -> " << k.to;
        EXPECT_EQ (effects (0), k.master);
        EXPECT_EQ (steps(), before + (k.moves ? 1 : 0)) << "one step for a move, none for a refusal";
    }

    // By now c has been moved five times, through the master and insert 2, and must still be the
    // instance whose state was read at the start.
    EXPECT_EQ (instanceState (c), stateOfC) << "the instance went along with its state";
    EXPECT_FLOAT_EQ (gain (c)->getCurrentValue(), gainOfC);
    EXPECT_EQ (chains().getEffectTargetForPlugin (c), 1);
}

TEST_F (EffectChains, AnEffectMovedToTheMasterGoesAheadOfItsFaderMeterAndSends)
{
    auto* effect = addWithGain (1, 0.0f);
    ASSERT_NE (effect, nullptr);
    auto& master = s->getEdit().getMasterPluginList();
    // The list's size stands for "none found", which the ASSERT after the loop rules out.
    int firstStage = master.size();
    for (int i = 0; i < master.size(); ++i)
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (master[i]) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (master[i]) != nullptr
            || dynamic_cast<engine::AuxSendPlugin*> (master[i]) != nullptr)
        {
            firstStage = i;
            break;
        }
    ASSERT_LT (firstStage, master.size()) << "the master has a fader";

    ASSERT_TRUE (chains().moveEffect (1, 0, 0, -1));
    // firstStage was read before the move. The effect takes that index and pushes the fader, meter
    // or send that had it one place on.
    EXPECT_EQ (master.indexOf (effect), firstStage);
    EXPECT_EQ (chains().getEffectTargetForPlugin (effect), 0);
}

TEST_F (EffectChains, VcaEffectsMoveWithinTheirBusOnlyAndTheBusLivesFromTheFirstToTheLast)
{
    // The VCA is written straight into the model, which makes no bus and no undo step; the bus is
    // still null until the first effect arrives.
    auto& model = s->editModel();
    SessionRecords::Vca vca;
    vca.name = "Drums";
    vca.colour = juce::Colours::orange;
    vca.members = { 1, 2 };
    model.vcas.push_back (vca);
    const int target = SessionRecords::vcaEffectTargetBase;

    auto* first = addWithGain (target, -3.0f);
    ASSERT_NE (first, nullptr);
    auto* bus = model.vcas[0].bus;
    ASSERT_NE (bus, nullptr) << "the first effect makes the bus";
    EXPECT_EQ (bus->getName(), "Tolva VCA bus: Drums");
    EXPECT_TRUE (s->getMixer().getInsertTrack (1)->getOutput().outputsToDestTrack (*bus)) << "the members play through it";
    EXPECT_TRUE (s->getMixer().getInsertTrack (2)->getOutput().outputsToDestTrack (*bus));
    EXPECT_EQ (chains().getEffectTargetForPlugin (first), target);

    // The second effect follows the first, so the bus holds first, second until the move from 1 to
    // 0 swaps them.
    auto* second = addWithGain (target, 0.0f);
    const auto before = steps();
    EXPECT_FALSE (chains().moveEffect (target, 0, 1, 0)) << "out of a VCA";
    EXPECT_FALSE (chains().moveEffect (1, 0, target, 0)) << "into a VCA";
    EXPECT_EQ (steps(), before);
    EXPECT_TRUE (chains().moveEffect (target, 1, target, 0)) << "within it";
    EXPECT_EQ (effects (target), (std::vector<engine::Plugin*> { second, first }));

    // After the swap, index 0 is second. Removing it moves first down to index 0, so the next call
    // with the same index takes the last one.
    chains().removeEffect (target, 0);
    EXPECT_EQ (model.vcas[0].bus, bus) << "one effect left keeps the bus";
    chains().removeEffect (target, 0);
    EXPECT_EQ (model.vcas[0].bus, nullptr) << "the last effect takes the bus with it";
    // The track is gone by now, so the old pointer is compared with the list and not read through.
    EXPECT_FALSE (s->getEdit().getAudioTracks().contains (bus));
    for (int n : { 1, 2 })
        EXPECT_TRUE (s->getMixer().getInsertTrack (n)->getOutput().usesDefaultAudioOut()) << "insert " << n << " feeds the master again";
}

TEST_F (EffectChains, ARemovedEffectComesBackWithItsStateOnUndo)
{
    // A neighbour that stays, so that the removed effect has a slot of its own, 1, to come back
    // to.
    addWithGain (1, -6.0f);
    auto* removed = addWithGain (1, -15.0f);
    ASSERT_NE (removed, nullptr);
    // The id and the value are copied out because the pointer must not be used once the effect is
    // removed.
    const auto id = removed->itemID;
    const auto value = gain (removed)->getCurrentValue();
    s->clearUndoHistory();

    chains().removeEffect (1, 5);
    EXPECT_EQ (steps(), 0) << "an index that names nothing does nothing";
    chains().removeEffect (1, 1);
    ASSERT_EQ (effects (1).size(), 1u);
    EXPECT_EQ (steps(), 1);

    ASSERT_TRUE (s->undo());
    // The list is fetched again after the undo, and the returned effect is known by its id rather
    // than by its address.
    const auto back = effects (1);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[1]->itemID, id);
    EXPECT_NEAR (gain (back[1])->getCurrentValue(), value, 1.0e-6f);
}

TEST_F (EffectChains, BypassIsHeardAndSettingWhatItIsTakesNoStep)
{
    addWithGain (1, -12.0f);
    s->clearUndoHistory();
    // This first render also puts the noise clip on the track; the later ones reuse it.
    EXPECT_NEAR (settledDb (renderInsertOne()), -12.0, 0.1) << "the effect's gain is heard";

    chains().setEffectBypassed (1, 0, true);
    EXPECT_EQ (steps(), 1);
    EXPECT_NEAR (settledDb (renderInsertOne()), 0.0, 0.1) << "bypassed, the insert passes its input";

    // The effect is bypassed already, and slot 7 holds no effect: neither call may add to the one
    // step.
    chains().setEffectBypassed (1, 0, true);
    chains().setEffectBypassed (1, 7, false);
    EXPECT_EQ (steps(), 1) << "no change, no step";

    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (settledDb (renderInsertOne()), -12.0, 0.1);
}

TEST_F (EffectChains, TheWetShareIsLimitedAndReadBack)
{
    auto* effect = addWithGain (1, 0.0f);
    auto* external = dynamic_cast<engine::ExternalPlugin*> (effect);
    ASSERT_NE (external, nullptr);
    s->clearUndoHistory();

    struct Case { float mix, wet, dry; };
    // The mix is limited to 0..1 and the dry gain is what is left of 1: 1.5 gives 1 and 0, 0.25
    // gives 0.25 and 0.75, -2 gives 0 and 1.
    for (const auto& c : { Case { 1.5f, 1.0f, 0.0f }, Case { 0.25f, 0.25f, 0.75f }, Case { -2.0f, 0.0f, 1.0f } })
    {
        chains().setPluginMix (effect, c.mix);
        EXPECT_FLOAT_EQ (external->getWetGain(), c.wet) << c.mix;
        EXPECT_FLOAT_EQ (external->getDryGain(), c.dry) << c.mix;
    }
    // The loop ended on a mix of 0, so a value between the limits is set again for the reading
    // back.
    chains().setPluginMix (effect, 0.25f);
    EXPECT_FLOAT_EQ (MixerQueries::getEffectMix (effect), 0.25f);
    EXPECT_EQ (steps(), 0);
}
