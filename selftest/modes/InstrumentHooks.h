#pragma once

// The environment hooks of an ordinary start that prepare the running
// workstation for demonstrations, screenshots and timing checks: an instrument
// channel (or an outside effect) added and its window opened, with the
// window's place printed ("KEYS_WINDOW x y w h") for a screenshot tool and,
// when asked, the instrument playing by itself; an outside effect on the first
// mixer insert; a large generated timeline placed and timed; the background
// scan for new plug-in files reported. Message thread; each does nothing more
// once the main window or its project is gone. Only the scan check ends the
// program; the others leave it running.

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class MainComponent;
class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** What the hooks reach of the running workstation. */
struct HookHost
{
    engine::Engine& engine;
    std::function<MainComponent*()> mainComponent;      // null once the main window is gone
    std::function<Session*()> session;                  // the main window's project, or null
    std::function<int()> scanNewPluginFiles;             // starts the scan; the number of new files
    std::function<int()> pluginFilesLeftToScan;
    std::function<void (bool passed)> finish;            // exit code and quit
};

/** A note list: the text split at commas into note numbers 0..127 (others dropped). */
std::vector<int> noteList (const juce::String&);

void showKeys (HookHost&, const juce::String& value);
void showOrchestra (HookHost&, const juce::String& value);
void showDrums (HookHost&, const juce::String& value);
void showGuitars (HookHost&, const juce::String& value);
void showSynth (HookHost&);
void showPlugin (HookHost&, const juce::String& vst3File);
void addEffectFromEnv (HookHost&, const juce::String& vst3File);
void bigSession (HookHost&, const juce::String& folder);
void scanCheck (HookHost&);

/** Where the big timeline's clip i goes, for N clips over `files` files:
    (file index, track, start seconds); the end is start + 0.8 s. */
struct BigClipPlace
{
    int file = 0, track = 0;
    double start = 0.0;
};
BigClipPlace bigClipPlace (int i, int files);
} // namespace SelfTest
