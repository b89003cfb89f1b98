/*
 * Builds and runs a strip of channel controls laid above an instrument's editor. The bar keeps
 * just the plug-in reference and a cached channel index; tick(), run once by the constructor and
 * then by the timer, looks the index up again and copies the project's values into the controls.
 * Edits go the other way: the control callbacks write to the Session through the fader gestures,
 * the sends or the channel operations. Those callbacks read the index when they run, so any held
 * gesture must be ended before the index changes.
 */
#include "ui/editors/InstrumentBar.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionSends.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

namespace
{
const juce::Colour barBg { 0xff0f0f12 }, lineColour { 0xff222228 };

// Compares plug-ins by address and returns the first match, so the answer is an index into the
// current channel list, good only until that list changes.
int channelPlaying (engine::Plugin& plugin)
{
    auto* s = PluginAutomation::currentSession;
    if (s == nullptr)
        return -1;
    for (int i = 0; i < (int) s->getModel().channels.size(); ++i)
        if (s->findInstrumentPlugin (i) == &plugin)
            return i;
    return -1;
}

// Zero, which reads as M or a dash in the two boxes, is muted; any higher number gets the accent
// colour.
void colourByValue (NumberBox& box)
{
    box.textColour = box.getValue() > 0.0 ? Theme::accent : Theme::textMuted;
    box.repaint();
}
} // namespace

std::unique_ptr<PluginAutomation::ChannelBarBase> InstrumentBar::create (engine::Plugin& plugin)
{
    if (channelPlaying (plugin) < 0)
        return {};
    return std::make_unique<InstrumentBar> (plugin);
}

InstrumentBar::InstrumentBar (engine::Plugin& p)
    : plugin (p), settingsButton ("Channel settings", Icons::gear(), false)
{
    channel = findChannel();

    volume.setTextValueSuffix (" dB");
    // A drag, a wheel step and the animated reset are one hand on the channel's
    // fader: the Session makes their moves one undo step, taken at the release.
    auto holdFader = [this] (Knob& k, FaderControl (*control) (int))
    {
        k.onDragStart = [this, control] { if (valid()) session()->getFaderGestures().begin (control (channel)); };
        // Asks only for a session, not for valid(): a gesture begun earlier must still be ended
        // when the channel list has since become too short for the index.
        k.onDragEnd = [this, control] { if (auto* s = session()) s->getFaderGestures().end (control (channel)); };
        k.onValueChange = [this, &k, control]
        {
            // Only notifying changes arrive here. tick() sets the knobs without notification, so
            // following the project never counts as a move by the user.
            if (valid())
            {
                session()->getFaderGestures().move (control (channel), (float) k.getValue());
                repaint();
            }
        };
    };
    holdFader (volume, FaderControl::channelLevel);
    holdFader (pan, FaderControl::channelPan);

    mixerBox.font = Theme::monoFont (14.0f);
    mixerBox.textFunction = [] (double v) { return v < 0.5 ? juce::String ("M") : juce::String ((int) v); };
    mixerBox.setTooltip ("Mixer track (M = Master). Scroll or drag to change, double-click for Master.");
    mixerBox.onChange = [this] (double v)
    {
        if (! valid())
            return;
        // The box itself runs to 256 whatever the project holds, so the number is limited to the
        // existing inserts. With 8 inserts, a scroll to 12 sends 8 and puts 8 back in the box; 0
        // stays the master.
        const auto inserts = (int) session()->getModel().inserts.size();
        const auto insert = juce::jlimit (0, inserts, (int) v);
        if (insert != (int) v)
            mixerBox.setValue (insert, false);
        session()->getSends().setChannelInsert (channel, insert);
        colourByValue (mixerBox);
    };

    midiBox.font = Theme::monoFont (14.0f);
    midiBox.textFunction = [] (double v) { return v < 0.5 ? juce::String::fromUTF8 ("\xe2\x80\x93") : juce::String ((int) v); };
    midiBox.setTooltip ("MIDI IN (port). Your keyboard plays the selected channel only. 1-16 = MIDI control channels with this Port play it.");
    midiBox.onChange = [this] (double v)
    {
        if (valid())
        {
            session()->getChannels().setChannelMidiIn (channel, (int) v);
            colourByValue (midiBox);
        }
    };

    settingsButton.iconSize = 16.0f;
    // A click must not flip the toggle by itself: the state means "the settings page is showing",
    // is set by setChannelSettingsShown() and is read by tick().
    settingsButton.setClickingTogglesState (false);
    settingsButton.setTooltip ("Channel settings (arpeggiator, presets, automation...)");
    settingsButton.onClick = [this]
    {
        if (onSettingsClicked && channel >= 0)
            onSettingsClicked();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &settingsButton, &midiBox, &pan, &volume, &mixerBox })
        addAndMakeVisible (c);

    // Comes after the children are added, so the resized() it causes places them all; tick() then
    // fills in their values without waiting for the first timer beat.
    setSize (440, 46);
    tick();
    startTimerHz (8);
}

InstrumentBar::~InstrumentBar()
{
    // A reset running now ends its gesture while the bar is whole. It stops
    // where it stands: the bar goes with its plug-in, whose channel may be
    // gone and its number another channel's. (When the channel only moves, a
    // running reset carries on at its new place.)
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::stop);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);
    letGoOfFaders();
}

void InstrumentBar::letGoOfFaders()
{
    // A bar that goes, or turns to another channel, half-way through a drag
    // never hears its end; the fader must not stay held (its parameter undo
    // would wait for it for good). Ending a gesture not held does nothing.
    if (auto* s = session())
    {
        s->getFaderGestures().end (FaderControl::channelLevel (channel));
        s->getFaderGestures().end (FaderControl::channelPan (channel));
    }
}

Session* InstrumentBar::session() const
{
    // Looked up at each use and not stored, since the shown project can change or go away during
    // the bar's life.
    return PluginAutomation::currentSession;
}

// Guards each use of the index into the channel list, which can shrink between two ticks.
bool InstrumentBar::valid() const
{
    auto* s = session();
    return s != nullptr && channel >= 0 && channel < (int) s->getModel().channels.size();
}

int InstrumentBar::findChannel() const
{
    return channelPlaying (plugin);
}

void InstrumentBar::setChannelSettingsShown (bool shown)
{
    settingsButton.setToggleState (shown, juce::dontSendNotification);
    settingsButton.setTooltip (shown ? "Back to the plugin" : "Channel settings (arpeggiator, presets, automation...)");
}

void InstrumentBar::tick()
{
    const auto now = findChannel();
    if (now != channel)
    {
        // Must come before the assignment: the gesture is addressed by index, so if the channel
        // moves from 3 to 2, the one to end is still that of 3.
        letGoOfFaders();
        channel = now;
        // The settings page shows another channel now: made anew for its index.
        if (channel >= 0 && settingsButton.getToggleState() && onSettingsClicked)
        {
            // The callback swaps the two views, so the first call leaves the settings page and the
            // second opens it for the new index.
            onSettingsClicked();
            onSettingsClicked();
        }
    }

    if (valid())
    {
        auto& s = *session();
        const auto& record = s.getModel().channels[(size_t) channel];
        volume.target = "ch:" + juce::String (channel) + ":vol";
        pan.target = "ch:" + juce::String (channel) + ":pan";
        // A knob under the mouse keeps the hand's value; otherwise the timer would write to it in
        // the middle of a drag.
        if (! volume.isMouseButtonDown())
            volume.setValue (s.getMixer().getChannelVolumeDb (channel), juce::dontSendNotification);
        if (! pan.isMouseButtonDown())
            pan.setValue (s.getMixer().getChannelPan (channel), juce::dontSendNotification);
        // Limits only what is shown; the channel's record keeps its own number.
        mixerBox.setValue (juce::jmin (record.mixer, (int) s.getModel().inserts.size()), false);
        midiBox.setValue (record.midiIn, false);
        colourByValue (mixerBox);
        colourByValue (midiBox);
    }
    // Also needed when no channel is found, so that the old name and colour disappear.
    repaint();
}

void InstrumentBar::resized()
{
    auto r = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (12);
    const auto h = getHeight();
    // Cuts a column off either end of the remaining strip, never wider than what is left.
    auto column = [&r] (int width, bool fromLeft)
    {
        const auto w = juce::jmin (r.getWidth(), width);
        return fromLeft ? r.removeFromLeft (w) : r.removeFromRight (w);
    };
    auto gap = [&r] (int width, bool fromLeft) { fromLeft ? r.removeFromLeft (juce::jmin (r.getWidth(), width)) : r.removeFromRight (juce::jmin (r.getWidth(), width)); };

    settingsButton.setBounds (column (34, true).withSizeKeepingCentre (32, 32).withY ((h - 32) / 2));
    gap (14, true);
    // The 5 px lift makes room for the captions: at height 46 the box spans 6 to 30 and its
    // caption starts at 31.
    midiBox.setBounds (column (40, true).withSizeKeepingCentre (36, 24).withY ((h - 24) / 2 - 5));
    gap (16, true);
    const auto nameStart = r.getX();

    mixerBox.setBounds (column (40, false).withSizeKeepingCentre (36, 24).withY ((h - 24) / 2 - 5));
    gap (10, false);
    volume.setBounds (column (40, false).withSizeKeepingCentre (30, 30).withY ((h - 30) / 2 - 5));
    gap (10, false);
    pan.setBounds (column (40, false).withSizeKeepingCentre (30, 30).withY ((h - 30) / 2 - 5));

    // The name gets what lies between the two groups. At 440 px it starts at 116 and pan at 293,
    // giving 293 - 12 - 116 = 165 px; a narrow bar gives 0, not a negative width.
    nameArea = { nameStart, 0, juce::jmax (0, pan.getX() - 12 - nameStart), h };
}

void InstrumentBar::paint (juce::Graphics& g)
{
    g.fillAll (barBg);
    g.setColour (lineColour);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    if (! valid())
        return;
    const auto& record = session()->getModel().channels[(size_t) channel];

    g.setColour (record.colour.withAlpha (record.enabled ? 0.9f : 0.45f));
    g.fillRoundedRectangle ((float) nameArea.getX(), (float) (getHeight() - 24) / 2.0f, 6.0f, 24.0f, 3.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f, true));
    g.drawText (record.name, nameArea.withTrimmedLeft (16), juce::Justification::centredLeft, true);

    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, true).withExtraKerningFactor (0.06f));
    const std::pair<juce::Component*, const char*> captions[] = { { &pan, "PAN" }, { &volume, "VOL" }, { &mixerBox, "MIXER" }, { &midiBox, "MIDI IN" } };
    // Captions reach 12 px past the control on both sides, as the words can be wider than a 30 px
    // knob.
    for (const auto& [c, text] : captions)
        g.drawText (text, c->getX() - 12, getHeight() - 15, c->getWidth() + 24, 12, juce::Justification::centred);

    g.setColour (lineColour);
    g.fillRect (midiBox.getRight() + 8, 10, 1, getHeight() - 20);
}
