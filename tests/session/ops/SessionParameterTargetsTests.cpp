// Parameter targets: every form resolves to the parameter it names, every
// listed parameter's text comes back from resolving to the same parameter,
// and the key bindings' actions move a parameter as they say.

#include "tests/session/ops/AutomationTestSession.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionParameterTargets.h"
#include "engine/model/Edit.h"

namespace
{
/** A project with one of everything a target can name: two inserts with an
    effect on the second and one on the master, a VCA over both inserts, and
    channels of each kind (an instrument, a sampler, two MIDI-control ones). */
class Targets : public AutomationTest
{
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        s = makeSession();
        auto& model = s->editModel();
        // The tests need exactly two inserts, whatever a new session starts with: "mix:3:vol" must
        // name nothing. Missing ones are added through the session, surplus ones dropped from the
        // model.
        while (model.inserts.size() < 2)
            s->getInserts().addInsert();
        while (model.inserts.size() > 2)
            model.inserts.pop_back();

        insertEffect = addGainFixture (*s, s->getMixer().getInsertTrack (2)->pluginList, -1);
        masterEffect = addGainFixture (*s, s->getEdit().getMasterPluginList(), 0);
        model.vcas.push_back ({});
        // Members are insert numbers counted from 1, as in "mix:1" and "mix:2", not indices into
        // model.inserts.
        model.vcas.back().members = { 1, 2 };
        model.vcas.push_back ({});      // a VCA without members

        // The order of these calls fixes the channel numbers that the target texts spell out: 0
        // Keys, 1 Kick, 2 Desk, 3 Desk 2. A channel put in between would shift them.
        instrument = addChannel (*s, "Keys", ChannelKind::instrument);
        sampler = addChannel (*s, "Kick", ChannelKind::sampler);
        control = addChannel (*s, "Desk", ChannelKind::midiControl);
        secondControl = addChannel (*s, "Desk 2", ChannelKind::midiControl);
    }

    // Inserts are counted from 1 here, since 0 stands for the master in a target, while
    // channelVolume counts channels from 0.
    engine::VolumeAndPanPlugin* insertVolume (int n) { return s->getMixer().getInsertTrack (n)->getVolumePlugin(); }
    engine::VolumeAndPanPlugin* channelVolume (int c) { return s->getModel().channels[(size_t) c].track->getVolumePlugin(); }

    std::unique_ptr<Session> s;
    // These pointers own nothing. They refer to plug-ins in the project held by s and are of use
    // only while it lives.
    engine::Plugin* insertEffect = nullptr;
    engine::Plugin* masterEffect = nullptr;
    engine::Plugin *instrument = nullptr, *sampler = nullptr, *control = nullptr, *secondControl = nullptr;
};
} // namespace

TEST_F (Targets, EveryFormResolvesToTheParameterItNames)
{
    ASSERT_NE (insertEffect, nullptr);
    const auto gainID = insertEffect->getAutomatableParameter (0)->paramID;
    const auto fxText = [&] (int t, engine::Plugin* p) { return "fx:" + juce::String (t) + ":" + p->itemID.toString() + ":" + gainID; };
    auto* master = s->getEdit().getMasterVolumePlugin();
    s->getChannels().selectChannel (3);     // the second MIDI-control channel takes "omni:"

    // A case that names something must find it: a null there would make the case prove nothing.
    struct Case { juce::String target; engine::AutomatableParameter* expected; bool names = true; };
    // Zero and negative insert numbers both mean the master. A VCA's level resolves to the "vca"
    // parameter on the strip of its first member, here insert 1, which is why a VCA without
    // members resolves to nothing. In the "p" form all that follows "p:" is the parameter id,
    // colons included, whereas an extra field after "vol" makes the target invalid.
    const Case cases[] {
        { "mix:1:vol", insertVolume (1)->volParam.get() },
        { "mix:2:pan", insertVolume (2)->panParam.get() },
        { "mix:0:vol", master->volParam.get() },
        { "mix:-2:vol", master->volParam.get() },
        { "mix:0:pan", master->panParam.get() },
        { "mix:3:vol", nullptr, false },                       // two inserts
        { "mix:2:vol:x", nullptr, false },                     // four fields
        { "mix:1:px", param (s->getMixer().getInsertStripPlugin (1), "px") },
        { "mix:0:py", param (s->getMixer().getInsertStripPlugin (0), "py") },
        { "vca:0:vol", param (s->getMixer().getInsertStripPlugin (1), "vca") },
        { "vca:1:vol", nullptr, false },                       // no members
        { "vca:2:vol", nullptr, false },
        { "ch:0:vol", channelVolume (0)->volParam.get() },
        { "ch:1:pan", channelVolume (1)->panParam.get() },
        { "ch:-1:vol", nullptr, false },
        { "ch:9:vol", nullptr, false },
        { "ch:0:p:" + gainID, param (instrument, gainID) },
        { "ch:1:p:span", param (sampler, "span") },
        { "ch:2:p:mode:a", param (control, "mode:a") },  // the id holds the colon
        { "ch:2:p:nothing", nullptr, false },
        { "omni:cutoff", param (secondControl, "cutoff") },
        { fxText (2, insertEffect), param (insertEffect, gainID) },
        { fxText (0, masterEffect), param (masterEffect, gainID) },
        { fxText (1, masterEffect), param (masterEffect, gainID) }, // the plug-in is found by its id alone
        { "fx:0:123456789:" + gainID, nullptr, false },
        { "item:404:volume", nullptr, false },
        { "nonsense", nullptr, false },
        { "mix:1", nullptr, false },
    };
    for (const auto& c : cases)
    {
        if (c.names)
        {
            ASSERT_NE (c.expected, nullptr) << c.target << ": the project lacks what the case names";
        }
        // Compares pointers, so it must be the very same parameter object and not one with an
        // equal id on another plug-in.
        EXPECT_EQ (s->getTargets().resolveParameterTarget (c.target), c.expected) << c.target;
    }
}

TEST_F (Targets, EveryListedParameterComesBackFromItsText)
{
    const auto list = s->getTargets().getParameterTargets();

    std::set<juce::String> texts;
    for (const auto& info : list)
    {
        // insert() reports false in second when the text is already in the set, which is how a
        // double listing shows.
        EXPECT_TRUE (texts.insert (info.target).second) << info.target << " listed twice";
        auto* parameter = s->getTargets().resolveParameterTarget (info.target);
        ASSERT_NE (parameter, nullptr) << info.target;
        // The way back from parameter to text is checked for plug-ins other than the volume and
        // pan ones. Those are listed by a "vol" or "pan" field, not by a plug-in parameter id.
        if (auto* plugin = parameter->getPlugin(); plugin != nullptr && dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) == nullptr)
        {
            EXPECT_EQ (s->getTargets().getParameterTarget (*plugin, parameter->paramID), info.target);
        }
    }

    // Every kind is there, under its heading: each effect target's fader, pan
    // and effects, each channel's fader, pan and plug-in (the MIDI-control
    // channel's too); the instrument's parameters by its channel, not as an effect.
    const auto gainID = insertEffect->getAutomatableParameter (0)->paramID;
    struct Expected { juce::String target, group; };
    // Channel headings count from 1 although their targets count from 0, so "ch:0" stands under
    // "Channel 1". Mixer headings use the insert's own number, whose name is at that number less
    // one in the model. Two spaces part the number from the name.
    const Expected expected[] {
        { "mix:0:vol", "Master" },
        { "mix:0:pan", "Master" },
        { "fx:0:" + masterEffect->itemID.toString() + ":" + gainID, "Master" },
        { "mix:1:vol", "Mixer 1  " + s->getModel().inserts[0].name },
        { "mix:2:pan", "Mixer 2  " + s->getModel().inserts[1].name },
        { "fx:2:" + insertEffect->itemID.toString() + ":" + gainID, "Mixer 2  " + s->getModel().inserts[1].name },
        { "ch:0:vol", "Channel 1  Keys" },
        { "ch:0:p:" + gainID, "Channel 1  Keys" },
        { "ch:1:p:span", "Channel 2  Kick" },
        { "ch:2:p:mode:a", "Channel 3  Desk" },
        { "ch:3:pan", "Channel 4  Desk 2" },
    };
    for (const auto& e : expected)
    {
        auto found = std::find_if (list.begin(), list.end(), [&] (const auto& info) { return info.target == e.target; });
        ASSERT_NE (found, list.end()) << e.target;
        EXPECT_EQ (found->group, e.group) << e.target;
    }
    // The master volume has to come first in the list, and the comparison takes in its display
    // name as well as target and group.
    EXPECT_EQ (list.front(), (SessionParameterTargets::ParameterInfo { "mix:0:vol", "Master volume", "Master" }));

    // Never listed: VCA levels, surround positions, omni and item targets.
    for (const auto& info : list)
        for (auto* prefix : { "vca:", "omni:", "item:" })
            EXPECT_FALSE (info.target.startsWith (prefix)) << info.target;
    for (const auto& info : list)
        EXPECT_FALSE (info.target.endsWith (":px") || info.target.endsWith (":py")) << info.target;
}

TEST_F (Targets, APluginThatIsBothAnInstrumentAndAnEffectIsNamedByItsChannel)
{
    // No parameter is called "x" here: the text is put together from the plug-in's place and the
    // given id, without a check that the id exists.
    EXPECT_EQ (s->getTargets().getParameterTarget (*insertEffect, "x"), "fx:2:" + insertEffect->itemID.toString() + ":x");

    // A channel that plays through insert 2's track takes that effect as its instrument.
    SessionRecords::Channel sharing;
    sharing.name = "Sharing";
    sharing.instrument = true;
    sharing.track = s->getMixer().getInsertTrack (2);
    // The fixture's channels take 0 to 3, so this one becomes number 4. It is put straight into
    // the model because it must share a track that already belongs to an insert.
    s->editModel().channels.push_back (sharing);
    // Secures the premise: if the effect were not seen as channel 4's instrument, the next check
    // would prove nothing about which name wins.
    ASSERT_EQ (s->findInstrumentPlugin (4), insertEffect);
    // The same plug-in now has two possible names, and the channel form is preferred to the
    // "fx:2:" form it had above.
    EXPECT_EQ (s->getTargets().getParameterTarget (*insertEffect, "x"), "ch:4:p:x");

    // The plug-in is created but put on no track or master list, so there is no place from which a
    // target could be built.
    auto stray = s->getEdit().getPluginCache().createNewPlugin (engine::Plugin::create ("tolvaSampler"));
    EXPECT_EQ (s->getTargets().getParameterTarget (*stray, "cutoff"), "") << "found nowhere";
}

TEST_F (Targets, OmniTargetsFollowTheMidiControlChannelLastSelected)
{
    struct Step { int select; engine::Plugin* expected; };
    s->getChannels().selectChannel (0);
    EXPECT_EQ (s->getTargets().getOmniChannel(), 2) << "no MIDI-control channel selected yet: the first";
    // The steps build on each other and their order matters. Selecting 3 makes Desk 2 the omni
    // channel, and selecting the sampler at 1 leaves it so. Selecting 2 switches to Desk, and the
    // instrument at 0 again changes nothing.
    for (const auto& step : { Step { 3, secondControl }, Step { 1, secondControl }, Step { 2, control }, Step { 0, control } })
    {
        s->getChannels().selectChannel (step.select);
        EXPECT_EQ (s->getTargets().resolveParameterTarget ("omni:cutoff"), param (step.expected, "cutoff")) << "selected " << step.select;
    }

    // The "ch:2:p:" in front is replaced by "omni:" and the id keeps its own colon. The next three
    // give an empty string: a channel of another kind, a fader instead of a plug-in parameter, and
    // an insert instead of a channel.
    EXPECT_EQ (s->getTargets().toOmniTarget ("ch:2:p:mode:a"), "omni:mode:a");
    EXPECT_EQ (s->getTargets().toOmniTarget ("ch:1:p:span"), "") << "a sampler has no omni form";
    EXPECT_EQ (s->getTargets().toOmniTarget ("ch:2:vol"), "");
    EXPECT_EQ (s->getTargets().toOmniTarget ("mix:2:p:x"), "");

    // A session without a MIDI-control channel answers -1, and an omni target then resolves to
    // null instead of falling back to some other channel.
    auto plain = makeSession();
    EXPECT_EQ (plain->getTargets().getOmniChannel(), -1);
    EXPECT_EQ (plain->getTargets().resolveParameterTarget ("omni:cutoff"), nullptr);
}

TEST_F (Targets, ActionsMoveTheParameterAsTheySay)
{
    using A = SessionParameterTargets::Action;
    const auto db = [] (double v) { return SessionParameterTargets::dbToFaderPosition (v); };
    // With inDb, start and expected are decibels and amount is a step or level in dB. Otherwise
    // they are normalised 0..1 values and amount is a percentage.
    struct Case { juce::String target; double start; int action; double amount; double expected; bool inDb; };
    // Raising 0.95 by 10 percent would give 1.05 and stops at 1; lowering 0.5 by 20 gives 0.3. In
    // dB, 0 lowered by 200 stops at -100, the bottom, which is also where toggling a raised fader
    // leads. Toggling one at -60 brings it to 0 dB. A VCA at 10 raised by 5 stops at 12.
    const Case cases[] {
        { "mix:1:vol", -60.0, A::toggle, 0.0, 0.0, true },
        { "mix:1:vol", -10.0, A::toggle, 0.0, -100.0, true },
        { "mix:1:vol", 0.0, A::raise, 3.0, 3.0, true },
        { "mix:1:vol", 0.0, A::raise, 10.0, 6.0, true },            // a fader tops out at +6 dB
        { "mix:1:vol", -20.0, A::lower, 6.0, -26.0, true },
        { "mix:1:vol", 0.0, A::lower, 200.0, -100.0, true },
        { "mix:0:vol", -3.0, A::set, -12.0, -12.0, true },
        { "ch:0:vol", -30.0, A::reset, 0.0, 0.0, true },
        { "vca:0:vol", 6.0, A::raise, 3.0, 9.0, true },             // a VCA reaches +12 dB
        { "vca:0:vol", 10.0, A::raise, 5.0, 12.0, true },
        { "ch:2:p:cutoff", 0.95, A::raise, 10.0, 1.0, false },
        { "ch:2:p:cutoff", 0.5, A::lower, 20.0, 0.3, false },
        { "ch:2:p:cutoff", 0.5, A::set, 25.0, 0.25, false },
        { "ch:2:p:cutoff", 0.9, A::reset, 0.0, 0.25, false },       // its default
        { "mix:1:pan", 0.9, A::reset, 0.0, 0.5, false },            // no default: the centre
        { "ch:1:p:span", 0.8, A::reset, 0.0, 0.8, false },          // no default, no pan: stays
        { "ch:2:p:cutoff", 0.7, A::toggle, 0.0, 0.0, false },
        { "ch:2:p:cutoff", 0.3, 99, 0.0, 1.0, false },              // any other action toggles
        { "ch:1:p:span", 0.25, A::raise, 50.0, 0.75, false },       // the 0..1 form, through the skew
    };
    for (const auto& c : cases)
    {
        auto* p = s->getTargets().resolveParameterTarget (c.target);
        ASSERT_NE (p, nullptr) << c.target;
        // A fader parameter holds a position, not decibels, so the start is converted first and
        // the result converted back for the check.
        if (c.inDb)
            p->setParameter ((float) db (c.start), juce::dontSendNotification);
        else
            p->setNormalisedParameter ((float) c.start, juce::dontSendNotification);

        // Cleared after the start value is set, so that a modified flag seen below can only come
        // from the action.
        s->setModified (false);
        s->getTargets().applyParameterAction (c.target, c.action, c.amount);

        if (c.inDb)
            EXPECT_NEAR (SessionParameterTargets::faderPositionToDb (p->getCurrentValue()), c.expected, 1.0e-3) << c.target << " action " << c.action;
        else
            EXPECT_NEAR (p->getCurrentNormalisedValue(), c.expected, 1.0e-4) << c.target << " action " << c.action;
        // This holds for the row where reset leaves span at 0.8 too: an action on a target that
        // resolves marks the project modified even if the value stays the same.
        EXPECT_TRUE (s->isModified()) << c.target;
    }

    s->setModified (false);
    s->getTargets().applyParameterAction ("mix:9:vol", A::set, 0.0);
    EXPECT_FALSE (s->isModified()) << "a target that names nothing changes nothing";
}
