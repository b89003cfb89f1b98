/*
 * Runs the settings window around one page at a time. A sidebar click, a search match and the
 * window's showPage() by name all end in SettingsContent::showPage(), which has makePage() build
 * the page, hands it to the viewport and deletes the one before. A page's index links its name,
 * its search words and its case in makePage(), so the three must keep the same order. Pages reach
 * the engine and the open project through the host, which is held by reference and must outlive
 * the window.
 */
#include "ui/settings/SettingsWindow.h"

#include "companion/engine/TolvaEngine.h"
#include "engine/devices/MidiInputDevice.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionSyncSettings.h"
#include "settings/Settings.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/AudioPage.h"
#include "ui/settings/BackupPage.h"
#include "ui/settings/CompanionPage.h"
#include "ui/settings/EditingPage.h"
#include "ui/settings/EnginePage.h"
#include "ui/settings/FilesPage.h"
#include "ui/settings/KeyBindsPage.h"
#include "ui/settings/MidiPage.h"
#include "ui/settings/PluginsPage.h"
#include "ui/settings/ProjectPage.h"
#include "ui/settings/RecordingPage.h"
#include "ui/settings/SyncPage.h"
#include "ui/settings/VideoPage.h"

#include <cmath>

namespace
{
constexpr int headerHeight = 48, sidebarWidth = 190, scrollBarThickness = 8;
// Painting and hit testing share these numbers. Entry 13, the last, starts at 62 + 34 * 13 = 504
// and ends at 536, inside the window's least height of 560; a fifteenth entry would end at 570.
constexpr int entryX = 10, entryTop = 62, entryPitch = 34, entryWidth = 170, entryHeight = 32;

// A page whose controls are not part of this build yet: it says so rather
// than showing an empty area.
class UnbuiltPage final : public Page
{
public:
    explicit UnbuiltPage (const juce::String& pageName) : name (pageName) {}

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Theme::bg);
        Theme::drawSectionLabel (g, name, { 24, 18, 300, 16 });
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f));
        g.drawText ("These settings are not in this version of Tolva yet.", 24, 36, getWidth() - 48, 20,
                    juce::Justification::centredLeft, true);
    }

private:
    juce::String name;
};
} // namespace

//==============================================================================
const juce::StringArray& SettingsContent::pageNames()
{
    static const juce::StringArray names { "Audio", "MIDI", "Recording", "Sync", "Plugins", "Tolva Engine",
                                           "Files & folders", "Video", "Editing", "Project defaults", "Appearance",
                                           "Key binds", "Backup", "Companion" };
    return names;
}

const juce::StringArray& SettingsContent::pageKeywords()
{
    // Keep these in lower case: search() lowers the typed text and the page names but not these
    // words. Each string is matched as a whole, so "sample rate" is found and "rate sample" is
    // not.
    static const juce::StringArray words {
        "audio device driver alsa jack pipewire pulseaudio sample rate buffer latency threads channels inputs outputs ports test tone",
        "midi keyboard controller links devices curves curve dynamics expression fader velocity piano roll notes hear",
        "recording record bit depth float bwf broadcast wave time stamp timecode offset latency pre-count count-in precount takes replace",
        "sync mtc midi timecode clock mmc chase follow slave master pro tools",
        "plugins vst3 scan folders safe mode blocked blacklist blocklist startup",
        "tolva engine gpu ai meldrin corvane sarolin python install quenra tonvar brukel halvex ambiro rivlet kelvor gyrane patrel ostrel",
        "files folders projects recordings presets renders app data import convert caches cache peaks clear",
        "video ffmpeg cuts overlays timecode safe areas streamer display delay screen tv",
        "editing fades fade crossfade crossfades split follow playhead scroll magnet snap ripple undo history",
        "project defaults tempo time signature tracks frame rate demo loop new loudness target",
        "appearance size scale zoom waveform colour color tooltips meter meters peak rms k-system k-20 fall mixer fold rows animations animation motion reduce",
        "key binds shortcuts keys keyboard actions hotkeys mouse buttons",
        "backup autosave versions",
        "companion phone tablet android ipad wifi remote network qr app" };
    return words;
}

SettingsContent::SettingsContent (SettingsHost& h) : host (h)
{
    searchField.setTextToShowWhenEmpty ("Search settings", Theme::textMuted);
    searchField.setColour (juce::TextEditor::backgroundColourId, Theme::surface);
    searchField.setColour (juce::TextEditor::outlineColourId, Theme::outline);
    searchField.setColour (juce::TextEditor::textColourId, Theme::text);
    // The left indent keeps the typed text clear of the magnifier that paintOverChildren() draws
    // between 10.5 and 21.5 from the field's edge.
    searchField.setIndents (30, 7);
    searchField.onTextChange = [this] { search(); };
    addAndMakeVisible (searchField);

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);

    // The page is built while the content still has no size, and setSize() then lays it out
    // through resized(). Nothing is on screen yet, so this first page does not fade in.
    showPage (0);
    setSize (1060, 720);
}

SettingsContent::~SettingsContent()
{
    // The viewport was told not to own the page, so it lets go of it before the page is deleted.
    viewport.setViewedComponent (nullptr, false);
    page.reset();
}

std::unique_ptr<Page> SettingsContent::makePage (int index)
{
    switch (index)
    {
        case 0:
            // Calling an empty std::function throws, so host.engine is tested before it is called;
            // it may also return null. Either way the case breaks out to the unbuilt page below.
            if (auto* e = host.engine != nullptr ? host.engine() : nullptr)
                return std::make_unique<AudioPage> (e->getDeviceManager(), &e->getPluginManager());
            break;
        case 1:
            // The lambdas that need the project ask the host at each call instead of keeping a
            // pointer, so they follow the user to another project while the page stays open.
            if (auto* e = host.engine != nullptr ? host.engine() : nullptr)
                return std::make_unique<MidiPage> (
                    e->getDeviceManager(),
                    // The MIDI inputs keep what they were last played, project or
                    // none: the velocity curve is theirs.
                    []() -> std::pair<int, int>
                    {
                        const auto last = engine::MidiVelocityMapping::getLastVelocities();
                        return { last.raw, last.mapped };
                    },
                    [] { SessionSyncSettings::applyMidiVelocitySettings(); },
                    [&h = host] { return h.currentSession(); });
            break;
        case 2:  return std::make_unique<RecordingPage>();
        case 3:
            if (auto* e = host.engine != nullptr ? host.engine() : nullptr)
                return std::make_unique<SyncPage> (
                    e->getDeviceManager(),
                    [&h = host]
                    {
                        if (auto* s = h.currentSession())
                            s->getSyncSettings().applySyncSettings();
                    },
                    [&h = host] { return h.currentSession(); });
            break;
        case 4:
            if (auto* e = host.engine != nullptr ? host.engine() : nullptr)
            {
                PluginScanHooks hooks { host.showPluginScanner, host.scanNewPlugins, {} };
                // The hook is set only when the host has a folder chooser: a lambda wrapped round
                // an empty one would look usable and throw when called. The host's start folder is
                // passed as an empty File.
                if (host.askFolder != nullptr)
                    hooks.askFolder = [&h = host] (const juce::String& title, std::function<void (const juce::File&)> f)
                    { h.askFolder (title, {}, std::move (f)); };
                return std::make_unique<PluginsPage> (e->getPluginManager(), std::move (hooks));
            }
            break;
        case 5:
            // The manager start-up made; a program without one (a test's) shows the page as unbuilt.
            if (auto* manager = TolvaEngine::getInstanceIfExists())
                return std::make_unique<EnginePage> (*manager, host.openFolder);
            break;
        case 6:  return std::make_unique<FilesPage> (host.askFolder != nullptr ? host.askFolder : FilesPage::desktopFolderAsker(),
                                                     host.openFolder);
        case 7:  return std::make_unique<VideoPage>();
        case 8:  return std::make_unique<EditingPage> (host);
        case 9:  return std::make_unique<ProjectPage>();
        case 10: return std::make_unique<AppearancePage>();
        case 11: return std::make_unique<KeyBindsPage> (host);
        case 12: return std::make_unique<BackupPage> (host);
        case 13: return std::make_unique<CompanionPage>();
        default: break;
    }
    return std::make_unique<UnbuiltPage> (pageNames()[index]);
}

void SettingsContent::showPage (int index)
{
    // An index of -1 opens page 0 and 99 opens page 13.
    current = juce::jlimit (0, pageNames().size() - 1, index);
    // The old page is kept until the viewport holds the new one, so the viewport is not left
    // showing a deleted component.
    auto previous = std::move (page);
    page = makePage (current);
    viewport.setViewedComponent (page.get(), false);
    previous.reset();
    resized();

    if (! settings::getBool ("ui.reduceMotion", false) && isShowing())
    {
        page->setAlpha (0.0f);
        // Another click within the 150 ms can delete this page, so the callback holds a
        // SafePointer and ends once it is null.
        juce::Component::SafePointer<Page> safe (page.get());
        const auto start = Anim::nowMs();
        Anim::Ticker::instance().add (page.get(), [safe, start]
        {
            if (safe == nullptr)
                return false;
            // The curve is fast at first and then eases out: at 75 ms t is 0.5, the opacity 0.875
            // and the page 0.75 pixels below its place. At t = 1 the transform is reset to
            // identity.
            const auto t = juce::jlimit (0.0, 1.0, (Anim::nowMs() - start) / 150.0);
            const auto opacity = 1.0 - std::pow (1.0 - t, 3.0);
            safe->setAlpha ((float) opacity);
            safe->setTransform (t < 1.0 ? juce::AffineTransform::translation (0.0f, (float) ((1.0 - opacity) * 6.0))
                                        : juce::AffineTransform());
            return t < 1.0;
        });
    }

    // Sets the scroll offset in pixels on each page change. It comes after resized() because the
    // viewport limits the offset to the page's height; text that is not a number counts as 0.
    if (const auto scroll = juce::SystemStats::getEnvironmentVariable ("TOLVA_SETTINGS_SCROLL", {}); scroll.isNotEmpty())
        viewport.setViewPosition (0, scroll.getIntValue());
    repaint();
}

void SettingsContent::search()
{
    const auto text = searchField.getText().trim().toLowerCase();
    if (text.isEmpty())
        return;
    // Leaves the current page alone, since building it again on each keystroke would lose its
    // scroll position.
    const auto show = [this] (int i)
    {
        if (i != current)
            showPage (i);
    };
    // The first page in order wins, and the search runs at each change: typing "video" stays on or
    // opens Audio for "v" and "vi", which "device" holds, and moves to Video at "vid".
    for (int i = 0; i < pageNames().size(); ++i)
        if (pageKeywords()[i].contains (text) || pageNames()[i].toLowerCase().contains (text))
            return show (i);

    // Then the rows themselves: a label typed as the page shows it finds its
    // page even when the page's words leave it out.
    for (int i = 0; i < pageNames().size(); ++i)
    {
        // Each page not on show is built just to read its rows and dropped at once, so page
        // constructors run here while the user types. The texts are held by value and outlive that
        // page.
        const auto texts = i == current && page != nullptr ? page->rowTexts() : makePage (i)->rowTexts();
        for (const auto& t : texts)
            if (t.toLowerCase().contains (text))
                return show (i);
    }
}

void SettingsContent::resized()
{
    searchField.setBounds (130, 9, 230, 30);
    viewport.setBounds (sidebarWidth, headerHeight, juce::jmax (0, getWidth() - sidebarWidth),
                        juce::jmax (0, getHeight() - headerHeight));
    if (page == nullptr)
        return;

    // The scroll bar's width is taken off only when the page is taller than the view. At 1060 by
    // 720 the view is 870 by 672: a page wanting 640 gets 870 by 672, one wanting 900 gets 862 by
    // 900. The key binds page is held to the view's height, so the viewport does not scroll it.
    const int viewHeight = viewport.getHeight();
    const int preferred = page->getPreferredHeight();
    const bool keys = dynamic_cast<KeyBindsPage*> (page.get()) != nullptr;
    const int width = viewport.getWidth() - (preferred > viewHeight ? scrollBarThickness : 0);
    page->setSize (juce::jmax (0, width), keys ? viewHeight : juce::jmax (viewHeight, preferred));
}

int SettingsContent::entryAt (juce::Point<int> p)
{
    if (p.x < entryX || p.x >= entryX + entryWidth)
        return -1;
    // Entries are 32 high on a pitch of 34, so the two pixels between them belong to none: y = 93
    // is entry 0, 94 and 95 give -1, and 96 is entry 1.
    for (int i = 0; i < pageNames().size(); ++i)
        if (p.y >= entryTop + entryPitch * i && p.y < entryTop + entryPitch * i + entryHeight)
            return i;
    return -1;
}

void SettingsContent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, getLocalBounds().withHeight (juce::jmin (headerHeight, getHeight())).toFloat());
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText ("Settings", 16, 0, 120, headerHeight, juce::Justification::centredLeft, true);

    const int sidebar = juce::jmin (sidebarWidth, getWidth());
    g.setColour (Theme::bg);
    g.fillRect (0, headerHeight, sidebar, getHeight() - headerHeight);
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (sidebar - 1, headerHeight, 1, getHeight() - headerHeight);

    for (int i = 0; i < pageNames().size(); ++i)
    {
        const juce::Rectangle<float> entry ((float) entryX, (float) (entryTop + entryPitch * i), (float) entryWidth,
                                            (float) entryHeight);
        // The current page's look wins over the hover look when the mouse is on its entry.
        if (i == current)
            Theme::fillToggleButton (g, entry, 7.0f, true, Theme::accentDark);
        else if (i == hover)
            Theme::fillButton (g, entry, 7.0f, true, false);
        g.setFont (Theme::font (13.0f, i == current));
        g.setColour (i == current ? Theme::accent : Theme::textDim);
        g.drawText (pageNames()[i], 22, entryTop + entryPitch * i, 158, entryHeight, juce::Justification::centredLeft,
                    true);
    }
}

void SettingsContent::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children because the search field, itself a child, would cover anything
    // painted in paint().
    const auto field = searchField.getBounds().toFloat();
    const float cx = field.getX() + 15.0f, cy = field.getCentreY() - 1.0f;
    g.setColour (Theme::textMuted);
    g.drawEllipse (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 1.4f);
    g.drawLine (field.getX() + 18.5f, field.getCentreY() + 2.5f, field.getX() + 21.5f, field.getCentreY() + 5.5f, 1.4f);
}

void SettingsContent::mouseMove (const juce::MouseEvent& e)
{
    const int i = entryAt (e.getPosition());
    if (i != hover)
    {
        hover = i;
        repaint (0, headerHeight, sidebarWidth, getHeight());
    }
}

void SettingsContent::mouseExit (const juce::MouseEvent&)
{
    // JUCE also sends this when the mouse moves onto a child such as the page view, so the
    // highlight does not linger there.
    hover = -1;
    repaint (0, headerHeight, sidebarWidth, getHeight());
}

void SettingsContent::mouseDown (const juce::MouseEvent& e)
{
    // Unlike search(), a click on the current entry builds its page again.
    if (const int i = entryAt (e.getPosition()); i >= 0)
        showPage (i);
}

//==============================================================================
SettingsWindow::SettingsWindow (SettingsHost& host)
    : juce::DocumentWindow ("Settings", Theme::bg, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    content = new SettingsContent (host);
    // The window takes ownership of the content, so the raw pointer is never deleted here. Passing
    // true makes the window take the size the content set for itself, which centreWithSize() then
    // uses.
    setContentOwned (content, true);
    setResizable (true, false);
    setResizeLimits (860, 560, 4000, 3000);
    centreWithSize (getWidth(), getHeight());
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::closeButtonPressed()
{
    // JUCE's own version of this method only asserts, so the override is needed for the button to
    // work.
    setVisible (false);
    if (onClose != nullptr)
        onClose();
}

void SettingsWindow::showPage (const juce::String& name)
{
    const auto index = SettingsContent::pageNames().indexOf (name, true);
    // The test matters because the content's showPage() clamps: an unknown name gives -1, which
    // would open the Audio page.
    if (index >= 0)
        content->showPage (index);
}
