#include "FreezeTestSupport.h"

using namespace engine;
using namespace freezetest;

// A plug-in reports its latency in samples at the rate it was prepared at. One
// prepared last at another rate than the render's (the device's, say) must be
// compensated by what it reports at the render's rate, so that its sound comes
// out where it lies on the timeline.
TEST_F (EditFixture, APluginPreparedAtAnotherRateIsCompensatedByItsLatencyAtTheRendersRate)
{
    constexpr int clickAt = 12000, latency = 256;
    juce::AudioBuffer<float> click (2, (int) rate);
    click.clear();
    click.setSample (0, clickAt, 0.5f);
    click.setSample (1, clickAt, 0.5f);

    auto* t = addTrack ("Click");
    addClip (*t, writeWav ("click", click), 0.0, 1.0);
    auto* delaying = addPlugin (*t, CountingGainPlugin::create (1.0f, latency));
    ASSERT_NE (delaying, nullptr);

    for (const double earlierRate : { rate, 96000.0, 22050.0 })
    {
        delaying->baseClassInitialise ({ 0.0, earlierRate, 512 });
        delaying->baseClassDeinitialise();

        const auto out = render (0.0, 1.0);
        ASSERT_EQ (out.getNumSamples(), (int) rate);
        int loudest = -1;
        float peak = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
            {
                peak = std::abs (out.getSample (0, i));
                loudest = i;
            }
        EXPECT_EQ (loudest, clickAt) << "prepared at " << earlierRate << " Hz before";
        EXPECT_NEAR (peak, 0.5f, 1.0e-6f) << "prepared at " << earlierRate << " Hz before";
    }
}
