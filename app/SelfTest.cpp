/*
 * Runs the program's own render and playback, measures the outcome and prints it. The stretch
 * measurement renders a tone to a file, reads that file back and derives start, length and
 * frequency from its samples, while the performance report times a render made through the same
 * RenderJob path. The playback and CPU routines go on in steps posted through Later::call. Between
 * steps they hold the session only weakly, so a session that closes midway ends the run early but
 * still reaches the closing callback. The CPU routines reset the device manager's callback
 * statistics around each one-second window, so two of them must not overlap.
 */
#include "app/SelfTest.h"

#include "platform/Mpg123AudioFormat.h"

#include "app/CommandLineModes.h"
#include "app/shell/Later.h"
#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "render/RenderJob.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTransport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace SelfTest
{
using CommandLineModes::print;

//==============================================================================
RunFolder::RunFolder (const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX");
    // mkdtemp overwrites the six X characters in place, so the pattern goes into a writable
    // buffer; the extra byte holds the terminating zero.
    juce::HeapBlock<char> name (pattern.getFullPathName().getNumBytesAsUTF8() + 1, true);
    pattern.getFullPathName().copyToUTF8 (name.get(), pattern.getFullPathName().getNumBytesAsUTF8() + 1);
    // On failure the folder stays an empty File, which is how the destructor tells that there is
    // nothing to delete.
    if (mkdtemp (name.get()) != nullptr)
        folder = juce::File (juce::String::fromUTF8 (name.get()));
}

RunFolder::~RunFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

//==============================================================================
void measureOnset (double& start, const juce::AudioBuffer<float>& buffer, double rate, double& frequency, double& length)
{
    // Both results are zeroed before the checks, so empty or silent input reports 0. The start is
    // written only once a sample above the threshold is found; until then the caller's value
    // stands.
    frequency = 0.0;
    length = 0.0;
    // The negated comparison also turns away a NaN rate, which a test for rate <= 0 would let
    // through.
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1 || ! (rate > 0.0))
        return;

    const auto* x = buffer.getReadPointer (0);
    const int n = buffer.getNumSamples();
    // Indices of the outermost samples of channel 0 whose magnitude exceeds 0.01. Quiet stretches
    // in between do not matter, since only the two ends are kept.
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > 0.01f)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;

    // With first = 24000 and last = 72000 at 48 kHz this gives a length of 1.0 s and a start of
    // 0.5 s. A single loud sample gives length 0.
    length = (last - first) / rate;
    start = first / rate;

    // The middle half only: the attack, the release and any ramp of the
    // stretcher stay out of the estimate.
    const int quarter = (last - first) / 4;
    // Only upward zero crossings are counted, which makes one per period for a plain tone. In the
    // example above a quarter is 12000 samples, so the scan covers 36001 to 59999.
    int count = 0, firstCrossing = -1, lastCrossing = -1;
    for (int j = juce::jmax (1, first + quarter + 1); j < last - quarter; ++j)
        if (x[j - 1] < 0.0f && x[j] >= 0.0f)
        {
            if (firstCrossing < 0)
                firstCrossing = j;
            lastCrossing = j;
            ++count;
        }

    // N crossings enclose N - 1 periods: 111 crossings spread over 12000 samples at 48 kHz give
    // 110 * 48000 / 12000 = 440 Hz. With fewer than two there is no period to measure and the
    // frequency stays 0.
    if (count >= 2 && lastCrossing > firstCrossing)
        frequency = (count - 1) * rate / (lastCrossing - firstCrossing);
}

//==============================================================================
StretchMeasure renderStretchCase (engine::Engine& engine, const juce::File& tone, const juce::File& folder,
                                  int mode, double speed, float pitch)
{
    StretchMeasure measured;
    const auto out = folder.getChildFile ("out.wav");
    // Cases run in the same folder share this name. Without the delete, a render that fails could
    // leave the previous case's file to be measured as this one's.
    out.deleteFile();
    {
        // The block gives up the session before the rendered file is opened for reading.
        Session session (engine);
        auto& audio = session.getItems().getAudio();
        const int item = audio.addAudioItem (tone, 0, 0.5);
        if (item < 0)
            return measured;

        session.getItems().getEdits().editItem (item, {}, [mode, pitch] (SessionRecords::AudioItem& record)
        {
            record.stretch = mode;
            record.pitch = pitch;
        });
        // At a speed of 1 the item is left as it was added, so such a case measures the mode and
        // pitch alone.
        if (std::abs (speed - 1.0) > 0.000001)
            session.getItems().getEdits().setItemSpeed (item, speed);

        // The render window's own path, master mix.
        RenderJob::Options options;
        // The item starts at 0.5 s, so at most 3.5 s of it fits in this range; a longer result
        // would be cut and measure short.
        options.rangeStart = 0.0;
        options.rangeEnd = 4.0;
        options.sampleRate = 48000.0;
        options.bitDepth = 24;
        juce::String error;
        RenderJob::renderAudio (session, -1, out, options, error);
    }

    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (out.existsAsFile() ? formats.createReaderFor (out) : nullptr);
    // A render that failed shows up here as a missing or empty file and returns the untouched
    // measure. The upper limit protects the cast to int below.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return measured;

    juce::AudioBuffer<float> rendered ((int) juce::jmax (1u, reader->numChannels), (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    measureOnset (measured.start, rendered, reader->sampleRate, measured.frequency, measured.length);
    return measured;
}

//==============================================================================
double perfReport (const RenderSetup& setup, const juce::String& label)
{
    const auto seconds = setup.range.getLength();
    const auto began = juce::Time::getMillisecondCounterHiRes();
    juce::String error;
    if (setup.session == nullptr)
    {
        // A missing project still goes through the print below, so the report keeps a line for it,
        // with the error at its end.
        error = "no project";
    }
    else
    {
        // The whole mix through the render window's own path.
        RenderJob::Options options;
        options.rangeStart = setup.range.getStart();
        options.rangeEnd = setup.range.getEnd();
        options.sampleRate = setup.sampleRate;
        options.bitDepth = setup.bitDepth;
        const auto written = RenderJob::renderAudio (*setup.session, -1, setup.file, options, error);
        // An empty result without a message would otherwise print like a successful timing.
        if (written.isEmpty() && error.isEmpty())
            error = "the render failed";
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - began;

    juce::String line ("  " + label.paddedRight (' ', 34));
    // Elapsed time is in milliseconds: 1500 ms for a 10 s range prints 15.0 %, and under 100 % is
    // faster than real time. An empty range prints 0 instead of dividing by zero.
    line << juce::String (elapsed / 1000.0, 2) << " s for " << juce::String (seconds) << " s = "
         << juce::String (seconds > 0.0 ? elapsed / 1000.0 / seconds * 100.0 : 0.0, 1) << " % of real time";
    if (error.isNotEmpty())
        line << "  ERROR " << error;
    print (line);
    return elapsed;
}

//==============================================================================
void printLoudness (Session& session, const juce::String& label)
{
    // The cast gives null both for no plug-in and for one of another type; either way nothing is
    // printed.
    auto* loudness = dynamic_cast<TolvaLoudnessPlugin*> (session.getMixer().getMasterLoudnessPlugin());
    if (loudness == nullptr)
        return;
    auto& meter = loudness->meter;
    meter.update();
    auto one = [] (double v) { return juce::String (v, 1); };
    print ("loudness " + label + ": M " + one (meter.momentary) + " S " + one (meter.shortTerm) + " I " + one (meter.integrated)
           + " I(1770-1) " + one (meter.integratedUngated) + " TP " + one (meter.truePeakMax) + " measured "
           + one (meter.seconds) + " s");
}

void playTest (std::weak_ptr<Session> weak, std::function<void()> releaseSession)
{
    // Captures by value because the delayed step below runs after this function has returned. The
    // session is released before the application is told to quit.
    auto quit = [releaseSession]
    {
        if (releaseSession)
            releaseSession();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue (0);
        juce::JUCEApplicationBase::quit();
    };

    auto session = weak.lock();
    if (session == nullptr)
        return quit();

    auto& transport = session->getEdit().getTransport();
    // Holds the local pointer by reference, so it may be used only within this call; the delayed
    // step locks the session anew.
    auto beats = [&session] { return juce::String (session->getPlayheadBeats(), 2); };
    print ("after 3 s: playing=" + juce::String (transport.isPlaying() ? 1 : 0) + " position=" + beats() + " beats");
    printLoudness (*session, "while playing");

    // Taken before the toggle, so that both later positions can be compared with where playback
    // stood.
    const auto stoppedAt = juce::String (session->getPlayheadBeats(), 2);
    print ("before stop: playing=" + juce::String (transport.isPlaying() ? 1 : 0));
    session->getTransport().togglePlayback();
    print ("stopped at " + stoppedAt + " beats, right after: " + beats());

    Later::call (1500, [weak, stoppedAt, quit]
    {
        // The locked pointer ends with this if, so no reference taken here keeps the session alive
        // when quit releases it.
        if (auto s = weak.lock())
        {
            print ("1.5 s after stop: position " + juce::String (s->getPlayheadBeats(), 2) + " beats (stopped at " + stoppedAt + ")");
            printLoudness (*s, "1.5 s after stop (held)");
        }
        quit();
    });
}

//==============================================================================
double bufferSeconds (engine::Engine& engine)
{
    auto& devices = engine.getDeviceManager();
    const auto rate = devices.getSampleRate();
    // Callers divide by the result, so without a usable device it falls back to 20 ms rather than
    // 0. A 480-sample block at 48 kHz gives 0.01 s.
    if (devices.deviceManager.getCurrentAudioDevice() == nullptr || ! (rate > 0.0) || devices.getBlockSize() <= 0)
        return 0.02;
    return devices.getBlockSize() / rate;
}

PluginShares readPluginShares (Session& session)
{
    PluginShares shares;
    for (auto* plugin : engine::getAllPlugins (session.getEdit(), true))
    {
        // Each plug-in is limited to one whole share, but the total is not and can pass 1 with
        // several plug-ins.
        const auto used = juce::jlimit (0.0, 1.0, (double) plugin->getCpuUsage());
        // Hosted plug-ins are grouped by name, the others by type. Two instances at 0.03 and 0.05
        // under one key become 0.08 with a count of 2.
        const auto key = dynamic_cast<engine::ExternalPlugin*> (plugin) != nullptr ? plugin->getName() : plugin->getPluginType();
        shares.total += used;
        auto& group = shares.byKey[key];
        group.first += used;
        ++group.second;
    }
    return shares;
}

// Takes four one-second readings, rounds 0 to 3, and then calls done once. Percentages are
// overwritten each round, so done receives the last reading, not an average. The engine must
// outlive the run, as its device manager is captured by reference.
void printPluginCpu (engine::Engine& engine, std::weak_ptr<Session> weak, double buffer, const juce::String& label,
                     std::function<void (const CpuReading&)> done)
{
    auto& devices = engine.getDeviceManager();
    auto seen = std::make_shared<CpuReading>();
    // Each round's posted step holds the round function; the function holds
    // itself only weakly, so it goes with the last step.
    auto round = std::make_shared<std::function<void (int)>>();
    std::weak_ptr<std::function<void (int)>> self = round;
    *round = [&devices, weak, buffer, label, done, self, seen] (int r)
    {
        if (r > 3 || weak.expired())
        {
            if (auto session = weak.lock())
                seen->audioTracks = engine::getAudioTracks (session->getEdit()).size();
            if (done)
                done (*seen);
            return;
        }
        // Clears what gathered before the window, so the statistics read a second later cover this
        // round only.
        devices.getAndResetCallbackStats();
        // Locking succeeds because whoever is calling the function right now holds it. The strong
        // copy in the posted step then keeps it alive until the next round.
        Later::call (1000, [&devices, weak, buffer, label, next = self.lock(), r, seen]
        {
            if (auto session = weak.lock())
            {
                const auto stats = devices.getAndResetCallbackStats();
                const auto shares = readPluginShares (*session);
                // The breakdown is printed in the last round only, leaving out groups at or below
                // 0.2 %.
                if (r == 3)
                    for (const auto& [key, group] : shares.byKey)
                        if (group.first > 0.002)
                            print ("    " + key + " x" + juce::String (group.second) + ": " + juce::String (group.first * 100.0, 2) + " %");
                // A mean callback of 1 ms against a 10 ms buffer is 10 %.
                seen->callbackPercent = stats.meanSeconds / buffer * 100.0;
                seen->pluginsPercent = shares.total * 100.0;
                ++seen->readings;
                // Lets the receiver of the reading tell a device that made no callbacks from one
                // with hardly any load.
                seen->readingsWithCallbacks += stats.numCallbacks > 0 ? 1 : 0;
                print (label + ": callback mean " + juce::String (seen->callbackPercent, 1) + " %, max "
                       + juce::String (stats.maxSeconds / buffer * 100.0, 1) + " % of the buffer; plugins "
                       + juce::String (seen->pluginsPercent, 1) + " %");
            }
            (*next) (r + 1);
        });
    };
    (*round) (0);
}

// Averages three one-second readings into a single line, unlike printPluginCpu, which prints every
// round. If the session goes away first, nothing is printed and done gets the partial sums.
void printTrackCpu (engine::Engine& engine, std::weak_ptr<Session> weak, double buffer, const juce::String& label,
                    std::function<void (const CpuReading&)> done)
{
    auto& devices = engine.getDeviceManager();
    auto seen = std::make_shared<CpuReading>();
    // As in printPluginCpu: each posted step holds the round function, which
    // holds itself only weakly.
    auto round = std::make_shared<std::function<void (int)>>();
    std::weak_ptr<std::function<void (int)>> self = round;
    *round = [&devices, weak, buffer, label, done, self, seen] (int r)
    {
        auto session = weak.lock();
        if (r == 3 || session == nullptr)
        {
            if (session != nullptr)
            {
                seen->audioTracks = engine::getAudioTracks (session->getEdit()).size();
                print (label + ": tracks " + juce::String (seen->audioTracks) + ", callback "
                       + juce::String (seen->callbackPercent, 1) + " % of the buffer, plugins "
                       + juce::String (seen->pluginsPercent, 1) + " %");
            }
            // Drops the lock first, so that done can release the session without this step still
            // holding it.
            session.reset();
            if (done)
                done (*seen);
            return;
        }
        devices.getAndResetCallbackStats();
        Later::call (1000, [&devices, weak, buffer, seen, next = self.lock(), r]
        {
            if (auto s = weak.lock())
            {
                const auto stats = devices.getAndResetCallbackStats();
                // Each round adds a third of its value: readings of 6, 9 and 12 % add 2, 3 and 4
                // and end at 9 %.
                seen->callbackPercent += stats.meanSeconds / buffer * 100.0 / 3.0;
                seen->pluginsPercent += readPluginShares (*s).total * 100.0 / 3.0;
                ++seen->readings;
                seen->readingsWithCallbacks += stats.numCallbacks > 0 ? 1 : 0;
            }
            (*next) (r + 1);
        });
    };
    // Waits 1.5 s before the first window, so whatever happens right after the call stays out of
    // the average. The capture keeps the round function alive until then.
    Later::call (1500, [round] { (*round) (0); });
}
} // namespace SelfTest
