// A track's modifiers and the assignments to them, as the Edit reads, undoes and
// saves them.

#include "EngineTestSupport.h"
#include "engine/hosting/Modifier.h"
#include "tests/support/StoredModifiers.h"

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

// Every kind is read from its type name; anything else in the element is no modifier.
TEST_F (TrackModifiers, EachKindIsReadFromItsTypeAndNothingElseIs)
{
    for (auto type : { "lfo", "step", "random", "envelopeFollower", "midiTracker" })
    {
        auto* m = testsupport::appendModifier (*track, type);
        ASSERT_NE (m, nullptr) << type;
        EXPECT_EQ (m->getPluginType(), juce::String (type));
        EXPECT_EQ (getTrackOf (*m), track.get()) << type;
        EXPECT_GT (m->getNumAutomatableParameters(), 0) << type;
    }

    EXPECT_EQ (testsupport::appendModifier (*track, "volume"), nullptr);
    EXPECT_EQ (testsupport::appendModifier (*track, "nonsense"), nullptr);
    EXPECT_EQ (track->modifierList.getModifiers().size(), 5);
    // Modifiers are not in the chain.
    EXPECT_EQ (track->pluginList.findFirstPluginOfType<Modifier>(), nullptr);
}

// The modifiers follow their tree through undo and redo: undone, a modifier and
// its assignment go, and the track's tree is as it was, byte for byte.
TEST_F (TrackModifiers, ModifiersAndAssignmentsFollowTheirTreeThroughUndo)
{
    auto* volume = track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);
    auto before = track->state.toXmlString();

    newStep();
    auto* lfo = testsupport::appendModifier (*track, LFOModifier::xmlTypeName);
    ASSERT_NE (lfo, nullptr);
    const auto lfoID = lfo->itemID;
    newStep();
    testsupport::appendModifierAssignment (*volume->volParam, *lfo, 2.0f);     // limited where it is read
    auto assigned = getModifierAssignments (*volume);
    ASSERT_EQ (assigned.size(), 1u);
    EXPECT_EQ (assigned[0].paramID, juce::String ("volume"));
    EXPECT_EQ (assigned[0].modifierID, lfoID);
    EXPECT_FLOAT_EQ (assigned[0].amount, 1.0f);

    while (edit->getUndoManager().canUndo())
        edit->getUndoManager().undo();

    EXPECT_EQ (track->modifierList.size(), 0);
    EXPECT_TRUE (getModifierAssignments (*volume).empty());
    EXPECT_EQ (track->state.toXmlString(), before);

    edit->getUndoManager().redo();
    EXPECT_EQ (track->modifierList.size(), 1);
    EXPECT_NE (track->modifierList.findModifierForID (lfoID), nullptr);
}

// Saved and loaded: the modifiers come back with their settings and ids, and the
// assignments with their amounts; a second save is the same text.
TEST_F (TrackModifiers, ModifiersAndAssignmentsSurviveASaveAndLoad)
{
    auto step = dynamic_cast<StepModifier*> (testsupport::appendModifier (*track, StepModifier::xmlTypeName));
    auto follower = testsupport::appendModifier (*track, EnvelopeFollowerModifier::xmlTypeName);
    ASSERT_TRUE (step != nullptr && follower != nullptr);
    testsupport::writeStepValues (*step, { 0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN() });
    step->beatsParam->setParameter (0.5f, juce::sendNotification);
    testsupport::appendModifierAssignment (*track->getVolumePlugin()->panParam, *follower, -0.5f);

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
    auto lfo = dynamic_cast<LFOModifier*> (testsupport::appendModifier (*track, LFOModifier::xmlTypeName));
    ASSERT_NE (lfo, nullptr);
    auto& tempo = edit->tempoSequence;
    tempo.insertTempo (4.0, 60.0, 0.0f);        // positions stay in seconds: 4 s is beat 6
    lfo->depthParam->getCurve().addPoint (4.0, 0.5f, 0.0f);
    track->getVolumePlugin()->volParam->getCurve().addPoint (4.0, 0.5f, 0.0f);

    tempo.moveTempoStart (1, 2.0, true);        // the change moves to beat 6: beat 6 is at 3 s
    EXPECT_NEAR (track->getVolumePlugin()->volParam->getCurve().getPoint (0).time, 3.0, 1.0e-9);
    EXPECT_NEAR (lfo->depthParam->getCurve().getPoint (0).time, 3.0, 1.0e-9);
}
