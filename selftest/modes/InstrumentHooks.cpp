// The instrument-window and environment hooks. Each window is opened the way
// a user opens it (PluginWindows::open), so the screenshot shows what a user
// sees; its place is printed only when the window exists afterwards.

#include "selftest/modes/InstrumentHooks.h"

#include "selftest/feature/OutsidePlugins.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/InstrumentDrivers.h"

#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/guitars/GuitarParameters.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "interchange/Timeline.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionEffectChains.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "session/ops/SessionSends.h"
#include "session/import/SessionTimelineImport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"
#include "ui/plugins/PluginWindow.h"
#include "ui/plugins/PluginWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace SelfTest
{
namespace
{
// Gives "x y width height" with single spaces, so a rectangle at 10, 20 of 640 by 480 becomes "10
// 20 640 480". The printed window lines rely on this order.
juce::String boundsText (juce::Rectangle<int> r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
         + juce::String (r.getHeight());
}

// The hooks ask for this straight after adding a channel and count on the new one being at the end
// of the list. With no channels it is -1.
int lastChannel (Session& s) { return (int) s.getModel().channels.size() - 1; }

// Opens the plug-in's window; its screen bounds when it exists afterwards.
std::optional<juce::Rectangle<int>> openWindow (engine::Plugin& plugin)
{
    // Nothing is taken from the call itself; whether a window came of it is read back through
    // windowOf, and nullopt tells callers to print no place.
    PluginWindows::open (plugin);
    if (auto* window = PluginWindows::windowOf (plugin))
        return window->getScreenBounds();
    return std::nullopt;
}

// The keyword brings its own trailing space. The window is opened even where no line follows.
void printWindowLine (const juce::String& keyword, engine::Plugin& plugin)
{
    if (const auto bounds = openWindow (plugin))
        printLine (keyword + boundsText (*bounds));
}

// The first plug-in type of a VST3 file, added to the known list.
std::optional<juce::PluginDescription> firstTypeIn (engine::Engine& engine, const juce::String& file)
{
    return FeatureTests::knownVst3TypeIn (engine, file);
}

//==============================================================================
// The demo: a step that queues the variant's notes, renders a few blocks and
// schedules itself again, until its last step or until the main window goes.
struct DemoVariant
{
    // Steps run from 1 to lastStep. A block is 480 frames at 48 kHz, 10 ms, so 15 blocks with a
    // 150 ms interval (or 5 with 50 ms) render about as much sound as time passes.
    int lastStep, blocksPerStep, intervalMs;
    // Called at the start of a step, before its blocks are rendered, so that the notes it queues
    // are there for those blocks.
    std::function<void (engine::Plugin&, const std::vector<int>& notes, int step)> queue;
};

// Owned by the timer callbacks alone once startDemo has returned: each scheduled step holds the
// shared pointer, and a step that returns without scheduling another lets it go.
struct Demo
{
    DemoVariant variant;
    engine::Plugin::Ptr plugin;
    std::vector<int> notes;
    // Turns null by itself when the main window is deleted, which is how a pending step learns
    // that it has to stop.
    juce::Component::SafePointer<juce::Component> mainWindow;
    FeatureTests::InstrumentRig rig;
    engine::MidiMessageArray midi;
    // The frame count is the one makeRig is given in startDemo; change both together.
    juce::AudioBuffer<float> block { 2, 480 };
    int step = 0;
};

void demoStep (std::shared_ptr<Demo> demo)
{
    // Checked before the plug-in is touched. Returning here schedules nothing, so the demo ends
    // and is released.
    if (demo->mainWindow == nullptr)
        return;
    // Counted up before use, so the first step is 1; the variants' "== 1" tests therefore fire
    // right at the start.
    const int s = ++demo->step;
    if (s > demo->variant.lastStep)
        return;
    demo->variant.queue (*demo->plugin, demo->notes, s);
    for (int b = 0; b < demo->variant.blocksPerStep; ++b)
    {
        // The rendered sound is not used afterwards; each block just starts from silence again.
        demo->block.clear();
        FeatureTests::renderStackedBlock (demo->midi, demo->rig.sourceId, demo->block, *demo->plugin, false);
    }
    // The delay counts from the end of the rendering, so the real spacing of steps is the interval
    // plus the time the blocks took.
    juce::Timer::callAfterDelay (demo->variant.intervalMs, [demo] { demoStep (demo); });
}

void startDemo (HookHost& host, engine::Plugin& plugin, std::vector<int> notes, DemoVariant variant)
{
    auto demo = std::make_shared<Demo>();
    demo->variant = std::move (variant);
    demo->plugin = &plugin;
    demo->notes = std::move (notes);
    demo->mainWindow = host.mainComponent();
    demo->rig = FeatureTests::makeRig (plugin, 48000.0, 480);
    demo->midi.reserve (64);
    // The first step comes from the message loop, after the calling hook has returned, so settings
    // the hook makes after startDemo still come before it.
    juce::Timer::callAfterDelay (100, [demo] { demoStep (demo); });
}

// Forty steps of 150 ms, about 6 s. Notes are queued at steps 1, 7, 13, 19 and so on, raised by 0,
// 2, 4 and then 0 semitones again, since (s / 6) % 3 runs 0, 1, 2, 0. The limit keeps a note such
// as 126 from passing 127.
const DemoVariant orchestraDemo { 40, 15, 150, [] (engine::Plugin& p, const std::vector<int>& notes, int s)
{
    if (auto* o = dynamic_cast<TolvaOrchestraPlugin*> (&p); o != nullptr && s % 6 == 1)
        for (auto n : notes)
            o->queueNote (juce::jlimit (0, 127, n + 2 * ((s / 6) % 3)), true, 0.9f);
} };

const DemoVariant drumsDemo { 400, 5, 50, [] (engine::Plugin& p, const std::vector<int>& notes, int s)
{
    if (auto* d = dynamic_cast<TolvaDrumsPlugin*> (&p); d != nullptr && s % 8 == 1)
        for (auto n : notes)
            d->queueNote (n, 0.9f);
} };

// A cycle of 40 steps, about 2 s: the notes are queued at step 1 and queued again with 0.0 at step
// 30, some 1.45 s later, leaving a gap before the next round.
const DemoVariant guitarsDemo { 400, 5, 50, [] (engine::Plugin& p, const std::vector<int>& notes, int s)
{
    if (auto* g = dynamic_cast<TolvaGuitarsPlugin*> (&p))
    {
        if (s % 40 == 1)
            for (auto n : notes)
                g->queueNote (n, 0.85f);
        else if (s % 40 == 30)
            for (auto n : notes)
                g->queueNote (n, 0.0f);
    }
} };

// The session and main window a hook needs; null when either is gone.
Session* sessionWithWindow (HookHost& host)
{
    return host.mainComponent() != nullptr ? host.session() : nullptr;
}
} // namespace

// Keeps the order and any duplicates: "60, 64,x,200,60" gives 60, 64, 60. A sign is not a digit,
// so "-5" is dropped too. The test for empty text is needed because containsOnly is true for it.
std::vector<int> noteList (const juce::String& text)
{
    std::vector<int> notes;
    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
        if (const auto t = token.trim(); t.containsOnly ("0123456789") && t.isNotEmpty())
            if (const int n = t.getIntValue(); n >= 0 && n <= 127)
                notes.push_back (n);
    return notes;
}

void showKeys (HookHost& host, const juce::String& value)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    // Text that does not start with a number counts as 0 here, as getIntValue gives 0 for it.
    session->getChannels().addKeysChannel (value.getIntValue());
    auto* keys = dynamic_cast<TolvaKeysPlugin*> (session->getKeysPlugin (lastChannel (*session)));
    if (keys == nullptr)
        return;
    printWindowLine ("KEYS_WINDOW ", *keys);

    const auto notes = noteList (juce::SystemStats::getEnvironmentVariable ("TOLVA_KEYS_NOTES", {}));
    if (notes.empty())
        return;
    // The window's place has been printed by now, so a screenshot tool has it without waiting for
    // the load. The notes are queued whatever the wait came to, and nothing here releases them.
    keys->waitUntilLoaded (20000);
    for (auto n : notes)
        keys->queueNote (n, true, 0.8f);
}

void showOrchestra (HookHost& host, const juce::String& value)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    session->getChannels().addOrchestraChannel (value.getIntValue());
    auto* orchestra = dynamic_cast<TolvaOrchestraPlugin*> (session->getOrchestraPlugin (lastChannel (*session)));
    if (orchestra == nullptr)
        return;
    printWindowLine ("ORCHESTRA_WINDOW ", *orchestra);

    const auto notes = noteList (juce::SystemStats::getEnvironmentVariable ("TOLVA_ORCH_NOTES", {}));
    if (notes.empty())
        return;
    orchestra->waitUntilLoaded (20000);
    for (auto n : notes)
        orchestra->queueNote (n, true, 0.8f);
    // The demo's notes come on top of the ones just queued. It renders from timers, so the
    // articulation set below is in place before its first step.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_ORCH_PLAY", {}).isNotEmpty())
        startDemo (host, *orchestra, notes, orchestraDemo);
    if (const auto a = juce::SystemStats::getEnvironmentVariable ("TOLVA_ORCH_ARTICULATION", {}); a.isNotEmpty())
        orchestra->setParameter (1, (float) a.getIntValue());
}

void showDrums (HookHost& host, const juce::String& value)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    session->getChannels().addDrumsChannel (value.getIntValue());
    const int channel = lastChannel (*session);
    auto* drums = dynamic_cast<TolvaDrumsPlugin*> (session->getDrumsPlugin (channel));
    if (drums == nullptr)
        return;
    // Set before the window is opened, so that the window comes up with this view already chosen.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_DRUMS_VIEW", {}).isNotEmpty())
        drums->setParameter (TolvaDrumsPlugin::perspectiveIndex, 1.0f);
    printWindowLine ("DRUMS_WINDOW ", *drums);

    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_DRUMS_ROUTING", {}).isNotEmpty())
    {
        // The channel itself goes to insert 1 and three of its outputs to inserts of their own:
        // output 2 to insert 2, 4 to 3 and 14 to 4.
        session->getSends().setChannelInsert (channel, 1);
        auto& outputs = session->getInstrumentOutputs();
        outputs.setChannelOutputInsert (channel, 2, 2);
        outputs.setChannelOutputInsert (channel, 4, 3);
        outputs.setChannelOutputInsert (channel, 14, 4);
        if (auto* window = PluginWindows::windowOf (*drums))
        {
            // The place is printed a second time under the same keyword once the settings are
            // shown, so a reader of the output has to take the last DRUMS_WINDOW line.
            window->showChannelSettings (true);
            printLine ("DRUMS_WINDOW " + boundsText (window->getScreenBounds()));
        }
    }

    const auto notes = noteList (juce::SystemStats::getEnvironmentVariable ("TOLVA_DRUMS_PLAY", {}));
    if (notes.empty())
        return;
    drums->waitUntilLoaded (20000);
    startDemo (host, *drums, notes, drumsDemo);
}

void showGuitars (HookHost& host, const juce::String& value)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    session->getChannels().addGuitarsChannel (value.getIntValue());
    auto* guitars = dynamic_cast<TolvaGuitarsPlugin*> (session->getGuitarsPlugin (lastChannel (*session)));
    if (guitars == nullptr)
        return;
    printWindowLine ("GUITARS_WINDOW ", *guitars);

    const auto notes = noteList (juce::SystemStats::getEnvironmentVariable ("TOLVA_GUITARS_PLAY", {}));
    if (notes.empty())
        return;
    guitars->waitUntilLoaded (20000);
    // The demo's notes are meant to be strummed, so the mode is set before its first step is
    // scheduled.
    guitars->setParameter (builtin::guitars::modeRow, (float) builtin::guitars::strumMode);
    startDemo (host, *guitars, notes, guitarsDemo);
}

void showSynth (HookHost& host)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    session->getChannels().addSynthChannel ({});
    auto* synth = session->getSynthPlugin (lastChannel (*session));
    if (synth == nullptr)
        return;
    const auto bounds = openWindow (*synth);
    if (! bounds)
        return;
    // Unlike the other instruments this line also gives the whole screen's area, so it needs the
    // bounds themselves. Without a display for them nothing is printed.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (*bounds))
        printLine ("SYNTH_WINDOW " + boundsText (*bounds) + " screen " + boundsText (display->totalArea));
}

void showPlugin (HookHost& host, const juce::String& vst3File)
{
    // Looked up before the session is checked, so the type joins the known list even when there is
    // no project to add it to.
    const auto type = firstTypeIn (host.engine, vst3File);
    auto* session = sessionWithWindow (host);
    if (! type || session == nullptr)
        return;
    // addEffect answers with an error text, empty on success. The effect just added is then taken
    // to be the last one on insert 3.
    if (session->getEffectChains().addEffect (3, *type).isNotEmpty())
        return;
    const auto effects = session->getMixer().getEffects (3);
    if (effects.empty() || effects.back() == nullptr)
        return;
    auto& effect = *effects.back();

    // An effect with a parameter named exactly "Key" gets it set to 1.0; others are left as they
    // are.
    for (int i = 0; i < effect.getNumAutomatableParameters(); ++i)
        if (auto p = effect.getAutomatableParameter (i); p != nullptr && p->getParameterName() == "Key")
            p->setParameter (1.0f, juce::sendNotification);

    // This variable has to be exactly "1", where most hooks here accept any text that is not
    // empty.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_SHOW_PLUGIN_KEYED", {}) == "1")
        session->getSends().setPluginSidechainInsert (effect, 1);

    auto* main = host.mainComponent();
    // Expects "x,y,width,height"; with any other number of parts the mixer is neither shown nor
    // moved.
    const auto place = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("TOLVA_SHOW_PLUGIN_OVER_MIXER", {}), ",", {});
    if (main != nullptr && place.size() == 4)
    {
        // toggleMixer would hide a mixer that is already showing, so it is called only for a
        // missing or hidden one. The window is asked for again afterwards, as it may not have
        // existed before.
        if (main->getMixerWindow() == nullptr || ! main->getMixerWindow()->isVisible())
            main->toggleMixer();
        if (auto* mixer = main->getMixerWindow())
        {
            mixer->setFullScreen (false);
            mixer->setBounds (place[0].trim().getIntValue(), place[1].trim().getIntValue(), place[2].trim().getIntValue(),
                              place[3].trim().getIntValue());
        }
    }

    // Opened after the mixer has its place, so that the two positions compared below are those of
    // the final layout. The main window is then asked for afresh instead of reusing the earlier
    // pointer.
    const auto bounds = openWindow (effect);
    main = host.mainComponent();
    auto* mixer = main != nullptr ? main->getMixerWindow() : nullptr;
    // Depends on the mixer being visible, not on the variable, so the line is also printed for a
    // mixer that was open anyway.
    if (bounds && mixer != nullptr && mixer->isVisible())
    {
        const auto m = mixer->getScreenBounds();
        const auto centre = [] (juce::Rectangle<int> r)
        { return juce::String (r.getX() + r.getWidth() / 2) + ", " + juce::String (r.getY() + r.getHeight() / 2); };
        printLine ("PLUGIN_OVER_MIXER plugin " + boundsText (*bounds) + " centre " + centre (*bounds) + " mixer " + boundsText (m)
                   + " centre " + centre (m));
    }
}

void addEffectFromEnv (HookHost& host, const juce::String& vst3File)
{
    const auto type = firstTypeIn (host.engine, vst3File);
    if (! type)
    {
        printLine ("TOLVA_ADD_FX: can't load " + vst3File);
        return;
    }
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    // Said only when the effect is on the insert, so that a run tells a failed
    // add from a done one; the reason is not printed.
    if (session->getEffectChains().addEffect (1, *type).isNotEmpty())
    {
        printLine ("TOLVA_ADD_FX: couldn't add " + type->name);
        return;
    }
    printLine ("added " + type->name);

    // Opened without printing its place; the "added" line above is what a run looks for.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVA_ADD_FX_OPEN", {}).isNotEmpty())
        if (const auto effects = session->getMixer().getEffects (1); ! effects.empty() && effects.back() != nullptr)
            openWindow (*effects.back());
}

// Clips go in rows of twelve, one on each track, 0.7 s apart. With 4 files clip 25 gets file 1,
// track 1 and 3600 + 2 * 0.7 = 3601.4 s. At 0.8 s long, a clip overlaps the next on its track by
// 0.1 s. Zero files gives index 0 instead of a division by zero.
BigClipPlace bigClipPlace (int i, int files)
{
    return { files > 0 ? i % files : 0, i % 12, 3600.0 + (i / 12) * 0.7 };
}

void bigSession (HookHost& host, const juce::String& folder)
{
    auto* session = sessionWithWindow (host);
    if (session == nullptr)
        return;
    auto files = juce::File (folder).findChildFiles (juce::File::findFiles, false, "*.wav");
    // Sorted so that the same folder gives the same timeline on each run, whatever order the disk
    // lists it in.
    files.sort();
    if (files.isEmpty())
        return;

    // Text that is no number, or a negative one, gives 0 clips. The default of 4600 fills rows 0
    // to 383, the last starting at 3868.1 s.
    const int clips = juce::jmax (0, juce::SystemStats::getEnvironmentVariable ("TOLVA_BIG_CLIPS", "4600").getIntValue());
    Interchange::Timeline timeline;
    timeline.fps = 25.0;
    // The start and the track count repeat what bigClipPlace builds in (3600 s, twelve tracks);
    // change them together.
    timeline.start = 3600.0;
    timeline.trackCount = 12;
    timeline.clips.reserve ((size_t) clips);
    for (int i = 0; i < clips; ++i)
    {
        const auto place = bigClipPlace (i, files.size());
        Interchange::Clip clip;
        clip.name = files[place.file].getFileNameWithoutExtension();
        clip.sourceFile = files[place.file].getFullPathName();
        clip.file = files[place.file];
        clip.track = place.track;
        clip.start = place.start;
        clip.end = place.start + 0.8;
        timeline.clips.push_back (std::move (clip));
    }

    // Times the import alone; building the timeline above is left out. The clip count printed is
    // the one the import reports.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = session->importTimeline (timeline, timeline.start);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    printLine ("BIG SESSION: " + juce::String (result.clips) + " clips in " + juce::String (elapsed) + " ms");
}

namespace
{
// Takes the host by value because the timer calls run after scanCheck and its caller's reference
// are done with. It looks again every 100 ms, at most 200 times (about 20 s), then reports
// whatever is known by then.
void scanKnownPlugins (HookHost host, int attempt)
{
    if (! (host.pluginFilesLeftToScan() <= 0 || attempt >= 200))
    {
        juce::Timer::callAfterDelay (100, [host, attempt] { scanKnownPlugins (host, attempt + 1); });
        return;
    }
    for (const auto& type : host.engine.getPluginManager().knownPluginList.getTypes())
        printLine ("SCAN known: " + type.name + " (" + type.fileOrIdentifier + ")");
    // A second scan, started after the first one's results are listed, shows how many files still
    // count as new.
    printLine ("SCAN again: " + juce::String (host.scanNewPluginFiles()) + " new");
    host.finish (true);
}
} // namespace

void scanCheck (HookHost& host)
{
    printLine ("SCAN new plugin files: " + juce::String (host.scanNewPluginFiles()));
    scanKnownPlugins (host, 0);
}
} // namespace SelfTest
