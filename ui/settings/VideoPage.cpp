/*
 * Shows whether an ffmpeg program is found and edits the video settings through switches, a
 * segmented control and an embedded form. Handlers store each choice under its key, and refresh()
 * reads the same keys back into the controls. Labels are painted by hand while the controls are
 * child components, so paint() and resized() must agree on the row positions.
 */
#include "ui/settings/VideoPage.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
// One overlay switch: the settings key it edits, its painted label and the state shown while
// nothing is stored under the key.
struct Overlay
{
    const char* key;
    const char* label;
    bool byDefault;
};
// The row's index ties it to overlays[i] and to its painted line, so a new row also needs a larger
// overlays array, a higher loop bound in paint() and room above the form at 380.
const Overlay overlayRows[] = { { "video.overlay.timecode", "Timecode", true },
                                { "video.overlay.shots", "Shot names", true },
                                { "video.overlay.safe", "Safe areas", false },
                                { "video.overlay.streamers", "Streamer and punch", false } };
} // namespace

juce::String VideoExtra::framesText (double frames)
{
    // Rounded before the plural is chosen: 1.4 gives "1 frame", 0 gives "0 frames".
    const int n = juce::roundToInt (frames);
    return juce::String (n) + (n == 1 ? " frame" : " frames");
}

VideoExtra::VideoExtra()
{
    section ("Picture", {});
    number ("Display delay", "Your screen or TV shows the picture late? Tolva shows it this many frames early while playing",
            "video.displayDelayFrames", 0, 12, 0, 1, framesText);
    refreshAll();
    repaint();
}

//==============================================================================
double VideoPage::thresholdFor (int index)
{
    // A higher sensitivity means a lower threshold; an index other than 0 or 1 gets the value for
    // High.
    return index == 0 ? 0.45 : index == 1 ? 0.32 : 0.22;
}

int VideoPage::indexForThreshold (double t)
{
    // The limits lie between the stored values, so each maps back to its own segment and others go
    // to a near one: 0.32 is not above 0.4 but is above 0.27, giving 1, and so does 0.3.
    return t > 0.4 ? 0 : t > 0.27 ? 1 : 2;
}

juce::File VideoPage::findFfmpeg()
{
    // The first match in PATH order wins. Relative entries are skipped because juce::File expects
    // an absolute path.
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        if (juce::File::isAbsolutePath (dir))
            if (const auto f = juce::File (dir).getChildFile ("ffmpeg"); f.existsAsFile())
                return f;
    // This file may not exist, so callers must test it again.
    return juce::File ("/usr/bin/ffmpeg");
}

VideoPage::VideoPage()
{
    autoCuts.onClick = [this] { SettingsValues::store ("video.autoCuts", autoCuts.getToggleState()); };
    sensitivity.onChange = [] (int i) { SettingsValues::store ("video.cutThreshold", thresholdFor (i)); };
    for (size_t i = 0; i < overlays.size(); ++i)
    {
        overlays[i].onClick = [this, i] { SettingsValues::store (overlayRows[i].key, overlays[i].getToggleState()); };
        addAndMakeVisible (overlays[i]);
    }
    addAndMakeVisible (autoCuts);
    addAndMakeVisible (sensitivity);
    refresh();
}

void VideoPage::refresh()
{
    // Set without notification, so that loading a value does not store it again.
    autoCuts.setToggleState (settings::getBool ("video.autoCuts", true), juce::dontSendNotification);
    sensitivity.setItems ({ "Low", "Normal", "High" }, indexForThreshold (settings::getDouble ("video.cutThreshold", 0.32)));
    for (size_t i = 0; i < overlays.size(); ++i)
        overlays[i].setToggleState (settings::getBool (overlayRows[i].key, overlayRows[i].byDefault),
                                    juce::dontSendNotification);
    extra.refreshAll();
}

juce::StringArray VideoPage::rowTexts() const
{
    auto texts = extra.rowTexts();
    // Repeats the texts paint() draws by hand; a label changed there must be changed here too.
    texts.addArray ({ "Decoder", "FFmpeg", "Cuts", "Find cuts when a video is opened", "Cut detection sensitivity",
                      "Overlays for new videos" });
    for (const auto& o : overlayRows)
        texts.add (o.label);
    return texts;
}

void VideoPage::resized()
{
    const int w = getWidth();
    // The form is added at the first layout; later ones find a parent and only move it.
    if (extra.getParentComponent() == nullptr)
        addAndMakeVisible (extra);
    // The same 380 is the fixed part of getPreferredHeight(); the last overlay row ends at 234 + 4
    // * 32 = 362, just above it.
    extra.setBounds (0, 380, w, extra.getWantedHeight());
    autoCuts.setBounds (w - 64, 126, 40, 30);
    sensitivity.setBounds (w - 264, 162, 240, 30);
    for (size_t i = 0; i < overlays.size(); ++i)
        overlays[i].setBounds (w - 64, 234 + 32 * (int) i, 40, 32);
}

void VideoPage::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Theme::bg);
    Theme::drawSectionLabel (g, "Decoder", { 24, 18, 300, 16 });
    // Looked up at each paint, so a newly installed program shows at the next repaint.
    const auto ffmpeg = findFfmpeg();
    const bool found = ffmpeg.existsAsFile();
    g.setFont (Theme::font (13.0f));
    g.setColour (found ? Theme::text : Theme::red);
    g.drawText (found ? "FFmpeg found" : "FFmpeg not found", 24, 42, w - 48, 24, juce::Justification::centredLeft, true);
    g.setFont (Theme::font (11.5f));
    g.setColour (found ? Theme::accent : Theme::textMuted);
    g.drawText (found ? ffmpeg.getFullPathName()
                      : juce::String ("Install the ffmpeg package (Debian: apt install ffmpeg) for ProRes, frame-exact "
                                      "playback, overlays and cut detection."),
                24, 64, w - 48, 20, juce::Justification::centredLeft, true);
    Theme::drawSectionLabel (g, "Cuts", { 24, 104, 300, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    g.drawText ("Find cuts when a video is opened", 24, 126, 400, 30, juce::Justification::centredLeft, true);
    g.drawText ("Cut detection sensitivity", 24, 162, 400, 30, juce::Justification::centredLeft, true);
    Theme::drawSectionLabel (g, "Overlays for new videos", { 24, 212, 400, 16 });
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.5f));
    // Same origin and step as the switches in resized(): row 2 lies at 234 + 64 = 298 in both.
    for (int i = 0; i < 4; ++i)
        g.drawText (overlayRows[i].label, 24, 234 + 32 * i, 400, 32, juce::Justification::centredLeft, true);
}
