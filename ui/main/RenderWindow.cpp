/*
 * Lets the user choose how the project is rendered, then runs the render and reports its outcome.
 * The settings live in choices: tiles, format and container buttons write to it when clicked,
 * while menus, switches and text fields are collected by readControls(). refresh() is the centre
 * of it: handlers end there, and it reads the controls, then updates subtitles, enabled states and
 * the picture on screen. showChoices() goes the other way, from choices to the controls.
 * startRender() asks before touching existing files, and runRender() stores the settings and hands
 * choices to RenderRun. resized() stores the rectangles that paint() later draws into.
 */
#include "ui/main/RenderWindow.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "render/RenderExports.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "session/Session.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionInserts.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <algorithm>

namespace
{
    const juce::Colour fieldBackground { 0xff141417 }, idleOutline { 0xff222228 }, selectedFace { 0xff2a2416 };

    juce::String minus (const juce::String& s)     { return RenderChoices::withMinusSigns (s); }

    /** Text drawn in a box with the box's width, left-aligned and centred. */
    void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Font f, juce::Colour c,
                   juce::Justification j = juce::Justification::centredLeft)
    {
        g.setFont (f);
        g.setColour (c);
        // The last argument shortens text that is too wide with an ellipsis, so a long name can't
        // run into its neighbour.
        g.drawText (text, area, j, true);
    }
}

//==============================================================================
class RenderComponent::Tile : public juce::Button
{
public:
    Tile (const juce::String& t, const juce::String& s) : juce::Button (t), title (t), subtitle (s)
    {
        // A click only calls onClick. selectTile() sets the on state of the whole group, which
        // keeps exactly one tile lit; a tile that toggled itself could be switched off by a second
        // click.
        setClickingTogglesState (false);
    }

    // refresh() rewrites the subtitle directly. A plain field doesn't announce the change, so
    // whoever sets it must also repaint the tile.
    juce::String title, subtitle;

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto on = getToggleState();
        // Half a pixel in, so that the one pixel outline falls on whole pixels and isn't cut off
        // at the edge.
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        auto face = on ? selectedFace : (over ? fieldBackground.brighter (0.06f) : fieldBackground);
        if (down)
            face = face.brighter (0.1f);
        g.setColour (face);
        g.fillRoundedRectangle (r, 9.0f);
        g.setColour (on ? Theme::focus : (over ? Theme::outline.brighter (0.3f) : idleOutline));
        g.drawRoundedRectangle (r, 9.0f, 1.0f);

        // Title and subtitle take 32 pixels together (16 + 1 + 15). In a tile 56 high they start
        // at 12; without a subtitle the 16 pixel title alone starts at 20, again in the middle.
        const int top = (getHeight() - 32 + (subtitle.isEmpty() ? 16 : 0)) / 2;
        const juce::Rectangle<int> titleArea (12, top, getWidth() - 24, 16);
        drawLine (g, title, titleArea, Theme::font (12.0f, true), on ? Theme::accent : Theme::text);
        if (subtitle.isNotEmpty())
            drawLine (g, subtitle, titleArea.withY (top + 17).withHeight (15), Theme::font (11.0f),
                      on ? Theme::accentMid : Theme::textMuted);

        // Painted last, so one translucent layer dims the face, the outline and both texts
        // together.
        if (! isEnabled())
        {
            g.setColour (Theme::bg.withAlpha (0.55f));
            g.fillRoundedRectangle (r, 9.0f);
        }
    }
};

// One button of the format bar or the container box. When it is neither on nor hovered it fills
// nothing, so the bar that RenderComponent::paint() draws behind it shows through. Its on state
// comes from refresh(), not from the click.
class RenderComponent::Segment : public juce::Button
{
public:
    explicit Segment (const juce::String& text) : juce::Button (text) {}

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto r = getLocalBounds().toFloat();
        const auto on = getToggleState();
        if (on)
            Theme::fillColouredButton (g, r, 7.0f, over, down, Theme::accent);
        else if (over && isEnabled())
            Theme::fillButton (g, r, 7.0f, true, down);
        const auto colour = on ? Theme::bg : isEnabled() ? Theme::textDim : Theme::textMuted.withAlpha (0.6f);
        drawLine (g, getButtonText(), getLocalBounds(), Theme::font (12.0f, on), colour, juce::Justification::centred);
    }
};

class RenderComponent::Switch : public juce::Button
{
public:
    // Unlike the tiles and segments, a switch flips itself. By the time onClick runs,
    // getToggleState() already gives the new state, which is what readControls() picks up.
    Switch() : juce::Button ({})    { setClickingTogglesState (true); }

    void paintButton (juce::Graphics& g, bool over, bool) override
    {
        const auto trackArea = juce::Rectangle<float> (32.0f, 18.0f).withCentre (getLocalBounds().toFloat().getCentre());
        const auto on = getToggleState();
        g.setColour (on ? (over ? Theme::accentLight : Theme::accent) : (over ? Theme::outline.brighter (0.1f) : Theme::outline));
        g.fillRoundedRectangle (trackArea, 9.0f);
        g.setColour (on ? Theme::bg : Theme::textDim);
        // The knob is 14 wide in a track of 32: it starts at 2 when off and at 16 when on, which
        // leaves 2 pixels at either end.
        g.fillEllipse (trackArea.getX() + (on ? 16.0f : 2.0f), trackArea.getY() + 2.0f, 14.0f, 14.0f);
    }
};

//==============================================================================
RenderComponent::RenderComponent (Session& s) : session (s), tailSwitch (std::make_unique<Switch>()),
                                               videoSwitch (std::make_unique<Switch>())
{
    juce::WeakReference<RenderComponent> self (this);
    // Fills one group from a list of titles and subtitles. Each click handler keeps its own copy
    // of index, so the number it passes to selectTile() is the tile's place in the group.
    auto makeTiles = [this] (juce::OwnedArray<Tile>& group, Group which, std::initializer_list<std::pair<const char*, const char*>> items)
    {
        int index = 0;
        for (const auto& [title, subtitle] : items)
        {
            auto* t = group.add (new Tile (minus (title), minus (subtitle)));
            t->onClick = [this, which, index] { selectTile (which, index); };
            addAndMakeVisible (t);
            ++index;
        }
    };
    // The order in each row carries meaning: the index goes into choices and is compared with
    // constants such as RenderChoices::stems. Swapping two tiles here would change what they
    // render.
    makeTiles (what, whatGroup, { { "Master", "" }, { "Stems", "" } });
    what[1]->setTooltip ("One file per Mixer track something plays into, before Master");
    makeTiles (range, rangeGroup, { { "Whole project", "" }, { "Loop range", "" } });
    makeTiles (channels, channelsGroup, { { "As in the Mixer", "One interleaved file each" },
                                          { "Split mono", "" },
                                          { "Mono", "One file, L + R mixed" } });
    // juce::String expects plain ASCII from a const char*, and makeTiles() builds its texts that
    // way. This subtitle has a character outside ASCII, so it is set afterwards through
    // fromUTF8().
    channels[1]->subtitle = juce::String::fromUTF8 ("name.L.wav, name.R.wav\xe2\x80\xa6");
    channels[0]->setTooltip ("Master renders in Master's format, each stem in what leaves its strip (5.1 / 7.1 in SMPTE order)");
    channels[2]->setTooltip ("One mono file: left and right mixed at half each (5.1 / 7.1 folded down first, without the LFE)");
    for (const auto& row : RenderChoices::loudnessTiles)
    {
        // Taken before add(), so it is the index this tile is about to get: 0 for the first one.
        const int index = loudness.size();
        auto* t = loudness.add (new Tile (minus (row.title), minus (row.subtitle)));
        t->onClick = [this, index] { selectTile (loudnessGroup, index); };
        addAndMakeVisible (t);
    }

    // The count of five is repeated in setFormat(), which limits the index to 0..4, and in
    // resized(), which divides the bar by 5. Another format has to be added in all three places.
    for (int i = 0; i < 5; ++i)
    {
        auto* seg = formats.add (new Segment (RenderChoices::formatNames[(size_t) i]));
        seg->onClick = [this, i] { setFormat (i); };
        addAndMakeVisible (seg);
    }
    for (int i = 0; i < 2; ++i)
    {
        auto* seg = containers.add (new Segment (i == 0 ? "MOV" : "MP4"));
        seg->setTooltip (i == 0 ? "QuickTime: the sound as PCM 24-bit, with the start timecode (for post)"
                                : "MP4: the sound as AAC 320 kbps (to send for review)");
        seg->onClick = [this, i]
        {
            if (i == RenderChoices::mp4 && picture.getSelectedId() == 3)
                picture.setSelectedId (2, juce::dontSendNotification);
            choices.container = i;
            refresh();
        };
        addAndMakeVisible (seg);
    }

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". The ids, not the texts, are
    // what choices holds.
    sampleRate.addItemList ({ "44100 Hz", "48000 Hz", "96000 Hz" }, 1);
    bitDepth.addItemList ({ "16-bit", "24-bit", "32-bit float" }, 1);
    resampling.addItemList ({ "Fast (as playing)", "Good (16-point sinc)", "High (32-point sinc)", "Best (64-point sinc)" }, 1);
    resampling.setTooltip ("Audio at another sample rate or speed, and Sampler notes away from the root, are recalculated with this. "
                           "Higher = cleaner highs, no aliasing, slower render. Material at the project's rate and speed isn't touched.");
    dither.addItemList ({ "Off", "On" }, 1);
    dither.setTooltip ("Shaped noise when going down to 16-bit, so quiet fades don't turn grainy (16-bit only)");
    picture.addItemList ({ "Picture as it is (no re-encode)", "H.264 (review copy)", "ProRes 422 HQ (MOV)" }, 1);
    picture.setTooltip ("As it is: fastest, the picture untouched (frame-exact for ProRes / DNxHD; H.264 starts at a keyframe). "
                        "H.264: a smaller review copy. ProRes 422 HQ: for editors and post (MOV only).");
    for (auto* combo : { &sampleRate, &bitDepth, &resampling, &dither })
    {
        combo->onChange = [this] { refresh(); };
        addAndMakeVisible (combo);
    }
    picture.onChange = [this]
    {
        // ProRes goes into MOV only, so choosing it also moves the container. This comes before
        // refresh(), which lights the container buttons from choices.container.
        if (picture.getSelectedId() == 3)
            choices.container = RenderChoices::mov;
        refresh();
    };
    addAndMakeVisible (picture);

    tailSwitch->setTooltip ("Keep rendering after the end so reverbs and delays can ring out");
    tailSwitch->onClick = [this]
    {
        // Only the look changes: the length still takes input while the tail is off, and its value
        // is kept in choices.tailSeconds.
        tailLength.setAlpha (tailSwitch->getToggleState() ? 1.0f : 0.45f);
        refresh();
    };
    addAndMakeVisible (*tailSwitch);
    tailLength.font = Theme::monoFont (12.0f);
    tailLength.textColour = Theme::text;
    // One decimal and the unit: 2.5 is shown as "2.5 s".
    tailLength.textFunction = [] (double v) { return juce::String (v, 1) + " s"; };
    tailLength.setTooltip ("Drag, scroll or click to type the tail's length");
    tailLength.onChange = [this] (double) { refresh(); };
    addAndMakeVisible (tailLength);

    videoSwitch->setTooltip ("Also make a video file: the project's video with this render as its sound (Master only, needs FFmpeg)");
    videoSwitch->onClick = [this] { refresh(); };
    addAndMakeVisible (*videoSwitch);

    for (auto* editor : { &folder, &pattern, &artist })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, fieldBackground);
        editor->setColour (juce::TextEditor::textColourId, Theme::text);
        editor->setColour (juce::TextEditor::outlineColourId, Theme::outline);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, Theme::focus);
        editor->setIndents (12, 9);
        editor->onTextChange = [this] { refresh(); };
        addAndMakeVisible (editor);
    }
    folder.setFont (Theme::font (12.0f));
    folder.setTitle ("Folder");
    pattern.setFont (Theme::monoFont (12.0f));
    pattern.setTitle ("File name");
    pattern.setTooltip ("$project = project name, $part = Master or the mixer track name, $date = today");
    artist.setFont (Theme::font (12.0f));
    artist.setTitle ("Artist");
    artist.setTextToShowWhenEmpty ("Nobody named", Theme::textDim);
    artist.setTooltip ("Who made it: every file is tagged with this artist, its title (Master or the track), "
                       "the project as its album and today's date. Kept for the next render.");

    browse.onClick = [this]
    {
        // launchAsync() returns at once, so the chooser is a member and lives on while its dialog
        // is open.
        chooser = std::make_unique<juce::FileChooser> ("Render to", getFolder());
        juce::WeakReference<RenderComponent> weak (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [weak] (const juce::FileChooser& fc)
                              {
                                  // The answer comes later, perhaps after this component has gone,
                                  // hence the weak reference. A cancelled dialog gives an empty
                                  // file, which is no directory, so the folder field stays as it
                                  // was.
                                  if (auto* c = weak.get(); c != nullptr && fc.getResult().isDirectory())
                                      c->setFolderText (fc.getResult().getFullPathName());
                              });
    };
    addAndMakeVisible (browse);
    render.setColour (juce::TextButton::buttonColourId, Theme::accent);
    render.setColour (juce::TextButton::textColourOffId, Theme::bg);
    render.onClick = [this] { startRender(); };
    addAndMakeVisible (render);

    // Kept in a function member that startRender() calls. It returns immediately, and the pressed
    // button arrives later through answer. The suffix is shown on the second button, so 2 reads
    // "Add _2".
    askAboutExisting = [self] (const juce::String& message, int suffix, std::function<void (int)> answer)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Render")
                                          .withMessage (message)
                                          .withButton ("Overwrite")
                                          .withButton ("Add _" + juce::String (suffix))
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (self.get()),
                                      [answer] (int result) { answer (result); });
    };
    // runRender() tests this function before calling it, so it may also be empty.
    revealFolder = [] (const juce::File& f) { f.revealToUser(); };

    // A saved project renders next to itself: a project file in /music/song suggests
    // /music/song/Renders. Without a project file the base comes from the folder settings, and
    // "Renders" is added there too.
    const auto& projectFile = session.getProjectFile();
    const auto base = projectFile != juce::File()
                        ? projectFile.getParentDirectory()
                        : settings::folders::remembered ("renders", settings::folders::projects());
    folder.setText (base.getChildFile ("Renders").getFullPathName(), juce::dontSendNotification);

    // This has to follow the building of the controls: setTools() indexes formats and, by way of
    // showChoices(), reaches refresh(), which indexes the what and range tiles. loadSettings()
    // needs the tool flags as well, so it comes second.
    setTools (tools);
    loadSettings();
    setSize (900, 734);
    startTimerHz (2);
}

RenderComponent::~RenderComponent()
{
    // The controls still exist at this point, so saveSettings() can read them. Closing the window
    // therefore keeps the choices even when nothing was rendered.
    saveSettings();
}

juce::OwnedArray<RenderComponent::Tile>& RenderComponent::groupOf (Group g)
{
    // loudnessGroup is served by default, so every path returns a real group.
    switch (g)
    {
        case whatGroup:     return what;
        case rangeGroup:    return range;
        case channelsGroup: return channels;
        default:            return loudness;
    }
}

void RenderComponent::setTools (Tools t)
{
    tools = t;
    formats[RenderChoices::mp3]->setEnabled (tools.mp3Encoder);
    formats[RenderChoices::mp3]->setTooltip (tools.mp3Encoder ? "MP3, 320 kbps (stereo only)"
                                                              : "MP3 needs FFmpeg: run GET-FFMPEG.bat and build again");
    // Id 2 is the H.264 copy, the one item that depends on an encoder here. Whether a video can be
    // made at all is decided separately, by videoBlockedReason(), and refresh() disables the whole
    // menu for that.
    picture.setItemEnabled (2, tools.ffmpeg && tools.h264Encoder);
    // Disabling a segment doesn't undo a choice already made. MP3 without its encoder therefore
    // becomes WAV here, before showChoices() displays it.
    if (! tools.mp3Encoder && choices.format == RenderChoices::mp3)
        choices.format = RenderChoices::wav;
    showChoices();
}

void RenderComponent::useFFmpeg()
{
    exports = RenderExports::make();
    const bool available = FFmpeg::isAvailable();
    // The && means that the encoders are asked about only once FFmpeg itself has been found;
    // otherwise all three flags are false.
    setTools ({ available, available && RenderExports::hasMp3Encoder(), available && RenderExports::chooseH264Encoder().isNotEmpty() });
    // readSettingsText() takes the encoder flags as arguments, and these may just have changed, so
    // the stored settings are read once more with the new ones.
    loadSettings();
}

//==============================================================================
void RenderComponent::loadSettings()
{
    choices.readSettingsText (settings::getString ("render.settings", {}), tools.mp3Encoder, tools.ffmpeg && tools.h264Encoder);
    choices.artist = settings::getString ("render.artist", {});
    showChoices();
}

void RenderComponent::saveSettings()
{
    // The text fields tell of their changes a message later: read them now.
    readControls();
    settings::set ("render.settings", choices.toSettingsText());
    settings::set ("render.artist", choices.artist);
}

void RenderComponent::showChoices()
{
    // The controls are set without notifications, since their handlers would call refresh(), and
    // that would read half-updated controls back into choices.
    sampleRate.setSelectedId (choices.sampleRateId, juce::dontSendNotification);
    showBitDepths();
    resampling.setSelectedId (choices.resamplingId, juce::dontSendNotification);
    dither.setSelectedId (choices.ditherId, juce::dontSendNotification);
    picture.setSelectedId (choices.pictureId, juce::dontSendNotification);
    tailSwitch->setToggleState (choices.tailOn, juce::dontSendNotification);
    tailLength.setValue (choices.tailSeconds, false);
    tailLength.setAlpha (choices.tailOn ? 1.0f : 0.45f);
    videoSwitch->setToggleState (choices.videoOn, juce::dontSendNotification);
    pattern.setText (choices.pattern, juce::dontSendNotification);
    artist.setText (choices.artist, juce::dontSendNotification);
    // These four must stay last. selectTile() ends in refresh(), which copies every menu, switch
    // and text field back into choices. If it ran before they were set, their old contents would
    // replace the values being shown.
    selectTile (whatGroup, choices.what);
    selectTile (rangeGroup, choices.range);
    selectTile (channelsGroup, choices.channels);
    selectTile (loudnessGroup, choices.loudness);
}

void RenderComponent::readControls()
{
    // A menu with nothing selected returns 0, and jmax turns that into 1, the first item. The tile
    // groups, the format and the container are missing here because their click handlers write to
    // choices directly.
    choices.sampleRateId = juce::jmax (1, sampleRate.getSelectedId());
    choices.bitDepthId = juce::jmax (1, bitDepth.getSelectedId());
    choices.resamplingId = juce::jmax (1, resampling.getSelectedId());
    choices.ditherId = juce::jmax (1, dither.getSelectedId());
    choices.pictureId = juce::jmax (1, picture.getSelectedId());
    choices.tailOn = tailSwitch->getToggleState();
    choices.tailSeconds = tailLength.getValue();
    choices.videoOn = videoSwitch->getToggleState();
    choices.pattern = pattern.getText();
    choices.artist = artist.getText();
}

void RenderComponent::selectTile (Group g, int index)
{
    auto& group = groupOf (g);
    // The index may come from loaded settings as well as from a click, so it is brought into
    // range: 5 for the two What tiles becomes 1. The group must hold at least one tile.
    index = juce::jlimit (0, group.size() - 1, index);
    for (int i = 0; i < group.size(); ++i)
        group[i]->setToggleState (i == index, juce::dontSendNotification);
    switch (g)
    {
        case whatGroup:     choices.what = index; break;
        case rangeGroup:    choices.range = index; break;
        case channelsGroup: choices.channels = index; break;
        case loudnessGroup: choices.loudness = index; break;
    }
    // Drops the outcome of the last run, so that the footer goes back to describing what will be
    // written.
    status = {};
    refresh();
}

void RenderComponent::setFormat (int index)
{
    choices.format = juce::jlimit (0, 4, index);
    // 32-bit float chosen for WAV becomes 24-bit for FLAC, which holds no
    // floats: the menu and the summary say what will be written.
    choices.fitBitDepthToFormat();
    // Comes before refresh(), which reads the menu back: a depth still selected from the previous
    // format would overwrite the one just fitted.
    showBitDepths();
    refresh();
}

void RenderComponent::showBitDepths()
{
    const auto offered = RenderChoices::bitDepthIdsFor (choices.format);
    // Ids 1 to 3 are the 16, 24 and 32-bit items. An empty list sets no limit and leaves all three
    // enabled; a list of 1 and 2 greys out 32-bit float.
    for (int id = 1; id <= 3; ++id)
        bitDepth.setItemEnabled (id, offered.empty() || std::find (offered.begin(), offered.end(), id) != offered.end());
    // Shows the depth that will be written. The next readControls() takes this id over into
    // choices.bitDepthId.
    bitDepth.setSelectedId (choices.writtenBitDepthId(), juce::dontSendNotification);
    bitDepth.setTooltip (choices.bitDepthNote());
}

juce::File RenderComponent::getFolder() const
{
    // A full path is used as typed, without spaces around it. Anything else is taken as a folder
    // below the projects folder: "Mixes" becomes Mixes inside it, and an empty field means the
    // projects folder itself.
    const auto text = folder.getText().trim();
    return juce::File::isAbsolutePath (text) ? juce::File (text) : settings::folders::projects().getChildFile (text);
}

// Sends the notification, so a folder picked in the dialog refreshes the view just as a typed one
// does.
void RenderComponent::setFolderText (const juce::String& text)  { folder.setText (text, juce::sendNotification); }

juce::String RenderComponent::videoBlockedReason() const
{
    // An empty string means that a video can be made. Otherwise the text is the reason, which
    // paint() shows in the video row.
    return RenderRun::videoBlockedReason (choices, session, tools.ffmpeg);
}

bool RenderComponent::isVideoWanted() const
{
    // The switch keeps its position while video is blocked, so choices.videoOn alone is not
    // enough; when the reason goes away, the earlier choice counts again.
    return videoBlockedReason().isEmpty() && choices.videoOn;
}

juce::String RenderComponent::summaryText() const
{
    return choices.summaryText (session, isVideoWanted());
}

void RenderComponent::refresh()
{
    // Everything below works from choices, so the controls are read first. The setters that follow
    // send no notifications: a click handler called from here would lead back into refresh().
    readControls();

    for (int i = 0; i < formats.size(); ++i)
        formats[i]->setToggleState (i == choices.format, juce::dontSendNotification);

    const auto inserts = session.getSends().getInsertsWithInputs();
    const auto count = (int) inserts.size();
    // Insert 0 is Master, so its format describes the file that the Master tile stands for.
    what[0]->subtitle = SessionInserts::getFormatName (session.getModel().getInsertFormat (0))
                        + juce::String::fromUTF8 (" \xc2\xb7 ") + "Master's plugins and fader";
    what[1]->subtitle = count == 0 ? juce::String ("Nothing routed to a Mixer track yet")
                                   : juce::String (count) + (count == 1 ? " used Mixer track" : " used Mixer tracks");
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    // An empty project is shown with an end of half a second, not as a range from zero to zero.
    range[0]->subtitle = RenderChoices::formatMinutes (0.0) + dash
                         + RenderChoices::formatMinutes (std::max (session.getProjectLength(), 0.5));
    const auto loop = session.getTransport().getLoopRangeSeconds();
    range[1]->subtitle = RenderChoices::formatMinutes (loop.getStart()) + dash + RenderChoices::formatMinutes (loop.getEnd());

    // Greyed out at 24 and 32 bits, but the selected item stays, so it applies again when 16-bit
    // returns.
    dither.setEnabled (choices.bitDepth() == 16);

    const auto blocked = videoBlockedReason();
    videoSwitch->setEnabled (blocked.isEmpty());
    videoSwitch->setAlpha (blocked.isEmpty() ? 1.0f : 0.45f);
    const auto wanted = isVideoWanted();
    for (int i = 0; i < containers.size(); ++i)
    {
        containers[i]->setToggleState (i == choices.container, juce::dontSendNotification);
        // MP4 can't be chosen while the picture is ProRes (id 3). Both containers are off when no
        // video is wanted.
        const bool enabled = wanted && ! (i == RenderChoices::mp4 && choices.pictureId == 3);
        containers[i]->setEnabled (enabled);
        containers[i]->setAlpha (enabled ? 1.0f : 0.45f);
    }
    picture.setEnabled (wanted);
    picture.setAlpha (wanted ? 1.0f : 0.45f);

    for (auto* group : { &what, &range, &channels, &loudness })
        for (auto* t : *group)
            t->repaint();
    // The header, the example line and the footer are painted from choices, so they have to be
    // drawn again too.
    repaint();
}

//==============================================================================
void RenderComponent::startRender()
{
    readControls();
    const auto dir = getFolder();
    // Plans the names without a suffix and with the same video condition that runRender() uses, so
    // the check covers what a plain run would write.
    const auto planned = RenderRun::plannedFiles (choices, session, dir, {}, videoBlockedReason().isEmpty());
    juce::StringArray existing;
    for (const auto& f : planned)
        if (f.exists())
            existing.add (f.getFileName());

    if (existing.isEmpty())
    {
        runRender();
        return;
    }

    // One number serves all the planned files, so a set of stems stays together under the same
    // ending.
    const int suffix = RenderRun::findFreeSuffix (planned);
    // The question is answered later, and the window may have been closed by then. The callback
    // therefore looks the component up again and does nothing if it has gone.
    juce::WeakReference<RenderComponent> self (this);
    askAboutExisting (RenderRun::existingFilesMessage (dir, existing, suffix), suffix, [self, suffix] (int answer)
    {
        auto* c = self.get();
        if (c == nullptr)
            return;
        // 1 overwrites and 2 adds the suffix. With any other answer nothing is rendered and no
        // file is touched.
        if (answer == 1)
        {
            c->runRender();
        }
        else if (answer == 2)
        {
            // The suffix holds for this one run: with 3, the names get "_3". It is cleared
            // straight afterwards so that the next render starts from plain names again.
            c->nameSuffix = "_" + juce::String (suffix);
            c->runRender();
            c->nameSuffix = {};
        }
    });
}

void RenderComponent::runRender()
{
    // Also reads the controls, so run() gets what they hold now. The settings are stored before
    // the render and are kept even if it fails.
    saveSettings();
    const auto dir = getFolder();
    status = {};
    juce::MouseCursor::showWaitCursor();
    const auto outcome = RenderRun::run (session, choices, dir, nameSuffix, videoBlockedReason().isEmpty(), exports);
    juce::MouseCursor::hideWaitCursor();

    status = outcome.status;
    lastRunSucceeded = outcome.succeeded;
    // One written file is enough to open the folder, so a run that failed partway still shows what
    // it produced. A cancelled run doesn't open it.
    if (outcome.written >= 1 && ! outcome.cancelled && revealFolder)
        revealFolder (dir);
    repaint();
}

//==============================================================================
void RenderComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    header = { 0, 0, W, 44 };
    footer = { 0, H - 64, W, 64 };
    render.setBounds (W - 20 - 110, footer.getY() + (64 - 36) / 2, 110, 36);
    // paint() draws each entry in these lists. They are built again on every resize, and without
    // clearing the labels would pile up at old positions.
    sectionLabels.clear();
    comboLabels.clear();

    auto body = juce::Rectangle<int> (20, 44, W - 40, H - 44 - 64);
    // Two columns with 24 between them. At a width of 900 the body is 860, so both are 418 wide
    // and the right one starts at 462. The right column takes the remainder, including the spare
    // pixel of an odd width.
    const int left = (body.getWidth() - 24) / 2;
    const int rightX = body.getX() + left + 24, right = body.getRight() - rightX;

    auto tilesRow = [] (juce::OwnedArray<Tile>& group, juce::Rectangle<int> row, int gap)
    {
        const int n = group.size();
        // Equal widths after taking off the gaps: three tiles in 418 with gaps of 6 get 135 each,
        // and the pixel left over stays free at the right. An empty group would divide by zero.
        const int w = (row.getWidth() - gap * (n - 1)) / n;
        for (int i = 0; i < n; ++i)
            group[i]->setBounds (row.getX() + i * (w + gap), row.getY(), w, row.getHeight());
    };

    // Block 1: What, Range and the tail.
    int y = body.getY() + 18;
    sectionLabels.push_back ({ "What", { body.getX(), y, left, 18 } });
    sectionLabels.push_back ({ "Range", { rightX, y, right, 18 } });
    tilesRow (what, { body.getX(), y + 18, left, 56 }, 6);
    tilesRow (range, { rightX, y + 18, right, 56 }, 6);
    const int tailY = y + 18 + 56 + 6;
    // Under the What tiles, level with the tail: who the files say made them.
    artistLabel = { body.getX(), tailY, 60, 26 };
    artist.setBounds (body.getX() + 60, tailY, left - 60, 26);
    tailLabel = { rightX, tailY, right, 26 };
    tailSwitch->setBounds (rightX + right - 36, tailY, 36, 26);
    tailLength.setBounds (rightX + right - 36 - 10 - 60, tailY, 60, 26);
    // The label, tiles, gap and tail row add up to 106 (18 + 56 + 6 + 26); the other 4 are
    // spacing.
    y += 110;

    // Block 2: Format and its combos; Channels, the chips and the note.
    y += 18;
    sectionLabels.push_back ({ "Format", { body.getX(), y, left, 18 } });
    formatBar = { body.getX(), y + 18, left, 36 };
    // Three pixels of margin at each end: a bar of 418 gives steps of 82, with buttons 80 wide and
    // 2 between them.
    const int segW = (formatBar.getWidth() - 6) / 5;
    for (int i = 0; i < formats.size(); ++i)
        formats[i]->setBounds (formatBar.getX() + 3 + i * segW, formatBar.getY() + 3, segW - 2, 30);
    int rowY = formatBar.getBottom() + 12;
    const std::pair<const char*, juce::ComboBox*> rows[] = { { "Sample rate", &sampleRate }, { "Bit depth", &bitDepth },
                                                            { "Resampling", &resampling }, { "Dither (16-bit)", &dither } };
    for (const auto& [label, combo] : rows)
    {
        comboLabels.push_back ({ label, { body.getX(), rowY, left - 200, 26 } });
        const int w = std::min (200, left);
        combo->setBounds (body.getX() + left - w, rowY, w, 26);
        rowY += 32;
    }
    sectionLabels.push_back ({ "Channels", { rightX, y, right, 18 } });
    tilesRow (channels, { rightX, y + 18, right, 56 }, 6);
    chipsRow = { rightX, y + 18 + 56 + 10, right, 22 };
    noteLine = { rightX, chipsRow.getBottom() + 8, right, 16 };
    // The height of the left column: label 18, bar 36, gap 12 and four menu rows of 32. A fifth
    // menu needs 32 more here, or it would run into Loudness. The right column ends earlier, at
    // 130.
    y += 194;

    // Loudness.
    y += 18;
    sectionLabels.push_back ({ "Loudness", { body.getX(), y, body.getWidth(), 18 } });
    tilesRow (loudness, { body.getX(), y + 18, body.getWidth(), 50 }, 6);
    y += 18 + 50;

    // Video.
    y += 18;
    sectionLabels.push_back ({ "Video", { body.getX(), y, body.getWidth(), 18 } });
    videoRow = { body.getX(), y + 18, body.getWidth(), 34 };
    videoSwitch->setBounds (videoRow.getX(), videoRow.getY() + 5, 36, 24);
    const int pictureW = std::max (0, left - 130);
    picture.setBounds (videoRow.getRight() - pictureW, videoRow.getY() + 3, pictureW, 28);
    // Placed leftwards from the picture menu. At a width of 900 the menu starts at 592 and this
    // box at 462, in line with the right column.
    containerBox = { picture.getX() - 10 - 120, videoRow.getY() + 1, 120, 32 };
    for (int i = 0; i < containers.size(); ++i)
        containers[i]->setBounds (containerBox.getX() + 3 + i * 57, containerBox.getY() + 3, 55, 26);
    y += 18 + 34;

    // Save to.
    y += 18;
    sectionLabels.push_back ({ "Save to", { body.getX(), y, body.getWidth(), 18 } });
    browse.setBounds (body.getRight() - 96, y + 18, 96, 34);
    folder.setBounds (body.getX(), y + 18, body.getWidth() - 96 - 8, 34);
    pattern.setBounds (body.getX(), y + 18 + 34 + 8, body.getWidth() / 2, 34);
    // Takes what is left beside the file name field. The heights above are fixed: in a window 734
    // high this last row ends at 652, 18 above the footer, so a new row needs a taller window.
    exampleLine = { pattern.getRight() + 12, pattern.getY(), body.getRight() - pattern.getRight() - 12, 34 };
}

void RenderComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    Theme::fillPanel (g, header.toFloat());

    // Header: the title, the project, the pill.
    const auto& projectFile = session.getProjectFile();
    const auto projectName = projectFile != juce::File() ? projectFile.getFileNameWithoutExtension() : juce::String ("Untitled");
    drawLine (g, "Render", { 16, 0, 62, 44 }, Theme::font (15.0f, true), Theme::text);
    const auto nameFont = Theme::font (12.0f);
    // Rounded up with 4 to spare so the name isn't shortened needlessly, but never wider than 360.
    // The pill starts 12 after it and so moves with the name: a nameW of 104 puts it at 206.
    const int nameW = std::min (360, (int) std::ceil (nameFont.getStringWidthFloat (projectName)) + 4);
    drawLine (g, projectName, { 16 + 62 + 12, 0, nameW, 44 }, nameFont, Theme::textDim);
    const auto stems = (int) session.getSends().getInsertsWithInputs().size();
    const auto pill = choices.what == RenderChoices::stems
                        ? "STEMS " + juce::String (stems)
                        : "MASTER " + SessionInserts::getFormatName (session.getModel().getInsertFormat (0)).toUpperCase();
    const auto pillFont = Theme::font (10.0f, true);
    const juce::Rectangle<float> pillArea ((float) (16 + 62 + 12 + nameW + 12), 12.0f, pillFont.getStringWidthFloat (pill) + 16.0f, 20.0f);
    g.setColour (selectedFace);
    g.fillRoundedRectangle (pillArea, 5.0f);
    drawLine (g, pill, pillArea.toNearestInt(), pillFont, Theme::accent, juce::Justification::centred);

    // A parent paints before its children, so these dark bars end up behind the segment buttons.
    Theme::fillGlossy (g, formatBar.toFloat(), 9.0f, juce::Colour (0xff070708));
    Theme::fillGlossy (g, containerBox.toFloat(), 8.0f, juce::Colour (0xff070708));

    for (const auto& [text, area] : sectionLabels)
        Theme::drawSectionLabel (g, text, area);
    // The dither label is recognised by its first word, as written in resized(). Renaming it there
    // without changing this test would stop it from being greyed out above 16-bit.
    for (const auto& [text, area] : comboLabels)
        drawLine (g, text, area, Theme::font (12.0f),
                  text.startsWith ("Dither") && choices.bitDepth() != 16 ? Theme::textMuted : Theme::textDim);
    drawLine (g, "Tail after the end", tailLabel, Theme::font (12.0f), choices.tailOn ? Theme::text : Theme::textDim);
    drawLine (g, "Artist", artistLabel, Theme::font (12.0f), Theme::textDim);

    // The video row.
    const auto blocked = videoBlockedReason();
    const auto wanted = isVideoWanted();
    const juce::Rectangle<int> addArea (videoRow.getX() + 48, videoRow.getY(), 100, videoRow.getHeight());
    drawLine (g, "Add the video", addArea, Theme::font (12.0f, wanted),
              blocked.isNotEmpty() ? Theme::textMuted : (choices.videoOn ? Theme::text : Theme::textDim));
    // One line serves two purposes: the reason why no video can be made, or else the name of the
    // project's video file.
    const auto videoNote = blocked.isNotEmpty() ? blocked : juce::File (session.getModel().video.file).getFileName();
    drawLine (g, videoNote, { addArea.getRight() + 6, videoRow.getY(), std::max (0, containerBox.getX() - addArea.getRight() - 12), videoRow.getHeight() },
              Theme::font (11.0f), Theme::textMuted);

    // The chips: the master's channels.
    const int masterChannels = session.getModel().getInsertFormat (0);
    int x = chipsRow.getX();
    for (const auto& name : TolvaStripPlugin::speakerNames (masterChannels))
    {
        const auto f = Theme::monoFont (10.0f);
        // At least 30 wide, so that one-letter names still make a proper chip. x moves on by the
        // width and a gap of 4; after two chips of 30 it stands at 68 and the caption starts at
        // 74.
        const int w = std::max ((int) std::ceil (f.getStringWidthFloat (name)) + 12, 30);
        const juce::Rectangle<int> chip (x, chipsRow.getY(), w, chipsRow.getHeight());
        Theme::fillGlossy (g, chip.toFloat(), 6.0f, juce::Colour (0xff070708));
        drawLine (g, name, chip, f, Theme::text, juce::Justification::centred);
        x += w + 4;
    }
    drawLine (g, masterChannels >= 3 ? "Master, SMPTE order" : "Master", { x + 6, chipsRow.getY(), std::max (0, chipsRow.getRight() - x - 6), chipsRow.getHeight() },
              Theme::font (11.0f), Theme::textMuted);
    drawLine (g, choices.channels == RenderChoices::mono ? "Mono: L + R at half each; 5.1 / 7.1 folded down first (no LFE)"
                                                         : "Stems: each in the layout that leaves its strip (mono, stereo, 5.1, 7.1)",
              noteLine, Theme::font (11.0f), Theme::textDim);

    // The example line: the first file's name.
    {
        const auto inserts = session.getSends().getInsertsWithInputs();
        const bool stemsChosen = choices.what == RenderChoices::stems;
        // With stems chosen, the first used Mixer track gives the example. While nothing is routed
        // to one, the line falls back to Master and its channel count.
        const auto part = stemsChosen && ! inserts.empty() ? RenderRun::stemPart (session, inserts.front()) : juce::String ("Master");
        const int count = stemsChosen && ! inserts.empty() ? session.getMixer().getInsertEffectiveFormat (inserts.front()) : masterChannels;
        // Splitting needs at least two channels, so a mono source shows its plain name without a
        // speaker added.
        const bool split = choices.splits() && count >= 2;
        auto name = RenderRun::makeFileName (choices.pattern, session, part, {}) + (split ? "." + TolvaStripPlugin::speakerNames (count)[0] : juce::String())
                    + choices.extension();
        // More files will follow the one shown, either further stems or the other channels of a
        // split.
        if ((stemsChosen && inserts.size() > 1) || split)
            name << " " << juce::String::fromUTF8 ("\xe2\x80\xa6");
        name << "  (" << SessionInserts::getFormatName (count) << ", " << count << " ch)";
        // The video's name always uses the part "Master", and its ending comes from the container,
        // not from the audio format.
        if (isVideoWanted())
            name << " + " << RenderRun::makeFileName (choices.pattern, session, "Master", {})
                 << (choices.container == RenderChoices::mov ? ".mov" : ".mp4");
        drawLine (g, juce::String::fromUTF8 ("\xe2\x86\x92 "), exampleLine.withWidth (16), Theme::font (12.0f), Theme::textMuted);
        drawLine (g, name, exampleLine.withTrimmedLeft (16), Theme::font (12.0f, true), Theme::textDim);
    }

    // The footer: the outcome of the last run, or what will be written.
    Theme::fillPanel (g, footer.toFloat());
    // 180 less than the window: at 900 the text ends at 740, before the Render button at 770.
    const juce::Rectangle<int> footText (20, footer.getY() + 8, std::max (0, getWidth() - 180), footer.getHeight() - 16);
    g.setFont (Theme::font (12.0f));
    // A stored outcome takes precedence and stays until status is cleared, for example by
    // selecting a tile.
    if (status.isNotEmpty())
    {
        g.setColour (lastRunSucceeded ? Theme::green : Theme::accent);
        g.drawFittedText (status, footText, juce::Justification::centredLeft, 2);
    }
    else
    {
        g.setColour (Theme::textDim);
        g.drawFittedText (summaryText(), footText, juce::Justification::centredLeft, 2);
    }
}

//==============================================================================
RenderWindow::RenderWindow (Session& s) : juce::DocumentWindow ("Render", Theme::bg, juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    content = new RenderComponent (s);
    // The window now owns the component and deletes it; content only refers to it. The second
    // argument fits the window to the component's size, which centreWithSize() then uses.
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
}
