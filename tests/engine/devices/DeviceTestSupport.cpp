#include "tests/engine/devices/DeviceTestSupport.h"

namespace devicetest
{

juce::File makeTempFolder (const juce::String& name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-device-tests")
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

static std::unique_ptr<engine::EngineBehaviour> makeBehaviour (const juce::File& recordings, TestBehaviour*& keep)
{
    auto b = std::make_unique<TestBehaviour>();
    b->recordings = recordings;
    keep = b.get();
    return b;
}

static std::unique_ptr<engine::UIBehaviour> makeUI (TestUIBehaviour*& keep)
{
    auto u = std::make_unique<TestUIBehaviour>();
    keep = u.get();
    return u;
}

DeviceFixture::DeviceFixture()
    : settingsFolder (makeTempFolder ("settings")), recordings (makeTempFolder ("takes")),
      engine (std::make_unique<engine::PropertyStorage> ("TolvaDeviceTests", settingsFolder),
              makeUI (ui), makeBehaviour (recordings, behaviour)),
      devices (engine.getDeviceManager())
{
    // Scanning for JACK must never start a server of the machine's own.
    setenv ("JACK_NO_START_SERVER", "1", 1);
    engine::graph::installPlaybackEngine();
}

DeviceFixture::~DeviceFixture()
{
    if (edit != nullptr)
        edit->getTransport().stop (false, true);

    edit.reset();
    engine::TransportControl::setPlaybackDriverFactory ({});
    devices.closeAudioDevice();
    engine::graph::NullAudioDevice::setDefaultLatencies (0, 0);
    settingsFolder.deleteRecursively();
    recordings.deleteRecursively();
}

void DeviceFixture::openNullDevice (int inputLatency, int outputLatency, int numOutputs)
{
    engine::graph::NullAudioDevice::setDefaultLatencies (inputLatency, outputLatency);
    devices.deviceManager.getAvailableDeviceTypes();
    devices.deviceManager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, false);
    auto error = devices.initialise (8, numOutputs);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (devices.getCurrentDeviceTypeName(), engine::graph::NullAudioDevice::typeName);
    ASSERT_NE (nullDevice(), nullptr);
}

engine::graph::NullAudioDevice* DeviceFixture::nullDevice() const
{
    return dynamic_cast<engine::graph::NullAudioDevice*> (devices.deviceManager.getCurrentAudioDevice());
}

bool DeviceFixture::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

void DeviceFixture::runFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::AudioBuffer<float> DeviceFixture::captureOutput (int numSamples)
{
    auto* d = nullDevice();

    if (d == nullptr)
        return {};

    d->captureOutput (numSamples);
    runUntil ([d] { return d->isCaptureComplete(); }, 5000);
    return d->getCapturedOutput();
}

juce::File DeviceFixture::writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto file = settingsFolder.getChildFile (name + ".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

engine::AudioTrack* DeviceFixture::addTrack (const juce::String& name)
{
    auto t = edit->insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
    t->setName (name);
    return t.get();
}

void DeviceFixture::addClip (engine::AudioTrack& track, const juce::File& file, double start, double end)
{
    track.insertWaveClip (file.getFileNameWithoutExtension(), file, { { start, end }, 0.0 }, false);
}

} // namespace devicetest
