#pragma once

// A mixer on a Session of the automation engine (real strip and channel-count
// processor, the gain fixture as the outside effect), in a window on the test's
// own display, with steady levels played on inserts and renders to measure.

#include "tests/session/ops/AutomationTestSession.h"
#include "tests/ui/kit/KitTesting.h"

#include "engine/render/Renderer.h"
#include "session/ops/SessionChannelFormats.h"
#include "ui/mixer/MixerComponent.h"
#include "session/ops/SessionInserts.h"

#include <cmath>

class MixerWindowTest : public AutomationTest
{
protected:
    kittest::ScopedSettings store;
    std::unique_ptr<Session> session;
    std::unique_ptr<MixerWindow> window;
    int files = 0;

    std::vector<juce::String> messages;

    void SetUp() override
    {
        AutomationTest::SetUp();
        MixerComponent::messageHook = [this] (const juce::String& title, const juce::String& text) { messages.push_back (title + ": " + text); };
        session = makeSession();
        while ((int) session->getModel().inserts.size() < 3)
            session->getInserts().addInsert();
        session->clearUndoHistory();
    }

    void TearDown() override
    {
        // A menu a test opened stays open and modal unless dismissed.
        juce::PopupMenu::dismissAllActiveMenus();
        kittest::runPendingMessages();
        window.reset();
        session.reset();
        MixerComponent::messageHook = nullptr;
        AutomationTest::TearDown();
    }

    MixerComponent& openMixer (int width = 1300, int height = 800)
    {
        window = std::make_unique<MixerWindow> (*session, nullptr);
        window->setContentComponentSize (width, height);
        window->setVisible (true);
        return window->getMixer();
    }

    MixerComponent& mixer() { return window->getMixer(); }

    /** The Session opened again from its project with only its first n inserts. */
    void keepInserts (int n)
    {
        auto tree = session->getDocument().buildProjectTree (true);
        std::function<void (juce::ValueTree)> trim = [&] (juce::ValueTree t)
        {
            if (t.hasType ("INSERTS"))
                while (t.getNumChildren() > n)
                    t.removeChild (t.getNumChildren() - 1, nullptr);
            for (auto child : t)
                trim (child);
        };
        trim (tree);
        auto file = scratch.getFile().getChildFile ("trimmed.tlv");
        file.replaceWithText (tree.toXmlString());
        session = std::make_unique<Session> (getAutomationEngine(), file);
        ASSERT_TRUE (session->getLoadError().isEmpty()) << session->getLoadError();
        ASSERT_EQ ((int) session->getModel().inserts.size(), n);
        session->clearUndoHistory();
    }
    int undoSteps() const { return (int) session->getUndo().getUndoEntries().size(); }

    /** The Session's change messages, delivered as the message loop would. */
    void deliverChanges()
    {
        session->dispatchPendingMessages();
        kittest::runPendingMessages();
    }

    /** A constant level on every channel of insert n's track for half a second. */
    void playLevelOn (int n, float level, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, (int) rate / 2);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), level, b.getNumSamples());
        auto file = scratch.getFile().getChildFile ("level" + juce::String (++files) + ".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                             (unsigned int) channels, 32, {}, 0));
            ASSERT_NE (w, nullptr);
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        engine::ClipPosition pos { engine::TimeRange::withLength (0.0, b.getNumSamples() / rate), 0.0 };
        session->getMixer().getInsertTrack (n)->insertWaveClip ("level", file, pos, false);
    }

    juce::AudioBuffer<float> render (int channels = 2)
    {
        engine::Renderer::Parameters p (session->getEdit());
        if (channels != 2)
            p.channelLayout = SessionChannelFormats::getLayoutFor (channels);
        p.time = { 0.0, 0.5 };
        p.sampleRateForAudio = rate;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    /** Each channel's value where every ramp has settled. */
    static std::vector<float> settled (const juce::AudioBuffer<float>& out)
    {
        std::vector<float> v;
        for (int c = 0; c < out.getNumChannels(); ++c)
            v.push_back (out.getNumSamples() > (int) (0.4 * rate) ? out.getSample (c, (int) (0.4 * rate)) : 0.0f);
        return v;
    }

    float heard() { auto v = settled (render()); return v.empty() ? 0.0f : v[0]; }

    static void savePicture (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
