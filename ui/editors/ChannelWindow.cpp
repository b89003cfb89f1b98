/*
 * Runs the editor of one channel: a header of knobs and number boxes above a row of tabbed pages,
 * with one set of pages for a sampler and another for an instrument plug-in. The Session holds the
 * values. Callbacks and mouse handlers write to it by channel number, and its change message leads
 * to refresh(), which reads the values back without notifying and ends in layoutPage() to place
 * the controls of the current page. A 30 Hz timer follows pitch, cutoff and play positions between
 * those messages. Channels can disappear or be renumbered, so isShown() has to pass before the
 * channel number is used as an index, and fader gestures must end before the number changes.
 */
#include "ui/editors/ChannelWindow.h"
#include "ui/editors/ChannelPages.h"
#include "ui/kit/DraggedFile.h"

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/hosting/ExternalPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/import/MediaPlacement.h"
#include "session/ops/SessionInstrumentOutputs.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginWindow.h"
#include "ui/plugins/PluginWindows.h"
#include "ui/timeline/SequencerMedia.h"

#include <cmath>

using namespace channelpage;

namespace
{
// Used for dropped and dragged files only. The file dialog in chooseSample() has its own pattern
// list, so a new format must be added in both places.
const char* const sampleExtensions = "wav;aif;aiff;flac;ogg;mp3";

// The leading dot is trimmed because the list holds bare extensions, and the last argument makes
// the match ignore case: "Kick.WAV" gives "WAV", which matches "wav".
bool hasSampleExtension (const juce::File& f)
{
    return juce::StringArray::fromTokens (sampleExtensions, ";", {}).contains (f.getFileExtension().trimCharactersAtStart ("."), true);
}

// Zero is drawn muted and a value above it in the accent colour. It reads the box's present value,
// so call it after setValue(), as refresh() does for the MIXER and MIDI boxes.
void colourByValue (NumberBox& box)
{
    box.textColour = box.getValue() > 0.0 ? Theme::accent : Theme::textMuted;
    box.repaint();
}

/** Knobs laid side by side in columns of at most 110 px from x 20. */
void layoutKnobs (std::initializer_list<juce::Component*> knobs, int width, int y)
{
    // At width 920 there are 880 px to share, so four knobs get 110 px columns starting at 20,
    // 130, 240 and 350, with the 44 px knobs centred at x 53, 163, 273 and 383. In a narrow page
    // the later columns shrink down to 0, but their knobs keep their size.
    int x = 20;
    auto remaining = juce::jmax (0, width - 40);
    for (auto* k : knobs)
    {
        const auto w = juce::jmin (remaining, 110);
        k->setBounds (x + (w - 44) / 2, y, 44, 44);
        k->setVisible (true);
        x += w;
        remaining -= w;
    }
}
} // namespace

//==============================================================================
ChannelComponent::ChannelComponent (Session& s, int c) : session (s), channel (c)
{
    // Ties a knob to an action that runs only while the channel is shown. The knob is captured by
    // reference, so pass members of this component, not temporaries. Knobs are added hidden, and
    // layoutPage() reveals those that belong to the current page.
    auto wire = [this] (Knob& k, std::function<void (double)> act)
    {
        k.onValueChange = [this, &k, act] { if (isShown()) act (k.getValue()); };
        addChildComponent (k);
    };

    volume.setTextValueSuffix (" dB");
    pitch.setTextValueSuffix (" st");
    // Puts 1000 Hz at the middle of the knob's travel, so the low frequencies aren't squeezed into
    // its first few degrees. The time knobs below are skewed for the same reason.
    headerCutoff.setSkewFactorFromMidPoint (1000.0);
    cutoff.setSkewFactorFromMidPoint (1000.0);
    attack.setSkewFactorFromMidPoint (100.0);
    decay.setSkewFactorFromMidPoint (300.0);
    release.setSkewFactorFromMidPoint (400.0);
    gate.setTextValueSuffix (" %");

    // A drag, a wheel step and the animated reset are one hand on the channel's
    // fader: the Session makes their moves one undo step, taken at the release.
    auto holdFader = [this] (Knob& k, FaderControl (*control) (int))
    {
        // Keeps the function that makes the control, not a finished control, because setChannel()
        // can change the number later: each call builds it from the channel of that moment.
        k.onDragStart = [this, control] { if (isShown()) session.getFaderGestures().begin (control (channel)); };
        // Has no isShown() test, unlike the start: a fader that was taken must be let go even when
        // the channel stopped being shown during the drag.
        k.onDragEnd = [this, control] { session.getFaderGestures().end (control (channel)); };
    };
    holdFader (volume, FaderControl::channelLevel);
    holdFader (pan, FaderControl::channelPan);
    // Goes through the gesture object instead of setting the level directly, so that the moves
    // join the gesture opened by holdFader(). Only the header strip, y 44 to 128, is repainted.
    wire (volume, [this] (double v) { session.getFaderGestures().move (FaderControl::channelLevel (channel), (float) v); repaint (0, 44, getWidth(), 84); });
    wire (pan, [this] (double v) { session.getFaderGestures().move (FaderControl::channelPan (channel), (float) v); repaint (0, 44, getWidth(), 84); });
    wire (pitch, [this] (double v) { setSamplerParameter ("pitch", (float) v); });
    wire (headerCutoff, [this] (double v) { cutoffChanged (v); });
    wire (cutoff, [this] (double v) { cutoffChanged (v); });
    wire (resonance, [this] (double v) { setSamplerParameter ("resonance", (float) v); });
    wire (attack, [this] (double v) { setSamplerProperty (ids::attackMs, v); });
    wire (decay, [this] (double v) { setSamplerProperty (ids::decayMs, v); });
    wire (sustain, [this] (double v) { setSamplerProperty (ids::sustainDb, v); });
    wire (release, [this] (double v) { setSamplerProperty (ids::releaseMs, v); });
    wire (velocity, [this] (double v) { setSamplerProperty (ids::velocityAmount, v); repaint(); });
    // The knob works in percent and the property in a fraction: 75 on the knob is stored as 0.75.
    // refresh() multiplies by 100 on the way back.
    wire (gate, [this] (double v) { setArpProperty (ids::arpGate, v / 100.0); repaint(); });
    // Volume and pan stay visible for sampler and instrument alike. layoutPage() doesn't touch
    // them, so they are shown once here.
    volume.setVisible (true);
    pan.setVisible (true);

    // 0 stands for the master and reads "M"; 1 and up are mixer track numbers.
    mixerBox.textFunction = [] (double v) { return v < 0.5 ? juce::String ("M") : juce::String ((int) v); };
    mixerBox.setTooltip ("Mixer track - drag or scroll to change");
    mixerBox.onChange = [this] (double v)
    {
        if (! isShown())
            return;
        // The box can be scrolled past the last mixer track, so the number is limited to those
        // that exist and the limited value is put back in the box. With 8 inserts, a scroll to 12
        // stores 8 and shows 8.
        const auto insert = juce::jlimit (0, (int) session.getModel().inserts.size(), (int) v);
        if (insert != (int) v)
            mixerBox.setValue (insert, false);
        session.getSends().setChannelInsert (channel, insert);
        colourByValue (mixerBox);
    };
    midiBox.textFunction = [] (double v) { return v < 0.5 ? juce::String::fromUTF8 ("\xe2\x80\x93") : juce::String ((int) v); };
    midiBox.setTooltip ("MIDI input channel. Your keyboard plays the selected channel only. 1-16 = it plays that MIDI channel only (its notes go out on it). Scroll or drag to change.");
    midiBox.onChange = [this] (double v) { if (isShown()) { session.getChannels().setChannelMidiIn (channel, (int) v); colourByValue (midiBox); } };
    addAndMakeVisible (mixerBox);
    addAndMakeVisible (midiBox);

    for (auto* box : { &rootBox, &fineBox, &maxVoicesBox, &rangeBox })
    {
        box->font = Theme::monoFont (13.0f);
        box->textColour = Theme::text;
        addChildComponent (*box);
    }
    rootBox.textFunction = [] (double v) { return noteName ((int) v); };
    rootBox.setTooltip ("The note that plays the sample at its own pitch");
    rootBox.onChange = [this] (double v) { setSamplerProperty (ids::rootNote, (int) v); };
    fineBox.textFunction = [] (double v) { return (v > 0 ? "+" : "") + juce::String ((int) v) + " ct"; };
    fineBox.onChange = [this] (double v) { setSamplerParameter ("fine", (float) v); };
    maxVoicesBox.onChange = [this] (double v) { setSamplerProperty (ids::maxVoices, (int) v); };
    rangeBox.textFunction = [] (double v) { return (int) v == 1 ? juce::String ("1 octave") : juce::String ((int) v) + " octaves"; };
    rangeBox.onChange = [this] (double v) { setArpProperty (ids::arpOctaves, (int) v); repaint(); };

    // A ComboBox uses id 0 for "nothing selected", so the ids start at 1 and the stored play mode
    // is the id minus 1: 0 one-shot, 1 gate, 2 loop. refresh() adds the 1 back. The order of the
    // items is therefore part of the stored value.
    playModeBox.addItem ("One-shot (plays to the end)", 1);
    playModeBox.addItem ("Gate (stops at note end)", 2);
    playModeBox.addItem ("Loop (between Start and End)", 3);
    playModeBox.onChange = [this] { setSamplerProperty (ids::playMode, playModeBox.getSelectedId() - 1); };
    addChildComponent (playModeBox);

    // The position in this table is what gets stored as arpRate, so reordering or inserting
    // entries would change the meaning of existing settings.
    const char* rates[] = { "1/4", "1/8", "1/8 T", "1/16", "1/16 T", "1/32" };
    for (int i = 0; i < 6; ++i)
        arpRateBox.addItem (rates[i], i + 1);
    arpRateBox.onChange = [this] { setArpProperty (ids::arpRate, arpRateBox.getSelectedId() - 1); repaint(); };
    addChildComponent (arpRateBox);

    openPluginButton.onClick = [this]
    {
        // The plug-in is looked up at the click instead of being remembered, since it may have
        // been replaced or removed since the page was built.
        if (isShown())
            if (auto* p = session.findInstrumentPlugin (channel))
                PluginWindows::open (*p);
    };
    addChildComponent (openPluginButton);
    programBox.onChange = [this]
    {
        if (! isShown())
            return;
        // An id of 0 means no program is selected, which would turn into program -1 without this
        // test.
        if (programBox.getSelectedId() > 0)
            session.getChannels().setInstrumentProgram (channel, programBox.getSelectedId() - 1);
    };
    addChildComponent (programBox);

    // The size is set before refresh() so that the first layout has real dimensions. Change
    // messages and the timer both end up in the methods below, which cope with a channel that
    // isn't shown.
    session.addChangeListener (this);
    setSize (920, 660);
    refresh();
    startTimerHz (30);
}

ChannelComponent::~ChannelComponent()
{
    // A reset running now ends its gesture while the page is whole. It stops
    // where it stands: the settings page of a plug-in window goes with the
    // plug-in, whose channel may be gone and its number another channel's.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::stop);
    // A drag under way ends now too, through its callbacks, where it was left.
    ParamSlider::finishDragsIn (*this);
    // Comes after the two calls above, whose callbacks still need the session and the old channel
    // number. It covers a gesture that is still held once they are done.
    letGoOfFaders();
    session.removeChangeListener (this);
}

void ChannelComponent::letGoOfFaders()
{
    // A page that goes, or turns to another channel, half-way through a drag
    // never hears its end; the fader must not stay held (its parameter undo
    // would wait for it for good). Ending a gesture not held does nothing.
    session.getFaderGestures().end (FaderControl::channelLevel (channel));
    // Both calls use the present channel number, so this method has to run before that number is
    // overwritten.
    session.getFaderGestures().end (FaderControl::channelPan (channel));
}

// Finds the channel that plays this very plug-in object and makes a page for it. Returns null when
// there is no current session or when no channel has the plug-in as its instrument, so the caller
// must be ready for no page.
std::unique_ptr<ChannelComponent> ChannelComponent::create (engine::Plugin& plugin)
{
    auto* s = PluginAutomation::currentSession;
    if (s == nullptr)
        return {};
    for (int i = 0; i < (int) s->getModel().channels.size(); ++i)
        if (s->findInstrumentPlugin (i) == &plugin)
            return std::make_unique<ChannelComponent> (*s, i);
    return {};
}

//==============================================================================
bool ChannelComponent::isShown() const
{
    const auto& channels = session.getModel().channels;
    if (channel < 0 || channel >= (int) channels.size())
        return false;
    return channels[(size_t) channel].instrument || getSampler() != nullptr;
}

engine::Plugin* ChannelComponent::getSampler() const
{
    return session.getSamplerPlugin (channel);
}

engine::Plugin* ChannelComponent::getArp() const
{
    return session.getChannels().getArpPlugin (channel);
}

// Gives the page ids in tab order; tabArea() and mouseDown() both use a position in this list as
// the tab index, so the order here is the order on screen. The arp page is common to both sets. An
// out-of-range channel has no pages and so no tabs to click.
std::vector<int> ChannelComponent::getPages() const
{
    const auto& channels = session.getModel().channels;
    if (channel < 0 || channel >= (int) channels.size())
        return {};
    if (channels[(size_t) channel].instrument)
        return { pluginPage, arpPage, routingPage };
    return { samplePage, envelopePage, filterPage, arpPage, miscPage };
}

// Points the page at another channel. Resets and fader gestures are finished first, while the old
// number is still in place, or their last values and their ends would go to the new channel.
void ChannelComponent::setChannel (int c)
{
    if (c != channel)
    {
        // A running reset lands on the channel it began on.
        ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
        letGoOfFaders();
    }
    channel = c;
    // Forgets which version of the sound was last seen, so that the old channel's version number
    // isn't compared with the new channel's sampler in timerCallback().
    overviewGeneration = -1;
    refresh();
}

void ChannelComponent::showPage (int p)
{
    const auto pages = getPages();
    // A page that this channel's kind doesn't have is refused and the current one stays.
    if (std::find (pages.begin(), pages.end(), p) == pages.end())
        return;
    page = p;
    layoutPage();
    repaint();
}

// Reads a setting from the sampler's state tree. The fallback covers both a missing sampler and a
// property never written, so callers for the same id should pass the same fallback or the
// controls, the drawing and the drag code would disagree about an unset value.
juce::var ChannelComponent::samplerProperty (const juce::Identifier& id, const juce::var& fallback) const
{
    auto* sampler = getSampler();
    return sampler != nullptr ? sampler->state.getProperty (id, fallback) : fallback;
}

// Reads an automatable parameter as it stands now, which is what lets the timer show pitch and
// cutoff while they move. The fallback is used when there is no sampler or it has no parameter of
// that name.
float ChannelComponent::samplerParameter (const juce::String& paramID, float fallback) const
{
    if (auto* sampler = getSampler())
        if (auto param = sampler->getAutomatableParameterByID (paramID))
            return param->getCurrentValue();
    return fallback;
}

void ChannelComponent::setSamplerProperty (const juce::Identifier& id, const juce::var& value)
{
    if (isShown())
        session.getChannels().setSamplerProperty (channel, id, value);
}

void ChannelComponent::setArpProperty (const juce::Identifier& id, const juce::var& value)
{
    if (isShown())
        session.getChannels().setArpProperty (channel, id, value);
}

void ChannelComponent::setSamplerParameter (const juce::String& paramID, float value)
{
    if (isShown())
        session.getChannels().setSamplerParameter (channel, paramID, value);
}

// With filter type 0, pulling the cutoff below 19990 also selects type 1, so that the move takes
// effect; a value at the very top leaves the type alone. A type that is already 1 to 3 is kept.
// Example: type 0 and a move to 5000 stores type 1, then cutoff 5000.
void ChannelComponent::cutoffChanged (double value)
{
    if ((int) samplerProperty (ids::filterType, 0) == 0 && value < 19990.0)
        setSamplerProperty (ids::filterType, 1);
    setSamplerParameter ("cutoff", (float) value);
}

//==============================================================================
void ChannelComponent::refresh()
{
    if (! isShown())
    {
        // Only a ChannelWindow is hidden when its channel goes. When the page sits in some other
        // window, that window is left as it is.
        if (auto* window = findParentComponentOfClass<ChannelWindow>())
            window->setVisible (false);
        return;
    }

    // The channel may have changed its kind. Going from a sampler's envelope page to an instrument
    // falls back to the plug-in page, while the arp page is kept because both kinds have it.
    const auto pages = getPages();
    if (std::find (pages.begin(), pages.end(), page) == pages.end())
        page = pages.empty() ? 0 : pages.front();

    // Builds the names the knobs are addressed by, such as "ch:3:vol" or "ch:3:p:cutoff". They
    // contain the channel number, so they have to be made again whenever it changes. The header
    // and filter page cutoffs share one name.
    const auto prefix = "ch:" + juce::String (channel);
    volume.target = prefix + ":vol";
    pan.target = prefix + ":pan";
    pitch.target = prefix + ":p:pitch";
    headerCutoff.target = cutoff.target = prefix + ":p:cutoff";
    resonance.target = prefix + ":p:resonance";

    volume.setValue (session.getMixer().getChannelVolumeDb (channel), juce::dontSendNotification);
    pan.setValue (session.getMixer().getChannelPan (channel), juce::dontSendNotification);

    if (auto* arp = getArp())
    {
        // An arp without a stored rate takes index 3, which is item id 4, "1/16".
        arpRateBox.setSelectedId ((int) arp->state.getProperty (ids::arpRate, 3) + 1, juce::dontSendNotification);
        gate.setValue ((double) arp->state.getProperty (ids::arpGate, 0.5) * 100.0, juce::dontSendNotification);
        rangeBox.setValue ((int) arp->state.getProperty (ids::arpOctaves, 1), false);
    }

    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (session.findInstrumentPlugin (channel)))
        if (auto* instance = outside->getAudioPluginInstance())
        {
            // The list is filled again on every refresh, since the plug-in may have been exchanged
            // or its programs renamed. Ids are the program index plus 1, and a program without a
            // name shows as "Program 1" and so on.
            programBox.clear (juce::dontSendNotification);
            for (int i = 0; i < instance->getNumPrograms(); ++i)
            {
                const auto name = instance->getProgramName (i);
                programBox.addItem (name.isNotEmpty() ? name : "Program " + juce::String (i + 1), i + 1);
            }
            programBox.setSelectedId (instance->getCurrentProgram() + 1, juce::dontSendNotification);
            programBox.setTextWhenNothingSelected ("This plugin keeps its presets inside its own window");
        }

    if (getSampler() != nullptr)
    {
        pitch.setValue (samplerParameter ("pitch", 0.0f), juce::dontSendNotification);
        headerCutoff.setValue (samplerParameter ("cutoff", 20000.0f), juce::dontSendNotification);
        // Both cutoff knobs show the same parameter, so the second copies the first instead of
        // reading again.
        cutoff.setValue (headerCutoff.getValue(), juce::dontSendNotification);
        resonance.setValue (samplerParameter ("resonance", 0.0f), juce::dontSendNotification);
        rootBox.setValue ((int) samplerProperty (ids::rootNote, 60), false);
        fineBox.setValue (samplerParameter ("fine", 0.0f), false);
        playModeBox.setSelectedId ((int) samplerProperty (ids::playMode, 0) + 1, juce::dontSendNotification);
        attack.setValue ((double) samplerProperty (ids::attackMs, 2.0), juce::dontSendNotification);
        decay.setValue ((double) samplerProperty (ids::decayMs, 200.0), juce::dontSendNotification);
        sustain.setValue ((double) samplerProperty (ids::sustainDb, 0.0), juce::dontSendNotification);
        release.setValue ((double) samplerProperty (ids::releaseMs, 120.0), juce::dontSendNotification);
        maxVoicesBox.setValue ((int) samplerProperty (ids::maxVoices, 32), false);
        velocity.setValue ((double) samplerProperty (ids::velocityAmount, 1.0), juce::dontSendNotification);
    }

    // May index without a test because isShown() passed at the top. The reference is used only
    // within this call.
    const auto& record = session.getModel().channels[(size_t) channel];
    // A stored mixer track beyond the present number of inserts is shown as the last one. This
    // changes the display only, not the record.
    mixerBox.setValue (juce::jmin (record.mixer, (int) session.getModel().inserts.size()), false);
    midiBox.setValue (record.midiIn, false);
    colourByValue (mixerBox);
    colourByValue (midiBox);

    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName ("Channel - " + record.name);

    layoutPage();
    repaint();
}

void ChannelComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void ChannelComponent::timerCallback()
{
    auto* sampler = getSampler();
    if (! isShown() || sampler == nullptr)
        return;
    // A knob held by the mouse is left alone, or the timer would pull it away from the hand. The
    // small threshold avoids a repaint at every tick for a value that hasn't really moved.
    if (! pitch.isMouseButtonDown())
    {
        const auto v = samplerParameter ("pitch", 0.0f);
        if (std::abs (v - pitch.getValue()) > 0.001)
            pitch.setValue (v, juce::dontSendNotification);
    }
    // Either cutoff knob being held blocks both, since they show the same parameter and are moved
    // together.
    if (! headerCutoff.isMouseButtonDown() && ! cutoff.isMouseButtonDown())
    {
        const auto v = samplerParameter ("cutoff", 20000.0f);
        if (std::abs (v - headerCutoff.getValue()) > 0.5)
        {
            headerCutoff.setValue (v, juce::dontSendNotification);
            cutoff.setValue (v, juce::dontSendNotification);
            repaint();
        }
    }
    if (auto* real = dynamic_cast<TolvaSamplerPlugin*> (sampler); real != nullptr && page == samplePage)
    {
        // The version number tells when the sampler's sound has changed since the waveform was
        // last taken from it, so a newly loaded sample shows without a change message.
        if (real->soundVersion.load() != overviewGeneration)
            repaint();

        // The sounding notes' lines move on every tick, and go on the tick after the last.
        const bool sounding = ! real->getPlayPositions().isEmpty();
        // One more repaint follows the last sounding tick; without it the final position lines
        // would stay on the waveform.
        if (sounding || soundingBefore)
            repaint (waveformArea());
        soundingBefore = sounding;
    }
}

//==============================================================================
juce::Rectangle<int> ChannelComponent::tabArea (int index) const
{
    const auto pages = getPages();
    int x = 16;
    for (int i = 0; i < index && i < (int) pages.size(); ++i)
        x += 7 * juce::String (tabNames[pages[(size_t) i]]).length() + 28;
    const auto len = index < (int) pages.size() ? juce::String (tabNames[pages[(size_t) index]]).length() : 0;
    return { x, 134, 7 * len + 24, 28 };
}

// The room left under the tabs, at most 200 px high. At 920 by 660 it is 880 by 200 at (20, 184).
// Start and end positions are fractions of this width.
juce::Rectangle<int> ChannelComponent::waveformArea() const
{
    return { 20, 184, getWidth() - 40, juce::jlimit (0, 200, getHeight() - 200) };
}

// Three equal cards with 14 px between them and 20 px at the sides: 68 = 2 * 20 + 2 * 14. At width
// 920 a card is 284 px wide, and they start at 20, 318 and 616. layoutPage() and mouseDown()
// repeat this sum for their C, so change them together.
juce::Rectangle<int> ChannelComponent::cardArea (int k) const
{
    const auto c = (getWidth() - 68) / 3;
    return { 20 + k * (c + 14), 398, c, juce::jmax (getHeight() - 414, 0) };
}

juce::Rectangle<int> ChannelComponent::envelopeInner() const
{
    const juce::Rectangle<int> card (20, 224, getWidth() - 40, 220);
    return { card.getX() + 16, card.getY() + 12, juce::jmax (0, card.getWidth() - 32), juce::jmax (0, card.getHeight() - 24) };
}

// Gives the four points that can be dragged: end of attack, end of decay, end of the held part and
// end of release. Each x builds on the one before, so a longer attack moves the rest to the right.
// The widths add up to at most 0.94 of the area plus 4 px, so the curve stays inside the envelope
// page's area at any setting.
std::array<juce::Point<float>, 4> ChannelComponent::envelopePoints (juce::Rectangle<float> r) const
{
    const auto top = r.getY() + 6.0f, bottom = r.getBottom() - 4.0f, seg = 0.26f * r.getWidth();
    const auto sus = (float) (double) samplerProperty (ids::sustainDb, 0.0);
    // The level is drawn as linear gain: 0 dB is at the top and -6 dB about half-way down. From
    // -60 dB downwards it counts as silence and lies on the bottom line.
    const auto level = sus > -60.0f ? std::pow (10.0f, sus / 20.0f) : 0.0f;
    const auto yL = bottom - (bottom - top) * level;
    // A logarithmic scale gives short times room to be seen and grabbed. An attack of 2 ms takes
    // about 0.13 of its segment and a decay of 200 ms about 0.62, though the full range is 5000
    // ms. dragTo() holds the inverse, and the ranges must match there.
    auto share = [] (double v, double range) { return (float) (std::log1p (juce::jmax (v, 0.0)) / std::log1p (range)); };
    juce::Point<float> p0 (r.getX() + 4.0f + seg * share (samplerProperty (ids::attackMs, 2.0), 5000.0), top);
    juce::Point<float> p1 (p0.x + seg * share (samplerProperty (ids::decayMs, 200.0), 5000.0), yL);
    // The held part has no length of its own, so it gets a fixed 16 % of the width.
    juce::Point<float> p2 (p1.x + 0.16f * r.getWidth(), yL);
    juce::Point<float> p3 (p2.x + seg * share (samplerProperty (ids::releaseMs, 120.0), 10000.0), bottom);
    return { p0, p1, p2, p3 };
}

void ChannelComponent::resized()
{
    midiBox.setBounds (20, 52, 44, 40);
    Knob* header[] = { &volume, &pan, &pitch, &headerCutoff };
    for (int i = 0; i < 4; ++i)
        header[i]->setBounds (105 + 82 * i, 52, 40, 40);
    mixerBox.setBounds (getWidth() - 72, 52, 44, 40);
    layoutPage();
}

// Hides every page control, then places and shows those of the current page. Starting from nothing
// shown means that a page needs no knowledge of the page before it. Early exits and missing
// samplers leave the controls hidden.
void ChannelComponent::layoutPage()
{
    juce::Component* pageControls[] = { &rootBox, &fineBox, &playModeBox, &attack, &decay, &sustain, &release, &cutoff,
                                        &resonance, &maxVoicesBox, &velocity, &arpRateBox, &gate, &rangeBox,
                                        &openPluginButton, &programBox, &outputsView, &refreshOutputsButton,
                                        &assignButton, &showUnassigned };
    for (auto* c : pageControls)
        c->setVisible (false);

    const auto hasSampler = getSampler() != nullptr;
    // Pitch and cutoff in the header act on the sampler, so they disappear for a channel without
    // one.
    pitch.setVisible (hasSampler);
    headerCutoff.setVisible (hasSampler);
    if (! isShown())
        return;

    const auto W = getWidth(), C = (W - 68) / 3;
    switch (page)
    {
        case samplePage:
            if (! hasSampler) break;
            playModeBox.setBounds (32, 550, C - 24, 26);
            // Right-aligned in the middle card, 12 px inside its edge: with C = 284 the box runs
            // from x 520 to 590, and the card ends at 602.
            rootBox.setBounds (C + 46 + (C - 24) - juce::jmin (C - 24, 70), 436, juce::jmin (C - 24, 70), 26);
            fineBox.setBounds (rootBox.getX(), 472, rootBox.getWidth(), 26);
            for (auto* c : std::initializer_list<juce::Component*> { &playModeBox, &rootBox, &fineBox })
                c->setVisible (true);
            break;
        case envelopePage:
            if (hasSampler) layoutKnobs ({ &attack, &decay, &sustain, &release }, W, 497);
            break;
        case filterPage:
            if (hasSampler) layoutKnobs ({ &cutoff, &resonance }, W, 497);
            break;
        case arpPage:
            arpRateBox.setBounds (130, 238, 120, 28);
            rangeBox.setBounds (130, 278, 120, 28);
            gate.setBounds (168, 322, 44, 44);
            for (auto* c : std::initializer_list<juce::Component*> { &arpRateBox, &rangeBox, &gate })
                c->setVisible (true);
            break;
        case miscPage:
            if (! hasSampler) break;
            maxVoicesBox.setBounds (180, 188, 60, 30);
            velocity.setBounds (186, 234, 44, 44);
            maxVoicesBox.setVisible (true);
            velocity.setVisible (true);
            break;
        case pluginPage:
            openPluginButton.setBounds (20, 254, 180, 32);
            programBox.setBounds (130, 306, 320, 28);
            openPluginButton.setVisible (true);
            programBox.setVisible (true);
            break;
        case routingPage:
            updateOutputBoxes();
            break;
        default: break;
    }
}

//==============================================================================
void ChannelComponent::updateOutputBoxes()
{
    if (outputsList == nullptr)
    {
        struct OutputsList final : public juce::Component
        {
            explicit OutputsList (ChannelComponent& o) : owner (o) {}
            ChannelComponent& owner;
            void paint (juce::Graphics& g) override { owner.paintOutputs (g, *this); }
        };
        outputsList = std::make_unique<OutputsList> (*this);
        // The second argument keeps ownership with outputsList; the viewport must not delete the
        // component as well.
        outputsView.setViewedComponent (outputsList.get(), false);
        outputsView.setScrollBarsShown (true, false);
        outputsView.setScrollBarThickness (8);
        addChildComponent (outputsView);
        refreshOutputsButton.setTooltip ("After you changed the plugin's outputs (e.g. Kontakt's Outputs section): the plugin is reloaded with its settings (as deleting and loading it again), so its outputs play where you route them");
        assignButton.setTooltip ("Give the listed outputs Mixer tracks in order, starting at this channel's MIXER track (Mixer 1 when the channel is on Master); Mixer tracks still called \"Insert n\" get the output's name");
        showUnassigned.setTooltip ("Also list the outputs the plugin has but doesn't use yet (Kontakt: \"Unassigned\")");
        showUnassigned.onClick = [this] { updateOutputBoxes(); };
        refreshOutputsButton.onClick = [this]
        {
            // Reloading the plug-in may replace the plug-in window's content, and
            // so delete this very component: the work runs after this call.
            juce::WeakReference<ChannelComponent> self (this);
            // Everything the later call needs is copied out now, because this component may no
            // longer exist when it runs. Whether the page sits in a plug-in window also has to be
            // asked while it still has a parent.
            auto* s = &session;
            const auto c = channel;
            const auto insidePluginWindow = findParentComponentOfClass<PluginWindow>() != nullptr;
            std::weak_ptr<bool> alive = session.alive;
            juce::MessageManager::callAsync ([self, s, c, insidePluginWindow, alive]
            {
                // The session pointer may be used only after this test, as the session too can be
                // gone by the time the message is delivered.
                if (alive.expired())
                    return;
                s->getInstrumentOutputs().refreshInstrumentOutputs (c, true);
                if (insidePluginWindow)
                    if (auto* host = s->findInstrumentPlugin (c))
                        if (auto* window = PluginWindows::windowOf (*host))
                            window->showChannelSettings (true);
                // Null if the reload took this component with it; then there is nothing left to
                // update.
                if (auto* me = self.get())
                    me->updateOutputBoxes();
            });
        };
        assignButton.onClick = [this]
        {
            auto* multi = session.getRouting().getMultiOutInstrument (channel);
            if (multi == nullptr)
                return;
            const auto outputs = multi->getOutputs();
            std::vector<SessionInstrumentOutputs::NamedOutput> pairs;
            // Follows the rows as listed, so "unassigned" outputs take part only when they are
            // shown. The main output in row 0 is included.
            for (auto i : listedOutputs)
                pairs.push_back ({ outputs[(size_t) i].firstChannel, outputs[(size_t) i].name });
            session.getInstrumentOutputs().createInsertsForOutputs (channel, pairs);
            updateOutputBoxes();
        };
        addChildComponent (refreshOutputsButton);
        addChildComponent (assignButton);
        addChildComponent (showUnassigned);
    }

    // Places the buttons from the right edge. At 920 by 660 they start at x 760, 662 and 500, and
    // the list gets 376 px from y 224, with 44 px kept free below it.
    const auto W = getWidth(), e = juce::jmax (getHeight() - 200, 0);
    juce::Rectangle<int> top (20, 184, W - 40, juce::jmin (e, 40));
    refreshOutputsButton.setBounds (top.getRight() - 140, top.getCentreY() - 14, 140, 28);
    assignButton.setBounds (refreshOutputsButton.getX() - 8 - 90, top.getCentreY() - 14, 90, 28);
    showUnassigned.setBounds (assignButton.getX() - 12 - 150, top.getCentreY() - 14, 150, 28);
    const auto r = e - top.getHeight();
    outputsView.setBounds (20, 184 + top.getHeight(), W - 40, juce::jmax (0, r - juce::jmin (r, 44)));

    // Asked again here because the reload's delayed call can arrive after the user has moved to
    // another tab or the channel has gone.
    const auto onRouting = page == routingPage && isShown();
    outputsView.setVisible (onRouting);
    refreshOutputsButton.setVisible (onRouting);
    assignButton.setVisible (onRouting);
    if (! onRouting)
    {
        showUnassigned.setVisible (false);
        return;
    }

    // Rebuild the list of outputs and their destination boxes.
    auto* multi = session.getRouting().getMultiOutInstrument (channel);
    const auto outputs = multi != nullptr ? multi->getOutputs() : std::vector<MultiOutInstrument::Output>();
    // Tells what happens to an output without a route of its own: either the instrument mixes it
    // into the main output, or it isn't heard. The wording and the choices in the boxes depend on
    // it.
    const auto kit = multi != nullptr && multi->mixesUnroutedIntoMain();
    const auto& record = session.getModel().channels[(size_t) channel];
    auto unassigned = [] (const juce::String& n) { return n.containsIgnoreCase ("unassigned"); };

    listedOutputs.clear();
    bool anyUnassigned = false;
    for (int i = 0; i < (int) outputs.size(); ++i)
    {
        // Counted over all outputs, listed or not, so the switch stays available while its outputs
        // are hidden.
        anyUnassigned = anyUnassigned || unassigned (outputs[(size_t) i].name);
        // The main output is always listed, which makes row 0 the main output below. An
        // "unassigned" output that already has a route is listed even with the switch off, so that
        // the route can be seen and changed.
        if (i == 0 || showUnassigned.getToggleState() || ! unassigned (outputs[(size_t) i].name)
            || record.outputChannels.count (outputs[(size_t) i].firstChannel) > 0)
            listedOutputs.push_back (i);
    }
    showUnassigned.setVisible (anyUnassigned);

    // Boxes are reused, and only the difference in number is removed or added. Removing one from
    // the array deletes it, which also takes it off the list component.
    while (outputBoxes.size() > (int) listedOutputs.size())
        outputBoxes.removeLast();
    while (outputBoxes.size() < (int) listedOutputs.size())
        outputsList->addAndMakeVisible (outputBoxes.add (new juce::ComboBox()));

    // A row is 27 px high, so five outputs make a list of 139 px. The width stays at 560 or more,
    // and the viewport cuts off what doesn't fit.
    outputsList->setSize (juce::jmax (W - 50, 560), (int) listedOutputs.size() * 27 + 4);
    const auto inserts = (int) session.getModel().inserts.size();
    for (int row = 0; row < (int) listedOutputs.size(); ++row)
    {
        auto* box = outputBoxes[row];
        const auto& out = outputs[(size_t) listedOutputs[(size_t) row]];
        // A reused box still has the callback of the output it showed last, so that is dropped
        // before the box is filled for another one.
        box->onChange = nullptr;
        box->clear (juce::dontSendNotification);
        box->setBounds (juce::jmin (outputsList->getWidth(), 620) - 262, 1 + 27 * row, 260, 24);
        // Row 0 writes the channel's own mixer track, not an entry in outputChannels, which is why
        // it has neither an "Off" choice nor a route to look up.
        if (row == 0)
        {
            box->addItem ("Master", 3);
            for (int n = 1; n <= inserts; ++n)
                box->addItem ("Mixer " + juce::String (n) + "  " + session.getModel().getInsertName (n), 10 + n);
            box->setSelectedId (record.mixer > 0 ? record.mixer + 10 : 3, juce::dontSendNotification);
            box->setTooltip ("The main output plays where the channel goes: this is the same as the MIXER box above");
            box->onChange = [this, box] { session.getSends().setChannelInsert (channel, box->getSelectedId() < 10 ? 0 : box->getSelectedId() - 10); };
            continue;
        }
        box->addItem (kit ? "In the main output" : "Off", 1);
        if (! kit)
            box->addItem ("With the main output", 2);
        box->addItem ("Master", 3);
        for (int n = 1; n <= inserts; ++n)
            box->addItem ("Mixer " + juce::String (n) + "  " + session.getModel().getInsertName (n), 10 + n);
        const auto found = record.outputChannels.find (out.firstChannel);
        const auto route = found == record.outputChannels.end() ? std::optional<int>() : std::optional<int> (found->second);
        // Turns the stored route into an item id. No entry gives 1, -1 (with the main output)
        // gives 2, 0 (master) gives 3, and mixer track n gives 10 + n, so track 5 is id 15. The
        // gap up to 10 keeps the fixed choices apart from the tracks.
        box->setSelectedId (! route ? 1 : *route == -1 ? 2 : *route == 0 ? 3 : *route + 10, juce::dontSendNotification);
        const auto first = out.firstChannel;
        box->onChange = [this, box, first]
        {
            const auto id = box->getSelectedId();
            // The way back from id to route. Id 1 leaves the value empty, which matches the
            // missing entry that is shown as id 1 above.
            std::optional<int> to;
            if (id == 2) to = -1;
            else if (id == 3) to = 0;
            else if (id >= 10) to = id - 10;
            session.getInstrumentOutputs().setChannelOutputInsert (channel, first, to);
        };
    }
    outputsList->repaint();
    repaint();
}

//==============================================================================
void ChannelComponent::mouseMove (const juce::MouseEvent& e)
{
    auto cursor = juce::MouseCursor::NormalCursor;
    if (page == samplePage && waveformArea().contains (e.getPosition()))
        cursor = juce::MouseCursor::LeftRightResizeCursor;
    // The 14 px reach is the same as in mouseDown(), so the hand cursor appears where a press
    // would take hold of a point.
    if (page == envelopePage)
        for (auto& p : envelopePoints (envelopeInner().toFloat()))
            if (p.getDistanceFrom (e.position) <= 14.0f)
                cursor = juce::MouseCursor::DraggingHandCursor;
    setMouseCursor (cursor);
}

void ChannelComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pages = getPages();
    // Tabs are tested first and on every page, so a click there can't reach the page's own areas.
    for (int i = 0; i < (int) pages.size(); ++i)
        if (tabArea (i).contains (e.getPosition()))
        {
            showPage (pages[(size_t) i]);
            return;
        }
    if (! isShown())
        return;

    const auto pos = e.getPosition();
    const auto W = getWidth(), C = (W - 68) / 3;
    // Reads, inverts and stores a switch. The fallback decides the first click on a switch never
    // set: with true, that click turns it off.
    auto flip = [this] (const juce::Identifier& id, bool fallback)
    {
        setSamplerProperty (id, ! (bool) samplerProperty (id, fallback));
        repaint();
    };

    if (page == samplePage && getSampler() != nullptr)
    {
        const auto area = waveformArea();
        const juce::Rectangle<int> folder (area.getRight() - juce::jmin (area.getWidth(), 38) + 4, 188, juce::jmin (area.getWidth(), 38) - 8,
                                           juce::jmin (area.getHeight(), 36) - 8);
        // The folder button lies inside the waveform, so it must be tested before it; otherwise a
        // click on it would move a marker.
        if (folder.contains (pos)) { chooseSample(); return; }
        if (area.contains (pos))
        {
            const auto S = area.getX() + area.getWidth() * (double) samplerProperty (ids::startPos, 0.0);
            const auto E = area.getX() + area.getWidth() * (double) samplerProperty (ids::endPos, 1.0);
            // Takes the nearer marker, and the start marker when both are equally far. With the
            // full sample selected in an area from x 20 to 900, a press at 700 is 200 px from the
            // end and 680 from the start, so the end is taken. dragTo() then moves it to the
            // pointer at once, without waiting for a drag.
            dragTarget = std::abs (pos.x - E) < std::abs (pos.x - S) ? 2 : 1;
            dragTo (pos);
            return;
        }
        // Four rows of 28 px from y 434 to 546, just above the play mode box at 550. Of these
        // switches only the third is on when unset.
        for (int j = 0; j < 4; ++j)
            if (juce::Rectangle<int> (32, 434 + 28 * j, C - 24, 28).contains (pos)) { flip (ids::switches[j], j == 2); return; }
        const auto env = cardArea (2);
        if (juce::Rectangle<int> (env.getX() + 12 + (C - 24) - juce::jmin (C - 24, 60), env.getY() + 8, juce::jmin (C - 24, 60), 22).contains (pos))
        {
            flip (ids::envOn, false);
            return;
        }
        // The small envelope in the third card is a shortcut to the envelope page. Its on/off
        // switch above was tested first.
        if (juce::Rectangle<int> (env.getX() + 12, env.getY() + 36, C - 24, 90).contains (pos))
            showPage (envelopePage);
        return;
    }

    if (page == envelopePage && getSampler() != nullptr)
    {
        if (juce::Rectangle<int> (20, 184, juce::jmin (W - 40, 220), juce::jlimit (0, 30, getHeight() - 200)).contains (pos))
        {
            flip (ids::envOn, false);
            return;
        }
        const auto pts = envelopePoints (envelopeInner().toFloat());
        auto best = 14.0f;
        // Picks the nearest point within 14 px. The first hit may be exactly at the limit, but a
        // later one has to be strictly nearer, so when points coincide the earlier one is taken.
        // Targets 3 to 6 stand for attack, decay, sustain and release.
        for (int i = 0; i < 4; ++i)
            if (const auto d = pts[(size_t) i].getDistanceFrom (e.position); d <= best && (dragTarget < 3 || d < best))
            {
                best = d;
                dragTarget = 3 + i;
            }
        // Taking hold of a point switches the envelope on, so that shaping it isn't without
        // effect.
        if (dragTarget >= 3 && ! (bool) samplerProperty (ids::envOn, false))
            setSamplerProperty (ids::envOn, true);
        return;
    }

    if (page == filterPage && getSampler() != nullptr)
    {
        for (int j = 0; j < 4; ++j)
            if (juce::Rectangle<int> (20 + 102 * j, 184, 96, juce::jlimit (0, 30, getHeight() - 200)).contains (pos))
            {
                // The position of the button is the stored filter type, 0 to 3. Type 0 is the one
                // that cutoffChanged() leaves by itself.
                setSamplerProperty (ids::filterType, j);
                repaint();
            }
        return;
    }

    if (page == arpPage && getArp() != nullptr)
        for (int i = 0; i < 6; ++i)
            if (juce::Rectangle<int> (20 + 98 * i, 184, 92, juce::jmin (getHeight() - 200, 30)).contains (pos))
            {
                // The stored arp mode is the button's position, 0 to 5.
                setArpProperty (ids::arpMode, i);
                repaint();
            }
}

void ChannelComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Checked on every move because the channel or its sampler may go during the drag. Target 0
    // means that the press took hold of nothing.
    if (dragTarget != 0 && isShown() && getSampler() != nullptr)
        dragTo (e.getPosition());
}

void ChannelComponent::mouseUp (const juce::MouseEvent&)
{
    // Has to go back to 0: the next press on the envelope page tests for a target of 3 or more to
    // see whether it has found a point.
    dragTarget = 0;
}

void ChannelComponent::dragTo (juce::Point<int> pos)
{
    if (dragTarget == 1 || dragTarget == 2)
    {
        const auto area = waveformArea();
        const auto f = juce::jlimit (0.0, 1.0, (pos.x - area.getX()) / (double) juce::jmax (1, area.getWidth()));
        const auto start = (double) samplerProperty (ids::startPos, 0.0), end = (double) samplerProperty (ids::endPos, 1.0);
        // The markers can't cross or meet. With the end at 0.5, pulling the start to 0.8 leaves it
        // at 0.499.
        if (dragTarget == 1)
            setSamplerProperty (ids::startPos, juce::jmin (end - 0.001, f));
        else
            setSamplerProperty (ids::endPos, juce::jmax (start + 0.001, f));
        repaint();
        return;
    }

    const auto inner = envelopeInner().toFloat();
    const auto pts = envelopePoints (inner);
    const auto seg = juce::jmax (0.26f * inner.getWidth(), 1.0f);
    const auto top = inner.getY() + 6.0f, bottom = inner.getBottom() - 4.0f;
    // The reverse of the drawing in envelopePoints(): the distance from the previous point as a
    // fraction of one segment, limited to 0 to 1. Pulling further than the segment gives the
    // longest time.
    auto share = [seg] (float from, float x) { return juce::jlimit (0.0, 1.0, (double) ((x - from) / seg)); };
    auto sustainFrom = [&] (float y)
    {
        // Height back to decibels: half-way up is 0.5, about -6 dB. Above the top stays at 0 dB,
        // and at or below the bottom is -60 dB, which also keeps log10 away from zero.
        const auto v = juce::jmin (1.0, (double) ((bottom - y) / juce::jmax (bottom - top, 1.0f)));
        setSamplerProperty (ids::sustainDb, v > 0.0 ? juce::jmax (20.0 * std::log10 (v), -60.0) : -60.0);
    };
    const auto x = (float) pos.x;
    switch (dragTarget)
    {
        // Times go back through expm1, the inverse of the log1p used for drawing. Half a segment
        // of attack is about 70 ms, not 2500.
        case 3: setSamplerProperty (ids::attackMs, juce::jlimit (0.0, 5000.0, std::expm1 (share (inner.getX() + 4.0f, x) * std::log1p (5000.0)))); break;
        // Decay is measured from the end of the attack, so only its own time changes. This point
        // and the next also take the sustain level from the pointer's height.
        case 4: setSamplerProperty (ids::decayMs, juce::jlimit (0.0, 5000.0, std::expm1 (share (pts[0].x, x) * std::log1p (5000.0)))); sustainFrom ((float) pos.y); break;
        case 5: sustainFrom ((float) pos.y); break;
        // Release can't go below 1 ms, while attack and decay may reach 0.
        case 6: setSamplerProperty (ids::releaseMs, juce::jlimit (1.0, 10000.0, std::expm1 (share (pts[2].x, x) * std::log1p (10000.0)))); break;
        default: return;
    }
    // Brings the knobs into line with the dragged point at once. Their values are set silently, so
    // this doesn't write anything back.
    refresh();
}

//==============================================================================
void ChannelComponent::chooseSample()
{
    const auto current = juce::File (samplerProperty (ids::source, {}).toString());
    // Kept in a member because the dialog runs on after this method returns, and a FileChooser has
    // to live until its callback has been called.
    chooser = std::make_unique<juce::FileChooser> ("Load a sample", current.getParentDirectory(), "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    juce::WeakReference<ChannelComponent> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [self] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();
        // The page may have been closed while the dialog was open, and a cancelled dialog gives no
        // existing file. Both end here without a change.
        if (auto* me = self.get(); me != nullptr && file.existsAsFile())
            me->replaceSample (file);
    });
}

// The common way in for the dialog and both kinds of drop. The file is first handed to the
// session's media, and the channel gets the file that comes back from there, not the one passed
// in.
void ChannelComponent::replaceSample (const juce::File& file)
{
    if (! isShown() || ! file.existsAsFile())
        return;
    juce::WeakReference<ChannelComponent> self (this);
    SequencerMedia::bring (session, { file }, MediaPlacement::sample, [self] (const juce::Array<juce::File>& result)
    {
        // The callback may come later, so the page and its channel are tested again. An empty
        // result leaves the present sample in place.
        if (auto* me = self.get(); me != nullptr && me->isShown() && ! result.isEmpty())
            me->session.getChannels().setChannelSample (me->channel, result.getFirst());
    });
}

bool ChannelComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Takes exactly one file, since a channel plays one sample; a drag of several is refused as a
    // whole.
    return files.size() == 1 && hasSampleExtension (juce::File (files[0]));
}

void ChannelComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // Tested again at the drop so that replaceSample() gets nothing that the hover test would
    // refuse.
    if (isInterestedInFileDrag (files))
        replaceSample (juce::File (files[0]));
}

bool ChannelComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto f = DraggedFile::of (details);
    // An empty File means that what is being dragged isn't a file.
    return f != juce::File() && hasSampleExtension (f);
}

void ChannelComponent::itemDropped (const SourceDetails& details)
{
    if (isInterestedInDragSource (details))
        replaceSample (DraggedFile::of (details));
}

juce::String ChannelComponent::timeText (double ms)
{
    // 250 gives "250 ms" and 1500 gives "1.50 s".
    return ms >= 1000.0 ? juce::String (ms / 1000.0, 2) + " s" : juce::String (juce::roundToInt (ms)) + " ms";
}

juce::String ChannelComponent::frequencyText (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, 1) + " kHz" : juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String ChannelComponent::noteName (int note)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Middle C, note 60, is called C4 here: 60 / 12 - 1 = 4. Note 69 is A4 and note 0 is C-1.
    return names[((note % 12) + 12) % 12] + juce::String (note / 12 - 1);
}

//==============================================================================
ChannelWindow::ChannelWindow (Session& s, int channel)
    : juce::DocumentWindow ("Channel", Theme::bg, juce::DocumentWindow::closeButton, true)
{
    // setContentOwned() below hands the component to the window, which deletes it; the pointer
    // kept here is only for access. The window takes its size from the content.
    component = new ChannelComponent (s, channel);
    setUsingNativeTitleBar (true);
    setContentOwned (component, true);
    setResizable (false, false);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
    // The constructor's own refresh ran before the component had a parent. Setting the channel
    // once more, now inside the window, is what lets refresh() write the title or hide the window
    // if there is nothing to show.
    component->setChannel (channel);
}
