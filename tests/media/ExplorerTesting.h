#pragma once

// What the media explorer's tests make: a folder tree of the test's own with
// sound files written from a definition, a folder that really can't be read
// (also when the tests run as root), an audio device without hardware that
// plays block by block, and waiting for a condition with a generous limit.

#include "engine/devices/NullAudioDevice.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace explorertest
{
/** A made folder tree in a temporary folder of its own. */
struct Tree
{
    juce::TemporaryFile temp;
    juce::File root = temp.getFile();

    Tree()  { root.createDirectory(); }
    ~Tree()
    {
        // A folder left unreadable would keep its contents from being deleted.
        for (const auto& f : locked)
            chmod (f.getFullPathName().toRawUTF8(), 0755);
        root.deleteRecursively();
    }

    juce::File folder (const juce::String& path)
    {
        auto f = root.getChildFile (path);
        EXPECT_TRUE (f.createDirectory().wasOk());
        return f;
    }

    juce::File text (const juce::String& path, const juce::String& content = "x")
    {
        auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (f.replaceWithText (content));
        return f;
    }

    /** A sine of `hz` at `level` on every channel (silence for hz 0). */
    juce::File wav (const juce::String& path, double seconds, double rate = 44100.0, int channels = 1, int bits = 16,
                    double hz = 0.0, float level = 0.5f)
    {
        auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> b (channels, (int) std::lround (seconds * rate));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, hz > 0.0 ? level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate) : 0.0f);
        juce::WavAudioFormat format;
        auto stream = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (w, nullptr);
        if (w != nullptr)
        {
            stream.release();
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        return f;
    }

    /** Takes every permission off a folder; restored when the tree goes. */
    void lock (const juce::File& f)
    {
        chmod (f.getFullPathName().toRawUTF8(), 0);
        locked.add (f);
    }

    juce::Array<juce::File> locked;
};

/** Whether this thread can list a folder. Not by access(), which for root
    checks with the full permitted capabilities whatever the effective ones are. */
inline bool canList (const juce::File& folder)
{
    auto* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir != nullptr)
        closedir (dir);
    return dir != nullptr;
}

/** Root reads a folder whatever its permissions say, by the two capabilities
    that override them. While this lives they are out of the calling thread's
    effective set (threads started meanwhile inherit that), so a folder
    without permissions is as unreadable for root as for anyone; then they
    come back. A user without them loses nothing. */
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride()
    {
        if (syscall (SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        changed = syscall (SYS_capset, &header, reduced) == 0;
    }

    ~WithoutPermissionOverride()
    {
        if (changed)
            syscall (SYS_capset, &header, saved);
    }

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool changed = false;
};

template <typename Condition>
bool waitFor (Condition condition, int limitMs = 60000)
{
    for (int waited = 0; ! condition() && waited < limitMs; waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

/** A device manager on the engine's device without hardware, stepped: it
    plays only the blocks a test lets it. */
struct NullDevices : juce::AudioDeviceManager
{
    NullDevices()
    {
        engine::graph::NullAudioDevice::setDefaultStepped (true);
        getAvailableDeviceTypes();
        setCurrentAudioDeviceType (engine::graph::NullAudioDevice::typeName, true);
        auto setup = getAudioDeviceSetup();
        setup.outputDeviceName = engine::graph::NullAudioDevice::defaultName;
        setup.inputDeviceName = {};
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, 2, true);
        setup.sampleRate = 44100.0;
        setup.bufferSize = 512;
        error = setAudioDeviceSetup (setup, true);
        engine::graph::NullAudioDevice::setDefaultStepped (false);
    }

    ~NullDevices() override { closeAudioDevice(); }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new engine::graph::NullAudioDeviceType());
    }

    engine::graph::NullAudioDevice* device() { return dynamic_cast<engine::graph::NullAudioDevice*> (getCurrentAudioDevice()); }

    /** The next `numSamples` the device plays. */
    juce::AudioBuffer<float> listen (int numSamples)
    {
        auto* d = device();
        if (d == nullptr)
            return {};
        d->captureOutput (numSamples);
        EXPECT_TRUE (d->runBlocks ((numSamples + d->getCurrentBufferSizeSamples() - 1) / d->getCurrentBufferSizeSamples()));
        return d->getCapturedOutput();
    }

    /** Plays blocks until the output carries sound (the read-ahead thread
        fills its buffer in its own time); what follows, `numSamples` long. */
    juce::AudioBuffer<float> listenForSound (int numSamples)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - start < 30000)
        {
            auto heard = listen (512);
            if (heard.getNumSamples() > 0 && heard.getMagnitude (0, 0, heard.getNumSamples()) > 0.01f)
                return listen (numSamples);
            juce::Thread::sleep (5);
        }
        return {};
    }

    juce::String error;
};
} // namespace explorertest
