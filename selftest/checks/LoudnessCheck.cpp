/*
 * Feeds computed sine tones to a loudness meter and compares its readings with values worked out
 * by hand, then checks the meters in a project and the floating meter window. signalPhase needs no
 * engine: each case has a fresh Step, whose ToneFeeder pushes blocks into the meter beside it.
 * projectPhase and windowPhase each save a project, open it in a second Session and check what
 * came back. The phases share only the pass flag, and a failed check doesn't stop the following
 * ones.
 */
#include "selftest/checks/LoudnessCheck.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "dsp/LoudnessMeter.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Edit.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/KeptSettings.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"
#include "session/MixerQueries.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLoudness.h"
#include "settings/Settings.h"
#include "ui/mixer/MixerComponent.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace FeatureTests
{
namespace
{
// Writes a sine into a meter, block by block, as an audio callback would. A
// level is the sine's peak in dBFS; -199 or less is digital silence. The
// phase runs on from call to call unless a start phase is given.
struct ToneFeeder
{
    LoudnessMeter& meter;
    double sampleRate;
    int channels;
    double phase = 0.0;

    // Plays the given seconds with one sine, scaled separately for each channel. With fewer levels
    // than channels the last one is repeated, so { -23.0 } drives both sides of a stereo meter;
    // the list must not be empty. A negative start phase means carrying on from the previous call.
    void feed (double seconds, const std::vector<double>& levels, double frequency = 997.0, double startPhase = -1.0)
    {
        if (startPhase >= 0.0)
            phase = startPhase;
        constexpr int blockFrames = 512;
        const auto total = (juce::int64) std::llround (seconds * sampleRate);
        // Channels lie one after another, 512 frames apart, and the pointers mark where each
        // begins. Both buffers are reused for every block.
        std::vector<float> samples ((size_t) (channels * blockFrames));
        std::vector<const float*> pointers ((size_t) channels);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = samples.data() + c * blockFrames;

        std::vector<double> gains ((size_t) channels);
        for (int c = 0; c < channels; ++c)
        {
            const double level = levels[(size_t) std::min (c, (int) levels.size() - 1)];
            gains[(size_t) c] = level <= -199.0 ? 0.0 : std::pow (10.0, level / 20.0);
        }

        const double step = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        for (juce::int64 done = 0; done < total;)
        {
            // The last block may be shorter: 0.05 s at 48 kHz is 2400 frames, four blocks of 512
            // and one of 352.
            const int frames = (int) std::min<juce::int64> (blockFrames, total - done);
            for (int i = 0; i < frames; ++i)
            {
                const double s = std::sin (phase);
                phase += step;
                for (int c = 0; c < channels; ++c)
                    samples[(size_t) (c * blockFrames + i)] = (float) (gains[(size_t) c] * s);
            }
            // Each block is followed by an update, so the meter's values are current when a check
            // reads them right after the feed.
            meter.process (pointers.data(), channels, frames);
            meter.update();
            done += frames;
        }
        // Drops whole turns only, so the next call continues the wave without a jump, which would
        // add a click to the peaks, and the phase stays small enough to remain exact.
        phase = std::fmod (phase, 2.0 * juce::MathConstants<double>::pi);
    }
};

// A new meter for each step, prepared and reset, with a feeder at phase 0.
struct Step
{
    // The feeder refers to the meter in the same object, so a Step has to stay where it was made.
    // Rate and channel count go to both, as the sine must be computed at the rate the meter was
    // prepared for.
    explicit Step (double rate = 48000.0, int channels = 2) : feeder { meter, rate, channels }
    {
        meter.prepare (rate, channels);
        meter.reset();
    }

    LoudnessMeter meter;
    ToneFeeder feeder;
};

juce::String two (double value)     { return juce::String (value, 2); }
bool within (double value, double expected, double tolerance) { return std::abs (value - expected) <= tolerance; }

void signalPhase (bool& pass)
{
    {
        Step s;
        // A sine's mean square is 3.01 dB under its peak and two equal channels add 3.01 dB, so
        // near 1 kHz a stereo tone of -23 dBFS reads -23 LUFS. 20 s is far longer than the
        // momentary and short-term windows.
        s.feeder.feed (20.0, { -23.0, -23.0 });
        const auto& m = s.meter;
        check (pass, "stereo sine -23 dBFS: momentary", within (m.momentary, -23.0, 0.1), two (m.momentary));
        check (pass, "stereo sine -23 dBFS: short-term", within (m.shortTerm, -23.0, 0.1), two (m.shortTerm));
        check (pass, "stereo sine -23 dBFS: integrated", within (m.integrated, -23.0, 0.1), two (m.integrated));
        check (pass, "stereo sine -23 dBFS: true peak -23 dBTP", within (m.truePeakMax, -23.0, 0.3), two (m.truePeakMax));
    }
    {
        Step s;
        s.feeder.feed (20.0, { -33.0, -33.0 });
        check (pass, "stereo sine -33 dBFS: integrated", within (s.meter.integrated, -33.0, 0.1), two (s.meter.integrated));
    }
    {
        Step s;
        s.feeder.feed (10.0, { -36.0 });
        s.feeder.feed (60.0, { -23.0 });
        s.feeder.feed (10.0, { -36.0 });
        // The plain average over all 80 s: 20 s at -36 and 60 s at -23 give about -24.18. The
        // relative gate lies 10 below that, near -34.2, so the -36 parts drop out of the gated
        // value and leave -23. The two readings differ by more than the tolerance, so one can't
        // pass for the other.
        const double e1 = 10.0 * std::log10 ((20.0 * std::pow (10.0, -3.6) + 60.0 * std::pow (10.0, -2.3)) / 80.0);
        check (pass, "gated: -36 / -23 / -36", within (s.meter.integrated, -23.0, 0.1), two (s.meter.integrated));
        check (pass, "BS.1770-1 ungated: -36 / -23 / -36", within (s.meter.integratedUngated, e1, 0.1),
               two (s.meter.integratedUngated) + " vs " + two (e1));
    }
    {
        // The -72 parts lie under the absolute gate at -70 and don't count at all; the -36 parts
        // then fall to the relative gate, as in the case before.
        Step s;
        for (double level : { -72.0, -36.0 })
            s.feeder.feed (10.0, { level });
        s.feeder.feed (60.0, { -23.0 });
        for (double level : { -36.0, -72.0 })
            s.feeder.feed (10.0, { level });
        check (pass, "gated: -72 / -36 / -23 / -36 / -72", within (s.meter.integrated, -23.0, 0.1), two (s.meter.integrated));
    }
    {
        Step s (48000.0, 6);
        // Order is left, right, centre, LFE, then the two surrounds. The LFE is by far the loudest
        // on purpose: counted in, it would lift the result from about -24.2 to about -8.9.
        const std::vector<double> levels { -28.0, -28.0, -28.0, -6.0, -30.0, -30.0 };
        s.feeder.feed (20.0, levels);
        // The 0.5 turns a squared sine peak into a mean square. Three front channels have weight 1
        // and the two surrounds 1.41 each, together 2.82, which gives about -24.22.
        const double e2 = 10.0 * std::log10 (3.0 * 0.5 * std::pow (10.0, -2.8) + 2.82 * 0.5 * std::pow (10.0, -3.0));
        check (pass, "5.1: LFE excluded, surrounds weighted 1.41", within (s.meter.integrated, e2, 0.1),
               two (s.meter.integrated) + " vs " + two (e2));
        s.feeder.feed (0.05, levels);
        // Unlike the loudness, the channel levels include the LFE. The surround's RMS is its peak
        // less the sine's 3.01 dB: -30 becomes -33.01.
        const auto& l = s.meter.channelLevels;
        check (pass, "levels per channel: peak and RMS",
               within (l[0].peakDb, -28.0, 0.1) && within (l[3].peakDb, -6.0, 0.1) && within (l[4].rmsDb, -33.01, 0.2)
                   && within (l[0].maxPeakDb, -28.0, 0.1) && within (l[3].maxPeakDb, -6.0, 0.1),
               "L " + two (l[0].peakDb) + " / " + two (l[0].rmsDb) + ", LFE " + two (l[3].peakDb) + ", Ls rms " + two (l[4].rmsDb));
    }
    {
        Step s;
        // Half the time is spent at each level, so the low end of the range falls in the quiet
        // part and the high end in the loud one, and their distance, 10, is the result. The quiet
        // part is near enough to the average not to be gated away.
        s.feeder.feed (20.0, { -20.0 });
        s.feeder.feed (20.0, { -30.0 });
        check (pass, "loudness range: -20 / -30", within (s.meter.loudnessRange, 10.0, 1.0), two (s.meter.loudnessRange));
    }
    {
        Step s;
        s.feeder.feed (20.0, { -20.0 });
        s.feeder.feed (20.0, { -15.0 });
        check (pass, "loudness range: -20 / -15", within (s.meter.loudnessRange, 5.0, 1.0), two (s.meter.loudnessRange));
    }
    {
        // 12 kHz at 48 kHz is four samples a period: a start 45 degrees off a
        // crest puts every sample 3.01 dB under the sine's peak.
        Step s;
        // The start phase is a quarter of pi. No sample rises above -9.01 dB, so a reading near -6
        // can come only from interpolating between samples, while the sample peak has to stay at
        // the lower figure.
        s.feeder.feed (2.0, { -6.0 }, 12000.0, 0.7853981633974483);
        check (pass, "true peak between samples (12 kHz, 45 degrees)", within (s.meter.truePeakMax, -6.0, 0.5),
               "TP " + two (s.meter.truePeakMax) + ", sample peak " + two (s.meter.samplePeakMax));
        check (pass, "sample peak under it", within (s.meter.samplePeakMax, -9.01, 0.2));
    }
    {
        Step s (44100.0, 2);
        s.feeder.feed (10.0, { -23.0 });
        check (pass, "44.1 kHz: integrated", within (s.meter.integrated, -23.0, 0.1), two (s.meter.integrated));
    }
    {
        Step s;
        auto& m = s.meter;
        s.feeder.feed (5.0, { -23.0 });
        m.reset();
        // Reset is followed by an update before the values are read, here without any audio in
        // between. -199 or less stands for nothing measured.
        m.update();
        check (pass, "reset clears integrated and peaks",
               m.integrated <= -199.0 && m.truePeakMax <= -199.0 && m.integratedUngated <= -199.0);
        s.feeder.feed (5.0, { -20.0 });
        // Taken before and after two updates with no audio between them, and compared exactly:
        // with nothing new to measure, even a tiny drift or a running clock in seconds is an
        // error.
        const std::vector<double> noted { m.momentary, m.shortTerm, m.integrated, m.integratedUngated, m.truePeakMax, m.seconds };
        m.update();
        m.update();
        const std::vector<double> after { m.momentary, m.shortTerm, m.integrated, m.integratedUngated, m.truePeakMax, m.seconds };
        check (pass, "values hold while nothing plays", noted == after);
    }
}

//==============================================================================
int countLoudnessPlugins (const engine::PluginList& list)
{
    int n = 0;
    for (auto* p : list)
        if (dynamic_cast<TolvaLoudnessPlugin*> (p) != nullptr)
            ++n;
    return n;
}

// Looks at the tracks' plugin lists only. The Master's own meter sits in the master list, which
// projectPhase counts separately.
int countOnTracks (Session& s)
{
    int n = 0;
    for (auto* track : engine::getAllTracks (s.getEdit()))
        n += countLoudnessPlugins (track->pluginList);
    return n;
}

// The Master's own meter: measuring what leaves the fader, just after the
// master list's last level meter.
bool hasMasterMeter (Session& s)
{
    auto* meter = dynamic_cast<TolvaLoudnessPlugin*> (s.getMixer().getMasterLoudnessPlugin());
    if (meter == nullptr || ! meter->applyMasterFader.load())
        return false;
    const auto& master = s.getEdit().getMasterPluginList();
    // With the last level meter at index 1 the loudness meter must be at index 2. Starting at -1
    // makes a list without a level meter fail, and a loudness meter that isn't in the list can't
    // match either, since its index would be -1.
    int lastLevelMeter = -1;
    for (int i = 0; i < master.size(); ++i)
        if (dynamic_cast<engine::LevelMeterPlugin*> (master[i]) != nullptr)
            lastLevelMeter = i;
    return lastLevelMeter >= 0 && master.indexOf (meter) == lastLevelMeter + 1;
}

bool presetsAsListed()
{
    // The size is tested first, so the indexing after it stays in range. Order matters as well as
    // content: a preset is chosen by its position, and projectPhase expects that number back from
    // a saved project.
    const auto& p = LoudnessTarget::presets();
    return p.size() == 5 && p[0].gated && ! p[3].gated && p[4].name == "Spotify" && p[4].gated
        && p[4].targetLoudness == -14.0 && p[4].truePeakMax == -1.0;
}

void projectPhase (bool& pass, engine::Engine& engine)
{
    const auto file = temporaryFolder().getChildFile ("tolva_loudness.tlv");
    {
        // The first session lives in a block of its own and is gone before the file is opened
        // again.
        Session s (engine);
        check (pass, "Master has a loudness meter after the level meter", hasMasterMeter (s));
        check (pass, "presets: EBU R128, ATSC A/85, Netflix, ITU BS.1770-1 (ungated), Spotify (-14 LUFS gated, -1 dBTP)",
               presetsAsListed());

        s.getWindowLayout().loudnessFloating = true;
        s.getInserts().addInsert();
        s.getInserts().addInsert();
        s.getLoudness().setLoudnessPreset (2);
        // The dialogue meter goes to insert 2 and then to insert 1. The move has to take it off
        // insert 2, so one is left over all tracks, and insert 1 is what the reopened project must
        // report.
        s.getLoudness().setLoudnessMeterInsert (2);
        check (pass, "dialogue meter on Mixer 2", s.getMixer().getLoudnessInsertPlugin() != nullptr);
        s.getLoudness().setLoudnessMeterInsert (1);
        check (pass, "only one dialogue meter", countOnTracks (s) == 1);
        s.getDocument().saveToFile (file);
    }
    Session opened (engine, file);
    check (pass, "preset saved", opened.getModel().loudnessPreset == 2);
    check (pass, "floating meter saved", opened.getWindowLayout().loudnessFloating);
    check (pass, "dialogue track saved",
           opened.getModel().loudnessDialogue == 1 && opened.getMixer().getLoudnessInsertPlugin() != nullptr);
    // Opening a project must end with one Master meter in its place: a session has one from the
    // start and the file brings its own state, so the two must not add up.
    check (pass, "one Master meter after loading", hasMasterMeter (opened));
    check (pass, "no second Master meter", countLoudnessPlugins (opened.getEdit().getMasterPluginList()) == 1);
}

//==============================================================================
juce::Point<int> centreOf (juce::Rectangle<int> r)  { return { r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2 }; }

// Distances below 3 pixels pass, which leaves room for the halves lost when odd sizes are divided.
// Both components must have bounds in the same coordinates, as two desktop windows do.
bool centredOver (const juce::Component& a, const juce::Component& b)
{
    return (int) centreOf (a.getBounds()).getDistanceFrom (centreOf (b.getBounds())) < 3;
}

// The window owns the Mixer in it, so resetting the window deletes both, and the Session must
// outlive it. Messages are pumped before returning so that the Mixer can finish setting itself up.
std::unique_ptr<juce::DocumentWindow> openMixerWindow (Session& s, juce::Rectangle<int> bounds, int settleMs)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Mixer", juce::Colours::black, 0, true);
    window->setContentOwned (new MixerComponent (s), false);
    window->setBounds (bounds);
    window->setVisible (true);
    pump (settleMs);
    return window;
}

// The cast is unchecked: use it only for a window made by openMixerWindow.
MixerComponent& mixerOf (juce::DocumentWindow& window)
{
    return *static_cast<MixerComponent*> (window.getContentComponent());
}

juce::Rectangle<int> storedPlace (Session& s)
{
    return MixerComponent::LoudnessWindow::parseBounds (s.getWindowLayout().loudnessWindow);
}

void windowPhase (bool& pass, engine::Engine& engine)
{
    // The floating window keeps its place in the settings too.
    const KeptSettings kept { "loudness.window2" };
    const auto file = temporaryFolder().getChildFile ("tolva_loudness_window.tlv");
    juce::Rectangle<int> u;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        u = display->userArea;
    // Chosen off centre: the first Mixer's centre is about 194 pixels away and the second's 450,
    // so this place can't be mistaken for one the window got by being centred.
    const juce::Rectangle<int> r (u.getX() + 100, u.getY() + 120, 700, 560);

    {
        auto s = std::make_unique<Session> (engine);
        auto mixerWindow = openMixerWindow (*s, { u.getX() + 40, u.getY() + 60, 1200, 760 }, 200);
        auto& mixer = mixerOf (*mixerWindow);
        s->getWindowLayout().loudnessFloating = false;
        mixer.setLoudnessWindowShown (true, true);
        pump (200);
        auto* w = mixer.getLoudnessWindow();
        check (pass, "floating meter: opens centred over the Mixer", w != nullptr && centredOver (*w, *mixerWindow),
               w != nullptr ? w->getBounds().toString() + " over " + mixerWindow->getBounds().toString() : juce::String ("none"));
        check (pass, "...always on top, with a maximise (so a double-click on its title bar fills the monitor)",
               w != nullptr && w->isAlwaysOnTop()
                   && (w->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton) != 0);

        // Moves the window as a user would; the messages pumped afterwards let the new place reach
        // the Session before it is read.
        if (w != nullptr)
        {
            w->setBounds (r);
            pump (100);
        }
        check (pass, "...its place goes into the Session", storedPlace (*s) == r, s->getWindowLayout().loudnessWindow);

        // Saved while the window is still open, as the second half expects the reopened Mixer to
        // float it without being asked. Only then are the window, the Mixer and the Session
        // closed, in that order.
        s->getDocument().saveToFile (file);
        mixer.setLoudnessWindowShown (false, false);
        mixerWindow.reset();
    }

    auto s2 = std::make_unique<Session> (engine, file);
    // Read before a Mixer is made for this session, so no window can have written the place yet.
    check (pass, "...saved with the project", storedPlace (*s2) == r, s2->getWindowLayout().loudnessWindow);
    {
        // The Mixer floats the window again by itself, a message after it is made.
        auto mixerWindow = openMixerWindow (*s2, { u.getX() + 300, u.getY() + 60, 1200, 760 }, 300);
        auto& mixer = mixerOf (*mixerWindow);
        SelfTest::waitInSteps ([&mixer] { return mixer.getLoudnessWindow() != nullptr; }, 3000, 20);
        auto* w = mixer.getLoudnessWindow();
        check (pass, "...opening the project puts it back where it was, at its size", w != nullptr && w->getBounds() == r,
               w != nullptr ? w->getBounds().toString() : juce::String ("none"));

        // Opening a project restores the stored place, but showing the window by hand centres it
        // over the Mixer and keeps only its size, 700 by 560. The old window pointer is not used
        // past this point; it is fetched again below.
        mixer.setLoudnessWindowShown (false, false);
        mixer.setLoudnessWindowShown (true, true);
        pump (100);
        w = mixer.getLoudnessWindow();
        check (pass, "...the float button again: over the Mixer, keeping its size",
               w != nullptr && w->getWidth() == 700 && w->getHeight() == 560 && centredOver (*w, *mixerWindow));

        mixer.setLoudnessWindowShown (false, false);
        mixerWindow.reset();
    }
    // The session is closed before its project file is deleted.
    s2.reset();
    file.deleteFile();
}
} // namespace

bool loudness (engine::Engine& engine)
{
    bool pass = true;
    signalPhase (pass);
    projectPhase (pass, engine);
    windowPhase (pass, engine);
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
