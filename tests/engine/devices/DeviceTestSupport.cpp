/*
 * Runs an engine on a null device whose blocks are played on request, so that tests can step the
 * audio and the message loop separately. The fixture's constructor builds the engine on temporary
 * folders; openNullDevice then has to succeed before blocks can be run or output captured.
 * Defaults of the null device and the playback driver factory are shared by the whole process, so
 * the destructor sets them back for the next test.
 */
#include "tests/engine/devices/DeviceTestSupport.h"
#include "engine/graph/WorkerPool.h"
#include "engine/hosting/PluginManager.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/EngineStorage.h"
#include <cmath>
#include <limits>
#include <thread>

namespace devicetest
{

// Every block the device manager plays in these tests runs on a thread marked as the
// audio thread, and so does every job a live graph's helper runs: the guard fails a
// test whose block allocates, locks or opens a file.
static const bool audioThreadGuarded = []
{
    // Runs during static initialisation, before a test can open a device; the variable exists just
    // to make that happen.
    engine::DeviceManager::setAudioBlockObserver (audiothreadguard::audioBlockObserver);
    engine::graph::WorkerPool::setHelperObserver (audiothreadguard::audioBlockObserver);
    return true;
}();

const char* DelayPlugin::xmlTypeName = "testdelay";

juce::ValueTree DelayPlugin::create (int latencySamples)
{
    auto v = Plugin::create (xmlTypeName);
    v.setProperty ("latency", latencySamples, nullptr);
    return v;
}

void DelayPlugin::initialise (const engine::PluginInitialisationInfo&)
{
    // The latency is copied here so that applyToBuffer need not look up a property. The buffer is
    // also allocated here, with at least one sample per channel even for a latency of 0.
    delaySamples = latency();
    line.setSize (64, std::max (1, delaySamples));
    line.clear();
    pos = 0;
}

void DelayPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto& b = *rc.destBuffer;
    auto n = rc.getNumSamples();
    auto d = delaySamples;

    if (d <= 0)
        return;

    auto p = pos;

    // Each channel starts from the same position, and the common end position is stored after the
    // loop. Storing it inside would make the second channel start where the first one ended.
    for (int ch = 0; ch < std::min (b.getNumChannels(), line.getNumChannels()); ++ch)
    {
        auto* x = b.getWritePointer (ch, rc.bufferStartSample);
        auto* l = line.getWritePointer (ch);
        p = pos;

        for (int i = 0; i < n; ++i)
        {
            // The swap stores the new sample and takes out the one written d samples ago. With d =
            // 3, the input a, b, c, e comes out as 0, 0, 0, a, and the position ends at 1.
            std::swap (x[i], l[p]);
            if (++p == d) p = 0;
        }
    }

    pos = p;
}

juce::File makeTempFolder (const juce::String& name)
{
    // The random suffix keeps fixtures apart, since each deletes its folders at the end and could
    // otherwise remove those of another run.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tolva-device-tests-" + juce::SystemStats::getLogonName())
                 .getChildFile (name + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

static std::unique_ptr<engine::EngineBehaviour> makeBehaviour (const juce::File& recordings, TestBehaviour*& keep)
{
    auto b = std::make_unique<TestBehaviour>();
    b->recordings = recordings;
    // The caller gets a plain pointer to an object it hands over to the engine, so a test can
    // change the behaviour later but must not delete it.
    keep = b.get();
    return b;
}

static std::unique_ptr<engine::UIBehaviour> makeUI (TestUIBehaviour*& keep)
{
    auto u = std::make_unique<TestUIBehaviour>();
    keep = u.get();
    return u;
}

// The order of the members matters: the folders are made before the engine that uses them, and the
// behaviour and ui pointers are filled in while the engine's arguments are made. Both pointers are
// declared before the engine, without initialisers, so nothing overwrites them afterwards.
DeviceFixture::DeviceFixture()
    : settingsFolder (makeTempFolder ("settings")), recordings (makeTempFolder ("takes")),
      engine (testsupport::engineStorage ("TolvaDeviceTests", settingsFolder),
              makeUI (ui), makeBehaviour (recordings, behaviour)),
      devices (engine.getDeviceManager())
{
    // Scanning for JACK must never start a server of the machine's own.
    setenv ("JACK_NO_START_SERVER", "1", 1);
    engine::graph::installPlaybackEngine();
    engine.getPluginManager().createBuiltInType<DelayPlugin>();
}

DeviceFixture::~DeviceFixture()
{
    // The Edit is stopped and destroyed while the device and the driver factory are still in
    // place; the folders go last, once the Edit is gone and the device is closed.
    if (edit != nullptr)
        edit->getTransport().stop (false, true);

    edit.reset();
    engine::TransportControl::setPlaybackDriverFactory ({});
    devices.closeAudioDevice();
    engine::graph::NullAudioDevice::setDefaultLatencies (0, 0);
    engine::graph::NullAudioDevice::setDefaultStepped (false);
    engine::graph::NullAudioDevice::setDefaultNumOutputs (8);
    settingsFolder.deleteRecursively();
    recordings.deleteRecursively();
}

void DeviceFixture::openNullDevice (int inputLatency, int outputLatency, int numOutputs)
{
    // The defaults are set before initialise opens the device. It offers at least eight outputs
    // even if fewer are asked for: with numOutputs = 2 the device has 8 and the manager is asked
    // to open 2.
    engine::graph::NullAudioDevice::setDefaultLatencies (inputLatency, outputLatency);
    engine::graph::NullAudioDevice::setDefaultStepped (true);
    engine::graph::NullAudioDevice::setDefaultNumOutputs (std::max (8, numOutputs));
    devices.cpuOverloadThreshold = std::numeric_limits<double>::infinity();
    // Asking for the types makes JUCE build its list; choosing a type by name before that would
    // find nothing to choose.
    devices.deviceManager.getAvailableDeviceTypes();
    devices.deviceManager.setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, false);
    auto error = devices.initialise (8, numOutputs);
    // A failed ASSERT leaves this function but not the test that called it, so the test's own
    // steps still run after the failure is reported.
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (devices.getCurrentDeviceTypeName(), engine::graph::NullAudioDevice::typeName);
    ASSERT_NE (nullDevice(), nullptr);
    ASSERT_TRUE (nullDevice()->isStepped());
}

engine::graph::NullAudioDevice* DeviceFixture::nullDevice() const
{
    // Null when no device is open, and also when the open one is of another type.
    return dynamic_cast<engine::graph::NullAudioDevice*> (devices.deviceManager.getCurrentAudioDevice());
}

void DeviceFixture::runBlocks (int numBlocks)
{
    auto* d = nullDevice();
    ASSERT_NE (d, nullptr);
    ASSERT_TRUE (d->runBlocks (numBlocks)) << "the null device stopped";
}

bool DeviceFixture::runBlocksUntil (const std::function<bool()>& condition, int maxBlocks)
{
    auto* d = nullDevice();

    for (int i = 0; d != nullptr && i < maxBlocks; ++i)
    {
        // The condition is asked before each block and once more after the last, so one that
        // already holds runs no block. Without a device it is asked just once.
        if (condition())
            return true;

        if (! d->runBlocks (1))
            return false;
    }

    return condition();
}

int DeviceFixture::blocksFor (double seconds) const
{
    auto blockSize = std::max (1, devices.getBlockSize());
    // The small amount taken off keeps a rounding error from adding a block: 4096 samples in
    // blocks of 512 may come out a hair above 8 and must still give 8.
    return (int) std::ceil (seconds * devices.getSampleRate() / blockSize - 1.0e-9);
}

void DeviceFixture::handlePendingMessages()
{
    // Messages are handled in the order they were posted: once this one has been,
    // so has everything before it.
    auto reached = std::make_shared<std::atomic<bool>> (false);
    // The flag is shared with the message, so it is still there if the wait times out and the
    // message is handled later.
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    EXPECT_TRUE (runUntil ([reached] { return reached->load(); }, 60000)) << "the message loop is stuck";

    // And what the engine left for the message thread's timer, without waiting for it.
    engine::MessageThreadCalls::runEveryPending();
}

bool DeviceFixture::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Short turns of 2 ms let the condition be asked again soon, also when another thread and
        // not a message makes it true.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

void DeviceFixture::stopTransport (bool discardRecordings)
{
    auto& transport = edit->getTransport();
    juce::Array<engine::InputDeviceInstance*> taking;

    // The list is made before the stop, while the inputs still report that they are recording.
    for (auto* i : edit->getEditInputDevices().getAllInputDevices())
        if (i->isRecording())
            taking.add (i);

    // The transport stops the inputs taking input first, then waits for two blocks:
    // they may only run once it has, or they would still be recorded.
    std::thread stepper;
    auto* d = nullDevice();

    if (transport.isRecording() && ! taking.isEmpty() && d != nullptr && d->isStepped())
    {
        // transport.stop holds this thread until two blocks have passed, so another thread has to
        // let them through.
        stepper = std::thread ([taking, d]
        {
            auto letGo = [&] { return std::none_of (taking.begin(), taking.end(), [] (auto* i) { return i->isRecording(); }); };

            // The wait is limited to 60000 turns of at least 1 ms, about a minute or more. The
            // blocks are allowed even if it runs out, so that the stop is not left waiting for
            // them.
            for (int i = 0; i < 60000 && ! letGo(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            d->allowBlocks (2);
        });
    }

    transport.stop (discardRecordings, false);

    // Joined before leaving, since destroying a thread that is still joinable ends the program.
    if (stepper.joinable())
        stepper.join();
}

juce::AudioBuffer<float> DeviceFixture::captureOutput (int numSamples)
{
    auto* d = nullDevice();

    if (d == nullptr)
        return {};

    // The capture is set up before the blocks run, so the first sample is the next one played.
    // Blocks are rounded up: at 512 samples each, 4096 need 8 and 4097 need 9.
    d->captureOutput (numSamples);
    EXPECT_TRUE (d->runBlocks ((numSamples + d->getCurrentBufferSizeSamples() - 1) / d->getCurrentBufferSizeSamples()));
    EXPECT_TRUE (d->isCaptureComplete());
    return d->getCapturedOutput();
}

juce::File DeviceFixture::writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto file = settingsFolder.getChildFile (name + ".wav");
    juce::WavAudioFormat wav;
    // The writer takes over the stream and finishes the file when it is destroyed on return, so
    // the caller gets a complete one. With 32 bits JUCE writes floating point, which keeps the
    // test signal free of integer rounding.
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
    // The clip is named after its file without the ending, so "tone.wav" gives "tone"; start and
    // end are in seconds.
    track.insertWaveClip (file.getFileNameWithoutExtension(), file, { { start, end }, 0.0 }, false);
}

} // namespace devicetest
