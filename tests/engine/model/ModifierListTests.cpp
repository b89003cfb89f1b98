// A track's modifiers and the assignments to them, as the Edit holds, undoes and
// saves them.

#include "EngineTestSupport.h"
#include "engine/hosting/Modifier.h"

using namespace engine;

namespace
{
struct TrackModifiers : public enginetest::EngineFixture
{
    TrackModifiers() : edit (emptyEdit()), track (edit->getAudioTracks().getFirst())
    {
        edit->getUndoManager().clearUndoHistory();
    }

    void newStep()      { edit->getUndoManager().beginNewTransaction(); }

    std::unique_ptr<Edit> edit;
    AudioTrack::Ptr track;
};
}

// Every kind is made from its type name; anything else is not a modifier.
TEST_F (TrackModifiers, EachKindIsMadeByItsTypeAndNothingElseIs)
{
    for (auto type : { "lfo", "step", "random", "envelopeFollower", "midiTracker" })
    {
        auto m = track->modifierList.addModifier (type);
        ASSERT_NE (m, nullptr) << type;
        EXPECT_EQ (m->getPluginType(), juce::String (type));
        EXPECT_EQ (getTrackOf (*m), track.get()) << type;
        EXPECT_GT (m->getNumAutomatableParameters(), 0) << type;
    }

    EXPECT_EQ (track->modifierList.addModifier ("volume"), nullptr);
    EXPECT_EQ (track->modifierList.addModifier ("nonsense"), nullptr);
    EXPECT_EQ (track->modifierList.size(), 5);
    // Modifiers are not in the chain.
    EXPECT_EQ (track->pluginList.findFirstPluginOfType<Modifier>(), nullptr);
}

// Adding a modifier, assigning it and taking it away again are undo steps; undoing
// them all gives back the track's tree as it was, byte for byte, so an Edit without
// modifiers is saved as it always was.
TEST_F (TrackModifiers, AddAssignAndRemoveAreUndoneToTheTreeAsItWas)
{
    auto* volume = track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    auto before = track->state.toXmlString();

    newStep();
    auto lfo = track->modifierList.addModifier (LFOModifier::xmlTypeName);
    ASSERT_NE (lfo, nullptr);
    newStep();
    assignModifier (*volume->volParam, *lfo, 0.75f);
    newStep();
    assignModifier (*volume->volParam, *lfo, 2.0f);     // again: only the amount changes, limited
    auto assigned = getModifierAssignments (*volume);
    ASSERT_EQ (assigned.size(), 1u);
    EXPECT_EQ (assigned[0].paramID, juce::String ("volume"));
    EXPECT_EQ (assigned[0].modifierID, lfo->itemID);
    EXPECT_FLOAT_EQ (assigned[0].amount, 1.0f);
    auto withModifier = track->state.toXmlString();

    newStep();
    track->modifierList.removeModifier (*lfo);
    EXPECT_EQ (track->modifierList.size(), 0);
    EXPECT_TRUE (getModifierAssignments (*volume).empty());
    EXPECT_EQ (track->state.toXmlString(), before);

    // The removal was one step: undone, the modifier and its assignment are back.
    edit->getUndoManager().undo();
    EXPECT_EQ (track->modifierList.size(), 1);
    EXPECT_EQ (getModifierAssignments (*volume).size(), 1u);
    EXPECT_EQ (track->state.toXmlString(), withModifier);
    EXPECT_NE (track->modifierList.findModifierForID (lfo->itemID), nullptr);

    while (edit->getUndoManager().canUndo())
        edit->getUndoManager().undo();

    EXPECT_EQ (track->modifierList.size(), 0);
    EXPECT_EQ (track->state.toXmlString(), before);

    edit->getUndoManager().redo();
    EXPECT_EQ (track->modifierList.size(), 1);
}

// Saved and loaded: the modifiers come back with their settings and ids, and the
// assignments with their amounts; a second save is the same text.
TEST_F (TrackModifiers, ModifiersAndAssignmentsSurviveASaveAndLoad)
{
    auto step = dynamic_cast<StepModifier*> (track->modifierList.addModifier (StepModifier::xmlTypeName).get());
    auto follower = track->modifierList.addModifier (EnvelopeFollowerModifier::xmlTypeName);
    ASSERT_TRUE (step != nullptr && follower != nullptr);
    step->setStepValues ({ 0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN() });
    step->beatsParam->setParameter (0.5f, juce::sendNotification);
    assignModifier (*track->getVolumePlugin()->panParam, *follower, -0.5f);

    auto saved = toXmlText (edit->state);
    auto reloaded = loadEdit (fromXmlText (saved));
    reloaded->flushPluginStates();
    EXPECT_EQ (toXmlText (reloaded->state), saved);

    auto t = reloaded->getAudioTracks().getFirst();
    ASSERT_EQ (t->modifierList.size(), 2);
    auto* s = dynamic_cast<StepModifier*> (t->modifierList.getModifiers()[0]);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->itemID, step->itemID);
    EXPECT_EQ (s->getStepValues(), (std::vector<float> { 0.5f, -1.0f, 1.0f, 0.0f }));
    EXPECT_FLOAT_EQ (s->beatsParam->getCurrentValue(), 0.5f);
    auto a = getModifierAssignments (*t->getVolumePlugin(), "pan");
    ASSERT_EQ (a.size(), 1u);
    EXPECT_EQ (a[0].modifierID, follower->itemID);
    EXPECT_FLOAT_EQ (a[0].amount, -0.5f);
}

// A tempo change that keeps the Edit on its beats moves a modifier's automation
// with it, as it moves every plug-in's.
TEST_F (TrackModifiers, ModifierAutomationKeepsItsBeatsWhenTheTempoMoves)
{
    auto lfo = dynamic_cast<LFOModifier*> (track->modifierList.addModifier (LFOModifier::xmlTypeName).get());
    ASSERT_NE (lfo, nullptr);
    auto& tempo = edit->tempoSequence;
    tempo.insertTempo (4.0, 60.0, 0.0f);        // positions stay in seconds: 4 s is beat 6
    lfo->depthParam->getCurve().addPoint (4.0, 0.5f, 0.0f);
    track->getVolumePlugin()->volParam->getCurve().addPoint (4.0, 0.5f, 0.0f);

    tempo.moveTempoStart (1, 2.0, true);        // the change moves to beat 6: beat 6 is at 3 s
    EXPECT_NEAR (track->getVolumePlugin()->volParam->getCurve().getPoint (0).time, 3.0, 1.0e-9);
    EXPECT_NEAR (lfo->depthParam->getCurve().getPoint (0).time, 3.0, 1.0e-9);
}
