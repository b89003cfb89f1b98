// The multi-output instrument runs: an outside instrument's buses as the
// routing sees them, each routed to a mixer insert and heard there (and only
// there), through refresh, switching the channel off, one insert per output,
// saving, reopening and an older project's plain plug-in type.

#include "selftest/modes/MultiOutTests.h"

#include "selftest/feature/OutsidePlugins.h"
#include "selftest/SelfTestConsole.h"

#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "engine/render/Renderer.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/SessionWriteAccess.h"
#include "ui/main/PerformanceMonitor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace SelfTest
{
namespace
{
// In samples at 48000 Hz this is 0.1 s to 1.1 s, leaving out the start and the tail of the 1.2 s
// render. It is exactly one second long, and signChangePitch depends on that to give its count as
// Hz.
constexpr int windowStart = 4800, windowEnd = 52800;

// Renders the first 1.2 s, 57600 samples, which covers the measuring window. The path is returned
// even if nothing was written; with the old file deleted first, readBack then finds no file and
// not an earlier result.
juce::File renderToTemp (Session& session, const juce::String& name, const juce::String& tag)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    file.deleteFile();
    engine::Renderer::Parameters p (session.getEdit());
    p.destFile = file;
    p.time = engine::TimeRange (0.0, 1.2);
    p.sampleRateForAudio = 48000.0;
    p.bitDepth = 24;
    engine::Renderer::renderToFile (tag, p);
    return file;
}

// The whole file, two channels (a mono file's one repeated); empty when unreadable.
juce::AudioBuffer<float> readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};
    juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// The window is cut to the buffer's length, and a buffer that ends before the window starts
// measures 0.
float windowPeak (const juce::AudioBuffer<float>& b, int channel)
{
    const int end = std::min (b.getNumSamples(), windowEnd);
    return end > windowStart ? b.getMagnitude (channel, windowStart, end - windowStart) : 0.0f;
}

juce::String threeDecimals (float v) { return juce::String (v, 3); }

// An empty list when the channel has no instrument host, so callers check the size before they
// index.
std::vector<MultiOutInstrument::Output> outputsOf (Session& s, int channel)
{
    if (auto* host = s.getRouting().getInstrumentHost (channel))
        return host->getOutputs();
    return {};
}

// Inserts count from 1 here while the list counts from 0: insert 2 is entry 1. Insert 0, the
// Master, has no entry and gives an empty name.
juce::String insertNameOf (const Session& s, int insert)
{
    const auto& inserts = s.getModel().inserts;
    return juce::isPositiveAndBelow (insert - 1, (int) inserts.size()) ? inserts[(size_t) insert - 1].name : juce::String();
}

// The plug-in under test on a new project's instrument channel (channel 0):
// false after its failure line.
bool hostPlugin (Session& session, const juce::PluginDescription& description)
{
    const auto error = session.getChannels().addPluginChannel (description);
    if (error.isNotEmpty())
    {
        printLine ("FAIL: " + error);
        return false;
    }
    return true;
}
} // namespace

std::optional<juce::PluginDescription> loadPluginUnderTest (engine::Engine& engine, const juce::String& path)
{
    auto type = FeatureTests::knownVst3TypeIn (engine, path);
    if (! type)
        printLine ("FAIL: no plugin in " + path);
    return type;
}

// Two sign changes make one cycle, so half the changes in the one-second window is the pitch in
// Hz: a 440 Hz sine changes sign about 880 times and gives 440. Zero counts as positive, so pure
// silence gives 0. A buffer that ends inside the window gives a lower figure, because the count
// isn't scaled to the length.
int signChangePitch (const float* samples, int length)
{
    const int end = std::min (length, windowEnd);
    if (samples == nullptr || end < windowStart + 2)
        return 0;
    int changes = 0;
    for (int i = windowStart + 1; i < end; ++i)
        changes += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
    return changes / 2;
}

// Measures both sides and takes the pitch from the louder one, so a silent or faint side can't
// spoil the count.
RenderMeasure renderKontaktLayout (Session& session, const juce::String& tag)
{
    const auto b = readBack (renderToTemp (session, "tolva_kl_" + tag + ".wav", tag));
    RenderMeasure m;
    if (b.getNumSamples() == 0)
        return m;
    m.left = windowPeak (b, 0);
    m.right = windowPeak (b, 1);
    m.hz = signChangePitch (b.getReadPointer (m.right > m.left ? 1 : 0), b.getNumSamples());
    return m;
}

// Looks at the left channel alone; the measure's right value keeps its default.
RenderMeasure renderMultiOut (Session& session, const juce::String& tag)
{
    const auto b = readBack (renderToTemp (session, "tolva_mo_" + tag + ".wav", tag));
    RenderMeasure m;
    if (b.getNumSamples() == 0)
        return m;
    m.left = windowPeak (b, 0);
    m.hz = signChangePitch (b.getReadPointer (0), b.getNumSamples());
    return m;
}

// Takes one session through a chain of routings, rendering after each change, then saves it and
// opens it twice. Each output of the test instrument has its own pitch (440, 660 and 880 Hz), so
// the pitch heard tells which output reached the master. Faders and routes carry over from step to
// step, so moving a step changes what the later ones hear.
bool multiOutTest (engine::Engine& engine, const juce::String& path)
{
    const auto description = loadPluginUnderTest (engine, path);
    if (! description)
        return false;

    const auto projectFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva_multiout.tlv");
    bool running = true;
    // The three pitches lie 220 Hz apart, so a tolerance of 10 Hz can't take one output for
    // another.
    const auto sounds = [] (const RenderMeasure& m, int hz) { return m.left > 0.1f && std::abs (m.hz - hz) < 10; };
    const auto hzText = [] (const RenderMeasure& m) { return juce::String (m.hz) + " Hz"; };

    {
        // Held in a block of its own so that this session is gone before the saved file is opened
        // in a new one.
        auto session = std::make_unique<Session> (engine);
        if (! hostPlugin (*session, *description))
            return false;
        auto& s = *session;
        const int ch = 0;

        const auto outputs = outputsOf (s, ch);
        // Outputs are known by their first channel, counted from 0. The three stereo buses start
        // at 0, 2 and 4, and those numbers are the keys of the routes below.
        checkLine (running, "outputs recognised (" + juce::String ((int) outputs.size()) + ": "
                                + (outputs.size() > 1 ? outputs[1].name : juce::String()) + ")",
                   outputs.size() == 3 && outputs[1].name == "st.2" && outputs[2].firstChannel == 4);

        s.getSends().setChannelInsert (ch, 1);
        auto m = renderMultiOut (s, "main");
        checkLine (running, "main output plays (" + hzText (m) + ")", sounds (m, 440));

        // A fader at -100 dB scales by 0.00001, far below the 0.001 limit for silence. Insert 1
        // stays down for the rest of this session, which keeps the main output out of the later
        // renders.
        s.getInserts().setInsertVolumeDb (1, -100.0f);
        m = renderMultiOut (s, "muted");
        checkLine (running, "only the main output, its Mixer track silent", m.left < 0.001f);

        auto& routes = s.getInstrumentOutputs();
        // Key 2 is st.2 and insert 0 is the Master, so this output goes around the silent insert 1
        // and is heard alone.
        routes.setChannelOutputInsert (ch, 2, 0);
        m = renderMultiOut (s, "out2");
        checkLine (running, "st.2 routed to Master plays its own sound (" + hzText (m) + ")", sounds (m, 660));

        // An empty target takes the route away again. Without this, 660 Hz would still sound
        // beside the 880 Hz of st.3.
        routes.setChannelOutputInsert (ch, 2, std::nullopt);
        routes.setChannelOutputInsert (ch, 4, 3);
        m = renderMultiOut (s, "out3");
        checkLine (running, "st.3 routed to Mixer 3 (" + hzText (m) + ")", sounds (m, 880));

        // A route for a bus the instrument no longer has, as an older layout left it.
        s.editModel().channels[(size_t) ch].outputChannels[7] = 2;
        const int count = routes.refreshInstrumentOutputs (ch, true);
        m = renderMultiOut (s, "refreshed");
        const auto& table = s.getModel().channels[(size_t) ch].outputChannels;
        // Three things must hold: all three outputs are counted, the planted key 7 is gone, and
        // the real route from 4 to insert 3 still sounds.
        checkLine (running, "Refresh outputs: reads them again, drops gone ones, routing still plays (" + hzText (m) + ")",
                   count == 3 && table.count (7) == 0 && sounds (m, 880));

        s.getInserts().setInsertVolumeDb (3, -100.0f);
        m = renderMultiOut (s, "out3muted");
        checkLine (running, "Mixer 3 fader controls it", m.left < 0.001f);

        // Insert 3 is opened again before the channel is switched off, so the silence can come
        // only from the switch.
        s.getInserts().setInsertVolumeDb (3, 0.0f);
        s.getChannels().setChannelEnabled (ch, false);
        m = renderMultiOut (s, "disabled");
        checkLine (running, "channel switched off silences its other outputs too", m.left < 0.001f);

        s.getChannels().setChannelEnabled (ch, true);
        s.getSends().setChannelInsert (ch, 2);
        // Starts from the channel's own insert, 2, and places the outputs on it and the ones after
        // it: st.1 on 2, st.2 on 3, st.3 on 4. The names go in with "AB " in front and are
        // expected on the inserts without it.
        const int placed = routes.createInsertsForOutputs (ch, { { 0, "AB st.1" }, { 2, "AB st.2" }, { 4, "AB st.3" } });
        const auto& assigned = s.getModel().channels[(size_t) ch];
        const auto mapsTo = [&assigned] (int key, int insert)
        {
            const auto it = assigned.outputChannels.find (key);
            return it != assigned.outputChannels.end() && it->second == insert;
        };
        checkLine (running, "Assign in order (" + insertNameOf (s, 2) + ", " + insertNameOf (s, 3) + ", " + insertNameOf (s, 4) + ")",
                   placed == 3 && assigned.mixer == 2 && mapsTo (2, 3) && mapsTo (4, 4)
                       && insertNameOf (s, 2) == "st.1" && insertNameOf (s, 3) == "st.2" && insertNameOf (s, 4) == "st.3");

        // With inserts 2 and 3 down, only insert 4 is left to sound, so 880 Hz shows that st.3
        // really plays there.
        s.getInserts().setInsertVolumeDb (2, -100.0f);
        s.getInserts().setInsertVolumeDb (3, -100.0f);
        m = renderMultiOut (s, "assigned");
        checkLine (running, "assigned outputs play on their Mixer tracks (st.3 on Mixer 4: " + hzText (m) + ")", sounds (m, 880));

        s.getInserts().setInsertVolumeDb (2, 0.0f);
        s.getInserts().setInsertVolumeDb (3, 0.0f);
        s.getSends().setChannelInsert (ch, 1);
        // Writing to the table changes the model only, so the routing has to be rebuilt
        // afterwards. The project is saved with the single route from 4 to 3, and insert 1 is
        // still down, so the loaded copy should play 880 Hz alone.
        auto& table2 = s.editModel().channels[(size_t) ch].outputChannels;
        table2.clear();
        table2[4] = 3;
        s.getRouting().rebuildRouting();
        if (const auto error = s.getDocument().saveToFile (projectFile); error.isNotEmpty())
        {
            printLine ("FAIL save: " + error);
            return false;
        }
    }

    {
        Session loaded (engine, projectFile);
        const auto m = renderMultiOut (loaded, "loaded");
        // Settled first because the table pointer is valid only when there is a channel. The check
        // below tests this before it follows the pointer.
        const bool hosted = ! loaded.getModel().channels.empty() && loaded.getRouting().getInstrumentHost (0) != nullptr;
        const auto* table = hosted ? &loaded.getModel().channels.front().outputChannels : nullptr;
        checkLine (running, "saved and loaded (" + hzText (m) + ")",
                   hosted && table->size() == 1 && table->count (4) == 1 && table->at (4) == 3 && sounds (m, 880));
    }

    {
        // Makes an older project out of the one just saved by putting the plain type name in its
        // text. The quotes are part of the match, so longer words that contain the name are left
        // alone.
        const auto text = projectFile.loadFileAsString().replace ("\"tolvaVST\"", "\"vst\"");
        const auto older = projectFile.getSiblingFile ("tolva_multiout_old.tlv");
        older.replaceWithText (text, false, false, "\r\n");
        Session old (engine, older);
        checkLine (running, "older project's instrument converted",
                   ! old.getModel().channels.empty() && old.getRouting().getInstrumentHost (0) != nullptr);
    }

    printLine (running ? "MULTIOUT PASS" : "MULTIOUT FAIL");
    return running;
}

// Routes the first ten outputs of a 64-output instrument to inserts 2 to 11 and listens to one
// insert at a time. Pitch identifies the output and the left to right ratio shows that its two
// channels arrive unswapped and unmixed. The last part reads the same layout from the performance
// log.
bool kontaktLayoutTest (engine::Engine& engine, const juce::String& path)
{
    const auto description = loadPluginUnderTest (engine, path);
    if (! description)
        return false;

    Session s (engine);
    if (! hostPlugin (s, *description))
        return false;
    bool running = true;

    const auto outputs = outputsOf (s, 0);
    // Shown counting from 1, so first channel 10 prints as "KT String @11".
    const auto sixth = outputs.size() >= 6 ? outputs[5].name + " @" + juce::String (outputs[5].firstChannel + 1) : juce::String();
    // The first ten outputs are stereo and fill channels 0 to 19, so the eleventh, a mono one,
    // must start at channel 20.
    checkLine (running, "64 outputs as Kontakt's (" + juce::String ((int) outputs.size()) + ", " + sixth + ")",
               outputs.size() == 64 && outputs[5].name == "KT String" && outputs[5].firstChannel == 10 && outputs[5].numChannels == 2
                   && outputs[10].numChannels == 1 && outputs[10].firstChannel == 20);

    s.getSends().setChannelInsert (0, 2);
    // The route's key is the output's first channel, not its place in the list: output 5 starts at
    // channel 10 and goes to insert 7. Output 0 is the main one and follows the channel's own
    // insert, set to 2 above.
    for (int k = 1; k < 10 && k < (int) outputs.size(); ++k)
        s.getInstrumentOutputs().setChannelOutputInsert (0, outputs[(size_t) k].firstChannel, k + 2);

    for (int n = 2; n <= 11; ++n)
    {
        // Every fader but the one under test goes down, so whatever is heard came through insert
        // n.
        for (int i = 1; i <= 16; ++i)
            s.getInserts().setInsertVolumeDb (i, i == n ? 0.0f : -100.0f);
        const auto m = renderKontaktLayout (s, "m" + juce::String (n));
        const auto name = n - 2 < (int) outputs.size() ? outputs[(size_t) n - 2].name : juce::String();
        // The floor under the right level avoids a division by zero. A silent right side then
        // gives a huge ratio, which fails the check.
        const auto ratio = m.left / std::max (m.right, 0.000001f);
        // Insert n should carry 100 times n Hz, so Mixer 7 plays output 5 at 700 Hz. Left must be
        // about twice right, between 1.8 and 2.2, which is a difference of about 6 dB.
        checkLine (running, "Mixer " + juce::String (n) + " plays " + name + " (" + juce::String (m.hz) + " Hz, L "
                                + threeDecimals (m.left) + " R " + threeDecimals (m.right) + ")",
                   std::abs (m.hz - 100 * n) < 10 && m.left > 0.1f && std::abs (ratio - 2.0f) < 0.2f);
    }

    s.describeLevels (0);
    const auto log = PerfMonitor::logFile().loadFileAsString();
    // The log may hold earlier reports, so the last heading marks the one just written. If there
    // is none, the text stays empty and the check fails.
    const int at = log.lastIndexOf ("LEVELS of");
    const auto kept = at >= 0 ? log.substring (at) : juce::String();
    printLine (kept);
    // Violas is output 2, on channels 5 and 6 counted from 1, and goes to Mixer 4. The 6 dB
    // between its sides is the same two to one ratio as above. The loop left Mixer 4's fader at
    // -100 dB, so the expected levels are those before the fader.
    checkLine (running, "levels in the log (Violas R on channel 6, Violas -> Mixer 4 L -6 R -12)",
               kept.contains ("6 (KT Violas R) -12.0") && kept.contains ("KT Violas -> Mixer 4 'Insert 4': L -6.0 R -12.0"));

    printLine (running ? "KONTAKT LAYOUT PASS" : "KONTAKT LAYOUT FAIL");
    return running;
}
} // namespace SelfTest
