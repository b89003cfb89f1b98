// The video panel's side panel (sync settings, overlay switches, the film's
// sound, the decoder's state and the cut buttons) and the sound controls of its
// top bar (mute light, volume knob, mixer track). Every edit goes into the
// Session's video record through the panel's one door, changeVideo.

#include "ui/panels/video/VideoPanel.h"

#include "ui/panels/video/VideoMuteLight.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"

#include <cmath>

namespace
{
// Wires the controls' handlers to the Session and reads the Session back into the controls, so the
// record, not a widget, holds the state. createSidePanelControls has to run before
// layoutSoundControls and refreshControls, which both use the mute light it makes. An edit goes
// out through a handler or a commit method, and refreshControls then writes the stored values back
// without notifications. Headings, row labels and switches are painted rather than being
// components, so layoutSidePanel, paintSidePanel and sidePanelClick must share the geometry that
// starts at sectionTop. The sound import runs on a job's own thread and comes back through
// audioImported, which adds the item and links its channel to the video record.
constexpr int topBarHeight = 44;
const juce::Colour switchOff { 0xff2a2a30 };
const juce::Colour editorBackground { 0xff141417 };
const juce::Colour editorOutline { 0xff2a2a30 };
// Heights of the first three sections; the last needs none because nothing is stacked below it.
// They follow from the rows: Sync is a 28 px heading plus 5 rows of 34 = 198, Overlays is 28 + 4 ×
// 30 = 148, and in Audio the lower button ends at 116 + 32 = 148, within 150. A new row has to
// raise its section's number too.
constexpr int sectionHeights[] = { 198, 148, 150 };

// The order is fixed by position: label i stands on row i of its section, and an overlay label's
// index is also its index in video.overlays.
const char* const syncLabels[] = { "Lock to transport", "Start timecode", "Offset", "Frame rate", "Pull-up / down" };
const char* const overlayLabels[] = { "Timecode", "Shot names", "Safe areas", "Streamer and punch" };

juce::String dot() { return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")); }

void styleEditor (juce::TextEditor& e, int maxLength, const juce::String& allowed)
{
    e.setFont (Theme::monoFont (13.0f));
    e.setJustification (juce::Justification::centredLeft);
    e.setColour (juce::TextEditor::backgroundColourId, editorBackground);
    e.setColour (juce::TextEditor::outlineColourId, editorOutline);
    e.setColour (juce::TextEditor::focusedOutlineColourId, editorOutline);
    e.setColour (juce::TextEditor::textColourId, Theme::text);
    e.setIndents (8, 6);
    e.setInputRestrictions (maxLength, allowed);
}

/** The kHz of a rate with one decimal, trailing zeros and point removed: 48, 44.1. */
juce::String kiloHertz (double rate)
{
    // 48000 gives "48.0", the loop leaves "48." and the last step "48"; 44100 stays "44.1". The
    // loop's test for a point keeps it from eating the zeros of a whole number.
    auto text = juce::String (rate / 1000.0, 1);
    while (text.containsChar ('.') && text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

//==============================================================================
void VideoPanel::createSidePanelControls()
{
    muteLight = std::make_unique<MuteLight>();
    muteLight->setTooltip ("The video's sound: lit = on, dark = muted. Click to switch");
    muteLight->onClick = [this]
    {
        // The new state comes from the record, not from the lamp, and the lamp is then set from
        // the record again, so the two cannot drift apart. The level readout is repainted because
        // its colour depends on the mute.
        session.getVideoLane().setVideoSoundMuted (! session.getModel().video.muted);
        muteLight->lit = ! session.getModel().video.muted;
        muteLight->repaint();
        repaint (levelReadoutArea());
    };

    volumeKnob.setTooltip ("Volume of the video's sound (after Import audio as track; also the system player's). Double-click: 0 dB");
    // A drag, a wheel step and the animated reset are one hand on the sound's
    // fader, as on the mixer: the Session makes their moves one undo step,
    // taken at the release.
    volumeKnob.onDragStart = [this] { session.getFaderGestures().begin (FaderControl::videoSound()); };
    volumeKnob.onDragEnd = [this] { session.getFaderGestures().end (FaderControl::videoSound()); };
    volumeKnob.onValueChange = [this]
    {
        // Sent while the gesture opened by onDragStart is running. The readout is painted by the
        // panel, not by the knob, so it needs its own repaint.
        session.getFaderGestures().move (FaderControl::videoSound(), (float) volumeKnob.getValue());
        repaint (levelReadoutArea());
    };

    mixerBox.setTooltip ("Mixer track for the video's audio (after Import audio as track) - drag or scroll to change");
    mixerBox.font = Theme::monoFont (13.0f);
    // 0 shows as "M", from 1 up the track's number; refreshControls sets the upper limit to the
    // number of inserts.
    mixerBox.textFunction = [] (double v) { return v < 1.0 ? juce::String ("M") : juce::String ((int) v); };
    mixerBox.onChange = [this] (double v)
    {
        // The channel is looked up at each change, since it appears with the import and may differ
        // later. An index outside the audio channels makes the change a no-op.
        const auto channel = session.getModel().video.audioChannel;
        if (juce::isPositiveAndBelow (channel, (int) session.getModel().audioChannels.size()))
            session.getSends().setAudioChannelInsert (channel, (int) v);
    };

    // Return and losing the focus both commit, so one entry can be committed twice. The commit
    // therefore has to give the same result when it reads back the text that refreshControls has
    // just written.
    styleEditor (startTimecodeEditor, 11, "0123456789:;");
    startTimecodeEditor.setTooltip ("Timecode at the start of the project (the top bar shows it too)");
    startTimecodeEditor.onReturnKey = [this] { commitStartTimecode(); };
    startTimecodeEditor.onFocusLost = [this] { commitStartTimecode(); };

    styleEditor (offsetEditor, 13, "+-0123456789:;");
    offsetEditor.setTooltip ("Picture offset (+ = picture later). Type a timecode like +00:00:00:02, or a number of frames like 2 or -1.");
    offsetEditor.onReturnKey = [this] { commitOffset(); };
    offsetEditor.onFocusLost = [this] { commitOffset(); };

    rateBox.setTooltip ("Frame rate of the timecode (read from the file when it's opened)");
    // Item ids are the rate's index plus one, because a combo box uses 0 for "nothing selected".
    for (int i = 0; i < (int) PictureSync::standardRates().size(); ++i)
        rateBox.addItem (PictureSync::describeRate (PictureSync::standardRates()[(size_t) i]), i + 1);
    rateBox.onChange = [this]
    {
        const auto& rates = PictureSync::standardRates();
        // The clamp turns an id of 0 into the first rate instead of index -1. The list must not be
        // empty.
        const auto fps = rates[(size_t) juce::jlimit (1, (int) rates.size(), rateBox.getSelectedId()) - 1];
        changeVideo ([fps] (VideoLink& video) { video.fps = fps; });
        // Start and offset are kept in seconds, so their texts have to be written again at the new
        // rate.
        refreshControls();
    };

    pullBox.setTooltip ("Pull-up: the picture runs 0.1% faster (23.976 shot played at 24). Pull-down: 0.1% slower (24 played at 23.976).");
    pullBox.addItem ("None", 1);
    pullBox.addItem ("Pull-up 0.1%", 2);
    pullBox.addItem ("Pull-down 0.1%", 3);
    pullBox.onChange = [this]
    {
        // The stored pull is the item's id less one: 0 none, 1 up, 2 down. refreshControls adds
        // the one back, so reordering the items would change what saved records mean.
        const auto pull = pullBox.getSelectedId() - 1;
        changeVideo ([pull] (VideoLink& video) { video.pull = pull; });
        repaint();
    };

    importAudioButton.setTooltip ("Puts the sound of the video on a new Tracks lane, lined up with the picture");
    importAudioButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    importAudioButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    importAudioButton.onClick = [this] { importAudio(); };

    findCutsButton.setTooltip ("Look for cuts (scene changes) again. Right-click the filmstrip to add, remove or rename cuts by hand.");
    findCutsButton.setColour (juce::TextButton::buttonColourId, Theme::accentDark);
    findCutsButton.setColour (juce::TextButton::textColourOffId, Theme::accent);
    findCutsButton.onClick = [this] { findCuts (true); };

    editorCutsButton.setTooltip ("Use the picture editor's cut list: the picture cuts (V1) of an EDL, AAF or OMF, frame-accurate and with the clips' names as shot names. Its record timecode lines up with Start timecode above.");
    editorCutsButton.onClick = [this] { chooseEditorCuts(); };

    editVideoButton.setTooltip ("Puts the picture on a new Video track in Tracks: cut, move and trim it like audio, fade it to / from black (its fades), overlap two pieces for a dissolve. Delete the Video track to go back to the sync above.");
    editVideoButton.onClick = [this]
    {
        // The longer of the probed and the stored length is taken, so a probe without a length
        // does not wipe a known one. It goes into the record before addVideoLane, which is given
        // no length of its own.
        const auto duration = juce::jmax (info.duration, session.getModel().video.duration);
        changeVideo ([duration] (VideoLink& video) { video.duration = duration; });
        if (session.getVideoLane().addVideoLane())
            repaint();
        resized();
    };

    // The casts give the braced list one element type; without them the loop would not compile, as
    // the controls are of different classes.
    for (juce::Component* c : { (juce::Component*) &mixerBox, (juce::Component*) muteLight.get(), (juce::Component*) &volumeKnob,
                                (juce::Component*) &startTimecodeEditor, (juce::Component*) &offsetEditor, (juce::Component*) &rateBox,
                                (juce::Component*) &pullBox, (juce::Component*) &importAudioButton, (juce::Component*) &findCutsButton,
                                (juce::Component*) &editorCutsButton, (juce::Component*) &editVideoButton })
        addAndMakeVisible (*c);
    // Only with a system player, which this platform does not have.
    addChildComponent (videoSoundToggle);
}

//==============================================================================
int VideoPanel::sectionTop (int n) const
{
    // Each section starts 18 px below the end of the one before. With the panel's top at 0 the
    // tops are 16, 232, 398 and 566. The clamp on n keeps the loop inside the three heights.
    auto y = sidePanelBounds().getY() + 16;
    for (int k = 0; k < juce::jlimit (0, 3, n); ++k)
        y += sectionHeights[k] + 18;
    return y;
}

void VideoPanel::setSidePanelShown (bool shown)
{
    sidePanelShown = shown;
    resized();
    repaint();
}

juce::Rectangle<int> VideoPanel::levelReadoutArea() const
{
    // Covers both texts of paintLevelReadout, which start 114 px left of the knob and end 10 px
    // before it. If those offsets move, this area must move with them, or old digits stay on
    // screen.
    return { volumeKnob.getX() - 114, 0, 110, topBarHeight };
}

void VideoPanel::layoutSoundControls (int x)
{
    // Places the controls from right to left, x being the right edge still free. From 400 the
    // mixer box takes 346 to 386, the mute light 268 to 290 and the knob 234 to 264; the 56 px gap
    // holds the "MIXER" label. Near the left edge a control shrinks instead of crossing it: with x
    // at 30 the mixer box is 30 wide, and with x below 0 its width is 0.
    x -= 14;
    mixerBox.setVisible (ffmpegAvailable);
    mixerBox.setBounds (x - juce::jmin (40, juce::jmax (0, x)), 8, juce::jmin (40, juce::jmax (0, x)), 28);
    x -= 40 + 56;
    muteLight->setBounds (x - juce::jmin (22, juce::jmax (0, x)), 7, juce::jmin (22, juce::jmax (0, x)), 30);
    x -= 22 + 4;
    volumeKnob.setBounds (x - juce::jmin (30, juce::jmax (0, x)), 7, juce::jmin (30, juce::jmax (0, x)), 30);
}

void VideoPanel::layoutSidePanel()
{
    const auto side = sidePanelBounds();
    const bool shown = ! side.isEmpty();
    // The width between two 16 px margins, 0 when the panel is too narrow for them. paintSidePanel
    // and sidePanelClick repeat this sum, and the three must agree.
    const int x = side.getX(), inner = side.getWidth() < 33 ? 0 : side.getWidth() - 32;

    // Lines the editors up with the right margin: in a panel 300 wide, inner is 268, so they run
    // from 156 to 284, which is 300 - 16.
    const int controlX = x + inner - 112;
    // Row i starts at 28 + 34i, and a 28 px control is centred in it by 3 px: 28 + 34 + 3 = 65,
    // then 99, 133 and 167. Row 0 has no component, as its switch is painted.
    startTimecodeEditor.setBounds (controlX, sectionTop (0) + 65, 128, 28);
    offsetEditor.setBounds (controlX, sectionTop (0) + 99, 128, 28);
    rateBox.setBounds (controlX, sectionTop (0) + 133, 128, 28);
    pullBox.setBounds (controlX, sectionTop (0) + 167, 128, 28);
    for (auto* c : { (juce::Component*) &startTimecodeEditor, (juce::Component*) &offsetEditor, (juce::Component*) &rateBox, (juce::Component*) &pullBox })
        c->setVisible (shown);

    const bool open = hasFilm();
    importAudioButton.setBounds (x + 16, sectionTop (2) + 76, inner, 32);
    importAudioButton.setVisible (shown && ffmpegAvailable);
    importAudioButton.setEnabled (info.hasAudio);
    importAudioButton.setAlpha (info.hasAudio ? 1.0f : 0.5f);
    videoSoundToggle.setBounds (importAudioButton.getBounds());

    // An existing Video track locks the button and changes its text, so a second lane cannot be
    // asked for here. Its alpha follows the film alone, so the "Editing" text stays at full
    // strength.
    const bool lane = session.getVideoLane().getVideoLaneIndex() >= 0;
    editVideoButton.setButtonText (lane ? "Editing on the Video track" : "Edit video");
    editVideoButton.setBounds (x + 16, sectionTop (2) + 116, inner, 32);
    editVideoButton.setVisible (shown && ffmpegAvailable);
    editVideoButton.setEnabled (! lane && open);
    editVideoButton.setAlpha (open ? 1.0f : 0.5f);

    findCutsButton.setBounds (x + 16, sectionTop (3) + 90, 96, 28);
    // A search by picture needs a running reader, whereas an editor's cut list needs just an open
    // film; hence the two different conditions.
    findCutsButton.setVisible (shown && pictures.getReader() != nullptr);
    // Starts 6 px after the 96 px button and ends at the right margin: 118 + (268 - 102) = 284 in
    // a 300 px panel.
    editorCutsButton.setBounds (x + 118, sectionTop (3) + 90, juce::jmax (60, inner - 102), 28);
    editorCutsButton.setVisible (shown && open);
}

//==============================================================================
juce::String VideoPanel::soundDescription() const
{
    // The cases run from what is missing to what is playing, and the first that fits ends the
    // text.
    if (! hasFilm())
        return ffmpegAvailable ? "Open a video to see its sound." : "Needs FFmpeg (" + FFmpeg::notFoundMessage() + ").";
    if (! info.hasAudio)
        return "No audio in this file.";

    auto text = juce::String (info.audioChannels) + (info.audioChannels == 1 ? " channel" : " channels")
              + dot() + kiloHertz (info.audioSampleRate) + " kHz";
    // A depth of 0 is left out, so the line then stops at the kHz.
    if (info.audioBits > 0)
        text << dot() << info.audioBits << "-bit";

    const auto& video = session.getModel().video;
    // The order decides: sound still being fetched hides the other states, and sound playing with
    // the picture comes before a linked track. An audioChannel that no longer points at a channel
    // falls through to the advice to import.
    if (videoSound.isGetting())
        text << ". Getting the sound ready to play...";
    else if (session.hasVideoSound())
        text << ". Plays with the picture; bring it in as a track to cut against.";
    else if (juce::isPositiveAndBelow (video.audioChannel, (int) session.getModel().audioChannels.size()))
        text << ". Plays from its track (Video audio).";
    else
        text << ". Bring it in as a track to cut against.";
    return text;
}

juce::String VideoPanel::decoderText() const
{
    // A reader outranks the opening and status texts. The dropped count is loaded atomically since
    // other threads may be counting, and the read-ahead is turned from frames into seconds: 50
    // frames at 25 fps show as 2.0 s.
    if (const auto* reader = pictures.getReader())
    {
        auto text = "FFmpeg" + dot() + juce::String (reader->dropped.load()) + " dropped frames" + dot()
                  + juce::String (reader->readAhead / reader->fps, 1) + " s read-ahead" + dot()
                  + juce::String (reader->width) + juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (reader->height);
        if (info.rotation != 0)
            text << dot() << "turned " << info.rotation << juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
        if (info.variableFrameRate)
            text << dot() << "variable frame rate, re-timed";
        text << "\n" << cutLine();
        if (const auto error = reader->getError(); error.isNotEmpty())
            text << "\n" << error;
        return text;
    }
    if (opening)
        return "Reading the file...";
    if (ffmpegAvailable)
        return status.isNotEmpty() ? status : juce::String ("FFmpeg, frame-exact (ProRes, DNxHD, H.264...)");
    return "No FFmpeg: " + FFmpeg::notFoundMessage();
}

juce::String VideoPanel::levelText (double v)
{
    // The knob's bottom end, -60, reads as silence. Above it a plus is added to clearly positive
    // values, so 3 gives "+3.0 dB" and 0.03 gives "0.0 dB" without a sign; a minus comes from the
    // number itself.
    if (v <= -59.9)
        return "-inf";
    return (v > 0.04 ? "+" : "") + juce::String (v, 1) + " dB";
}

//==============================================================================
void VideoPanel::drawSwitch (juce::Graphics& g, juce::Rectangle<int> row, bool on)
{
    // The pill sits at the row's right end and the 14 px knob keeps 2 px of rim. With the row
    // ending at 284 the pill spans 252 to 284, and the knob's centre is at 275 when on, 261 when
    // off.
    const auto pill = juce::Rectangle<float> (32.0f, 18.0f)
                          .withPosition ((float) row.getRight() - 32.0f, (float) row.getCentreY() - 9.0f);
    g.setColour (on ? Theme::accent : switchOff);
    g.fillRoundedRectangle (pill, 9.0f);
    const auto knobX = on ? pill.getRight() - 9.0f : pill.getX() + 9.0f;
    g.setColour (on ? Theme::bg : Theme::textDim);
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ knobX, pill.getCentreY() }));
}

void VideoPanel::paintSidePanel (juce::Graphics& g)
{
    const auto side = sidePanelBounds();
    const int x = side.getX(), inner = side.getWidth() < 33 ? 0 : side.getWidth() - 32;
    Theme::fillPanel (g, side.toFloat());

    const char* const headings[] = { "Sync", "Overlays", "Audio in the file", "Decoder" };
    for (int n = 0; n < 4; ++n)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f, true));
        g.drawText (headings[n], x + 16, sectionTop (n), inner, 20, juce::Justification::centredLeft);
    }

    const auto& video = session.getModel().video;
    g.setFont (Theme::font (12.0f));
    // Labels for all five rows, but a switch is painted for the first alone; on the other four,
    // layoutSidePanel puts child components.
    for (int i = 0; i < 5; ++i)
    {
        const juce::Rectangle<int> row (x + 16, sectionTop (0) + 28 + 34 * i, inner, 34);
        g.setColour (Theme::textDim);
        g.drawText (syncLabels[i], row, juce::Justification::centredLeft);
    }
    drawSwitch (g, { x + 16, sectionTop (0) + 28, inner, 34 }, video.locked);

    // Without a reader the labels dim, while the switches go on showing the record's values and
    // still answer clicks.
    const bool readerThere = pictures.getReader() != nullptr;
    for (int i = 0; i < 4; ++i)
    {
        const juce::Rectangle<int> row (x + 16, sectionTop (1) + 28 + 30 * i, inner, 30);
        g.setColour (readerThere ? Theme::text : Theme::textMuted);
        g.drawText (overlayLabels[i], row, juce::Justification::centredLeft);
        drawSwitch (g, row, video.overlays[(size_t) i]);
    }

    g.setColour (Theme::textDim);
    // The text boxes end above the buttons of their sections: 24 + 44 = 68 here, before the button
    // at 76, and 24 + 64 = 88 for the decoder text, before the buttons at 90. A scale of 1 forbids
    // squeezing the letters.
    g.drawFittedText (soundDescription(), { x + 16, sectionTop (2) + 24, inner, 44 }, juce::Justification::topLeft, 3, 1.0f);

    g.setFont (Theme::font (12.0f, true));
    g.drawFittedText (decoderText(), { x + 16, sectionTop (3) + 24, inner, 64 }, juce::Justification::topLeft, 4, 1.0f);
}

void VideoPanel::paintLevelReadout (juce::Graphics& g)
{
    const auto knob = volumeKnob.getBounds();
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (10.0f));
    g.drawText ("VOLUME", knob.getX() - 114, 0, 48, topBarHeight, juce::Justification::centredRight);
    const auto v = volumeKnob.getValue();
    // Mute wins over the level. A level that rounds to about 0 dB is dim, and other levels use the
    // accent colour.
    g.setColour (session.getModel().video.muted ? Theme::textMuted : std::abs (v) < 0.05 ? Theme::textDim : Theme::accent);
    g.setFont (Theme::monoFont (11.5f));
    g.drawText (levelText (v), knob.getX() - 66, 0, 56, topBarHeight, juce::Justification::centredRight);
    if (mixerBox.isVisible())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (10.0f));
        g.drawText ("MIXER", mixerBox.getX() - 48, 0, 42, topBarHeight, juce::Justification::centredRight);
    }
}

//==============================================================================
bool VideoPanel::sidePanelClick (juce::Point<int> p)
{
    const auto side = sidePanelBounds();
    if (side.isEmpty())
        return false;
    const int x = side.getX(), inner = side.getWidth() < 33 ? 0 : side.getWidth() - 32;

    // The lock answers on a 40 px strip around its 32 px pill, not on its label. The overlay rows
    // below answer across their whole width.
    const juce::Rectangle<int> lockSwitch (side.getRight() - 16 - 40, sectionTop (0) + 28, 40, 34);
    if (lockSwitch.contains (p))
    {
        changeVideo ([] (VideoLink& video) { video.locked = ! video.locked; });
        repaint();
        return true;
    }
    for (int i = 0; i < 4; ++i)
        if (juce::Rectangle<int> (x + 16, sectionTop (1) + 28 + 30 * i, inner, 30).contains (p))
        {
            changeVideo ([i] (VideoLink& video) { video.overlays[(size_t) i] = ! video.overlays[(size_t) i]; });
            repaint();
            return true;
        }
    return false;
}

void VideoPanel::commitStartTimecode()
{
    // The semicolon of drop-frame notation is read as a colon. A negative result means the text
    // gave no time: the record stays as it was, and the refresh at the end puts the old timecode
    // back.
    const auto text = startTimecodeEditor.getText().replace (";", ":");
    const auto seconds = SessionTransport::parseTimecode (text, session.getModel().video.fps);
    if (seconds >= 0.0)
    {
        changeVideo ([seconds] (VideoLink& video) { video.startTimecode = seconds; });
        // Takes no argument, so the new start has to be in the record before this call.
        session.applyVideoTimecode();
    }
    refreshControls();
}

void VideoPanel::commitOffset()
{
    auto text = offsetEditor.getText().trim().replace (";", ":");
    // The sign is noted before the signs are stripped and applied to the finished value, so both
    // notations below work on plain digits.
    const bool negative = text.startsWithChar ('-');
    text = text.removeCharacters ("+-");
    // Keeps the division below away from zero.
    const auto fps = juce::jmax (1.0, session.getModel().video.fps);

    double value = 0.0;
    if (text.containsChar (':'))
    {
        // Missing fields are filled in from the left: "1:05" becomes 0:0:1:05, which is 1.2 s at
        // 25 fps. A text that cannot be parsed counts as offset 0.
        auto fields = juce::StringArray::fromTokens (text, ":", {});
        while (fields.size() < 4)
            fields.insert (0, "0");
        value = juce::jmax (0.0, SessionTransport::parseTimecode (fields.joinIntoString (":"), fps));
    }
    else
    {
        // Digits alone are frames: "-1" at 25 fps is 1 / 25 = 0.04, stored as -0.04 s. An empty
        // field gives 0, so clearing it removes the offset.
        value = (text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getLargeIntValue() : 0) / fps;
    }
    const auto offset = negative ? -value : value;
    changeVideo ([offset] (VideoLink& video) { video.offset = offset; });
    refreshControls();
}

void VideoPanel::refreshControls()
{
    // Values are written here without notifications on purpose. The rate box's handler calls this
    // method, so a notification would lead back into it, and a mere refresh would become an edit
    // of the record.
    const auto& video = session.getModel().video;
    const auto fps = juce::jmax (1.0, video.fps);
    videoSoundToggle.setToggleState (video.sound, juce::dontSendNotification);
    startTimecodeEditor.setText (SessionTransport::formatTimecode (video.startTimecode, fps), false);
    // A quarter frame keeps the text on the intended frame.
    offsetEditor.setText ((video.offset < 0.0 ? "-" : "+") + SessionTransport::formatTimecode (std::abs (video.offset) + 0.25 / fps, fps), false);
    pullBox.setSelectedId (juce::jlimit (0, 2, video.pull) + 1, juce::dontSendNotification);

    // The standard rate nearest to the project's, from 23.976 up, the earlier on a tie.
    const auto& rates = PictureSync::standardRates();
    size_t nearest = 0;
    for (size_t i = 1; i < rates.size(); ++i)
        if (std::abs (rates[i] - video.fps) < std::abs (rates[nearest] - video.fps))
            nearest = i;
    // Shows the nearest rate without storing it; the record keeps its own rate until a user picks
    // one in the box.
    rateBox.setSelectedId ((int) nearest + 1, juce::dontSendNotification);

    // The sound controls.
    const int inserts = (int) session.getModel().inserts.size();
    // The range is renewed before the value goes in, because the number of inserts may have
    // changed. Without a linked channel the box shows 0, that is "M", and is disabled.
    mixerBox.setRange (0, inserts);
    const bool channel = juce::isPositiveAndBelow (video.audioChannel, (int) session.getModel().audioChannels.size());
    mixerBox.setValue (channel ? session.getModel().audioChannels[(size_t) video.audioChannel].mixer : 0, false);
    mixerBox.setEnabled (channel);
    mixerBox.textColour = channel ? Theme::accent : Theme::textMuted;
    mixerBox.setAlpha (channel ? 1.0f : 0.5f);
    volumeKnob.setValue (session.getVideoSoundVolumeDb(), juce::dontSendNotification);
    muteLight->lit = ! video.muted;
    muteLight->repaint();
    repaint();
}

//==============================================================================
/** The film's sound as a 24-bit WAV beside the project, on its own thread
    behind a progress window; hands the outcome back and deletes itself. */
class VideoPanel::AudioImportJob : public juce::ThreadWithProgressWindow
{
public:
    AudioImportJob (const juce::File& v, const juce::File& t, std::function<void (bool, const juce::String&)> d)
        : juce::ThreadWithProgressWindow ("Importing the audio of the video...", true, true, 10000, "Cancel"),
          video (v), target (t), done (std::move (d)) {}

    // Runs on the job's thread and works with the job's own members, not with the panel or the
    // Session. A progress of -1 shows a bar without a percentage, and the lambda passes a press on
    // Cancel to the running FFmpeg. An error left empty means success.
    void run() override
    {
        setProgress (-1.0);
        error = FFmpeg::run ({ "-i", video.getFullPathName(), "-map", "0:a:0", "-vn", "-c:a", "pcm_s24le", target.getFullPathName() },
                             [this] { return threadShouldExit(); }, 3600.0);
    }

    void threadComplete (bool cancelled) override
    {
        if (cancelled && error.isEmpty())
            error = "Cancelled.";
        // The callback, the result and the message are moved into locals first, since deleting the
        // job destroys its members. Nothing after the delete may touch a member. The job must be
        // created with new and owned by no one else.
        auto finish = std::move (done);
        const bool ok = ! cancelled && error.isEmpty() && target.existsAsFile();
        const auto message = error;
        delete this;
        finish (ok, message);
    }

private:
    const juce::File video, target;
    std::function<void (bool, const juce::String&)> done;
    juce::String error;
};

juce::File VideoPanel::audioImportTarget() const
{
    // An unsaved project has no folder of its own, so the general projects folder serves. An
    // existing WAV is not overwritten: if film.wav is there, the next import becomes film2.wav.
    const auto project = session.getProjectFile();
    const auto folder = (project.existsAsFile() ? project.getParentDirectory() : settings::folders::projects()).getChildFile ("Video Audio");
    folder.createDirectory();
    return folder.getNonexistentChildFile (juce::File (session.getModel().video.file).getFileNameWithoutExtension(), ".wav", false);
}

void VideoPanel::importAudio()
{
    const juce::File film (session.getModel().video.file);
    if (! info.hasAudio || ! film.existsAsFile())
        return;
    const auto target = audioImportTarget();
    // The panel may be deleted while the export runs. The safe pointer is then null and the result
    // is dropped, though the finished WAV stays on disk.
    juce::Component::SafePointer<VideoPanel> safe (this);
    auto* job = new AudioImportJob (film, target, [safe, target] (bool ok, const juce::String& error)
    {
        if (auto* p = safe.getComponent())
            p->audioImported (target, ok, error);
    });
    job->launchThread();
}

void VideoPanel::audioImported (const juce::File& target, bool ok, const juce::String& error)
{
    // A failed or cancelled export ends here, before any change to the Session.
    if (! ok)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Import audio",
                                                "The audio could not be imported. " + error);
        return;
    }

    auto& lanes = session.getLanes();
    int lane = -1;
    // The lane is found by its name, so repeated imports share it, and renaming it makes the next
    // import add a new one. The search runs backwards, so the last of several lanes with that name
    // is taken.
    for (int i = (int) session.getModel().lanes.size(); --i >= 0;)
        if (session.getModel().lanes[(size_t) i].name == "Video audio")
        {
            lane = i;
            break;
        }
    if (lane < 0)
    {
        lanes.addLane();
        // Relies on addLane putting the new lane at the end.
        lane = (int) session.getModel().lanes.size() - 1;
        lanes.setLaneName (lane, "Video audio");
    }

    // The sound's first sample under the picture's first frame.
    const auto& video = session.getModel().video;
    const int item = session.getItems().getAudio().addAudioItem (target, lane, juce::jmax (0.0, video.offset));
    if (item >= 0)
    {
        // The sound gets the same speed factor as the picture. Without it, a pull of 0.1% would
        // leave them about 3.6 s apart after an hour.
        if (video.pull != 0)
            session.getItems().getEdits().setItemSpeed (item, video.speedFactor());
        const int channel = session.getModel().audioItems[(size_t) item].channel;
        // Links the record to the item's channel. The mixer box, soundDescription and the calls
        // below depend on it, so volume and mute are sent again after this step, with the values
        // the record already holds.
        changeVideo ([channel] (VideoLink& v) { v.audioChannel = channel; });
        session.getVideoLane().setVideoSoundVolumeDb (session.getModel().video.volume);
        session.getVideoLane().setVideoSoundMuted (session.getModel().video.muted);
        session.getVideoLane().refreshVideoSound();
    }
    refreshControls();
}
