/*
 * Runs the checks and measurements started from the command line: stretching a test tone, timing a
 * project's render with and without its plug-ins, reading CPU load during live playback, and a
 * playback test. The stretch and render modes do their work before they return. The live modes
 * only set up and schedule, then continue in callbacks while the message loop runs. There the
 * application's testSession slot owns the project and the callbacks hold weak pointers, so a
 * project that is gone is noticed instead of kept alive. Returning true means the mode was taken;
 * the outcome goes through finish() into the exit code, 0 or 1.
 */
#include "app/ReportModes.h"

#include "platform/Mpg123AudioFormat.h"

#include "app/Behaviours.h"
#include "app/CommandLineModes.h"
#include "app/SelfTest.h"
#include "app/TolvaDAWApplication.h"
#include "app/shell/Later.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "selftest/modes/PlayTestSetups.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "interchange/reaper/ReaperImport.h"
#include "session/media/LoopStretch.h"
#include "settings/Settings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <map>

namespace ReportModes
{
using CommandLineModes::print;

namespace
{
// quit() only asks the message loop to stop, so the caller goes on running after this and must
// return by itself. The exit code is set first.
void finish (bool passed)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->setApplicationReturnValue (passed ? 0 : 1);
    juce::JUCEApplicationBase::quit();
}

// The length of the tone follows from these two: 96000 / 48000 = 2 s, the figure the expected
// lengths in stretchCases() start from.
constexpr double toneRate = 48000.0;
constexpr int toneFrames = 96000;

// "tone.wav": 2 s of 440 Hz at 0.3 in both channels, 48000 Hz, 24 bits.
bool writeTone (const juce::File& file)
{
    juce::AudioBuffer<float> tone (2, toneFrames);
    for (int i = 0; i < toneFrames; ++i)
    {
        const auto v = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / toneRate));
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    juce::WavAudioFormat wav;
    // An output stream on an existing file continues at its end, so the file has to be new; the
    // run's own folder sees to that.
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), toneRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created. Releasing after the null test
    // keeps a failed creation from leaking the stream, and a successful one from deleting it
    // twice.
    stream.release();
    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the caller reads it.
    return writer->writeFromAudioSampleBuffer (tone, 0, toneFrames);
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // Unreadable, empty and overlong files all give an empty buffer. The upper limit makes the
    // cast of the length to int below lossless.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};
    // One or two channels: a six-channel file is read as its first two. The last argument of
    // read() asks for the right channel only when the buffer has one.
    juce::AudioBuffer<float> b ((int) juce::jlimit (1u, 2u, reader->numChannels), (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, b.getNumChannels() > 1);
    return b;
}
} // namespace

//==============================================================================
bool StretchCase::passes (double frequency, double length) const
{
    // Both limits are exclusive. For 440 Hz with a tolerance of 4, 443.9 passes and 444 does not.
    return std::abs (frequency - hz) < hzTolerance && std::abs (length - seconds) < secondsTolerance;
}

juce::String StretchCase::line (double frequency, double length) const
{
    // Gives for example "Pitch +12: 880.0 Hz, 2.000 s (880 Hz, 2 s)"; the bracket is left out for
    // a case without expected text.
    juce::String text;
    text << label << ": " << juce::String (frequency, 1) << " Hz, " << juce::String (length, 3) << " s";
    if (juce::String (expected).isNotEmpty())
        text << " (" << expected << ")";
    return text;
}

const std::vector<StretchCase>& stretchCases()
{
    // The figures follow from the 2 s tone at 440 Hz. Speed 0.8 makes it 2 / 0.8 = 2.5 s, and as
    // tape it also lowers the pitch to 440 x 0.8 = 352 Hz; 12 semitones up double it to 880. In
    // the last case the factor multiplies the length, 2 x 1.25 = 2.5 s. Mode -1 sends a case to
    // LoopStretch instead of a render. stretchTest picks out the second case by its index, so the
    // order matters.
    static const std::vector<StretchCase> cases {
        { "as it is", "", 0, 1.0, 0.0f, 440.0, 2.0, 3.0, 0.05 },
        { "Keep pitch at 80 %", "440 Hz, 2.5 s", 1, 0.8, 0.0f, 440.0, 2.5, 4.0, 0.08 },
        { "Pitch +12", "880 Hz, 2 s", 1, 1.0, 12.0f, 880.0, 2.0, 8.0, 0.08 },
        { "tape speed 80 %", "352 Hz, 2.5 s", 0, 0.8, 0.0f, 352.0, 2.5, 3.0, 0.05 },
        { "Browser In tempo, 1.25x", "", -1, 1.25, 0.0f, 440.0, 2.5, 4.0, 0.1 },
    };
    return cases;
}

bool startsOnTime (double start)
{
    return std::abs (start - 0.5) < 0.01;
}

std::pair<double, int> busiestRange (const std::vector<std::pair<double, double>>& items, double seconds)
{
    // Tries a window at every even second from 0 to 3598. With 20 s and items at 0-10, 15-30 and
    // 22-40, the windows from 0 and 2 hold two items and the one from 4 holds all three, so the
    // result is 4 and 3. The count starts at -1 so that the window from 0 is taken even with no
    // items, which gives 0 and 0.
    double best = 0.0;
    int bestCount = -1;
    for (int t = 0; t < 3600; t += 2)
    {
        int count = 0;
        // An item counts if it overlaps the window at all; one that ends exactly at the window's
        // start or begins exactly at its end does not.
        for (const auto& [start, end] : items)
            count += start < t + seconds && end > t ? 1 : 0;
        // The first start wins a tie.
        if (count > bestCount)
        {
            best = t;
            bestCount = count;
        }
    }
    return { best, juce::jmax (0, bestCount) };
}

//==============================================================================
bool stretchTest (TolvaDAWApplication& app)
{
    auto* engine = app.getEngine();
    if (engine == nullptr)
        return false;

    // Inside start-up, not from a posted call: the renders run the message loop
    // while they show their progress, and a loop run from inside a posted
    // call's dispatch can leave the outer one waiting for an event that never
    // comes once the quit has been taken.
    int failures = 0;
    // A folder of this run's own, not a fixed name in the shared temporary folder.
    SelfTest::RunFolder run ("tolva-stretch");
    const auto tone = run.getFolder().getChildFile ("tone.wav");
    // The folder is tested first, so the tone is not written to a path built on an empty folder.
    if (run.getFolder() == juce::File() || ! writeTone (tone))
    {
        print ("FAIL: couldn't write the test tone in " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
        finish (false);
        return true;
    }

    for (size_t i = 0; i < stretchCases().size(); ++i)
    {
        const auto& c = stretchCases()[i];
        SelfTest::StretchMeasure m;
        if (c.mode < 0)
        {
            // Works on samples in memory and does not involve the engine; the onset measurement
            // then fills the same three figures a render case returns.
            const auto stretched = LoopStretch::stretchLoop (readAll (tone), toneRate, c.speed);
            SelfTest::measureOnset (m.start, stretched, toneRate, m.frequency, m.length);
        }
        else
        {
            m = SelfTest::renderStretchCase (*engine, tone, run.getFolder(), c.mode, c.speed, c.pitch);
        }
        // Counts a failure and goes on, so one run shows the result of every case.
        SelfTest::report (failures, c.passes (m.frequency, m.length), c.line (m.frequency, m.length));
        // Index 1 is the "Keep pitch" case, the only one whose start is checked.
        if (i == 1)
            SelfTest::report (failures, startsOnTime (m.start),
                              "...starts on time: " + juce::String (m.start, 4) + " s (0.5 s: the stretcher's latency made up for)");
    }

    // A late start counts as a failure just as a wrong pitch or length does.
    print (failures == 0 ? "STRETCH PASS" : "STRETCH FAIL");
    finish (failures == 0);
    return true;
}

//==============================================================================
namespace
{
// Render time as a percentage of the audio's length: 500 ms for 20 s gives 500 x 100 / 1000 / 20 =
// 2.5. A length of 0 gives 0 instead of a division by zero.
juce::String share (double ms, double seconds)
{
    return juce::String (seconds > 0.0 ? ms * 100.0 / 1000.0 / seconds : 0.0, 1);
}

// The index among the insert's effects of the outside plug-in, or -1.
int effectIndexOf (Session& session, int target, const engine::Plugin* plugin)
{
    // Compares pointers, not names, so two instances of the same plug-in are told apart.
    const auto effects = session.getMixer().getEffects (target);
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i] == plugin)
            return (int) i;
    return -1;
}

void setEnabled (const engine::Plugin::Array& plugins, bool on)
{
    for (auto* p : plugins)
        p->setEnabled (on);
}

// Times the same stretch of the project again and again with different plug-ins switched on, and
// reports the differences. Each measurement depends on the state the one before it left, so the
// order of the steps matters.
void runPerfReport (engine::Engine& engine, const juce::File& file)
{
    std::unique_ptr<Session> session;
    // A REAPER project is imported into a new, empty session; any other file is opened as a
    // project directly.
    if (file.hasFileExtension ("rpp"))
    {
        session = std::make_unique<Session> (engine);
        const auto r = session->importReaperProject (file);
        if (r.error.isNotEmpty())
        {
            // An empty project's render cost is no report on the file.
            print ("error: " + r.error);
            return finish (false);
        }
        print ("imported: " + juce::String (r.tracks) + " tracks, " + juce::String (r.audioItems) + " items, missing "
               + juce::String (r.missingItems));
    }
    else
    {
        session = std::make_unique<Session> (engine, file);
        if (session->getLoadError().isNotEmpty())
        {
            print ("error: " + session->getLoadError());
            return finish (false);
        }
    }

    auto& edit = session->getEdit();
    const auto& model = session->getModel();
    print ("lanes " + juce::String ((int) model.lanes.size()) + ", Mixer tracks " + juce::String ((int) model.inserts.size())
           + ", audio channels " + juce::String ((int) model.audioChannels.size()) + ", te tracks "
           + juce::String (engine::getAllTracks (edit).size()) + ", audio items " + juce::String ((int) model.audioItems.size()));
    // The map sorts by name, so the list comes out in the same order for the same project.
    std::map<juce::String, int> byType;
    for (auto* plugin : engine::getAllPlugins (edit, true))
        ++byType[plugin->getName()];
    for (const auto& [name, count] : byType)
        print ("  " + juce::String (count) + " x " + name);

    const auto secondsText = juce::SystemStats::getEnvironmentVariable ("TOLVA_PERF_SECONDS", "20");
    const auto seconds = secondsText.getDoubleValue();
    // Text without a number reads as 0 and is refused here, along with values that aren't finite.
    // No render is started with such a length.
    if (! std::isfinite (seconds) || seconds <= 0.0 || seconds > 3600.0)
    {
        print ("error: TOLVA_PERF_SECONDS must be a number of seconds above 0 and at most 3600, not \"" + secondsText + "\"");
        return finish (false);
    }
    std::vector<std::pair<double, double>> items;
    for (const auto& item : model.audioItems)
        items.emplace_back (item.start, item.end());
    // The busiest part is measured because a quiet one would say little about the project's load.
    const auto [from, count] = busiestRange (items, seconds);
    print ("busiest " + juce::String (seconds) + " s from " + juce::String (from) + " s: " + juce::String (count) + " items");

    // The render goes into a folder of this run's own, not a fixed name in
    // the shared temporary folder.
    SelfTest::RunFolder run ("tolva-perf");
    if (run.getFolder() == juce::File())
    {
        print ("error: no folder for the render in " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
        return finish (false);
    }
    SelfTest::RenderSetup setup;
    setup.session = session.get();
    setup.file = run.getFolder().getChildFile ("tolva_perf.wav");
    setup.range = { from, from + seconds };
    const auto deviceRate = engine.getDeviceManager().getSampleRate();
    // The device's rate makes the figures match live playback; with no open device the rate is not
    // positive and 48000 is used.
    setup.sampleRate = deviceRate > 0.0 ? deviceRate : 48000.0;
    setup.bitDepth = 24;

    // Collected before TOLVA_PERF_ADD inserts its plug-in, so the extra one does not end up in the
    // groups measured later.
    auto gathered = SelfTest::collectExternalPlugins (*session);

    if (const auto added = juce::SystemStats::getEnvironmentVariable ("TOLVA_PERF_ADD", {}); added.isNotEmpty())
    {
        // Only the first type found in the file is measured. A failed scan or load is printed, and
        // the report on the project itself still follows.
        const auto found = TolvaPlugins::scanOutsidePlugin (engine, juce::File (added));
        if (found.types.empty())
        {
            print ("TOLVA_PERF_ADD: no plugin read from " + added + (found.failure.isNotEmpty() ? " (" + found.failure + ")" : juce::String()));
        }
        else
        {
            const auto& type = found.types.front();
            // The effects there before are remembered so that the new instance can be recognised:
            // it is the one pointer missing from this list.
            const auto before = session->getMixer().getEffects (1);
            const auto error = session->getEffectChains().addEffect (1, type);
            engine::Plugin* plugin = nullptr;
            for (auto* p : session->getMixer().getEffects (1))
                if (std::find (before.begin(), before.end(), p) == before.end())
                    plugin = p;
            // Needs both: a load without an error, and an instance that can actually be found on
            // insert 1.
            if (error.isNotEmpty() || plugin == nullptr)
            {
                print ("TOLVA_PERF_ADD: " + (error.isNotEmpty() ? error : "Could not load " + type.name));
            }
            else
            {
                // Rendered once with the result thrown away, so that one-time start-up work does
                // not count against the first figure compared.
                SelfTest::perfReport (setup, "warm-up");
                const auto with = SelfTest::perfReport (setup, "with " + type.name);
                // The position is looked up from the pointer for each call instead of being
                // assumed to be the last.
                session->getEffectChains().setEffectBypassed (1, effectIndexOf (*session, 1, plugin), true);
                const auto bypassed = SelfTest::perfReport (setup, type.name + " bypassed");
                // The plug-in is taken out for the baseline, which also leaves the project as it
                // was. The pointer must not be used after this.
                session->getEffectChains().removeEffect (1, effectIndexOf (*session, 1, plugin));
                const auto without = SelfTest::perfReport (setup, "without it");
                // Both figures are set against the render without it. With 900 ms, bypassed 620 ms
                // and without 600 ms over 20 s, this prints 1.5 % on and 0.1 % bypassed.
                print ("      -> on " + share (with - without, seconds) + " %, bypassed " + share (bypassed - without, seconds)
                       + " % of real time");
            }
        }
    }

    // Any value gives a single render in place of the whole series, with no warm-up; "noplugins"
    // switches the collected plug-ins off for it.
    if (const auto once = juce::SystemStats::getEnvironmentVariable ("TOLVA_PERF_ONCE", {}); once.isNotEmpty())
    {
        if (once == "noplugins")
            setEnabled (gathered, false);
        SelfTest::perfReport (setup, "once");
    }
    else
    {
        SelfTest::perfReport (setup, "warm-up");
        SelfTest::perfReport (setup, "everything");
        // With these off, the next render is the baseline for both loops below.
        setEnabled (gathered, false);
        const auto none = SelfTest::perfReport (setup, "no plugins (Tolva itself)");

        std::map<juce::String, engine::Plugin::Array> gatheredByName;
        for (auto* p : gathered)
            gatheredByName[p->getName()].add (p);
        for (const auto& [name, plugins] : gatheredByName)
        {
            // Only this group is on during its render, so the difference from the baseline is its
            // cost alone. It goes off again before the next group, or the costs would add up.
            setEnabled (plugins, true);
            const auto t = SelfTest::perfReport (setup, juce::String (plugins.size()) + " x " + name);
            print ("      -> " + share (t - none, seconds) + " % of real time for these");
            setEnabled (plugins, false);
        }

        // Measured the other way round: these are on in the baseline, so each kind is switched off
        // and the time saved is its cost, none - t. The names have to match getName() exactly.
        for (const auto* name : { "Level Meter", "Item filter", "Loudness", "Strip", "Channels", "Volume & Pan Plugin" })
        {
            engine::Plugin::Array on;
            // Collecting only those that are on means that switching the list back on below can't
            // enable one the project had off.
            for (auto* p : engine::getAllPlugins (edit, true))
                if (p->getName() == name && p->isEnabled())
                    on.add (p);
            setEnabled (on, false);
            const auto t = SelfTest::perfReport (setup, "without " + juce::String (name));
            print ("      -> " + share (none - t, seconds) + " % of real time for " + juce::String (on.size()));
            setEnabled (on, true);
        }
    }

    setEnabled (gathered, true);
    setup.file.deleteFile();
    // The list holds references: a plug-in must not outlive the Edit it
    // belongs to, so they go before the project does.
    gathered.clear();
    // setup still holds a plain pointer to this session, so no report may follow this line.
    session.reset();
    finish (true);
}
} // namespace

bool perfReport (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto* engine = app.getEngine();
    const juce::File file (CommandLineModes::argumentOf (commandLine, "--perf-report"));
    // An empty argument gives an empty path, which is not absolute, so a missing file name ends
    // here as well.
    if (engine == nullptr || ! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
    {
        print ("error: no project at \"" + file.getFullPathName() + "\"");
        finish (false);
        return true;
    }
    // Inside start-up, as the stretch check, for the same reason.
    runPerfReport (*engine, file);
    return true;
}

//==============================================================================
namespace
{
// TOLVA_THREADS for one run: "audio.threads" takes its value while the mode
// runs and the user's own value (or none) comes back when it ends, so a test
// run leaves no lasting setting behind.
struct ThreadsForThisRun
{
    // active says there is something to undo; hadKey tells a stored value from none, which
    // previous alone could not. There is no destructor that restores, so every way out after
    // apply() has to call restore().
    bool active = false, hadKey = false;
    juce::var previous;

    void apply()
    {
        const auto value = juce::SystemStats::getEnvironmentVariable ("TOLVA_THREADS", {});
        // Leaves active false, which turns restore() into a no-op.
        if (value.isEmpty() || settings::appSettings == nullptr)
            return;
        active = true;
        hadKey = settings::appSettings->containsKey ("audio.threads");
        // Read before the line below overwrites it.
        previous = settings::appSettings->getValue ("audio.threads");
        settings::set ("audio.threads", value.getIntValue());
    }

    void restore()
    {
        if (! active || settings::appSettings == nullptr)
            return;
        // Cleared first, so a second call can't write the old value over a later change.
        active = false;
        if (hadKey)
        {
            settings::set ("audio.threads", previous);
        }
        else
        {
            // The key did not exist before, so it is removed again instead of being left with a
            // value.
            settings::appSettings->removeValue ("audio.threads");
            settings::appSettings->save();
        }
    }
};
} // namespace

bool cpuTest (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto* engine = app.getEngine();
    const juce::File file (CommandLineModes::argumentOf (commandLine, "--cpu-test", true));
    if (engine == nullptr || ! juce::File::isAbsolutePath (file.getFullPathName()) || ! file.existsAsFile())
    {
        print ("FAIL: no project at \"" + file.getFullPathName() + "\"");
        finish (false);
        return true;
    }
    // The device type is chosen before the project is opened and before the buffer length is read.
    if (CommandLineModes::hasOption (commandLine, "--jack"))
        engine->getDeviceManager().setDeviceType ("JACK");
    // Shared because the end callback holds it long after this function has returned.
    auto threads = std::make_shared<ThreadsForThisRun>();
    // Comes before the Session is created, so the project is opened with the thread count asked
    // for.
    threads->apply();

    auto session = std::make_shared<Session> (*engine, file);
    if (session->getLoadError().isNotEmpty())
    {
        // A project that did not open measures nothing of the file.
        print ("FAIL: " + session->getLoadError());
        threads->restore();
        finish (false);
        return true;
    }
    // From here on the slot keeps the project alive; the local pointer goes when the function
    // returns, long before the readings are done.
    app.testSession = session;

    const auto buffer = SelfTest::bufferSeconds (*engine);
    auto& edit = session->getEdit();
    print ("tracks " + juce::String (engine::getAudioTracks (edit).size()) + ", plugins "
           + juce::String (engine::getAllPlugins (edit, true).size()) + ", threads " + juce::String (AudioThreads::count())
           + ", buffer " + juce::String (buffer * 1000.0) + " ms");

    // The callbacks hold this weak pointer, so resetting the slot really ends the project even if
    // one of them is still waiting.
    std::weak_ptr<Session> weak = session;
    // Figures with no audio callback behind them measure nothing: the mode
    // passes only when the callback ran in every reading, standing and playing.
    auto end = [&app, threads, weak] (bool measured)
    {
        // The playing state is tested because the call is a toggle: on a stopped transport it
        // would start playback. The locked pointer is gone again before the slot is reset below.
        if (auto s = weak.lock())
            if (s->getEdit().getTransport().isPlaying())
                s->getTransport().togglePlayback();
        print (juce::String (measured ? "  ok    " : "  FAIL  ")
                             + "the audio callback ran in every reading, stopped and playing");
        threads->restore();
        app.testSession.reset();
        finish (measured);
    };
    // The project gets 3 s after loading before the first reading. Each next step starts from the
    // callback of the one before, so the two readings can't overlap.
    Later::call (3000, [engine, weak, buffer, end]
    {
        SelfTest::printPluginCpu (*engine, weak, buffer, "stopped", [engine, weak, buffer, end] (const SelfTest::CpuReading& stopped)
        {
            // Starts playback between the two readings; end stops it again.
            if (auto s = weak.lock())
                s->getTransport().togglePlayback();
            // Copied into a bool because the reading is only passed by reference and the next
            // callback runs later.
            const bool ranStopped = stopped.everyReadingRan();
            SelfTest::printPluginCpu (*engine, weak, buffer, "playing", [end, ranStopped] (const SelfTest::CpuReading& playing)
            {
                end (ranStopped && playing.everyReadingRan());
            });
        });
    });
    // Returned while the measurement is still to come; the exit code is set when end runs.
    return true;
}

bool multiOutCpuTest (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto* engine = app.getEngine();
    if (engine == nullptr)
    {
        print ("FAIL: no audio engine");
        finish (false);
        return true;
    }
    const juce::File file (CommandLineModes::argumentOf (commandLine, "--multiout-cpu"));
    // This mode uses JACK without being asked, unlike the others, which need "--jack".
    engine->getDeviceManager().setDeviceType ("JACK");
    auto threads = std::make_shared<ThreadsForThisRun>();
    threads->apply();
    auto session = std::make_shared<Session> (*engine);
    app.testSession = session;

    auto end = [&app, threads] (bool passed)
    {
        // Also reached before playback has started, when there is no plug-in or a channel fails;
        // testing first keeps the toggle from starting it.
        if (auto* s = static_cast<Session*> (app.testSession.get()))
            if (s->getEdit().getTransport().isPlaying())
                s->getTransport().togglePlayback();
        threads->restore();
        app.testSession.reset();
        finish (passed);
    };

    // The file is read the crash-safe way (a scanner process of its own).
    const auto found = juce::File::isAbsolutePath (file.getFullPathName()) && file.exists()
                     ? TolvaPlugins::scanOutsidePlugin (*engine, file) : TolvaPlugins::ScanOutcome {};
    // Covers a bad path as well, since that gives an empty outcome without a scan.
    if (found.types.empty())
    {
        // Nothing was measured: no pass.
        print ("no plugin");
        end (false);
        return true;
    }

    auto& channels = session->getChannels();
    for (int i = 0; i < 2; ++i)
        if (const auto error = channels.addPluginChannel (found.types.front()); error.isNotEmpty())
        {
            print ("FAIL: " + error);
            end (false);
            return true;
        }
    // Counts on the two new channels being the last in the list: with 5 channels they are 3 and 4.
    const int last = (int) session->getModel().channels.size() - 1;
    const int instruments[] { last - 1, last };

    const auto buffer = SelfTest::bufferSeconds (*engine);
    // Started before the first reading, so both readings are taken during playback and differ only
    // in the routing.
    session->getTransport().togglePlayback();

    std::weak_ptr<Session> weak = session;
    SelfTest::printTrackCpu (*engine, weak, buffer, "two instruments, nothing routed",
                             [engine, weak, buffer, end, instruments] (const SelfTest::CpuReading& unrouted)
    {
        // With the project gone there is nothing to route or measure, so the test fails.
        auto s = weak.lock();
        if (s == nullptr)
            return end (false);
        // The routing below reaches up to insert 12 + 9 - 1 = 20. A return of 0 means no insert
        // was made, and the break then keeps the loop from running forever.
        while (s->getModel().inserts.size() < 20)
            if (s->getInserts().appendInsert ("Insert " + juce::String ((int) s->getModel().inserts.size() + 1),
                                              juce::Colours::grey) == 0)
                break;
        // Each further output routed reaches its insert through a track the
        // routing makes for it: counted across the output routing alone (the
        // inserts made above have tracks of their own).
        auto tracks = [&s] { return engine::getAudioTracks (s->getEdit()).size(); };
        int routedOutputs = 0, outputTracks = 0;
        for (int c = 0; c < 2; ++c)
        {
            // The first instrument's main output goes to insert 1 and its further outputs to 2 to
            // 10; the second uses 11 and 12 to 20, so the two never share an insert.
            const int channel = instruments[c], base = c == 0 ? 2 : 12;
            s->getSends().setChannelInsert (channel, base - 1);
            // Counted after the main output is routed, so only tracks made for the further outputs
            // show in the difference.
            const int before = tracks();
            if (auto* host = s->getRouting().getInstrumentHost (channel))
            {
                const auto outputs = host->getOutputs();
                // Output 0 is the main one and already routed, so this starts at 1. It takes nine
                // at most, fewer if the instrument has fewer.
                for (int k = 1; k < (int) outputs.size() && k <= 9; ++k, ++routedOutputs)
                    s->getInstrumentOutputs().setChannelOutputInsert (channel, outputs[(size_t) k].firstChannel, base + k - 1);
            }
            outputTracks += tracks() - before;
        }
        // The strong reference is dropped before the long second reading, leaving the slot in
        // charge of the project's life. The tracks lambda refers to s and must not be called after
        // this.
        s.reset();
        SelfTest::printTrackCpu (*engine, weak, buffer, "9 outputs of each routed",
                                 [end, unrouted, routedOutputs, outputTracks] (const SelfTest::CpuReading& routed)
        {
            const bool ran = unrouted.everyReadingRan() && routed.everyReadingRan();
            // Two instruments with nine further outputs each need at least 18 new tracks. One with
            // only a main output routes none and fails, as the test would have shown nothing.
            const bool reached = routedOutputs > 0 && outputTracks >= routedOutputs;
            print (juce::String (ran ? "  ok    " : "  FAIL  ") + "the audio callback ran in every reading");
            print (juce::String (reached ? "  ok    " : "  FAIL  ") + "the routed outputs have tracks of their own ("
                   + juce::String (routedOutputs) + " outputs, " + juce::String (outputTracks) + " tracks)");
            end (ran && reached);
        });
    });
    return true;
}

//==============================================================================
bool playTest (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto* engine = app.getEngine();
    if (engine == nullptr)
    {
        print ("FAIL: no audio engine");
        finish (false);
        return true;
    }
    // Set before the Session is created, so the new project is made in demo mode.
    DemoMode::set (true);
    auto& devices = engine->getDeviceManager();
    if (CommandLineModes::hasOption (commandLine, "--jack"))
        devices.setDeviceType ("JACK");
    // Null when no device is open; the run goes on and prints "none".
    auto* device = devices.deviceManager.getCurrentAudioDevice();
    print ("device: " + (device != nullptr ? devices.getCurrentDeviceTypeName() + " / " + device->getName() : juce::String ("none")));

    auto session = std::make_shared<Session> (*engine);
    app.testSession = session;
    if (CommandLineModes::hasOption (commandLine, "--seq"))
        session->getTransport().setPlayMode (PlayMode::pattern);
    if (CommandLineModes::hasOption (commandLine, "--loop"))
        session->setLoopEnabled (true);
    std::weak_ptr<Session> weak = session;
    if (CommandLineModes::hasOption (commandLine, "--instvol"))
    {
        const int orchestra = SelfTest::setUpInstrumentVolume (*session);
        // A negative channel means the set-up failed, and the test ends with exit code 1.
        if (orchestra < 0)
        {
            finish (false);
            return true;
        }
        // Counted from now, while playback starts after 4 s, so the volume changes about 1.5 s
        // into playing and is heard as a change.
        Later::call (5500, [weak, orchestra]
        {
            if (auto s = weak.lock())
                SelfTest::setInstrumentVolume (*s, orchestra);
        });
    }
    // The set-up runs only if the option is given, because && stops at the first false.
    if (CommandLineModes::hasOption (commandLine, "--sustain") && ! SelfTest::setUpSustain (*session))
    {
        finish (false);
        return true;
    }

    const bool mute = CommandLineModes::hasOption (commandLine, "--mute");
    // The calls inside are timed from the start of playback: muting 1.2 s after it, about 5.2 s
    // from now, and the test itself 3 s after it, about 7 s from now. Both the mute and the 5.5 s
    // volume change are therefore done before the test looks.
    Later::call (4000, [weak, mute, &app]
    {
        auto s = weak.lock();
        if (s == nullptr)
            return finish (false);
        s->getTransport().togglePlayback();
        print ("after play: playing=" + juce::String (s->getEdit().getTransport().isPlaying() ? 1 : 0));

        if (mute)
            Later::call (1200, [weak]
            {
                if (auto muted = weak.lock())
                {
                    // The lanes are muted one by one, but the number printed is that of the
                    // placements and audio items on them.
                    const auto& model = muted->getModel();
                    for (int lane = 0; lane < (int) model.lanes.size(); ++lane)
                        muted->getLanes().setLaneMute (lane, true);
                    print ("muted every Track (" + juce::String ((int) (model.placements.size() + model.audioItems.size()))
                           + " blocks)");
                }
            });

        Later::call (3000, [weak, &app]
        {
            // The test gets the weak pointer and a callback that empties the slot, which lets go
            // of the project.
            SelfTest::playTest (weak, [&app] { app.testSession.reset(); });
        });
    });
    return true;
}
} // namespace ReportModes
