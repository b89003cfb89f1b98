// The arpeggiator in an Edit: a MIDI clip holds a chord, the arpeggiator heads the
// track, a recorder behind it notes every note on its sample, and the Edit renders
// through the engine's graph across a tempo change.

#include "ArpTestSupport.h"
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/render/Renderer.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

using namespace arptest;

namespace
{
constexpr double rate = 48000.0;

/** Notes what reaches it on the Edit's timeline. Audio thread: the list is sized
    on the message thread before the render. */
class NoteRecorder : public engine::Plugin
{
public:
    static const char* xmlTypeName;

    explicit NoteRecorder (const engine::PluginCreationInfo& info) : Plugin (info) { events.reserve (4096); }
    ~NoteRecorder() override {}

    juce::String getPluginType() override       { return xmlTypeName; }
    bool takesMidiInput() override              { return true; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        if (rc.bufferForMidiMessages == nullptr)
            return;

        const auto start = (juce::int64) std::llround (rc.editTime.getStart() * getSampleRate());

        if (events.size() + (size_t) rc.bufferForMidiMessages->size() < events.capacity())
            collect (*rc.bufferForMidiMessages, start, getSampleRate(), events);
    }

    std::vector<NoteEvent> events;
};

const char* NoteRecorder::xmlTypeName = "testNoteRecorder";

struct Headless : public engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override     { return false; }
    int getNumberOfCPUsToUseForAudio() override     { return 1; }
};

struct ArpInAnEdit : public ::testing::Test
{
    ArpInAnEdit()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tolva-arp-tests-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))),
          engine (testsupport::engineStorage ("TolvaArpTests", folder.getChildFile ("settings")),
                  std::make_unique<engine::UIBehaviour>(), std::make_unique<Headless>())
    {
        engine.getPluginManager().createBuiltInType<TolvaArpPlugin>();
        engine.getPluginManager().createBuiltInType<NoteRecorder>();
        edit = engine::Edit::createEmptyEdit (engine);
    }

    ~ArpInAnEdit() override
    {
        edit.reset();
        folder.deleteRecursively();
    }

    juce::AudioBuffer<float> render (double seconds)
    {
        engine::Renderer::Parameters p (*edit);
        p.time = { 0.0, seconds };
        p.sampleRateForAudio = rate;
        p.blockSizeForAudio = 64;
        p.numWorkerThreads = 0;
        return engine::Renderer::renderToBuffer (p);
    }

    juce::File folder;
    engine::Engine engine;
    std::unique_ptr<engine::Edit> edit;
};
} // namespace

// 120 BPM up to beat 4 (2 s), 90 BPM after: the steps (a quarter beat each) lie
// 6000 samples apart, then 8000, each half a step long, C E G in turn.
TEST_F (ArpInAnEdit, StepsFollowATempoChangeOnExactSamples)
{
    auto& tempo = edit->getTempoSequence();
    tempo.setTempoBpm (0, 120.0);
    tempo.insertTempo (4.0, 90.0, 0.0f);

    auto* track = edit->getAudioTracks().getFirst();
    ASSERT_NE (track, nullptr);
    const double end = 2.0 + 4.0 / 1.5;     // beat 8
    auto clip = track->insertMIDIClip ("chord", engine::TimeRange (0.0, end));
    auto& seq = clip->getSequence();
    seq.addNote (60, 0.0, 8.0, 100, 0, nullptr);
    seq.addNote (64, 0.0, 8.0, 100, 0, nullptr);
    seq.addNote (67, 0.0, 8.0, 100, 0, nullptr);

    auto arpState = engine::Plugin::create (TolvaArpPlugin::xmlTypeName);
    arpState.setProperty ("arpMode", 1, nullptr);
    auto* arp = dynamic_cast<TolvaArpPlugin*> (track->pluginList.insertPlugin (arpState, 0).get());
    ASSERT_NE (arp, nullptr);
    auto* recorder = dynamic_cast<NoteRecorder*> (track->pluginList.insertPlugin (engine::Plugin::create (NoteRecorder::xmlTypeName), 1).get());
    ASSERT_NE (recorder, nullptr);

    render (end);

    std::vector<juce::int64> starts, lengths;
    std::vector<int> notes;
    const int order[] = { 60, 64, 67 };

    for (int k = 0; k < 32; ++k)
    {
        const bool slow = k >= 16;
        starts.push_back (slow ? 96000 + (k - 16) * 8000 : k * 6000);
        lengths.push_back (slow ? 4000 : 3000);
        notes.push_back (order[k % 3]);
    }

    auto got = recorder->events;
    EXPECT_EQ (onSamples (got), starts);
    EXPECT_EQ (noteLengths (got), lengths);
    EXPECT_EQ (onNotes (got), notes);
}

// Rates and gates across the same tempo change, against the steps worked out from
// the tempo map: step k at beat k x the rate's length, ending the gate's share of
// a step later, each on the sample of its time.
TEST_F (ArpInAnEdit, RatesAndGatesAcrossATempoChange)
{
    auto& tempo = edit->getTempoSequence();
    tempo.setTempoBpm (0, 120.0);
    tempo.insertTempo (4.0, 90.0, 0.0f);
    const auto map = tempo.getTempoMap();
    const double end = map.toTime (8.0);

    auto* track = edit->getAudioTracks().getFirst();
    auto clip = track->insertMIDIClip ("note", engine::TimeRange (0.0, end));
    clip->getSequence().addNote (62, 0.0, 8.0, 90, 0, nullptr);

    auto* arp = dynamic_cast<TolvaArpPlugin*> (track->pluginList.insertPlugin (engine::Plugin::create (TolvaArpPlugin::xmlTypeName), 0).get());
    auto* recorder = dynamic_cast<NoteRecorder*> (track->pluginList.insertPlugin (engine::Plugin::create (NoteRecorder::xmlTypeName), 1).get());
    ASSERT_NE (arp, nullptr);
    ASSERT_NE (recorder, nullptr);
    arp->setMode (1);

    struct Case { int rate; float gate; };

    for (auto c : { Case { 1, 0.25f }, Case { 4, 1.0f }, Case { 0, 0.05f }, Case { 2, 0.6f } })
    {
        arp->setRate (c.rate);
        arp->state.setProperty ("arpGate", c.gate, nullptr);
        recorder->events.clear();
        render (end);

        const double step = TolvaArpPlugin::rateBeats (c.rate);
        std::vector<juce::int64> starts, lengths;
        auto sampleOf = [&] (double beat) { return (juce::int64) std::llround (map.toTime (beat) * rate); };

        for (int k = 0; k * step < 8.0 - 1.0e-9; ++k)
        {
            const double b = k * step;
            starts.push_back (sampleOf (b));
            auto off = b + c.gate * step;
            lengths.push_back (off < 8.0 - 1.0e-9 ? sampleOf (off) - sampleOf (b) : -1);
        }

        // The last note may still sound when the render ends.
        auto gotLengths = noteLengths (recorder->events);
        if (! gotLengths.empty() && lengths.back() < 0)
            gotLengths.back() = -1;

        EXPECT_EQ (onSamples (recorder->events), starts) << "rate " << c.rate << ", gate " << c.gate;
        EXPECT_EQ (gotLengths, lengths) << "rate " << c.rate << ", gate " << c.gate;
    }
}

// Played live, block by block on a marked audio thread (so the guard fails the test
// on any allocation or lock), the arpeggio lands on the same samples as rendered.
TEST_F (ArpInAnEdit, LivePlaybackStepsAsTheRenderDoesWithoutTheHeap)
{
    auto& tempo = edit->getTempoSequence();
    tempo.setTempoBpm (0, 120.0);
    tempo.insertTempo (4.0, 90.0, 0.0f);
    const double end = tempo.toTime (8.0);

    auto* track = edit->getAudioTracks().getFirst();
    auto clip = track->insertMIDIClip ("chord", engine::TimeRange (0.0, end));
    for (int note : { 60, 64, 67 })
        clip->getSequence().addNote (note, 0.5, 7.0, 100, 0, nullptr);

    auto arpState = engine::Plugin::create (TolvaArpPlugin::xmlTypeName);
    arpState.setProperty ("arpMode", 3, nullptr);
    arpState.setProperty ("arpRate", 4, nullptr);
    arpState.setProperty ("arpOctaves", 2, nullptr);
    track->pluginList.insertPlugin (arpState, 0);
    auto* recorder = dynamic_cast<NoteRecorder*> (track->pluginList.insertPlugin (engine::Plugin::create (NoteRecorder::xmlTypeName), 1).get());
    ASSERT_NE (recorder, nullptr);

    render (end);
    const auto rendered = recorder->events;
    ASSERT_GT (onSamples (rendered).size(), 40u);
    recorder->events.clear();

    engine::graph::EditPlaybackContext context (*edit);
    context.setAudioFormat (rate, 64, 2);
    context.play (0.0);
    juce::AudioBuffer<float> block (2, 64);

    for (juce::int64 done = 0; done < (juce::int64) (end * rate); done += 64)
    {
        audiothreadguard::AudioThreadScope audioThread;
        context.process (block.getArrayOfWritePointers(), 2, 64);
    }

    const auto live = recorder->events;
    EXPECT_EQ (onSamples (live), onSamples (rendered));
    EXPECT_EQ (onNotes (live), onNotes (rendered));
    EXPECT_EQ (noteLengths (live), noteLengths (rendered));
}

// A saved Edit gives the arpeggiator back with its settings.
TEST_F (ArpInAnEdit, ComesBackFromASavedEdit)
{
    auto* track = edit->getAudioTracks().getFirst();
    auto* arp = dynamic_cast<TolvaArpPlugin*> (track->pluginList.insertPlugin (engine::Plugin::create (TolvaArpPlugin::xmlTypeName), 0).get());
    ASSERT_NE (arp, nullptr);
    arp->setMode (5);
    arp->setRate (2);
    arp->state.setProperty ("arpOctaves", 3, nullptr);
    arp->state.setProperty ("arpGate", 0.25f, nullptr);

    auto xml = edit->state.toXmlString();
    edit.reset();

    engine::Edit::Options options { engine, juce::ValueTree::fromXml (xml), engine::ProjectItemID::createNewID (0) };
    edit = engine::Edit::createEdit (options);
    ASSERT_NE (edit, nullptr);
    EXPECT_TRUE (edit->getLoadReport().isEmpty()) << edit->getLoadReport().joinIntoString ("\n");

    TolvaArpPlugin* loaded = nullptr;
    for (auto* p : edit->getAudioTracks().getFirst()->pluginList.getPlugins())
        if (auto* a = dynamic_cast<TolvaArpPlugin*> (p))
            loaded = a;

    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getMode(), 5);
    EXPECT_EQ (loaded->getRate(), 2);
    EXPECT_EQ (loaded->getOctaves(), 3);
    EXPECT_FLOAT_EQ (loaded->getGate(), 0.25f);
}
