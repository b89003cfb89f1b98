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

class ReaperImportPlayback : public ItemsTest
{
protected:
    std::unique_ptr<Session> session = std::make_unique<Session> (getItemsEngine());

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
