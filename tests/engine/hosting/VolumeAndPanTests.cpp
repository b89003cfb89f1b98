// The fader law and the pan setter at their edges, and the volume plug-in's
// sound measured.

#include "HostingTestSupport.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

using namespace engine;

// Checks the volume fader's law as plain functions first, then the plug-in that uses it. The law
// is position = exp((dB - 6) / 20), so 6 dB sits at 1.0, with a hard floor at -100 dB. The fixture
// makes a plug-in through the host's cache, and the later tests set its pan and volume, read them
// back, and finally run a sine through it to compare levels.
TEST (FaderLaw, PositionAndDecibelsAtTheEdges)
{
    struct Case { float dB, position; };
    const Case cases[] = {
        { 6.0f, 1.0f },                          // the top of the fader
        { 0.0f, 0.740818f },                     // exp(-0.3)
        { 12.0f, 1.349859f },                    // beyond the top: the law goes on
        { -6.0f, 0.548812f },                    // exp(-0.6)
        { -99.9f, std::exp (-105.9f / 20.0f) },  // just above the floor
        { -100.0f, 0.0f },                       // the floor is silence
        { -150.0f, 0.0f },
    };

    for (auto& c : cases)
        EXPECT_NEAR (decibelsToVolumeFaderPosition (c.dB), c.position, 1.0e-5f) << c.dB << " dB";

    // The inverse is 20 * ln(position) + 6, so 0.5 gives about -7.86 dB. Zero and negative
    // positions have no logarithm and give the floor. A position of 1.0e-9 would work out near
    // -408 dB, so it is held at -100 too.
    struct Back { float position, dB; };
    const Back back[] = { { 1.0f, 6.0f }, { 0.740818f, 0.0f }, { 0.5f, 20.0f * std::log (0.5f) + 6.0f },
                          { 0.0f, -100.0f }, { -0.1f, -100.0f }, { 1.0e-9f, -100.0f } };

    for (auto& b : back)
        EXPECT_NEAR (volumeFaderPositionToDB (b.position), b.dB, 1.0e-4f) << "position " << b.position;

    for (float dB = -99.0f; dB <= 6.0f; dB += 3.0f)
        EXPECT_NEAR (volumeFaderPositionToDB (decibelsToVolumeFaderPosition (dB)), dB, 1.0e-4f);
}

namespace
{
struct VolumePlugin : public ::testing::Test
{
    // The host must come before the plug-in pointer: members are built in this order, and the
    // plug-in is made from the host's cache. They are destroyed in reverse, so the plug-in
    // reference is dropped first.
    hostingtest::StandInHost host;
    Plugin::Ptr held = host.getPluginCache().createNewPlugin (VolumeAndPanPlugin::create());
    VolumeAndPanPlugin* vol = dynamic_cast<VolumeAndPanPlugin*> (held.get());

    // A fatal failure in SetUp keeps the test body from running, so the tests can use vol without
    // a check.
    void SetUp() override       { ASSERT_NE (vol, nullptr); }
};
} // namespace

TEST_F (VolumePlugin, PanIsLimitedAndSnapsToTheCentre)
{
    struct Case { float in, out; };
    const Case cases[] = { { 0.0049f, 0.0f }, { -0.0049f, 0.0f }, { 0.005f, 0.005f }, { -0.005f, -0.005f },
                           { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 1.5f, 1.0f }, { -7.0f, -1.0f } };

    for (auto& c : cases)
    {
        // Moves the pan away from the centre first, so that a result of 0 shows a snap and not a
        // call that was ignored. Sizes below 0.005 snap; 0.005 itself is kept.
        vol->setPan (0.3f);
        vol->setPan (c.in);
        EXPECT_FLOAT_EQ (vol->getPan(), c.out) << "pan " << c.in;
    }

    vol->setPan (0.25f);
    // NaN compares false with both limits, so clamping alone need not stop it. The last good pan
    // has to stay.
    vol->setPan (std::nanf (""));
    EXPECT_FLOAT_EQ (vol->getPan(), 0.25f);
}

TEST_F (VolumePlugin, VolumeIsKeptAsAFaderPositionInTheState)
{
    vol->setVolumeDb (-12.0f);
    EXPECT_NEAR ((float) vol->state[IDs::volume], decibelsToVolumeFaderPosition (-12.0f), 1.0e-6f);
    EXPECT_NEAR (vol->getVolumeDb(), -12.0f, 1.0e-4f);

    // The bare law would give exp(0.7), about 2.01, for 20 dB, but the plug-in stops at position
    // 1.0, which reads back as 6 dB.
    vol->setVolumeDb (20.0f);   // above the top of the fader
    EXPECT_NEAR (vol->getVolumeDb(), 6.0f, 1.0e-4f);

    vol->setVolumeDb (-100.0f);
    EXPECT_EQ (vol->getSliderPos(), 0.0f);
    EXPECT_EQ (vol->getVolumeDb(), -100.0f);
}

TEST_F (VolumePlugin, GainAndPanMeasuredOnASignal)
{
    struct Case { float dB, pan, leftDb, rightDb; };
    // Panning turns down the far side and leaves the near side at unity: at pan 0.5 the left gain
    // is 1 - 0.5 = 0.5, or -6.0206 dB, and the right stays at 0 dB.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f, 0.0f }, { -6.0f, 0.0f, -6.0f, -6.0f },
                           { 0.0f, 0.5f, -6.0206f, 0.0f }, { -3.0f, -1.0f, -3.0f, -100.0f } };

    for (auto& c : cases)
    {
        vol->setVolumeDb (c.dB);
        vol->setPan (c.pan);
        vol->baseClassInitialise ({ 0.0, 48000.0, 512 });

        juce::AudioBuffer<float> buffer (2, 4800);
        // 4800 samples at 48 kHz hold exactly 100 cycles of 1 kHz, so no partial cycle disturbs
        // the RMS.
        auto sine = testsignals::sine (1000.0, 48000.0, 4800, 0.5f);
        buffer.copyFrom (0, 0, sine, 0, 0, 4800);
        buffer.copyFrom (1, 0, sine, 0, 0, 4800);

        PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 4800;
        vol->applyToBuffer (rc);

        auto levelOf = [&] (int ch)
        {
            // Dividing by the source's RMS cancels the sine's 0.5 amplitude and leaves the gain
            // alone. A silent channel has no finite decibel value, so ratios up to 1.0e-5 (-100
            // dB) are reported as -100.
            auto ratio = measure::rms (buffer, ch) / measure::rms (sine, 0);
            return ratio > 1.0e-5 ? (float) measure::toDecibels (ratio) : -100.0f;
        };

        EXPECT_NEAR (levelOf (0), c.leftDb, 0.01f) << c.dB << " dB, pan " << c.pan;
        EXPECT_NEAR (levelOf (1), c.rightDb, 0.01f) << c.dB << " dB, pan " << c.pan;
        vol->baseClassDeinitialise();
    }
}
