/*
 * Lets the user choose the working folders, the cache folder and the import options, and stores
 * each change in the settings as it is made. The page paints its folder rows and captions itself,
 * while resized() lays real buttons and switches over them, so both work from the same offsets and
 * must change together. Each row holds a function that looks its folder up again, so a handler
 * just stores a key and repaints. Folder choices arrive later through a callback, which first
 * checks that the component still exists and that a folder was really picked. The form with the
 * import and cache options is a child below the painted part.
 */
#include "ui/settings/FilesPage.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
void styleButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, Theme::button);
    b.setColour (juce::TextButton::textColourOffId, Theme::text);
}

// Counts the files directly in the folder, not those deeper down, which is the same set
// clearCaches() deletes. A folder that doesn't exist yet gives 0.
juce::int64 filesSize (const juce::File& folder)
{
    juce::int64 total = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        total += f.getSize();
    return total;
}
} // namespace

//==============================================================================
juce::File FilesExtra::cacheFolder()
{
    // A blank or relative setting falls back to the data folder. The test comes first because
    // juce::File expects an absolute path.
    const auto chosen = settings::getString ("cache.folder", {}).trim();
    return juce::File::isAbsolutePath (chosen) ? juce::File (chosen) : settings::folders::programData();
}

juce::StringArray FilesExtra::cacheSubfolders()
{
    // The order matters: cacheSummary() pairs these names with its labels by position.
    return { "Peaks", "Reversed", "Declicked", "Converted" };
}

juce::String FilesExtra::cacheSummary()
{
    static const juce::StringArray labels { "waveform overviews", "reversed", "de-clicked", "converted" };
    juce::int64 sum = 0;
    juce::StringArray parts;
    // The bound, the labels and cacheSubfolders() must agree, so a fifth cache needs a change in
    // all three.
    for (int i = 0; i < 4; ++i)
    {
        const auto size = filesSize (cacheFolder().getChildFile (cacheSubfolders()[i]));
        sum += size;
        parts.add (labels[i] + " " + juce::File::descriptionOfSizeInBytes (size));
    }
    return "Now " + juce::File::descriptionOfSizeInBytes (sum) + ": " + parts.joinIntoString (", ") + ".";
}

void FilesExtra::clearCaches()
{
    // The cache folder may be any folder the user picked, so the search stays inside the named
    // sub-folders. A file that can't be deleted is passed over and still counts in the next
    // summary.
    for (const auto& sub : cacheSubfolders())
        for (const auto& f : cacheFolder().getChildFile (sub).findChildFiles (juce::File::findFiles, false, "*"))
            f.deleteFile();
}

FilesExtra::FilesExtra (FolderAsker a, std::function<void (const juce::File&)>) : ask (std::move (a))
{
    section ("Importing", {});
    toggle ("Convert audio to the project's sample rate", {}, "import.convertRate", false);
    note ([] { return juce::String ("Audio and samples at another rate become a WAV at the sound card's rate (in the "
                                    "project folder, else in the caches)."); });
    section ("Caches", "What Tolva can make again: waveform overviews, reversed, de-clicked and converted copies");
    button ("Cache folder", {}, "Change...", 120, [this]
    {
        ask ("Where Tolva keeps its caches", cacheFolder(),
             [safe = juce::Component::SafePointer<FilesExtra> (this)] (const juce::File& f)
             {
                 // The chooser may answer after the form is gone, hence the SafePointer. A
                 // cancelled chooser gives an empty File, which is no directory, so the stored
                 // folder stays as it was.
                 if (safe == nullptr || ! f.isDirectory())
                     return;
                 SettingsValues::store ("cache.folder", f.getFullPathName());
                 safe->repaint();
             });
    });
    // The hint of the cache-folder row is the folder itself, read at each paint.
    lastRow().hintFunction = [] { return cacheFolder().getFullPathName(); };
    button ("Use the default folder", "The app data folder", "Default", 120, [this]
    {
        // An empty text is not an absolute path, so cacheFolder() goes back to the data folder.
        SettingsValues::store ("cache.folder", juce::String());
        repaint();
    });
    // Labels and values pair up by position: "512 MB" goes with 0.5, "10 GB" with 10. Add or
    // remove them in both lists.
    choice ("Waveform overviews up to", "The oldest are removed past this (at the next start)", "cache.peaksLimitGB",
            { "512 MB", "1 GB", "2 GB", "5 GB", "10 GB" }, { 0.5, 1, 2, 5, 10 }, 2, 380);
    button ("Clear the caches", {}, "Clear", 120, [this]
    {
        clearCaches();
        repaint();
    });
    // lastRow() means the row just added, so this must directly follow its button() call. The
    // summary is worked out again each time the function is called, which is why the handler above
    // needs no more than a repaint after clearing.
    lastRow().hintFunction = [] { return cacheSummary() + " Everything is made again when it's needed."; };
    refreshAll();
    repaint();
}

//==============================================================================
FolderAsker FilesPage::desktopFolderAsker()
{
    // One chooser at a time, kept until the next one replaces it.
    return [] (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> chosen)
    {
        // launchAsync returns at once and the chooser has to outlive it, so it can't be a local of
        // the call.
        static std::unique_ptr<juce::FileChooser> chooser;
        chooser = std::make_unique<juce::FileChooser> (title, start);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chosen] (const juce::FileChooser& fc) { chosen (fc.getResult()); });
    };
}

// The form is built from the members, not from the parameters, which have been moved from by then.
// This relies on ask and openFolder being declared before extra in the class.
FilesPage::FilesPage (FolderAsker a, std::function<void (const juce::File&)> open)
    : ask (std::move (a)), openFolder (std::move (open)), extra (ask, openFolder)
{
    // With nothing stored, audio is copied and video is not. The states are set without
    // notification and before the handlers exist, so opening the page writes nothing back.
    copyAudio.setToggleState (settings::getBool ("import.copyAudio", true), juce::dontSendNotification);
    copyVideo.setToggleState (settings::getBool ("import.copyVideo", false), juce::dontSendNotification);
    copyAudio.onClick = [this] { SettingsValues::store ("import.copyAudio", copyAudio.getToggleState()); };
    copyVideo.onClick = [this] { SettingsValues::store ("import.copyVideo", copyVideo.getToggleState()); };
    // The captions beside the switches are only painted, so the switches need titles of their own
    // for accessibility.
    copyAudio.setTitle ("Copy imported audio into the project folder");
    copyVideo.setTitle ("Copy imported video into the project folder");
    styleButton (appData);
    appData.onClick = [this]
    {
        const auto folder = settings::folders::programData();
        // The folder may not exist yet, and a file manager needs something to open.
        folder.createDirectory();
        if (openFolder)
            openFolder (folder);
    };

    using settings::folders::remembered;
    // The key becomes the setting "folder.<key>", for example "folder.renders". Presets and
    // renders pass a folder derived from the current projects folder to remembered(), worked out
    // again at each call.
    rows = { { "projects", "Projects", "New projects are saved here; the Browser's Projects tab shows them",
               [] { return settings::folders::projects(); } },
             { "recordings", "Recordings",
               "Where recorded takes go (a project with its own folder: Audio/Recordings in it)",
               [] { return settings::folders::recordings(); } },
             { "presets", "Presets", "Channel presets (Browser > Presets)",
               [] { return remembered ("presets", settings::folders::projects().getChildFile ("Presets")); } },
             { "renders", "Renders", "Where Render suggests saving",
               [] { return remembered ("renders", settings::folders::projects()); } } };

    for (const auto& row : rows)
    {
        // The handlers take copies of the key and the function, so they don't depend on the rows
        // vector staying in place.
        const auto key = row.key;
        const auto current = row.current;
        for (const auto* text : { "Change...", "Show", "Default" })
        {
            auto b = std::make_unique<juce::TextButton> (text);
            styleButton (*b);
            addAndMakeVisible (*b);
            buttons.push_back (std::move (b));
        }
        // The last three entries are this row's Change, Show and Default, so button k of row i
        // sits at i * 3 + k, as resized() and rowButton() expect. The reference outlasts growth of
        // the vector because the buttons live behind unique_ptr.
        auto& change = *buttons[buttons.size() - 3];
        change.onClick = [this, key, current]
        {
            ask ("Choose a folder", current (),
                 [safe = juce::Component::SafePointer<FilesPage> (this), key] (const juce::File& f)
                 {
                     if (safe == nullptr || ! f.isDirectory())
                         return;
                     SettingsValues::store ("folder." + key, f.getFullPathName());
                     safe->repaint();
                 });
        };
        buttons[buttons.size() - 2]->onClick = [this, current]
        {
            const auto folder = current();
            folder.createDirectory();
            if (openFolder)
                openFolder (folder);
        };
        buttons[buttons.size() - 1]->onClick = [this, key]
        {
            SettingsValues::store ("folder." + key, juce::String());
            repaint();
        };
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> { &copyAudio, &copyVideo, &appData })
        addAndMakeVisible (c);
}

juce::StringArray FilesPage::rowTexts() const
{
    auto texts = extra.rowTexts();
    for (const auto& r : rows)
        texts.addArray ({ r.label, r.hint });
    // These repeat texts that paint() draws or the button shows, so a changed wording has to be
    // changed here too.
    texts.addArray ({ "Folders", "Copy imported files into the project folder", "Audio", "Video",
                      "Show the app data folder" });
    return texts;
}

int FilesPage::getPreferredHeight()
{
    // 344 is the height of everything painted below the rows and is also where resized() places
    // the form. With four rows the form starts at 280 + 344 = 624.
    return 70 * (int) rows.size() + 344 + extra.getWantedHeight();
}

void FilesPage::resized()
{
    const int w = getWidth(), f = 70 * (int) rows.size(), inner = juce::jmax (0, w - 76);
    // The form becomes a child at the first layout; the parent test keeps later layouts from
    // adding it again.
    if (extra.getParentComponent() == nullptr)
        addAndMakeVisible (extra);
    extra.setBounds (0, f + 344, w, extra.getWantedHeight());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = 60 + 70 * (int) i;
        int right = w - 38;
        const int widths[] = { 90, 70, 80 };
        // Places the buttons from the right edge inwards. At a width of 600, Default spans 482 to
        // 562, Show 404 to 474 and Change 306 to 396.
        for (int k = 2; k >= 0; --k)
        {
            // On a narrow page a button shrinks down to zero but never below. Default takes its
            // space first, so Change is the first to vanish: at a width of 200 only Default is
            // left.
            const int bw = juce::jmin (widths[k], juce::jmax (0, right - 38 - (w - 38 - inner)));
            buttons[i * 3 + (size_t) k]->setBounds (right - bw, y, bw, 30);
            right -= bw + 8;
        }
    }
    appData.setBounds (24, f + 262, 190, 28);
    copyAudio.setBounds (w - 78, f + 92, 40, 30);
    copyVideo.setBounds (w - 78, f + 126, 40, 30);
}

void FilesPage::paint (juce::Graphics& g)
{
    const int w = getWidth(), f = 70 * (int) rows.size(), inner = juce::jmax (0, w - 76);
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Folders", { 24, 18, 300, 16 });
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The card runs from c - 8 to c + 54, which leaves a gap of 8 in the row step of 70. The
        // step and the start must match the buttons' y in resized().
        const int c = 52 + 70 * (int) i;
        Theme::fillCard (g, juce::Rectangle<int> (24, c - 8, w - 48, 62).toFloat(), 10.0f, false);
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f));
        g.drawText (rows[i].label, 38, c, inner, 18, juce::Justification::centredLeft, true);
        g.setColour (Theme::accent);
        g.setFont (Theme::font (11.5f));
        // Taking 280 off the width keeps the path clear of the buttons: at 600 the text ends at
        // 282 and Change begins at 306.
        g.drawText (rows[i].current().getFullPathName(), 38, c + 18, juce::jmax (0, inner - 280), 16,
                    juce::Justification::centredLeft, true);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        g.drawText (rows[i].hint, 38, c + 34, juce::jmax (0, inner - 280), 12, juce::Justification::centredLeft, true);
    }
    Theme::drawSectionLabel (g, "Copy imported files into the project folder", { 24, f + 60, 500, 16 });
    Theme::fillCard (g, juce::Rectangle<int> (24, f + 84, w - 48, 92).toFloat(), 10.0f, false);
    // The text ends at w - 98, 20 before the switches that resized() puts at w - 78.
    const int e = juce::jmax (0, w - 136);
    auto text = [&] (const juce::String& s, juce::Colour colour, float size, int y, int h)
    {
        g.setColour (colour);
        g.setFont (Theme::font (size));
        g.drawText (s, 38, y, e, h, juce::Justification::centredLeft, true);
    };
    text ("Audio", Theme::text, 13.0f, f + 92, 16);
    text ("Audio on Tracks -> Audio, Sequencer samples -> Samples", Theme::textMuted, 11.0f, f + 108, 14);
    text ("Video", Theme::text, 13.0f, f + 126, 16);
    text ("The picture -> Video (picture files can be very large)", Theme::textMuted, 11.0f, f + 142, 14);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText ("Only for a project with its own folder (Save as > Project folder). Its recordings go to "
                "Audio/Recordings in it.",
                24, f + 180, w - 48, 16, juce::Justification::centredLeft, true);
    Theme::drawSectionLabel (g, "Also", { 24, f + 212, 300, 16 });
    g.setFont (Theme::font (11.5f));
    g.drawText ("Browser folders: add or remove them in the Browser (folder menu). Autosaves, the sample cache and "
                "settings live in the app data folder.",
                24, f + 234, w - 48, 20, juce::Justification::centredLeft, true);
}
