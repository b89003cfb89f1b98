// The scheme every built-in type follows, on a small type of the test's own: the
// table's defaults and ranges, restoring a saved state, one gesture per user
// change, undo, and the plain settings' audio-thread copies.

#include "builtin/common/BuiltInPlugin.h"
#include "tests/engine/hosting/HostingTestSupport.h"

#include <cmath>

namespace
{
// Each row is id, name, minimum, maximum, default, then optionally the step and the centre of the
// range. The position in the table is the index the tests use: 0 is gain, 1 is cutoff, 2 is shape.
const std::vector<builtin::ParameterSpec>& table()
{
    static const std::vector<builtin::ParameterSpec> rows {
        { "gain",   "Gain",   -60.0f, 12.0f, 0.0f },
        { "cutoff", "Cutoff", 20.0f, 20000.0f, 1000.0f, 0.0f, 1000.0f },
        { "shape",  "Shape",  0.0f, 3.0f, 1.0f, 1.0f },
    };
    return rows;
}

class TestInstrument : public builtin::BuiltInPlugin
{
public:
    static const char* xmlTypeName;

    explicit TestInstrument (const engine::PluginCreationInfo& info) : BuiltInPlugin (info)
    {
        // Added in the table's order, so that a parameter's index is its row's index.
        for (auto& row : table())
            parameters.add (row, [] (float v) { return juce::String (v, 1); });

        // The plain settings are not rows of the table. The last argument is the default, which a
        // new plug-in reads and a restore falls back to.
        addStateValue (voices, "voices", 32);
        addStateValue (spread, "spread", 0.5f);
        addStateValue (latch, "latch", false);
    }

    juce::String getPluginType() override           { return xmlTypeName; }

    builtin::StateValue<int> voices;
    builtin::StateValue<float> spread;
    builtin::StateValue<bool> latch;

protected:
    // Each plain setting has to be named here to take part in a restore. One that the tree lacks
    // goes back to its default, whereas a table row that the tree lacks keeps its current value.
    void restoreExtras (const juce::ValueTree& tree) override
    {
        restoreOrDefault (voices, tree);
        restoreOrDefault (spread, tree);
        restoreOrDefault (latch, tree);
    }
};

const char* TestInstrument::xmlTypeName = "testInstrument";

// Counts what a parameter reports to its listeners and notes whether the value changed between the
// begin and the end of a gesture.
struct GestureCounter : engine::AutomatableParameter::Listener
{
    int begins = 0, ends = 0, changes = 0;
    bool setInsideGesture = true;
    engine::AutomatableParameter* watched = nullptr;

    void parameterChangeGestureBegin (engine::AutomatableParameter&) override { ++begins; }
    void parameterChangeGestureEnd (engine::AutomatableParameter&) override   { ++ends; }
    void parameterChanged (engine::AutomatableParameter& p, float) override
    {
        ++changes;
        // Once false it stays false, so a single change outside a gesture is still seen at the end
        // of the test.
        setInsideGesture = setInsideGesture && p.isGestureActive();
    }
};

// Every test gets a new host with the test type registered, because the plug-ins are made from
// their type name.
struct Scheme : public ::testing::Test
{
    hostingtest::StandInHost host;

    void SetUp() override
    {
        host.manager.createBuiltInType<TestInstrument>();
    }

    // Without an argument the tree is invalid and a fresh state is made; otherwise the plug-in is
    // built on the saved state. The result is null if no plug-in was made or it is of another
    // type. The returned pointer shares ownership, so the plug-in outlives the local p.
    juce::ReferenceCountedObjectPtr<TestInstrument> make (const juce::ValueTree& saved = {})
    {
        auto state = saved.isValid() ? saved : engine::Plugin::create (TestInstrument::xmlTypeName);
        auto p = host.getPluginCache().createNewPlugin (state);
        return dynamic_cast<TestInstrument*> (p.get());
    }
};
} // namespace

TEST_F (Scheme, AFreshPluginReadsEveryRowAtItsDefault)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getNumTableParameters(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (p->getParameterValue (i), table()[(size_t) i].defaultValue) << table()[(size_t) i].id;
        EXPECT_FLOAT_EQ (p->getAutomatableParameter (i)->getCurrentValue(), table()[(size_t) i].defaultValue);
        EXPECT_EQ (p->getAutomatableParameter (i)->paramID, juce::String (table()[(size_t) i].id));
    }

    EXPECT_EQ (p->voices.get(), 32);
    EXPECT_FLOAT_EQ (p->spread.get(), 0.5f);
    EXPECT_FALSE (p->latch.get());

    // Nothing is written until something changes.
    EXPECT_FALSE (p->state.hasProperty ("gain"));
    EXPECT_FALSE (p->state.hasProperty ("voices"));
}

// The indices lie just below the table, just past it and far out. The 5 would show in whichever
// row it reached, since no default is 5 and limiting it gives 20 for cutoff and 3 for shape.
TEST_F (Scheme, AnIndexThatIsNoRowReadsZeroAndChangesNothing)
{
    auto p = make();
    for (int index : { -1, 3, 1000 })
    {
        EXPECT_EQ (p->getParameterValue (index), 0.0f) << index;
        p->setParameter (index, 5.0f);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (p->getParameterValue (i), table()[(size_t) i].defaultValue);
}

// The skew is ln 0.5 / ln ((centre - minimum) / (maximum - minimum)), the power that takes the
// centre's share of the range to 0.5. For 20 to 20000 with centre 1000 the share is 980 / 19980 =
// 0.049 and the skew about 0.23. A centre that is not strictly inside the range gives 1, which is
// linear.
TEST (ParameterRange, TheSkewPutsTheCentreInTheMiddleAndStaysLinearOtherwise)
{
    struct Case { float minimum, maximum, centre; float expectedSkew; };
    const Case cases[] = {
        { 20.0f, 20000.0f, 1000.0f, std::log (0.5f) / std::log (980.0f / 19980.0f) },
        { 0.0f, 1.0f, 0.25f, std::log (0.5f) / std::log (0.25f) },   // 0.5
        { -60.0f, 6.0f, -12.0f, std::log (0.5f) / std::log (48.0f / 66.0f) },   // a level below 0 dB
        { 0.0f, 1.0f, 0.0f, 1.0f },        // no centre: linear
        { 10.0f, 100.0f, 10.0f, 1.0f },    // centre at the bottom: ln 0 would make it infinite
        { 10.0f, 100.0f, 100.0f, 1.0f },   // centre at the top: ln 1 = 0, a division by zero
        { 10.0f, 100.0f, 500.0f, 1.0f },   // beyond the top: a negative skew
        { 10.0f, 100.0f, 5.0f, 1.0f },     // below the bottom: the log of a negative number
    };

    for (auto& c : cases)
    {
        builtin::ParameterSpec row { "x", "X", c.minimum, c.maximum, c.minimum, 0.0f, c.centre };
        auto range = builtin::makeRange (row);
        EXPECT_TRUE (std::isfinite (range.skew) && range.skew > 0.0f) << "centre " << c.centre;
        EXPECT_NEAR (range.skew, c.expectedSkew, 1.0e-5f) << "centre " << c.centre;

        // Only a skewed range has its centre in the middle; in the linear cases the centre lies at
        // an end or outside.
        if (c.expectedSkew != 1.0f)
        {
            EXPECT_NEAR (range.convertTo0to1 (c.centre), 0.5f, 1.0e-5f);
        }

        // The ends hold whatever the skew, as 0 and 1 raised to any positive power stay 0 and 1.
        EXPECT_NEAR (range.convertFrom0to1 (1.0f), c.maximum, 1.0e-3f);
        EXPECT_NEAR (range.convertFrom0to1 (0.0f), c.minimum, 1.0e-3f);
    }
}

TEST_F (Scheme, RestoringATreeChangesOnlyTheRowsItHolds)
{
    // Gain and shape are moved off their defaults (0 and 1) first, so that a restore which reset
    // the missing rows would be noticed.
    auto p = make();
    p->setParameter (0, -6.0f);
    p->setParameter (2, 3.0f);

    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("cutoff", 440.0f, nullptr);
    saved.setProperty ("unknownThing", 99.0f, nullptr);
    p->restorePluginStateFromValueTree (saved);

    EXPECT_FLOAT_EQ (p->getParameterValue (0), -6.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 440.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (2), 3.0f);
    EXPECT_FALSE (p->state.hasProperty ("unknownThing"));

    // Another type's properties change no row.
    juce::ValueTree foreign ("PLUGIN");
    // This tree holds no row at all, so cutoff must keep the 440 from the restore before.
    foreign.setProperty ("presetName", "Warm pad", nullptr);
    foreign.setProperty ("rootNote", 48, nullptr);
    p->restorePluginStateFromValueTree (foreign);
    EXPECT_FLOAT_EQ (p->getParameterValue (0), -6.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 440.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (2), 3.0f);
}

// A stored value that is not a finite number leaves the row as it was; a finite one is limited to
// the range. The text "nan" is a case of its own because properties read back from XML are
// strings.
TEST_F (Scheme, RestoringKeepsValuesFromAFileWithinTheRowsRange)
{
    auto p = make();
    p->setParameter (1, 500.0f);

    struct Case { juce::var stored; float expected; };
    const Case cases[] = {
        { std::nan (""), 500.0f },                       // not a number: left out
        { std::numeric_limits<double>::infinity(), 500.0f },
        { juce::var ("nan"), 500.0f },
        { 1.0e9, 20000.0f },                             // beyond the top: the top
        { -3.0, 20.0f },
        { 2500.0, 2500.0f },
    };

    for (auto& c : cases)
    {
        // Set again for each case, so that 500 means the stored value was left out and not that an
        // earlier case's result remained.
        p->setParameter (1, 500.0f);
        juce::ValueTree saved ("PLUGIN");
        saved.setProperty ("cutoff", c.stored, nullptr);
        p->restorePluginStateFromValueTree (saved);
        EXPECT_FLOAT_EQ (p->getParameterValue (1), c.expected) << c.stored.toString();
        // The state holds the value as limited, not as read: 1.0e9 in the tree becomes 20000 in
        // the parameter and in the state alike.
        EXPECT_FLOAT_EQ ((float) p->state["cutoff"], c.expected) << c.stored.toString();
    }

    // A stepped row snaps to its interval.
    juce::ValueTree stepped ("PLUGIN");
    // Shape has a step of 1 from 0, so 1.7 goes to the nearest step, 2.
    stepped.setProperty ("shape", 1.7, nullptr);
    p->restorePluginStateFromValueTree (stepped);
    EXPECT_FLOAT_EQ (p->getParameterValue (2), 2.0f);
}

TEST_F (Scheme, RestoringPlainSettingsTakesTheDefaultForWhatIsMissing)
{
    auto p = make();
    // All three are moved off their defaults, so that each result below can come only from the
    // restore.
    p->voices.set (8);
    p->spread.set (0.9f);
    p->latch.set (true);

    juce::ValueTree saved ("PLUGIN");
    saved.setProperty ("voices", 4, nullptr);
    // Not a number counts as missing: spread returns to 0.5 and does not keep the 0.9, unlike a
    // table row, which would keep its value.
    saved.setProperty ("spread", std::nan (""), nullptr);
    p->restorePluginStateFromValueTree (saved);

    EXPECT_EQ (p->voices.get(), 4);
    EXPECT_FLOAT_EQ (p->spread.get(), 0.5f);
    EXPECT_FALSE (p->latch.get());
}

TEST_F (Scheme, APluginMadeFromASavedStateHasItsValues)
{
    auto saved = engine::Plugin::create (TestInstrument::xmlTypeName);
    saved.setProperty ("gain", -12.0f, nullptr);
    saved.setProperty ("shape", 2.0f, nullptr);
    saved.setProperty ("voices", 16, nullptr);
    saved.setProperty ("latch", true, nullptr);

    // Through XML, as an Edit file holds it.
    auto reread = juce::ValueTree::fromXml (saved.toXmlString());
    // The properties are text after the trip through XML, so the plug-in has to turn "16" back
    // into a number and the latch back into a bool.
    auto p = make (reread);
    ASSERT_NE (p, nullptr);
    EXPECT_FLOAT_EQ (p->getParameterValue (0), -12.0f);
    // Cutoff was not in the saved state, so it has its default.
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 1000.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (2), 2.0f);
    EXPECT_EQ (p->voices.get(), 16);
    EXPECT_TRUE (p->latch.get());
}

// One call of setParameter must give one begin, one change inside the gesture and one end, and
// leave no gesture open.
TEST_F (Scheme, EachUserChangeIsExactlyOneGesture)
{
    auto p = make();
    GestureCounter counter;
    p->getAutomatableParameter (0)->addListener (&counter);

    p->setParameter (0, -3.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_TRUE (counter.setInsideGesture);
    EXPECT_FALSE (p->getAutomatableParameter (0)->isGestureActive());
    EXPECT_FLOAT_EQ ((float) p->state["gain"], -3.0f);

    // A second change straight after the first is a gesture of its own and is not merged with it.
    p->setParameter (0, -4.0f);
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 2);

    // The counter is declared after p and so is destroyed before it; left registered, the
    // parameter would point to a listener that is gone.
    p->getAutomatableParameter (0)->removeListener (&counter);
}

TEST_F (Scheme, UndoTakesAParameterAndASettingBack)
{
    auto p = make();
    auto& um = host.getUndoManager();

    // A new transaction before each change makes it an undo step of its own. Cutoff goes 1000,
    // 3000, 6000 and voices 32, 2; the undos below take these back newest first, and the redo then
    // brings back only the first step, 3000.
    um.beginNewTransaction();
    p->setParameter (1, 3000.0f);
    um.beginNewTransaction();
    p->setParameter (1, 6000.0f);
    um.beginNewTransaction();
    p->voices.set (2);

    ASSERT_TRUE (um.undo());
    EXPECT_EQ (p->voices.get(), 32);     // the audio thread's copy follows the undo
    ASSERT_TRUE (um.undo());
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 3000.0f);
    ASSERT_TRUE (um.undo());
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 1000.0f);
    ASSERT_TRUE (um.redo());
    EXPECT_FLOAT_EQ (p->getParameterValue (1), 3000.0f);
}

// A value set from the audio thread, with no setParameter call, must be what getParameterValue
// returns.
TEST_F (Scheme, AutomationMovesTheValueTheProgramReads)
{
    auto p = make();
    p->getAutomatableParameter (0)->setCurrentValueFromAudioThread (-20.0f);
    EXPECT_FLOAT_EQ (p->getParameterValue (0), -20.0f);
}

TEST_F (Scheme, DeletingThePluginLeavesNoParameterAttached)
{
    auto p = make();
    // This reference keeps the parameter alive but not its plug-in. When p lets go, the plug-in is
    // deleted and must detach the parameter, so that whoever still holds it finds a null plug-in
    // and not a dangling pointer.
    engine::AutomatableParameter::Ptr kept = p->getAutomatableParameter (0);
    ASSERT_TRUE (kept->isAttached());
    p = nullptr;
    EXPECT_FALSE (kept->isAttached());
    EXPECT_EQ (kept->getPlugin(), nullptr);
}
