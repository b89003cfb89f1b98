// The progress window of long jobs: a Cancel lets the job's own thread let go
// of its work (the half-written file, the encoder) while the message loop goes
// on, and the file the render was to replace stays.

#include "app/Behaviours.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/playback/AudioOutput.h"
#include "engine/render/ProcessEncoderFormat.h"
#include "engine/render/Renderer.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "session/ops/SessionItems.h"
#include "session/templates/SessionEnvironment.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

namespace
{
/** What the slow encoder saw as it was stopped. */
struct Stopping
{
    std::atomic<int> ticks { 0 };           // turns of the message loop (a 10 ms timer)
    std::atomic<int> stops { 0 }, ticksAtStart { -1 }, ticksAtEnd { -1 };
    std::atomic<bool> onMessageThread { false };
};

/** An encoder writing a few bytes a block, slowly (as a program would take
    its input), and slow to stop when let go unfinished: half a second, as a
    child process that ends late or a file closed on a slow disk. */
struct SlowEncoderWriter final : engine::ProcessEncoderWriter
{
    SlowEncoderWriter (const juce::File& file, double rate, int channels, Stopping& s)
        : ProcessEncoderWriter (nullptr, "Slow", rate, (unsigned int) channels, 32), stream (file.createOutputStream()),
          stopping (s)
    {
        usesFloatingPointData = true;
    }

    ~SlowEncoderWriter() override
    {
        if (stream == nullptr)
            return;
        stopping.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        stopping.ticksAtStart = stopping.ticks.load();
        juce::Thread::sleep (500);
        stream.reset();
        stopping.ticksAtEnd = stopping.ticks.load();
        ++stopping.stops;
    }

    bool write (const int**, int numSamples) override
    {
        juce::Thread::sleep (1);
        return stream != nullptr && stream->writeInt (numSamples);
    }

    bool finish (juce::String&) override
    {
        stream.reset();
        return true;
    }

    juce::String failureReason() override     { return {}; }

    std::unique_ptr<juce::FileOutputStream> stream;
    Stopping& stopping;
};

struct SlowEncoderFormat final : engine::ProcessEncoderFormat
{
    explicit SlowEncoderFormat (Stopping& s) : ProcessEncoderFormat ("Slow", ".slow"), stopping (s) {}

    juce::Array<int> getPossibleSampleRates() override   { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override     { return { 32 }; }
    bool canDoStereo() override                          { return true; }
    bool canDoMono() override                            { return true; }

    std::unique_ptr<engine::ProcessEncoderWriter> createWriterForFile (const juce::File& file, double rate, int channels,
                                                                       const engine::RenderTags&, juce::String&) override
    {
        return std::make_unique<SlowEncoderWriter> (file, rate, channels, stopping);
    }

    Stopping& stopping;
};

/** Clicks the Cancel button of the modal window, as the user does. */
bool clickCancel()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr)
        return false;
    for (auto* child : modal->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Cancel")
        {
            button->triggerClick();
            return true;
        }
    return false;
}
}

TEST (JobProgressWindow, ACancelStopsTheEncoderOnTheJobsThreadWhileTheMessageLoopGoesOnAndKeepsTheOldFile)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    auto& environment = SessionEnvironment::current();
    environment = {};
    environment.demoSamplesFolder = folder.getFile().getChildFile ("Samples");
    environment.builtInTemplatesFolder = folder.getFile().getChildFile ("Built-in templates");

    engine::Engine e (testsupport::engineStorage ("TolvaJobWindowTests", folder.getFile()),
                      std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
    engine::graph::installPlaybackEngine();
    Session session (e);

    // A second of noise in a render of ten minutes, more than the slow
    // encoder takes in the time the test gives it: it is cancelled.
    const auto source = folder.getFile().getChildFile ("noise.wav");
    {
        juce::AudioBuffer<float> noise (2, 48000);
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
        juce::WavAudioFormat wav;
        auto stream = source.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples());
    }
    session.editModel().lanes.push_back ({});
    ASSERT_GE (session.getItems().getAudio().addAudioItem (source, 0, 0.0), 0);

    const auto target = folder.getFile().getChildFile ("Master.slow");
    ASSERT_TRUE (target.replaceWithText ("the old take"));

    Stopping stopping;
    SlowEncoderFormat format (stopping);
    engine::Renderer::Parameters p (session.getEdit());
    p.destFile = target;
    p.audioFormat = &format;
    p.time = { 0.0, 600.0 };
    p.sampleRateForAudio = 48000.0;
    p.numWorkerThreads = 0;

    struct Ticker : juce::Timer
    {
        explicit Ticker (Stopping& s) : stopping (s) { startTimer (10); }
        void timerCallback() override   { ++stopping.ticks; }
        Stopping& stopping;
    } ticker (stopping);
    bool clicked = false;
    juce::Timer::callAfterDelay (400, [&clicked] { clicked = clickCancel(); });

    const auto written = engine::Renderer::renderToFile ("Render", p);

    ASSERT_TRUE (clicked) << "the progress window was up";
    EXPECT_TRUE (TolvaUIBehaviour::lastTaskCancelled.load());
    EXPECT_TRUE (p.cancelled);
    EXPECT_FALSE (written.existsAsFile());
    EXPECT_EQ (target.loadFileAsString(), "the old take");
    EXPECT_EQ (folder.getFile().getChildFile ("Master.slow.saving").exists(), false);
    juce::StringArray names;
    for (const auto& f : folder.getFile().findChildFiles (juce::File::findFiles, false, "Master*"))
        names.add (f.getFileName());
    EXPECT_EQ (names, juce::StringArray ("Master.slow")) << "no part file beside it";

    // The encoder was stopped once, off the message thread, before the render
    // returned; the message loop ran all the while it took.
    EXPECT_EQ (stopping.stops.load(), 1);
    EXPECT_FALSE (stopping.onMessageThread.load());
    EXPECT_GE (stopping.ticksAtEnd.load() - stopping.ticksAtStart.load(), 10)
        << "ticks while the encoder stopped: " << stopping.ticksAtStart.load() << " to " << stopping.ticksAtEnd.load();
}
