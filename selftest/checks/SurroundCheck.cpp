/*
 * Sends one tone through a small mixer, renders it with many settings of format, panner and
 * routing, and judges the peak of each output channel. The checks work on one Session and build on
 * each other: a check often leaves the format or pan that the next one needs, so their order
 * matters. Renders give peaks for each channel, which are compared with a silence floor, with each
 * other or with a known gain. Other parts cover render file names, cancelling, loudness, live
 * output levels, and a save followed by opening the project in a new Session.
 */
#include "selftest/checks/SurroundCheck.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "dsp/LoudnessMeter.h"
#include "engine/devices/DeviceManager.h"
#include "engine/util/LevelMeasurer.h"
#include "engine/devices/WaveOutputPorts.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Engine.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"
#include "render/RenderChoices.h"
#include "render/RenderJob.h"
#include "render/RenderRun.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/MixerQueries.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMonitorRouting.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "selftest/feature/UiDriving.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// A channel at or above this peak has sound; below it, it is silent.
constexpr float soundFloor = 0.003f;

// A channel the result lacks reads as -1: silent, and never with sound.
float peakOf (const RenderResult& r, int channel)
{
    return juce::isPositiveAndBelow (channel, (int) r.peaks.size()) ? r.peaks[(size_t) channel] : -1.0f;
}

bool sound (const RenderResult& r, int channel)  { return peakOf (r, channel) >= soundFloor; }
// Also true for a channel that the render lacks, so silence alone does not show that a channel
// exists; the number of channels has to be checked as well.
bool silent (const RenderResult& r, int channel) { return peakOf (r, channel) < soundFloor; }

// The tolerance is in linear gain and its edge counts as alike. Two missing or two silent channels
// are alike too, so a check for equal levels also needs one that there is sound or a known level.
bool alike (float a, float b, float tolerance)
{
    return std::abs (a - b) <= tolerance;
}

// Shown with two decimals: a channel can read 0.00 here and still count as having sound, as the
// floor is 0.003.
juce::String describeRender (const RenderResult& r)
{
    const auto names = TolvaStripPlugin::speakerNames (r.channels);
    juce::StringArray parts;
    for (int c = 0; c < (int) r.peaks.size(); ++c)
        parts.add (names[c] + " " + juce::String (r.peaks[(size_t) c], 2));
    return juce::String (r.channels) + " ch: " + parts.joinIntoString (", ");
}

// Insert 0 is Master and the others count from 1. Null when there is no such strip or the plugin
// is of another type, so callers test it before use. The project owns the plugin.
TolvaStripPlugin* strip (const Session& s, int insert)
{
    return dynamic_cast<TolvaStripPlugin*> (s.getMixer().getInsertStripPlugin (insert));
}

// The format is the number of channels: 1, 2, 6 or 8 in these checks. Insert 3 is read from place
// 2 of the list, since Master is kept apart, and an unknown insert gives -1, which equals no
// format.
int insertFormat (const Session& s, int insert)
{
    const auto& m = s.getModel();
    if (insert == 0)
        return m.masterFormat;
    return juce::isPositiveAndNotGreaterThan (insert, (int) m.inserts.size()) ? m.inserts[(size_t) insert - 1].format : -1;
}

// Ends the modal state of the alert windows on the desktop every 600 ms: the
// render's progress window is one, and ending it cancels the render.
struct AlertDismisser : private juce::Timer
{
    // The flag is declared ahead of the function, so it has its starting value before it is handed
    // to dismissAlerts. The other way round, its initialiser would run after that call.
    AlertDismisser() : dismiss (dismissAlerts (dismissed))  { startTimer (600); }
    ~AlertDismisser() override                               { stopTimer(); }

    bool dismissed = false;

private:
    // Runs from the message loop, which the render's modal window keeps going while the code that
    // started the render waits.
    void timerCallback() override                            { dismiss(); }
    std::function<void()> dismiss;
};

// Plain settings without dither or normalising, used for the render that gets cancelled; what
// matters there is the length of the range.
RenderJob::Options masterOptions (double start, double end)
{
    RenderJob::Options o;
    o.rangeStart = start;
    o.rangeEnd = end;
    o.sampleRate = 48000.0;
    o.bitDepth = 24;
    o.dither = false;
    o.normalise = RenderJob::Options::Normalise::none;
    o.normaliseTarget = -1.0f;
    o.resampling = RenderJob::Options::Resampling::sinc64;
    return o;
}

// Reads the first channel alone, so it fits a mono file. An unreadable or empty file gives -200,
// far from any target, so the check that uses it fails instead of passing by chance.
double integratedLoudness (const juce::File& file)
{
    double rate = 0.0;
    const auto whole = readAudioFile (file, rate);
    if (whole.getNumSamples() == 0 || rate <= 0.0)
        return -200.0;
    LoudnessMeter meter;
    meter.prepare (rate, 1);
    // Feeds the meter in steps of 4800 samples, 0.1 s at 48 kHz, and updates it after each. The
    // last step may be shorter: 10000 samples go in as 4800, 4800 and 400.
    for (int start = 0; start < whole.getNumSamples(); start += 4800)
    {
        const float* channel = whole.getReadPointer (0, start);
        meter.process (&channel, 1, std::min (4800, whole.getNumSamples() - start));
        meter.update();
    }
    return meter.integrated;
}

// The name's speaker suffix (".L" of "Mix.L"), empty when it has none.
juce::String speakerSuffix (const juce::File& file)
{
    static const juce::StringArray speakers { "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs" };
    const auto stem = file.getFileNameWithoutExtension();
    // Looks at what follows the last dot, and the dot is part of the result: "Mix.L.wav" gives
    // ".L". For "Take.2.wav" the "2" is no speaker, so the dot belongs to the name and the result
    // is empty.
    const int dot = stem.lastIndexOfChar ('.');
    return dot >= 0 && speakers.contains (stem.substring (dot + 1)) ? stem.substring (dot) : juce::String();
}

// What the naming code answered in three situations. The numbers are the free suffixes it found; 0
// means that the question was not asked, and the checks expect 2 or 3.
struct RenderNames
{
    juce::String firstName;
    bool plannedAndFree = false;
    int nothingThere = 0, twinsThere = 0, splitTaken = 0;
};

// Works in an empty folder of its own, so the answers depend on the files made here. The planned
// names come from the saved render settings, so nothing below may assume a certain name, extension
// or number of files.
RenderNames renderNames (Session& session)
{
    RenderNames result;
    RenderChoices choices;
    choices.readSettingsText (settings::getString ("render.settings", {}), false, false);
    const auto folder = temporaryFolder().getChildFile ("tolva_render_names");
    folder.deleteRecursively();
    folder.createDirectory();

    const auto planned = RenderRun::plannedFiles (choices, session, folder, {}, false);
    result.plannedAndFree = ! planned.isEmpty() && ! planned.getFirst().exists();
    result.firstName = planned.isEmpty() ? juce::String() : planned.getFirst().getFileName();
    // Asked while the folder is still empty; the same question is put again once files are there.
    result.nothingThere = RenderRun::findFreeSuffix (planned);
    if (! planned.isEmpty())
    {
        const auto first = planned.getFirst();
        first.replaceWithText ("x", false, false, "\r\n");
        // Takes the speaker off the name so that the number can go in front of it: for "Mix.L.wav"
        // the twin is "Mix_2.L.wav". A name without a speaker simply gets "_2" at its end.
        const auto suffix = speakerSuffix (first);
        const auto stem = first.getFileNameWithoutExtension();
        const auto plain = stem.substring (0, stem.length() - suffix.length());
        first.getSiblingFile (plain + "_2" + suffix + first.getFileExtension()).replaceWithText ("x", false, false, "\r\n");
        result.twinsThere = RenderRun::findFreeSuffix (planned);
    }

    // One set of two files, of which just the right one has a "_2" twin. A number has to be free
    // for the whole set, so 2 is out although "Mix_2.L.wav" does not exist, and the answer should
    // be 3.
    juce::Array<juce::File> split { folder.getChildFile ("Mix.L.wav"), folder.getChildFile ("Mix.R.wav") };
    folder.getChildFile ("Mix_2.R.wav").replaceWithText ("x", false, false, "\r\n");
    result.splitTaken = RenderRun::findFreeSuffix (split);
    folder.deleteRecursively();
    return result;
}

// What live playback measured: the two loudest levels (as gains) of every
// output pair and monitor track, and the texts the report shows.
struct Playback
{
    // The measurer is given the client by reference, so an entry must stay at its address while it
    // is registered. That is why the lists hold pointers: they may grow without moving the
    // entries.
    struct Kept
    {
        juce::String name;
        bool off = false;
        float left = 0.0f, right = 0.0f;
        engine::LevelMeasurer::Client client;
        engine::LevelMeasurer* measurer = nullptr;
    };
    std::vector<std::unique_ptr<Kept>> devices, monitors;
    juce::String tracksText;
};

// From decibels to linear gain, so live levels can be held against the same floor as the render
// peaks: 0 dB gives 1, -20 dB gives 0.1, and the floor of 0.003 is about -50.5 dB.
float gainOf (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

// Registers a client at each output and monitor meter, plays for 1.2 s while it collects the
// loudest levels, stops, and takes the clients out again. They have to be out before the Playback
// is destroyed, as it owns them.
void playLive (Session& session, engine::Engine& engine, Playback& out)
{
    auto& dm = engine.getDeviceManager();
    // Looks at eight outputs at the most, in the order of the device list. The check on outputs 1
    // to 6 relies on that order.
    for (int i = 0; i < dm.getNumWaveOutputDevices() && out.devices.size() < 8; ++i)
    {
        const auto* device = dm.getWaveOutputDevice (i);
        auto kept = std::make_unique<Playback::Kept>();
        kept->name = device != nullptr ? device->getAlias() : juce::String();
        kept->off = device != nullptr && ! device->enabled;
        kept->measurer = engine::getWaveOutputLevelMeasurer (dm, i);
        if (kept->measurer != nullptr)
            kept->measurer->addClient (kept->client);
        out.devices.push_back (std::move (kept));
    }
    for (auto* track : session.getMonitorRouting().getMonitorTracks())
    {
        if (! track->getName().startsWith ("Tolva monitor"))
            continue;
        // The text is written before the limit below, so the report names each monitor track while
        // four at most are measured.
        out.tracksText << "[" << track->getName() << " -> " << track->getOutput().getDescription() << " plugins "
                       << track->pluginList.size() << "] ";
        if (out.monitors.size() >= 4)
            continue;
        auto kept = std::make_unique<Playback::Kept>();
        kept->name = track->getName();
        // With more than one level meter on the track, the last in its list is the one that
        // counts.
        for (auto* plugin : track->pluginList)
            if (auto* meter = dynamic_cast<engine::LevelMeterPlugin*> (plugin))
                kept->measurer = &meter->measurer;
        if (kept->measurer != nullptr)
            kept->measurer->addClient (kept->client);
        out.monitors.push_back (std::move (kept));
    }

    auto& transport = session.getTransport();
    // Back to the start, where the tone lies; from a later position there might be nothing to
    // hear.
    transport.setPlayheadBeats (0.0);
    transport.togglePlayback();
    const auto start = juce::Time::getMillisecondCounter();
    // The subtraction is unsigned, so the wait stays right even when the millisecond counter wraps
    // round to 0 during it.
    while (juce::Time::getMillisecondCounter() - start < 1200)
    {
        FeatureTests::pump (50);
        for (auto* list : { &out.devices, &out.monitors })
            for (auto& kept : *list)
            {
                // Reading a level also clears it, so each pass sees the loudest since the pass
                // before, and the maximum keeps the loudest of the whole playback. Reading the
                // same client elsewhere would take levels away from here.
                kept->left = std::max (kept->left, gainOf (kept->client.getAndClearAudioLevel (0)));
                kept->right = std::max (kept->right, gainOf (kept->client.getAndClearAudioLevel (1)));
            }
    }
    transport.stop();
    // Clients are removed after playback has stopped and before the caller lets go of the entries.
    // Those without a measurer were never registered.
    for (auto* list : { &out.devices, &out.monitors })
        for (auto& kept : *list)
            if (kept->measurer != nullptr)
                kept->measurer->removeClient (kept->client);
}

// Text for the report line alone; no result depends on it. It names the plugins on Master and
// marks the disabled ones, as a silent output may come from there.
juce::String playbackReport (Session& session, const Playback& p)
{
    juce::String report = p.tracksText;
    report << "dev1 '" << session.getMonitorRouting().getMonitorDevice (1) << "' master: ";
    for (auto* plugin : session.getEdit().getMasterPluginList())
        report << plugin->getName() << (plugin->isEnabled() ? "" : "(off)") << ", ";
    report << "monitor tracks: ";
    for (int slot = 0; slot < 4; ++slot)
    {
        // Four values are printed in any case, with 0.00 for a monitor track that was not there,
        // so the lines of two runs can be compared.
        const auto* kept = slot < (int) p.monitors.size() ? p.monitors[(size_t) slot].get() : nullptr;
        report << juce::String (kept != nullptr ? kept->left : 0.0f, 2) << "/" << juce::String (kept != nullptr ? kept->right : 0.0f, 2) << " ";
    }
    for (const auto& kept : p.devices)
        report << kept->name << (kept->off ? " (off)" : "") << ": " << juce::String (kept->left, 2) << " / "
               << juce::String (kept->right, 2) << "   ";
    return report;
}

// Three stereo pairs make outputs 1 to 6, and both sides of each must reach the floor. With fewer
// than three output devices the answer is no.
bool firstThreeOutputsPlay (const Playback& p)
{
    if (p.devices.size() < 3)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (p.devices[i]->left < soundFloor || p.devices[i]->right < soundFloor)
            return false;
    return true;
}
} // namespace

bool surround (engine::Engine& engine)
{
    bool pass = true;
    const auto tone = writeTone ("tolva_surround_tone.wav", 2, 1.5, 0.25f);
    const auto projectFile = temporaryFolder().getChildFile ("tolva_surround.tlv");

    auto session = std::make_unique<Session> (engine);
    auto& s = *session;
    // Insert 1 carries the tone and has its panner moved, insert 2 becomes the 5.1 bus later on,
    // and insert 3 is there to show that it has a strip plugin too.
    for (int i = 0; i < 3; ++i)
        s.getInserts().addInsert();
    // Without the tone each later check would fail for the same reason, so the run ends here.
    if (s.getItems().getAudio().addAudioItem (tone, 0, 0.0) < 0)
    {
        SelfTest::printLine ("FAIL: test file");
        return false;
    }
    s.getSends().setRouteToMixerFlag (true);
    // The lane goes into insert 1, whose panner and format the checks change. Master at 0 dB keeps
    // the peaks comparable with the level of the tone.
    s.getSends().setLaneInsert (0, 1);
    s.getInserts().setMasterVolumeDb (0.0f);
    auto* panned = strip (s, 1);
    // As the checks below show, x runs from -1 for left to 1 for right, and y from -1 for the back
    // to 1 for the front.
    auto pan = [&s] (float x, float y) { s.getInserts().setInsertSurroundPan (1, x, y); };
    // Insert -1 renders the Master mix and another number the stem of that insert. Nothing is
    // normalised, so peaks of different renders can be compared.
    auto render = [&s] (const juce::String& name, int insert = -1, bool split = false, bool mono = false)
    {
        return renderToTempWav (s, insert, name, split, mono, 0, 0.0f);
    };

    // Phase 1: strips, render names, cancel, mono.
    check (pass, "strip plugins on every strip and Master", strip (s, 0) != nullptr && panned != nullptr && strip (s, 3) != nullptr);
    const auto st = render ("st");
    check (pass, "stereo Master renders 2 channels", st.channels == 2 && sound (st, 0), describeRender (st));

    const auto names = renderNames (s);
    check (pass, "render names: what it would write", names.plannedAndFree, names.firstName);
    check (pass, "...nothing there: _2 is free", names.nothingThere == 2);
    check (pass, "...name and name_2 there: _3", names.twinsThere == 3);
    check (pass, "...split files: the number goes before the speaker (Mix_2.R.wav taken: _3)", names.splitTaken == 3);

    {
        const auto target = temporaryFolder().getChildFile ("tolva_cancel.wav");
        target.deleteFile();
        juce::String error;
        AlertDismisser dismisser;
        const auto started = juce::Time::getMillisecondCounter();
        // Half an hour of range, so the render is still going when the timer first fires after 600
        // ms. The call returns once the window is ended, and the check asks for less than 20 s,
        // which shows that it stopped early.
        const auto files = RenderJob::renderAudio (s, -1, target, masterOptions (0.0, 1800.0), error);
        const auto elapsed = juce::Time::getMillisecondCounter() - started;
        check (pass, "Cancel: the render stops, says cancelled, no file left",
               dismisser.dismissed && files.isEmpty() && error == "cancelled" && ! target.exists() && elapsed < 20000,
               error + (dismisser.dismissed ? "" : " (no progress window to cancel)"));
    }

    const auto stMono = render ("st_mono", -1, false, true);
    // Both sides hold the same tone, so half of each adds up to the level of one: with L and R at
    // 0.25 the mono file peaks at 0.25. A plain sum would give 0.5 and fail.
    check (pass, "Mono: one mono file, L + R at half each", stMono.channels == 1 && alike (peakOf (stMono, 0), peakOf (st, 0), 0.01f),
           describeRender (stMono) + " vs " + describeRender (st));
    {
        const auto lufs = renderToTempWav (s, -1, "st_mono_lufs", false, true, 2, -23.0f);
        const double loudness = lufs.file.existsAsFile() ? integratedLoudness (lufs.file) : -200.0;
        // Passes for results between -23.3 and -22.7. The file is measured again from its samples,
        // so the check does not rest on what the render says about itself.
        check (pass, "...normalised to -23 LUFS: the mono file measures -23", lufs.channels == 1 && std::abs (loudness + 23.0) < 0.3,
               juce::String (loudness, 2));
    }

    // Phase 2: Master formats and the listening choice.
    const int formatBefore = insertFormat (s, 0);
    s.getInserts().setInsertFormat (0, 6);
    check (pass, "Master made 5.1: listening on the speakers, every channel on its own output",
           formatBefore <= 2 && s.getModel().monitorMode == 1);
    // The format and the listening choice changed together, so one undo has to bring back both.
    s.undo();
    check (pass, "...undo: stereo again, fold-down", insertFormat (s, 0) == 2 && s.getModel().monitorMode == 0);
    // Listening is set to fold-down by hand after the change to 5.1. Going on to 7.1 must leave it
    // alone, as it is the step from stereo to surround that switches to the speakers.
    s.getInserts().setInsertFormat (0, 6);
    s.getMonitorRouting().setMonitorMode (0);
    s.getInserts().setInsertFormat (0, 8);
    check (pass, "...5.1 -> 7.1 keeps the listening choice", s.getModel().monitorMode == 0);
    s.getInserts().setInsertFormat (0, 6);
    s.getMonitorRouting().setMonitorMode (1);
    // The strip's own format is still stereo. Its effective format follows where it leads, so it
    // puts out 6 channels into the 5.1 Master.
    check (pass, "stereo strip into 5.1 Master is panned",
           s.getInserts().isInsertSurroundPanned (1) && s.getMixer().getInsertEffectiveFormat (1) == 6);

    // Phase 3: panning into a 5.1 Master (L R C LFE Ls Rs).
    panned = strip (s, 1);
    if (panned == nullptr)
    {
        check (pass, "the panned strip is there", false);
        SelfTest::printLine ("FAIL");
        return false;
    }
    const auto d51 = render ("51_default");
    check (pass, "5.1 Master renders 6 channels (fold-down is for listening only)", d51.channels == 6, describeRender (d51));
    check (pass, "default: L to L, R to R, nothing else", sound (d51, 0) && sound (d51, 1) && silent (d51, 2) && silent (d51, 4),
           describeRender (d51));
    // Width 0 brings both sides of the stereo strip together on one point. With x at 0 and y at 1
    // that point is the front centre, so the whole signal belongs in C.
    panned->panWidth.set (0.0f);
    pan (0.0f, 1.0f);
    const auto centre = render ("51_centre");
    check (pass, "front centre, centre 100 %: C only", sound (centre, 2) && silent (centre, 0) && silent (centre, 1) && silent (centre, 4),
           describeRender (centre));
    const auto centreMono = render ("51_centre_mono", -1, false, true);
    // With the sound in C alone, the mono file must hold C times 0.7071, which is -3 dB: a C of
    // 0.5 gives about 0.354.
    check (pass, "Mono of a 5.1 Master: C at -3 dB",
           centreMono.channels == 1 && alike (peakOf (centreMono, 0), peakOf (centre, 2) * 0.7071f, 0.01f),
           describeRender (centreMono) + " vs " + describeRender (centre));
    panned->panCentre.set (0.0f);
    const auto phantom = render ("51_phantom");
    // The pan has not moved, but C may not be used any more, so its sound has to come equally from
    // L and R. The test for sound on L rules out two silent sides that would be equal as well.
    check (pass, "centre 0 %: phantom centre on L and R, C silent",
           silent (phantom, 2) && alike (peakOf (phantom, 0), peakOf (phantom, 1), 0.01f) && sound (phantom, 0), describeRender (phantom));
    // Put back before the panner moves on, as the checks after this one expect C to be in use.
    panned->panCentre.set (1.0f);
    pan (0.0f, -1.0f);
    const auto rear = render ("51_rear");
    check (pass, "rear centre: Ls and Rs alike, front silent",
           alike (peakOf (rear, 4), peakOf (rear, 5), 0.01f) && sound (rear, 4) && silent (rear, 0) && silent (rear, 2), describeRender (rear));
    pan (-1.0f, 1.0f);
    const auto left = render ("51_left");
    check (pass, "front left: L only", sound (left, 0) && silent (left, 1) && silent (left, 2) && silent (left, 4), describeRender (left));
    // The send is in decibels: 0 passes the signal to the LFE, and -100 below turns it off again.
    // It must be off before the divergence check, which wants the LFE silent.
    panned->panLfe.set (0.0f);
    const auto lfe = render ("51_lfe");
    check (pass, "LFE send", sound (lfe, 3), describeRender (lfe));
    panned->panLfe.set (-100.0f);
    panned->panDivergence.set (0.0f);
    const auto spread = render ("51_spread");
    // Channel 3 is the LFE. It stays silent because divergence spreads the sound over the main
    // speakers, and the LFE has a send of its own.
    check (pass, "divergence 0: every main speaker",
           sound (spread, 0) && sound (spread, 1) && sound (spread, 2) && sound (spread, 4) && sound (spread, 5) && silent (spread, 3),
           describeRender (spread));
    panned->panDivergence.set (1.0f);
    pan (0.0f, 1.0f);
    // The stem has the channels the strip sends on, not those of its own stereo format, so 6 are
    // expected.
    const auto stem51 = render ("stem51", 1);
    check (pass, "stem of a strip panned into 5.1 is 5.1", stem51.channels == 6 && sound (stem51, 2), describeRender (stem51));
    const auto stemSplit = render ("stem51split", 1, true);
    // The files come in the order L R C LFE Ls Rs and the result names the last one, hence the
    // look for ".Rs." in its name.
    check (pass, "split: six mono files, C has the sound",
           stemSplit.channels == 6 && sound (stemSplit, 2) && stemSplit.file.getFileName().contains (".Rs."),
           describeRender (stemSplit) + ", last " + stemSplit.file.getFileName());

    // Phase 4: a 5.1 bus, then a 7.1 Master.
    s.getInserts().setInsertFormat (0, 2);
    s.getInserts().setInsertFormat (2, 6);
    s.getSends().setInsertOutput (1, 2);
    check (pass, "strip into the 5.1 bus is panned", s.getInserts().isInsertSurroundPanned (1));
    // Mode 2 of the strip is the fold-down to stereo and mode 3, checked further down, the step
    // from 5.1 to 7.1. The mode follows from the strip's format and that of its target.
    check (pass, "5.1 bus into stereo Master folds down",
           strip (s, 2) != nullptr && strip (s, 2)->stripMode.get() == 2 && s.getMixer().getInsertEffectiveFormat (2) == 2);
    const auto fold = render ("fold");
    // The 0.35355 is 0.5 times 0.7071. The 0.5 is the tone's two sides at 0.25 each, added up in C
    // by the width of 0, and the fold-down puts C on L and R at -3 dB.
    check (pass, "fold-down: C at -3 dB on L and R",
           fold.channels == 2 && alike (peakOf (fold, 0), peakOf (fold, 1), 0.01f) && alike (peakOf (fold, 0), 0.35355f, 0.03f),
           describeRender (fold));
    const auto busFold = render ("stem_bus_fold", 2);
    // The bus is 5.1 inside but sends stereo on to Master, and the stem holds what is sent on.
    check (pass, "stem of the 5.1 bus (into stereo) is stereo", busFold.channels == 2, describeRender (busFold));
    s.getInserts().setInsertFormat (0, 8);
    check (pass, "5.1 bus into 7.1 Master converts", strip (s, 2) != nullptr && strip (s, 2)->stripMode.get() == 3);
    pan (0.0f, -1.0f);
    const auto r71 = render ("71");
    // In 7.1, channels 4 and 5 are the side surrounds and 6 and 7 the rear ones. Ls and Rs of the
    // 5.1 bus belong on the sides, so the rear pair stays silent.
    check (pass, "7.1 Master: 8 channels, rear of the 5.1 bus on the side surrounds",
           r71.channels == 8 && sound (r71, 4) && silent (r71, 6), describeRender (r71));
    // From here insert 1 leads straight into the 7.1 Master, so its panner has all eight channels
    // to work with. The same pan to the back that landed on the sides through the bus now has to
    // reach the rear pair.
    s.getSends().setInsertOutput (1, 0);
    pan (0.0f, 0.0f);
    const auto side = render ("71side");
    check (pass, "7.1 panner, middle: side surrounds only", sound (side, 4) && silent (side, 6) && silent (side, 0), describeRender (side));
    pan (0.0f, -1.0f);
    const auto back = render ("71rear");
    check (pass, "7.1 panner, back: rear surrounds only", sound (back, 6) && silent (back, 4), describeRender (back));
    // Mono from here on. The live check needs it stereo again, and the save check sets it back to
    // mono.
    s.getInserts().setInsertFormat (1, 1);
    pan (1.0f, 1.0f);
    const auto monoRight = render ("mono_right");
    check (pass, "mono strip panned front right: R only", sound (monoRight, 1) && silent (monoRight, 0) && silent (monoRight, 2),
           describeRender (monoRight));
    s.getMonitorRouting().setMonitorMode (1);
    // The flag is read in each listening mode before the mode changes again, as it belongs to the
    // Master strip and follows the choice.
    const bool foldWhileSpeakers = strip (s, 0) != nullptr && strip (s, 0)->foldDown.get();
    s.getMonitorRouting().setMonitorMode (0);
    const bool foldWhileListening = strip (s, 0) != nullptr && strip (s, 0)->foldDown.get();
    check (pass, "speakers: Master keeps its channels while playing", ! foldWhileSpeakers);
    check (pass, "fold-down for listening (chosen in Listen)", foldWhileListening);

    // Phase 5: live playback on the speakers.
    s.getInserts().setInsertFormat (0, 6);
    // Stereo again, in the middle and straight into Master, so the sound on the six outputs comes
    // from the divergence and the LFE send set below.
    s.getInserts().setInsertFormat (1, 2);
    s.getSends().setInsertOutput (1, 0);
    pan (0.0f, 0.0f);
    if (auto* p = strip (s, 1))
    {
        // Divergence 0 reaches the five main speakers, and the LFE send at 0 dB fills the sixth
        // channel. Without the send the right side of the second output pair, C and LFE, would be
        // silent.
        p->panDivergence.set (0.0f);
        p->panLfe.set (0.0f);
    }
    // Set by hand, because going from 7.1 to 5.1 keeps the earlier choice, which was fold-down.
    s.getMonitorRouting().setMonitorMode (1);
    {
        Playback playback;
        playLive (s, engine, playback);
        check (pass, "speakers: 5.1 Master on outputs 1-6 live", firstThreeOutputsPlay (playback), playbackReport (s, playback));
    }
    s.getMonitorRouting().setMonitorMode (0);
    s.getInserts().setInsertFormat (1, 1);

    // Phase 6: saving.
    s.getInserts().setInsertFormat (0, 6);
    // Neither value is one the panner had in the checks above, so a position that was not saved
    // cannot pass as this one.
    pan (0.25f, 0.5f);
    s.getDocument().saveToFile (projectFile);
    // Ends the Session that s, panned and the two lambdas refer to. None of them may be used from
    // here on; the checks below go through the newly opened one.
    session.reset();
    session = std::make_unique<Session> (engine, projectFile);
    auto& opened = *session;
    // Three different places hold 6, 1 and 6, so a mix-up between Master and the first insert
    // would show.
    check (pass, "formats saved", insertFormat (opened, 0) == 6 && insertFormat (opened, 1) == 1 && insertFormat (opened, 2) == 6);
    {
        auto* reopened = strip (opened, 1);
        check (pass, "panner position saved", reopened != nullptr && std::abs (reopened->panXParam->getCurrentValue() - 0.25f) < 0.001f
                                                  && std::abs (reopened->panYParam->getCurrentValue() - 0.5f) < 0.001f);
        int strips = 0;
        for (auto* plugin : opened.getEdit().getMasterPluginList())
            if (dynamic_cast<TolvaStripPlugin*> (plugin) != nullptr)
                ++strips;
        // Exactly one: loading has to take up the strip that was saved with Master and not put a
        // second one beside it.
        check (pass, "one strip plugin on Master after loading", strips == 1);
        // The text names insert 1 and its x position. It must lead to the very parameter object of
        // the reopened strip, since automation would otherwise move something else.
        check (pass, "panner automation target",
               reopened != nullptr && opened.getAutomation().resolveParameterTarget ("mix:1:px") == reopened->panXParam.get());
    }

    session.reset();
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
