// The multi-output interface as the routing meets it: the defaults an instrument
// need not override, the signature the routing compares, and the cross-cast to
// the plug-in behind it.

#include "builtin/common/MultiOutInstrument.h"
#include "engine/hosting/Plugin.h"
#include "tests/engine/hosting/HostingTestSupport.h"

namespace
{
/** An implementation with only what it must have, and a layout the test sets. */
struct Outputs : public MultiOutInstrument
{
    std::vector<Output> getOutputs() override           { return outputs; }
    int getMaxOutputChannels() override                 { return maxChannels; }
    void setUsedOutputs (const std::vector<int>& used) override { lastUsed = used; }

    std::vector<Output> outputs { { "Drums", 0, 2 }, { "Kick", 2, 2 } };
    int maxChannels = 4;
    std::vector<int> lastUsed;
};

struct ChangedOutputs : public Outputs
{
    bool outputsChanged() override                      { return true; }
};

/** A plug-in that is also a multi-output instrument. */
struct MultiOutTestPlugin : public engine::Plugin, public Outputs
{
    static const char* xmlTypeName;
    using Plugin::Plugin;
    ~MultiOutTestPlugin() override                      {}
    juce::String getPluginType() override               { return xmlTypeName; }
};

const char* MultiOutTestPlugin::xmlTypeName = "testMultiOutInstrument";
} // namespace

TEST (MultiOutInstrument, DefaultsAndSignature)
{
    Outputs plain;
    EXPECT_FALSE (plain.mixesUnroutedIntoMain());
    EXPECT_FALSE (plain.outputsChanged());
    plain.setOutputChannelCount (16);       // does nothing unless overridden
    EXPECT_EQ (plain.describeOutputs(), "4|0:2:Drums|2:2:Kick");
    EXPECT_EQ (plain.asPlugin(), nullptr) << "not a plug-in: the routing leaves it alone";

    // Any change of a name, a channel, a count or the flag changes the signature.
    const auto before = plain.describeOutputs();
    plain.outputs[1].name = "Kick 2";
    EXPECT_NE (plain.describeOutputs(), before);
    plain.outputs[1].name = "Kick";
    plain.outputs[1].firstChannel = 4;
    EXPECT_NE (plain.describeOutputs(), before);
    plain.outputs[1].firstChannel = 2;
    plain.maxChannels = 6;
    EXPECT_NE (plain.describeOutputs(), before);

    ChangedOutputs changed;
    EXPECT_EQ (changed.describeOutputs(), "4|0:2:Drums|2:2:Kick|changed");
}

TEST (MultiOutInstrument, TheRoutingReachesThePluginByCrossCasting)
{
    hostingtest::StandInHost host;
    host.manager.createBuiltInType<MultiOutTestPlugin>();
    auto plugin = host.makePlugin (MultiOutTestPlugin::xmlTypeName);
    ASSERT_NE (plugin, nullptr);

    auto* instrument = dynamic_cast<MultiOutInstrument*> (plugin.get());
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->asPlugin(), plugin.get());
    instrument->setUsedOutputs ({ 1 });
    EXPECT_EQ (dynamic_cast<MultiOutTestPlugin*> (plugin.get())->lastUsed, (std::vector<int> { 1 }));
}
