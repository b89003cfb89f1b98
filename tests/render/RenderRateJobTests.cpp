// The rate an export runs its graph at: the rate the project plays at (the
// device's, else its media's), whatever rate the file is written at. The
// render window's run asks for it; every format gets the file's rate and the
// range's exact length, and the tone keeps its pitch.

#include "tests/render/RenderTesting.h"

#include "engine/devices/NullAudioDevice.h"
#include "render/RenderRun.h"
#include "tests/engine/render/RateProbePlugin.h"
#include "tests/support/Measure.h"

namespace
{
using enginetest::RateProbePlugin;

// Writes sine or silent WAVs at chosen rates, places them in a session, and checks which rate
// RenderJob::playingRate picks and which rate a rendered file ends up with. Two tests ask for the
// playing rate alone, once with no device open and once with a null device. The other two render,
// one through RenderRun with a probe plug-in on the track, one through RenderJob::renderAudio with
// the options filled in by hand. Their ranges last one second, so an exact file has as many
// samples as its rate has hertz.
class RenderRateJobTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A function-local static runs its lambda once per process, while SetUp runs before each
        // test, so the probe type is registered a single time.
        static const bool registered = []
        {
            getRenderEngine().getPluginManager().createBuiltInType<RateProbePlugin>();
            return true;
        }();
        juce::ignoreUnused (registered);
    }

    // Both channels get the same wave at a peak of 0.5. The length is rounded to whole samples:
    // 0.2 s at 44.1 kHz gives 8820.
    static juce::AudioBuffer<float> sine (double hz, double seconds, double fileRate)
    {
        juce::AudioBuffer<float> b (2, (int) std::llround (seconds * fileRate));
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / fileRate));
        return b;
    }

    /** Rising zero crossings a second, interpolated, over [from, to). */
    static double pitchOf (const juce::AudioBuffer<float>& b, int from, int to, double fileRate)
    {
        return measure::pitchByZeroCrossings (b, 0, from, to, fileRate);
    }

    // Goes from the item to its channel to that channel's track. The indices aren't checked, so
    // item must be one that addItem returned; the caller tests the track for null.
    static engine::AudioTrack* trackOfItem (Session& s, int item)
    {
        const auto& model = s.getModel();
        return model.audioChannels[(size_t) model.audioItems[(size_t) item].channel].track;
    }
};
}

//==============================================================================
TEST_F (RenderRateJobTest, TheProjectPlaysAtTheRateMostOfItsMediaIsAtWhenNoDeviceIsOpen)
{
    // One media file is written for each entry in rates; an expected 0.0 means that nothing sets a
    // rate.
    struct Case { const char* what; std::vector<double> rates; double expected; };
    const Case cases[] = {
        { "no media", {}, 0.0 },
        { "one file at 44.1 kHz", { 44100.0 }, 44100.0 },
        { "one at 96, two at 48", { 96000.0, 48000.0, 48000.0 }, 48000.0 },
        { "two at 96, one at 44.1", { 96000.0, 96000.0, 44100.0 }, 96000.0 },
    };
    for (const auto& k : cases)
    {
        auto s = makeSession ((int) k.rates.size() + 1);
        // An open device would decide the rate by itself, and the media would never be asked.
        ASSERT_EQ (s->getEdit().engine.getDeviceManager().deviceManager.getCurrentAudioDevice(), nullptr);
        for (size_t n = 0; n < k.rates.size(); ++n)
            addItem (*s, writeWav ("at" + juce::String ((int) n), sine (440.0, 0.2, k.rates[n]), k.rates[n]), (int) n, 0.0);
        // With 96, 48 and 48 the answer is neither the first nor the highest rate, and with 96, 96
        // and 44.1 it is not the lowest: the count decides.
        EXPECT_EQ (RenderJob::playingRate (*s), k.expected) << k.what;
    }
}

TEST_F (RenderRateJobTest, TheRenderWindowsRunRunsThePluginsAtTheProjectsRateAndWritesTheChosenOne)
{
    // A 48 kHz project (a silent item) rendered at 44.1, 96 and 48 kHz: the
    // probe on its channel runs at 48 kHz every time, its 480 Hz heard in
    // the file at the file's rate and length.
    auto s = makeSession (1);
    // As many samples as the rate is one second, which is the whole range once the tail is off.
    juce::AudioBuffer<float> silence (2, (int) rate);
    silence.clear();
    const int item = addItem (*s, writeWav ("silence", silence), 0, 0.0);
    auto* track = trackOfItem (*s, item);
    ASSERT_NE (track, nullptr);
    auto probe = track->pluginList.insertPlugin (engine::Plugin::create (RateProbePlugin::xmlTypeName), 0);
    auto* probed = dynamic_cast<RateProbePlugin*> (probe.get());
    ASSERT_NE (probed, nullptr);

    // The id is the stored choice, not a rate: 1 is 44.1 kHz, 2 is 48 kHz and 3 is 96 kHz.
    struct Case { int sampleRateId; double fileRate; };
    for (const auto k : { Case { 1, 44100.0 }, Case { 3, 96000.0 }, Case { 2, 48000.0 } })
    {
        SCOPED_TRACE (k.fileRate);
        RenderChoices c;
        c.pattern = "Rate" + juce::String ((int) k.fileRate);
        c.tailOn = false;
        c.sampleRateId = k.sampleRateId;
        c.bitDepthId = 3;
        // Cleared before each run, or a value left by the previous pass could satisfy the check
        // below.
        probed->preparedAt = 0.0;
        const auto outcome = RenderRun::run (*s, c, out(), "", false, {});
        ASSERT_TRUE (outcome.succeeded) << outcome.status;
        EXPECT_EQ (probed->preparedAt, rate) << "the plug-ins run at the project's rate";

        double fileRate = 0.0;
        const auto file = read (out().getChildFile (c.pattern + ".wav"), &fileRate);
        EXPECT_EQ (fileRate, k.fileRate);
        EXPECT_EQ (file.getNumSamples(), (int) k.fileRate);
        // The probe's period is counted in samples, so its pitch shows the rate it ran at: 100
        // samples are 480 Hz at 48 kHz but would be 441 Hz at 44.1 kHz. The first and last tenth
        // are left out to keep edge effects away from the measurement.
        EXPECT_NEAR (pitchOf (file, (int) (0.1 * k.fileRate), (int) (0.9 * k.fileRate), k.fileRate),
                     rate / RateProbePlugin::periodSamples, 0.01);
    }
}

TEST_F (RenderRateJobTest, AnOpenDeviceSetsTheRateTheProjectPlaysAt)
{
    // The device plays the project's graph at its rate, whatever its media's.
    auto s = makeSession (1);
    // The media is at 48 kHz, which neither device rate below equals, so a match can only come
    // from the device.
    addItem (*s, writeWav ("tone", sine (440.0, 0.2, rate)), 0, 0.0);
    auto& devices = s->getEdit().engine.getDeviceManager();
    engine::graph::NullAudioDevice::setDefaultStepped (true);   // no block runs
    // JUCE creates its list of device types on this call, and the type can be chosen by name only
    // once it is in that list.
    devices.deviceManager.getAvailableDeviceTypes();
    devices.deviceManager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, false);
    ASSERT_TRUE (devices.initialise (0, 2).isEmpty());
    engine::graph::NullAudioDevice::setDefaultStepped (false);
    // Closes the device on every way out from here, a failed ASSERT included; the first test needs
    // an engine with none open.
    struct Closed { engine::DeviceManager& d; ~Closed() { d.closeAudioDevice(); } } closed { devices };

    for (const double deviceRate : { 96000.0, 44100.0 })
    {
        // Starts from the current setup so that only the sample rate changes.
        auto setup = devices.deviceManager.getAudioDeviceSetup();
        setup.sampleRate = deviceRate;
        ASSERT_TRUE (devices.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (RenderJob::playingRate (*s), deviceRate);
    }
}

TEST_F (RenderRateJobTest, EveryFormatIsWrittenAtTheFilesRateWithTheRangesLengthAndTheTonesPitch)
{
    auto s = makeSession (1);
    addItem (*s, writeWav ("tone", sine (997.0, 1.5, rate)), 0, 0.0);
    ASSERT_EQ (RenderJob::playingRate (*s), rate);

    struct Case { const char* extension; int bits; double fileRate; bool exactLength; };
    const Case cases[] = {
        { ".wav", 16, 44100.0, true }, { ".flac", 24, 96000.0, true }, { ".aiff", 24, 44100.0, true },
        { ".ogg", 16, 44100.0, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.extension) + " at " + juce::String (k.fileRate));
        // The range from 0.25 to 1.25 s lies inside the 1.5 s tone, so the file is one second of
        // steady sine without silence at either end.
        auto opts = options (*s, 0.25, 1.25, k.extension, k.bits);
        opts.sampleRate = k.fileRate;
        // The graph runs at the project's 48 kHz while the file is at 44.1 or 96 kHz, so each case
        // has to resample.
        opts.processingRate = RenderJob::playingRate (*s);
        opts.resampling = RenderJob::Options::Resampling::sinc64;
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile (juce::String ("Tone") + k.extension), opts, error);
        ASSERT_EQ (files.size(), 1) << error;
        double fileRate = 0.0;
        const auto audio = read (files[0], &fileRate);
        EXPECT_EQ (fileRate, k.fileRate);
        // Vorbis keeps its own granule count, within a packet of the range.
        if (k.exactLength)
            EXPECT_EQ (audio.getNumSamples(), (int) k.fileRate);
        else
            EXPECT_NEAR (audio.getNumSamples(), (int) k.fileRate, 2048);
        EXPECT_NEAR (pitchOf (audio, (int) (0.05 * k.fileRate), (int) (0.95 * k.fileRate), k.fileRate), 997.0, 0.05);
        // getRMSLevel takes a start and a count, not an end: 0.05 plus 0.9 stops at 0.95, the
        // window the pitch used. A sine of peak 0.5 has an RMS of about 0.354, or -9.03 dB; lossy
        // Ogg gets the wider tolerance.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (audio.getRMSLevel (0, (int) (0.05 * k.fileRate), (int) (0.9 * k.fileRate))),
                     juce::Decibels::gainToDecibels (0.5f / std::sqrt (2.0f)), k.exactLength ? 0.01 : 0.2);
    }
}
