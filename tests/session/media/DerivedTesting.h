#pragma once

#include "session/templates/SessionEnvironment.h"

#include "engine/model/Engine.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

#include <map>

/** Runs a job's steps on the calling thread as the engine's default does,
    counting them, and cancels the job after `cancelAfterSteps` steps when that
    is 0 or more: what a user's "Cancel" in the progress window does. */
struct SteppingUIBehaviour : engine::UIBehaviour
{
    static inline int steps = 0;
    static inline int cancelAfterSteps = -1;
    static inline juce::StringArray jobNames;

    void runTaskWithProgressBar (engine::ThreadPoolJobWithProgress& job) override
    {
        jobNames.add (job.getJobName());

        while (! job.shouldExit())
        {
            if (cancelAfterSteps >= 0 && steps >= cancelAfterSteps)
            {
                job.signalJobShouldExit();
                break;
            }

            ++steps;

            if (job.runJob() != juce::ThreadPoolJob::jobNeedsRunningAgain)
                break;
        }
    }
};

/** One engine with the stepping UI behaviour, and a scratch folder that is the
    cache folder of each test. */
class DerivedTest : public ::testing::Test
{
public:
    static engine::Engine& getEngine()
    {
        struct Folder
        {
            juce::File file = juce::File::createTempFile ("derived-tests");
            ~Folder() { file.deleteRecursively(); }
        };
        static Folder folder;
        static engine::Engine e (testsupport::engineStorage ("TolvaDerivedTests", folder.file),
                                 std::make_unique<SteppingUIBehaviour>());
        return e;
    }

protected:
    juce::TemporaryFile scratch;
    std::map<juce::String, juce::var> settings;

    juce::File cacheFolder() const  { return scratch.getFile().getChildFile ("Cache"); }
    juce::File mediaFolder() const  { return scratch.getFile().getChildFile ("Media"); }

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        mediaFolder().createDirectory();
        settings["cache.folder"] = cacheFolder().getFullPathName();
        auto& env = SessionEnvironment::current();
        env = {};
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.rememberedFolder = [this] (const juce::String& key, const juce::File&)
        {
            return scratch.getFile().getChildFile ("Remembered " + key);
        };
        SteppingUIBehaviour::steps = 0;
        SteppingUIBehaviour::cancelAfterSteps = -1;
        SteppingUIBehaviour::jobNames.clear();
    }

    void TearDown() override
    {
        SessionEnvironment::current() = {};
        scratch.getFile().deleteRecursively();
    }

    /** Writes the buffer as a WAV file of the given bit depth (32 = float). */
    static juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    /** The whole file as floats, as the workstation reads it. */
    static juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        EXPECT_NE (reader, nullptr) << file.getFullPathName();
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return audio;
    }

    /** The files under the cache folder, at any depth. */
    juce::StringArray filesInCache() const
    {
        juce::StringArray names;
        for (const auto& f : cacheFolder().findChildFiles (juce::File::findFiles, true))
            names.add (f.getFileName());
        return names;
    }
};
