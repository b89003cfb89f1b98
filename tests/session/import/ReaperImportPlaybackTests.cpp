// REAPER projects written here line by line, imported into a Session and
// rendered through its Edit: what the import made must play as REAPER would
// play the same material, measured against references written from the
// project's own numbers.

#include "session/import/SessionReaperImport.h"
#include "tests/session/ops/ItemsTestSession.h"

namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** A sine of `hz` at `amplitude` on both channels. */
    juce::AudioBuffer<float> tone (double seconds, double hz, float amplitude)
    {
        juce::AudioBuffer<float> b (2, (int) std::llround (seconds * ItemsTest::rate));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto v = amplitude * (float) std::sin (twoPi * hz * i / ItemsTest::rate);
            b.setSample (0, i, v);
            b.setSample (1, i, v);
        }
        return b;
    }

    /** A project body's lines joined, each as REAPER writes it. */
    juce::String lines (std::initializer_list<const char*> l)
    {
        juce::StringArray a;
        for (auto* line : l)
            a.add (line);
        return a.joinIntoString ("\n");
    }
}

/** An instrument of eight outputs: pair p (outputs 2p+1 and 2p+2) plays a
    sine of pairHz (p) at 0.2, in phase with the timeline. */
class EightOutPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit EightOutPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~EightOutPlugin() override {}

    static double pairHz (int pair)                     { return std::array<double, 4> { 200.0, 500.0, 1100.0, 2300.0 }[(size_t) pair]; }
    static constexpr float amplitude = 0.2f;

    juce::String getPluginType() override               { return xmlTypeName; }
    bool isSynth() override                             { return true; }
    int getNumOutputChannelsGivenInputs (int) override  { return 8; }
    void initialise (const engine::PluginInitialisationInfo& info) override { sampleRate = info.sampleRate; }

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        for (int ch = 0; ch < std::min (8, b.getNumChannels()); ++ch)
            for (int j = rc.bufferStartSample; j < rc.bufferStartSample + rc.getNumSamples(); ++j)
                b.setSample (ch, j, amplitude * (float) std::sin (twoPi * pairHz (ch / 2) * (double) (rc.position.timelineSample + j) / sampleRate));
    }

private:
    double sampleRate = 48000.0;
};
const char* EightOutPlugin::xmlTypeName = "testEightOut";

/** A ducker keyed on its inputs 3 and 4: its main pair is multiplied by
    1 - 2 * (the larger of the two keys' magnitudes), at least 0. */
class KeyDuckPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;
    explicit KeyDuckPlugin (const engine::PluginCreationInfo& info) : Plugin (info) {}
    ~KeyDuckPlugin() override {}

    juce::String getPluginType() override               { return xmlTypeName; }
    bool canSidechain() override                        { return true; }
    int getNumOutputChannelsGivenInputs (int) override  { return 2; }
    void initialise (const engine::PluginInitialisationInfo&) override {}

    void applyToBuffer (const engine::PluginRenderContext& rc) override
    {
        auto& b = *rc.destBuffer;
        if (b.getNumChannels() < 4)
            return;
        for (int j = rc.bufferStartSample; j < rc.bufferStartSample + rc.getNumSamples(); ++j)
        {
            const auto key = std::max (std::abs (b.getSample (2, j)), std::abs (b.getSample (3, j)));
            const auto gain = std::max (0.0f, 1.0f - 2.0f * key);
            b.setSample (0, j, b.getSample (0, j) * gain);
            b.setSample (1, j, b.getSample (1, j) * gain);
        }
    }
};
const char* KeyDuckPlugin::xmlTypeName = "testKeyDuck";

class ReaperImportPlayback : public ItemsTest
{
protected:
    std::unique_ptr<Session> session = std::make_unique<Session> (getItemsEngine());

    void SetUp() override
    {
        ItemsTest::SetUp();
        static const bool registered = []
        {
            getItemsEngine().getPluginManager().createBuiltInType<EightOutPlugin>();
            getItemsEngine().getPluginManager().createBuiltInType<KeyDuckPlugin>();
            return true;
        }();
        juce::ignoreUnused (registered);

        // The two test plug-ins as installed VST3s, for the import's lookup.
        auto& known = getItemsEngine().getPluginManager().knownPluginList;
        for (auto* name : { "Eight Out", "Key Duck" })
        {
            juce::PluginDescription d;
            d.name = name;
            d.manufacturerName = "Tests";
            d.pluginFormatName = "VST3";
            d.fileOrIdentifier = juce::String ("/tests/") + name + ".vst3";
            d.uniqueId = d.deprecatedUid = (int) juce::DefaultHashFunctions::generateHash (d.fileOrIdentifier, 1 << 30) + 1;
            known.addType (d);
        }
    }

    void TearDown() override
    {
        getItemsEngine().getPluginManager().knownPluginList.clear();
        session.reset();
        ItemsTest::TearDown();
    }

    juce::File writeProject (const juce::String& body)
    {
        const auto file = scratch.getFile().getChildFile ("song.rpp");
        EXPECT_TRUE (file.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n" + body + "\n>\n"));
        return file;
    }

    ReaperImportResult import (const juce::String& body)
    {
        ReaperPluginHost host;
        host.listVst3Files = [] { return juce::StringArray(); };
        host.vst2FoldersSet = true;
        // A found plug-in is the test type of its name, put on the insert.
        host.addEffect = [this] (int target, const juce::PluginDescription& d, const juce::MemoryBlock&,
                                 const juce::MemoryBlock&, bool)
        {
            auto* track = session->getMixer().getInsertTrack (target);
            if (track == nullptr)
                return juce::String ("no insert");
            const auto type = d.name == "Eight Out" ? EightOutPlugin::xmlTypeName : KeyDuckPlugin::xmlTypeName;
            track->pluginList.insertPlugin (engine::Plugin::create (type), track->pluginList.size());
            return juce::String();
        };
        host.countEffects = [] (int) { return 0; };
        return importReaperProject (*session, writeProject (body), host);
    }

    /** The largest difference over [from, to) on both channels, in dB below
        the reference's peak there. */
    static double nullDb (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference, int from, int to)
    {
        double worst = -400.0;
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, nullDepthDb (got, ch, channelOf (reference, ch), from, to));
        return worst;
    }

    static int sampleAt (double seconds) { return (int) std::llround (seconds * rate); }
};

TEST_F (ReaperImportPlayback, ItemsASendAndAVolumeEnvelopePlayAsTheProjectSaysTheyDo)
{
    // Lead: a tone from 0.25 s, starting 0.1 s into its file, on a fader at
    // -6 dB, sending a quarter of its sound (post-fader) to Verb.
    // Verb: a second tone from 1 s to 2 s; its volume envelope jumps to half
    // at 1.5 s, which also lowers what it receives from Lead.
    const auto lead = tone (2.0, 440.0, 0.4f);
    const auto other = tone (2.0, 1250.0, 0.3f);
    writeWav ("lead", lead);
    writeWav ("other", other);

    const auto body = lines ({
        "TEMPO 120 4 4",
        "<TRACK {L}",
        "  NAME Lead",
        "  VOLPAN 0.5 0 -1 -1 1",
        "  <ITEM",
        "    POSITION 0.25",
        "    LENGTH 1",
        "    SOFFS 0.1",
        "    <SOURCE WAVE",
        "      FILE \"lead.wav\"",
        "    >",
        "  >",
        ">",
        "<TRACK {V}",
        "  NAME Verb",
        "  VOLPAN 1 0 -1 -1 1",
        "  AUXRECV 0 0 0.25 0 0 0 0 0 0 -1:U 0 -1 ''",
        "  <ITEM",
        "    POSITION 1",
        "    LENGTH 1",
        "    <SOURCE WAVE",
        "      FILE other.wav",
        "    >",
        "  >",
        "  <VOLENV2",
        "    ACT 1 -1",
        "    PT 0 1 1",
        "    PT 1.5 0.5 1",
        "  >",
        ">" });
    const auto r = import (body);
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (r.audioItems, 2) << r.notes.joinIntoString ("\n");
    ASSERT_EQ (r.sends, 1);
    ASSERT_EQ (r.envelopes, 1);

    const auto got = render (*session, 2.5);

    juce::AudioBuffer<float> reference (2, sampleAt (2.5));
    reference.clear();
    for (int i = 0; i < reference.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double verbGain = t < 1.5 ? 1.0 : 0.5;
        double v = 0.0;
        if (t >= 0.25 && t < 1.25)
        {
            const auto leadSample = lead.getSample (0, i - sampleAt (0.25) + sampleAt (0.1));
            v += 0.5 * leadSample + 0.5 * 0.25 * verbGain * leadSample;
        }
        if (t >= 1.0 && t < 2.0)
            v += verbGain * other.getSample (0, i - sampleAt (1.0));
        reference.setSample (0, i, (float) v);
        reference.setSample (1, i, (float) v);
    }

    // Everywhere but the few milliseconds in which the fader moves to the
    // envelope's new value.
    EXPECT_LT (nullDb (got, reference, 0, sampleAt (1.5)), -80.0);
    EXPECT_LT (nullDb (got, reference, sampleAt (1.53), sampleAt (2.5)), -80.0);
}

TEST_F (ReaperImportPlayback, DrumTracksReceivingPairsOfAnEightOutputInstrumentEachPlayTheirOwnPair)
{
    // Kit's instrument plays a tone per output pair and goes nowhere itself;
    // the four drum tracks each take one pair, each at a fader of its own, so
    // which pair arrives where reads off the level of each tone.
    const double faders[] { 1.0, 0.5, 0.25, 0.125 };
    juce::StringArray body { "TEMPO 120 4 4",
                             "<TRACK {K}", "  NAME Kit", "  NCHAN 8", "  MAINSEND 0 0",
                             "  <FXCHAIN", "    <VST \"VST3i: Eight Out (Tests) (8 out)\" \"Eight Out.vst3\" 0", "    >", "  >", ">" };
    const char* names[] { "Kick", "Snare", "Hats", "Toms" };
    for (int pair = 0; pair < 4; ++pair)
    {
        body.add ("<TRACK");
        body.add (juce::String ("  NAME ") + names[pair]);
        body.add ("  VOLPAN " + juce::String (faders[pair]) + " 0 -1 -1 1");
        body.add ("  AUXRECV 0 0 1 0 0 0 0 " + juce::String (2 * pair) + " 0 -1:U 0 -1 ''");
        body.add (">");
    }
    const auto r = import (body.joinIntoString ("\n"));
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (r.pluginsLoaded, 1) << r.pluginsNotLoaded.joinIntoString ("\n");
    ASSERT_EQ (r.sends, 4);
    EXPECT_EQ (r.keys, 0);

    const auto got = render (*session, 0.5);
    juce::AudioBuffer<float> reference (2, got.getNumSamples());
    for (int i = 0; i < reference.getNumSamples(); ++i)
    {
        double v = 0.0;
        for (int pair = 0; pair < 4; ++pair)
            v += faders[pair] * EightOutPlugin::amplitude * std::sin (twoPi * EightOutPlugin::pairHz (pair) * i / rate);
        reference.setSample (0, i, (float) v);
        reference.setSample (1, i, (float) v);
    }
    EXPECT_LT (nullDb (got, reference, 0, got.getNumSamples()), -80.0);
}

TEST_F (ReaperImportPlayback, AReceiveIntoChannelsThreeAndFourKeysTheTracksPlugInAndDucksIt)
{
    // Key plays a steady 0.25 from 1 s to 2 s and goes nowhere itself; Pad's
    // ducker hears it on its inputs 3/4 and halves Pad while it lasts.
    const auto pad = tone (3.0, 440.0, 0.4f);
    juce::AudioBuffer<float> key (2, sampleAt (1.0));
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (key.getWritePointer (ch), 0.25f, key.getNumSamples());
    writeWav ("pad", pad);
    writeWav ("key", key);

    // Muted, the receive keys nothing, as in REAPER.
    for (const bool muted : { false, true })
    {
        session = std::make_unique<Session> (getItemsEngine());
        const auto receive = juce::String ("  AUXRECV 0 0 1 0 ") + (muted ? "1" : "0") + " 0 0 0 2 -1:U 0 -1 ''";
        const auto body = lines ({
            "TEMPO 120 4 4",
            "<TRACK", "  NAME Key", "  MAINSEND 0 0",
            "  <ITEM", "    POSITION 1", "    LENGTH 1", "    <SOURCE WAVE", "      FILE key.wav", "    >", "  >",
            ">",
            "<TRACK", "  NAME Pad", "  NCHAN 4",
            receive.toRawUTF8(),
            "  <FXCHAIN", "    <VST \"VST3: Key Duck (Tests)\" \"Key Duck.vst3\" 0", "    >", "  >",
            "  <ITEM", "    POSITION 0", "    LENGTH 3", "    <SOURCE WAVE", "      FILE pad.wav", "    >", "  >",
            ">" });
        const auto r = import (body);
        ASSERT_EQ (r.error, "");
        EXPECT_EQ (r.keys, muted ? 0 : 1) << r.notes.joinIntoString ("\n");
        EXPECT_EQ (r.sends, 0) << "a key is not a send into the track's sound";
        EXPECT_TRUE (session->getMixer().getInsertSends (1).empty());
        EXPECT_EQ (r.notes.contains ("Pad: the receive from Key into channels 3/4 was muted, so it keys nothing here; it was left out."), muted)
            << r.notes.joinIntoString ("\n");

        const auto got = render (*session, 3.0);
        juce::AudioBuffer<float> reference (2, got.getNumSamples());
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float gain = ! muted && t >= 1.0 && t < 2.0 ? 0.5f : 1.0f;
            for (int ch = 0; ch < 2; ++ch)
                reference.setSample (ch, i, gain * pad.getSample (ch, std::min (i, pad.getNumSamples() - 1)));
        }
        EXPECT_LT (nullDb (got, reference, 0, sampleAt (3.0) - 1), -80.0) << (muted ? "muted" : "heard");
    }
}

TEST_F (ReaperImportPlayback, AReceiveSummedToMonoAndUpsideDownPlaysSo)
{
    // Source has a different tone on each side and goes nowhere itself; Sum
    // receives it summed to mono and upside down: both sides carry
    // -(left + right) / 2.
    juce::AudioBuffer<float> source (2, sampleAt (1.0));
    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        source.setSample (0, i, 0.4f * (float) std::sin (twoPi * 300.0 * i / rate));
        source.setSample (1, i, 0.3f * (float) std::sin (twoPi * 700.0 * i / rate));
    }
    writeWav ("source", source);

    const auto r = import (lines ({
        "TEMPO 120 4 4",
        "<TRACK", "  NAME Source", "  MAINSEND 0 0",
        "  <ITEM", "    POSITION 0", "    LENGTH 1", "    <SOURCE WAVE", "      FILE source.wav", "    >", "  >",
        ">",
        "<TRACK", "  NAME Sum",
        "  AUXRECV 0 0 1 0 0 1 1 0 0 -1:U 0 -1 ''",
        ">" }));
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (r.sends, 1);

    const auto got = render (*session, 1.0);
    juce::AudioBuffer<float> reference (2, got.getNumSamples());
    for (int i = 0; i < reference.getNumSamples(); ++i)
    {
        const auto v = -(source.getSample (0, std::min (i, source.getNumSamples() - 1)) + source.getSample (1, std::min (i, source.getNumSamples() - 1))) / 2.0f;
        reference.setSample (0, i, v);
        reference.setSample (1, i, v);
    }
    EXPECT_LT (nullDb (got, reference, 0, sampleAt (1.0) - 1), -80.0);
}

TEST_F (ReaperImportPlayback, AKeyWhoseChannelsLieBeyondEveryInputWiresNothingThere)
{
    // A group of 510 channels from channel 1 into channels 61 on: only the
    // wires into the inputs a plug-in's node takes (up to 64) are made.
    const auto r = import (lines ({
        "<TRACK", "  NAME Key", ">",
        "<TRACK", "  NAME Pad",
        "  AUXRECV 0 0 1 0 0 0 0 261120 60 -1:U 0 -1 ''",
        "  <FXCHAIN", "    <VST \"VST3: Key Duck (Tests)\" \"Key Duck.vst3\" 0", "    >", "  >",
        ">" }));
    ASSERT_EQ (r.keys, 1) << r.notes.joinIntoString ("\n");
    engine::Plugin* duck = nullptr;
    for (auto* p : session->getMixer().getInsertTrack (2)->pluginList)
        if (p->getPluginType() == KeyDuckPlugin::xmlTypeName)
            duck = p;
    ASSERT_NE (duck, nullptr);
    ASSERT_EQ (duck->getNumWires(), 4);
    for (int i = 0; i < duck->getNumWires(); ++i)
    {
        EXPECT_EQ (duck->getWire (i).sourceChannel, i);
        EXPECT_EQ (duck->getWire (i).destChannel, 60 + i);
    }
}

TEST_F (ReaperImportPlayback, FaderScaledVolumeEnvelopesPlayTheAmplitudesTheyHold)
{
    // VOLTYPE 1 envelopes as real REAPER 6.x projects hold them (the point
    // values are those reported of four real files, 6.40 to 6.69; the files
    // are not here): +12 dB on a fader at -12 dB, unity with the fields REAPER
    // adds, and a ride held at its two ends, 0.108 and 1.13. REAPER plays the
    // track at fader times envelope; the import's level is nulled against that.
    const auto source = tone (2.0, 440.0, 0.4f);
    writeWav ("vox", source);

    struct Case
    {
        const char* what;
        const char* volpan;
        std::vector<const char*> envelope;
        double faderGain;
        /** The amplitude held from each time on (the ride's rise between is left out). */
        std::vector<std::pair<double, double>> held;
    };
    const Case cases[] = {
        { "+12 dB", "VOLPAN 0.25118864 0", { "VOLTYPE 1", "PT 0 3.98107171" }, 0.25118864, { { 0.0, 3.98107171 } } },
        { "unity", "VOLPAN 0.5 0", { "VOLTYPE 1", "PT 0 1 0 0 1" }, 0.5, { { 0.0, 1.0 } } },
        { "a ride", "VOLPAN 1 0", { "VOLTYPE 1", "PT 0 0.108 0", "PT 0.8 0.108 0", "PT 1.2 1.13 0" }, 1.0, { { 0.0, 0.108 }, { 1.2, 1.13 } } },
        { "plain gain", "VOLPAN 1 0", { "VOLTYPE 0", "PT 0 0.5 0" }, 1.0, { { 0.0, 0.5 } } },
    };

    for (const auto& k : cases)
    {
        session = std::make_unique<Session> (getItemsEngine());
        juce::StringArray body { "TEMPO 120 4 4", "<TRACK {V}", "  NAME Vox", juce::String ("  ") + k.volpan,
                                 "  <ITEM", "    POSITION 0", "    LENGTH 2", "    <SOURCE WAVE", "      FILE \"vox.wav\"", "    >", "  >",
                                 "  <VOLENV2", "    ACT 1 -1" };
        for (auto* line : k.envelope)
            body.add (juce::String ("    ") + line);
        body.addArray ({ "  >", ">" });

        const auto r = import (body.joinIntoString ("\n"));
        ASSERT_EQ (r.error, "") << k.what;
        ASSERT_EQ (r.envelopes, 1) << k.what << ": " << r.notes.joinIntoString ("\n");

        const auto got = render (*session, 2.0);
        for (size_t h = 0; h < k.held.size(); ++h)
        {
            const auto [from, amplitude] = k.held[h];
            const auto to = h + 1 < k.held.size() ? k.held[h + 1].first - 0.4 : 2.0;
            juce::AudioBuffer<float> reference (2, sampleAt (2.0));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                    reference.setSample (ch, i, (float) (k.faderGain * amplitude * source.getSample (ch, i)));
            // After the few milliseconds in which the fader reaches the level.
            EXPECT_LT (nullDb (got, reference, sampleAt (from + 0.05), sampleAt (to)), -80.0)
                << k.what << ", from " << from << " s at " << amplitude;
        }
    }
}
