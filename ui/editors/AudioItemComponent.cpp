// The audio-item window's construction, layout, header, knob strip and the
// Item, Timing and Source cards; finding the item again by its identity,
// re-reading it, and what each control changes. Message thread.

#include "ui/editors/AudioItemWindow.h"

#include "platform/Mpg123AudioFormat.h"

#include "media/PeakSource.h"
#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionItemEdits.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
/** The wait cursor over a rebuild that may have to make a de-clicked copy. */
struct WaitCursor
{
    // The cursor follows the scope, so it is hidden again on each way out of the block, an early
    // return included.
    WaitCursor()  { juce::MouseCursor::showWaitCursor(); }
    ~WaitCursor() { juce::MouseCursor::hideWaitCursor(); }
};

const juce::Colour accent { 0xffe8b84a };
const juce::Colour textColour { 0xffe6e6ea };
const juce::Colour dimText { 0xffa2a2ac };
const juce::Colour mutedText { 0xff6e6e7c };

/** The width of a combo in a labelled row: right-aligned in the content width. */
int comboWidth (int cw, const juce::String& label)
{
    // The combo gets what the label and a 10 px gap leave, held between 80 and 150. With cw 245
    // and a label 75 px wide that is 245 - 85 = 160, cut to 150. The outer min keeps a very narrow
    // card from getting a combo wider than itself.
    const int labelWidth = Theme::font (12.0f).getStringWidth (label) + 10;
    return std::min (juce::jlimit (80, 150, cw - labelWidth), cw);
}

juce::String gainText (float dB)
{
    // The plus sign starts above 0.05, so a small gain that prints as 0.0 carries no sign: 0.04
    // gives "0.0 dB", 1.5 gives "+1.5 dB".
    return (dB > 0.05f ? "+" : "") + juce::String (dB, 1) + " dB";
}

juce::String panText (float pan)
{
    // Anything that would round to 0 percent reads as centre. A pan of -0.25 gives "25 L".
    if (std::abs (pan) < 0.005f)
        return "C";
    return juce::String (juce::roundToInt (std::abs (pan) * 100.0f)) + (pan < 0.0f ? " L" : " R");
}

juce::String pitchText (float pitch)
{
    // Within 0.05 of a semitone the decimal is dropped: 2.04 reads "+2 st", 2.5 reads "+2.5 st".
    const bool whole = std::abs (pitch - std::round (pitch)) <= 0.05f;
    return (pitch > 0.05f ? "+" : "") + (whole ? juce::String (juce::roundToInt (pitch)) : juce::String (pitch, 1)) + " st";
}
} // namespace

//==============================================================================
AudioItemWindow::AudioItemWindow (Session& session, int item)
    : juce::DocumentWindow ("Audio item", juce::Colour (0xff0b0b0d), juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    component = new AudioItemComponent (session, item);
    // The component sets its own size in its constructor, and passing true makes the window take
    // that size. That is why the centring below can use the window's current width and height.
    setContentOwned (component, true);
    centreWithSize (getWidth(), getHeight());
    // Read once more inside the window, which takes its title from the item.
    component->refresh();
}

//==============================================================================
AudioItemComponent::AudioItemComponent (Session& s, int index)
    : session (s)
{
    // Comes before everything else because setItem, at the end of this constructor, ends in
    // refresh, which opens the item's file through this manager.
    platform::registerReadFormats (formatManager);
    lastSeen.uid = 0;

    gainKnob.setTextValueSuffix (" dB");
    gainKnob.setTooltip ("Gain: the item's sound after its FX, just before the Mixer (it doesn't change the waveform). "
                         "The waveform's Volume line and the line on Tracks are two more volumes; all three add up.");
    // The knob's value is copied before the edit is built, so the edit function depends only on
    // that number and not on the control.
    gainKnob.onValueChange = [this] { const float v = (float) gainKnob.getValue(); applyToItem ([v] (auto& i) { i.knobGain = v; }, "gain"); };
    panKnob.onValueChange = [this] { const float v = (float) panKnob.getValue(); applyToItem ([v] (auto& i) { i.pan = v; }, "pan"); };
    pitchKnob.setTextValueSuffix (" st");
    pitchKnob.onValueChange = [this]
    {
        // Stored in tenths of a semitone, the same precision pitchText shows: 3.14 is written as
        // 3.1.
        const float v = (float) (std::round (pitchKnob.getValue() * 10.0) / 10.0);
        applyToItem ([v] (auto& i) { i.pitch = v; }, "pitch");
    };
    speedKnob.setTextValueSuffix (" %");
    // Puts 100 % at the middle of the knob's travel. The skew is worked out from the range the
    // knob has now, so changing the range later means calling this again.
    speedKnob.setSkewFactorFromMidPoint (100.0);
    speedKnob.onValueChange = [this]
    {
        // The knob is in percent and the item's speed is a factor, so 150 becomes 1.5. Speed has
        // its own edit call instead of going through applyToItem.
        const int i = getItemIndex();
        if (i >= 0)
            session.getItems().getEdits().setItemSpeed (i, speedKnob.getValue() / 100.0);
    };

    // Value 0 shows as "M" and the numbers from 1 up show as they are. refresh sets the upper end
    // to the number of inserts.
    mixerBox.textFunction = [] (double v) { return v < 1.0 ? juce::String ("M") : juce::String (juce::roundToInt (v)); };
    mixerBox.setTooltip ("Mixer track - drag or scroll to change");
    mixerBox.onChange = [this] (double v)
    {
        // The mixer track is kept on the channel, not on the item, so the other items on this
        // channel go with it.
        if (auto* it = item())
            session.getSends().setAudioChannelInsert (it->channel, juce::roundToInt (v));
    };

    makeUniqueButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a2416));
    makeUniqueButton.setColour (juce::TextButton::textColourOffId, accent);
    makeUniqueButton.setTooltip ("Give this copy its own channel. It stays on the same mixer track.");
    makeUniqueButton.onClick = [this]
    {
        const int i = getItemIndex();
        if (i >= 0)
            session.getItems().getEdits().makeItemUnique (i);
    };

    channelModeBox.setTooltip ("Channel mode: what the item plays of its file's channels - both as they are, left and right swapped, "
                               "one mono mix of the two, one side only, or (files with more channels) any channel or pair. "
                               "Live and undoable: the file isn't changed.");
    channelModeBox.onChange = [this]
    {
        const int i = getItemIndex();
        // Ids are the mode plus 1, because a combo box uses id 0 for "nothing selected". Mode 0 is
        // therefore id 1, and an empty selection is ignored.
        if (i >= 0 && channelModeBox.getSelectedId() > 0)
            session.getItems().getEdits().setItemChannelMode (i, channelModeBox.getSelectedId() - 1);
    };

    stretchBox.addItem ("Off (speed changes pitch)", 1);
    stretchBox.addItem ("Keep pitch", 2);
    stretchBox.onChange = [this]
    {
        // Id 1 is stretch 0 and id 2 is stretch 1. With nothing selected this gives -1, which is
        // not written.
        const int v = stretchBox.getSelectedId() - 1;
        if (v >= 0)
            applyToItem ([v] (auto& i) { i.stretch = v; }, {});
    };

    fadeShapeBox.addItem ("Linear", 1);
    fadeShapeBox.addItem ("Equal power", 2);
    fadeShapeBox.addItem ("Slow start", 3);
    fadeShapeBox.addItem ("S-curve", 4);
    fadeShapeBox.onChange = [this]
    {
        // Here the ids are the stored fade types themselves, with no offset. Picking one sets both
        // fades, so a mixed pair becomes equal; id 0, which refresh uses for a mixed pair, is
        // turned away.
        const int id = fadeShapeBox.getSelectedId();
        if (id >= 1 && id <= 4)
            applyToItem ([id] (auto& i) { i.fadeInType = i.fadeOutType = id; }, {});
    };

    snapBox.textFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " ms"; };
    snapBox.font = Theme::monoFont (12.0f);
    snapBox.textColour = textColour;
    snapBox.setTooltip ("Snap offset: this point of the item (e.g. the hit) lands on the grid when you move it");
    snapBox.onChange = [this] (double v)
    {
        // From milliseconds to seconds, held inside the item: 250 ms on an item 0.1 s long becomes
        // 0.1. The inner max keeps the upper limit from falling below the lower one.
        applyToItem ([v] (auto& i) { i.snapOffset = juce::jlimit (0.0, std::max (0.0, i.length), v / 1000.0); }, "snap");
    };

    showInBrowserButton.onClick = [this]
    {
        if (auto* it = item(); it != nullptr && onShowInBrowser != nullptr)
            onShowInBrowser (juce::File (it->file));
    };
    // The interface face has no small down triangle: the button says "Takes"
    // and paintOverChildren draws the triangle after it.
    takesButton.setButtonText ("Takes");
    takesButton.onClick = [this] { showTakes(); };

    lowCutBox.textFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " Hz"; };
    lowCutBox.font = Theme::monoFont (12.0f);
    lowCutBox.textColour = textColour;
    lowCutBox.setTooltip ("Low cut (24 dB/octave): drag, scroll or click to type");
    lowCutBox.onChange = [this] (double v)
    {
        // The sign of lowCut is its on/off switch and the size is the frequency, so a cut that is
        // off remembers its setting. Changing the box keeps the state: at -80, entering 120 stores
        // -120 and the cut stays off. An untouched 0 counts as off too.
        applyToItem ([v] (auto& i) { i.lowCut = (float) (i.lowCut > 0.0f ? v : -v); }, "lowcut");
    };
    highCutBox.textFunction = [] (double v)
    {
        return (v < 10.0 ? juce::String (v, 1) : juce::String (v)) + " kHz";
    };
    highCutBox.font = Theme::monoFont (12.0f);
    highCutBox.textColour = textColour;
    highCutBox.setTooltip ("High cut (24 dB/octave): drag, scroll or click to type");
    highCutBox.onChange = [this] (double v)
    {
        // Same sign rule as the low cut, with the box in kHz and the item in Hz: 12 is stored as
        // 12000 when on and -12000 when off.
        applyToItem ([v] (auto& i) { i.highCut = (float) (i.highCut > 0.0f ? v * 1000.0 : -v * 1000.0); }, "highcut");
    };
    declickBox.addItem ("Light", 1);
    declickBox.addItem ("Medium", 2);
    declickBox.addItem ("Strong", 3);
    declickBox.setTooltip ("Finds clicks and pops and fills them in from the audio around them (made once per file, then cached)");
    declickBox.onChange = [this]
    {
        const int id = declickBox.getSelectedId();
        if (id < 1)
            return;
        // Declared after the early return and before the edit, so the wait cursor covers just the
        // call that may take long.
        const WaitCursor wait;
        // The strength is 1 to 3, negative while the de-clicker is off, so choosing a strength
        // doesn't switch it on.
        applyToItem ([id] (auto& i) { i.declick = i.declick > 0 ? id : -id; }, {});
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &gainKnob, &panKnob, &pitchKnob, &speedKnob, &mixerBox,
                                                                         &makeUniqueButton, &channelModeBox, &stretchBox,
                                                                         &fadeShapeBox, &snapBox, &showInBrowserButton,
                                                                         &takesButton, &lowCutBox, &highCutBox, &declickBox })
        addAndMakeVisible (c);

    // From here on a change message can call refresh, which touches the controls set up above.
    // setItem comes last for the same reason: it fills them from the item.
    session.addChangeListener (this);
    thumbnail.addChangeListener (this);
    setSize (1160, 640);
    setItem (index);
}

AudioItemComponent::~AudioItemComponent()
{
    // Both broadcasters keep plain pointers to their listeners, so the component must take itself
    // off before it goes. The session is held by reference and has to outlive this component.
    session.removeChangeListener (this);
    thumbnail.removeChangeListener (this);
}

//==============================================================================
// Following the item
void AudioItemComponent::setItem (int index)
{
    auto& items = session.getModel().audioItems;
    // An index outside the list leaves the component without an item, and the refresh below then
    // hides the window if there is one.
    if (juce::isPositiveAndBelow (index, (int) items.size()))
    {
        itemIndex = index;
        itemUid = session.getModel().getAudioItemUid (index);
        lastSeen = items[(size_t) index];
    }
    else
    {
        itemIndex = -1;
        itemUid = 0;
    }
    refresh();
}

// Finds the item by its identity on each call, since an index goes stale when items are added,
// removed or undone. The call also has effects: it updates itemIndex and lastSeen, and may clear
// the identity of copies. Code that reads itemIndex directly must have called this, or item(),
// just before.
int AudioItemComponent::getItemIndex()
{
    auto& model = session.getModel();
    const auto& items = model.audioItems;
    // Identity 0 means no item is followed, so nothing is searched.
    if (itemUid == 0)
        return itemIndex = -1;

    auto sameAsLastSeen = [this] (const SessionRecords::AudioItem& i)
    {
        // Starts are doubles in seconds, so they are compared with a tiny tolerance instead of for
        // equality.
        return i.file == lastSeen.file && i.lane == lastSeen.lane && std::abs (i.start - lastSeen.start) < 1.0e-9;
    };

    const auto found = model.findAudioItemsByUid (itemUid);
    if (found.size() == 1)
        itemIndex = found.front();
    else if (found.size() > 1)
    {
        // A copy carries its original's identity: the one that is where the
        // window last saw its item is the original.
        int chosen = -1;
        // The first match is kept; later ones at the same place don't replace it.
        for (int i : found)
            if (sameAsLastSeen (items[(size_t) i]))
                chosen = chosen < 0 ? i : chosen;
        // None is where the item was last seen, so the index held until now decides if it is among
        // those found, and otherwise the first. With 3 and 7 found, a held index of 7 stays 7,
        // while a held index of 5 gives 3.
        if (chosen < 0)
            chosen = std::find (found.begin(), found.end(), itemIndex) != found.end() ? itemIndex : found.front();
        itemIndex = chosen;
        // From now on the copies are items of their own.
        for (int i : found)
            if (i != chosen)
                model.audioItems[(size_t) i].uid = 0;
    }
    else
    {
        // The item came back without its identity (an undo step older than
        // the window's look at it): the one item that is where it was is it.
        int match = -1, matches = 0;
        // Stricter than the test for copies: only items without an identity count, and the length
        // must agree too. Matches are counted because two equal candidates can't be told apart.
        for (int i = 0; i < (int) items.size(); ++i)
            if (items[(size_t) i].uid == 0 && sameAsLastSeen (items[(size_t) i])
                && std::abs (items[(size_t) i].length - lastSeen.length) < 1.0e-9)
            {
                match = i;
                ++matches;
            }
        if (matches == 1)
        {
            // The item gets an identity again and the window follows that one from now on.
            itemIndex = match;
            itemUid = model.getAudioItemUid (match);
        }
        else
        {
            // With no match, or several, the item is given up instead of guessed. This is final:
            // with itemUid at 0, later calls return -1 at once until setItem is given an index.
            itemIndex = -1;
            itemUid = 0;
        }
    }

    // Renewed on each success, so the next search compares against the item's latest place and not
    // the one it had when the window opened.
    if (itemIndex >= 0)
        lastSeen = items[(size_t) itemIndex];
    return itemIndex;
}

// Returns a pointer into the model's item list, or null when the item is gone. It holds only until
// that list changes, so ask again after an edit instead of keeping it.
const SessionRecords::AudioItem* AudioItemComponent::item()
{
    const int i = getItemIndex();
    return i >= 0 ? &session.getModel().audioItems[(size_t) i] : nullptr;
}

juce::DocumentWindow* AudioItemComponent::window() const
{
    // Null while the component is being constructed, because it has no parent yet; refresh checks
    // for that.
    return findParentComponentOfClass<juce::DocumentWindow>();
}

void AudioItemComponent::applyToItem (std::function<void (SessionRecords::AudioItem&)> edit, const juce::String& tag)
{
    const int i = getItemIndex();
    if (i < 0)
        return;
    session.getItems().getEdits().editItem (i, tag, edit);
    // Takes the edited state as the last seen one, so an edit to the fields the search compares
    // can't make it miss. This relies on editItem leaving the item at the same index.
    lastSeen = session.getModel().audioItems[(size_t) i];
}

void AudioItemComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The thumbnail only reports on its waveform, so drawing again is enough. The session's
    // changes can touch any control, so they re-read the item.
    if (source == &thumbnail)
        repaint();
    else
        refresh();
}

//==============================================================================
void AudioItemComponent::fillChannelModes (int n)
{
    // refresh runs on each session change, so the list is rebuilt only when the number of channels
    // differs from the one it was made for.
    if (n == shownChannelCount)
        return;
    shownChannelCount = n;
    channelModeBox.clear (juce::dontSendNotification);
    channelModeBox.addItem (SessionAudioItems::getChannelModeName (0), 1);
    // Mono files, and files that couldn't be read (0 channels), offer mode 0 alone.
    if (n <= 1)
        return;
    for (int mode = 1; mode <= 4; ++mode)
        channelModeBox.addItem (SessionAudioItems::getChannelModeName (mode), mode + 1);
    if (n > 2)
    {
        channelModeBox.addSeparator();
        juce::PopupMenu mono, stereo;
        // One mode per channel, then one fewer for the pairs: with 4 channels, 101 to 104 are mono
        // and 201 to 203 are stereo.
        for (int mode = 101; mode <= 100 + n; ++mode)
            mono.addItem (mode + 1, SessionAudioItems::getChannelModeName (mode));
        for (int mode = 201; mode <= 199 + n; ++mode)
            stereo.addItem (mode + 1, SessionAudioItems::getChannelModeName (mode));
        // The submenus use the same ids, mode plus 1, as the box's own entries, so onChange reads
        // a choice from them in the same way.
        channelModeBox.getRootMenu()->addSubMenu ("Mono (one channel)", mono);
        channelModeBox.getRootMenu()->addSubMenu ("Stereo (a pair)", stereo);
    }
}

void AudioItemComponent::refresh()
{
    auto* it = item();
    if (it == nullptr)
    {
        // When the item is gone the window is hidden, not deleted.
        if (auto* w = window())
            w->setVisible (false);
        repaint();
        return;
    }
    const int index = itemIndex;
    auto& model = session.getModel();

    const juce::File file (it->file);
    // The file is opened only when the path differs from the one shown. Otherwise each knob
    // movement that comes back as a session change would read it again.
    if (file != shownFile)
    {
        shownFile = file;
        thumbnail.setSource (new media::PeakSource (file));
        // Cleared first, so a file that can't be opened shows zeros and not the previous file's
        // figures.
        fileSampleRate = fileSeconds = 0.0;
        fileBits = fileChannels = 0;
        if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (file) })
        {
            fileSampleRate = reader->sampleRate;
            fileSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
            fileBits = (int) reader->bitsPerSample;
            fileChannels = (int) reader->numChannels;
        }
    }

    // Controls are set without notification all through this method. Otherwise each re-read would
    // come back through the change handlers as a new edit of the item.
    gainKnob.setValue (it->knobGain, juce::dontSendNotification);
    panKnob.setValue (it->pan, juce::dontSendNotification);
    pitchKnob.setValue (it->pitch, juce::dontSendNotification);
    speedKnob.setValue (it->speed * 100.0, juce::dontSendNotification);

    const int inserts = (int) model.inserts.size();
    mixerBox.setRange (0.0, inserts);
    // A channel index outside the list falls back to 0, which the box shows as "M".
    const int insert = juce::isPositiveAndBelow (it->channel, (int) model.audioChannels.size())
                           ? model.audioChannels[(size_t) it->channel].mixer : 0;
    mixerBox.setValue (insert, false);
    mixerBox.textColour = mixerBox.getValue() < 1.0 ? mutedText : accent;
    mixerBox.repaint();

    // Shown only when something else shares the channel. paint tests the same count to leave room
    // for the button.
    makeUniqueButton.setVisible (model.countItemsOnAudioChannel (it->channel) > 1);

    fillChannelModes (fileChannels);
    // The stored mode is first fitted to the file's channel count. The list has to be filled
    // before this, because selecting an id that isn't in it selects nothing.
    channelModeBox.setSelectedId (SessionAudioItems::getEffectiveChannelMode (it->channelMode, fileChannels) + 1, juce::dontSendNotification);
    channelModeBox.setEnabled (fileChannels > 1);

    // Either setting forces the stretcher, so the box shows "Keep pitch" and is locked. The item's
    // own stretch value isn't changed, and shows again once pitch is 0 and Follow tempo is off.
    if (std::abs (it->pitch) > 0.001f || it->followTempo)
    {
        stretchBox.setSelectedId (2, juce::dontSendNotification);
        stretchBox.setEnabled (false);
        stretchBox.setTooltip ("Pitch and Follow tempo always keep the pitch (they use the stretcher)");
    }
    else
    {
        stretchBox.setSelectedId (it->stretch + 1, juce::dontSendNotification);
        stretchBox.setEnabled (true);
        stretchBox.setTooltip ("Off: speed changes the pitch, like tape");
    }

    if (it->fadeInType == it->fadeOutType)
        fadeShapeBox.setSelectedId (it->fadeInType, juce::dontSendNotification);
    else
    {
        // The two fades differ, so no entry is right: id 0 clears the selection and the text is
        // set by hand.
        fadeShapeBox.setSelectedId (0, juce::dontSendNotification);
        fadeShapeBox.setText ("Mixed (in / out)", juce::dontSendNotification);
    }

    // A cut that was never set shows 80 Hz, though the item keeps 0 until it is changed. -120
    // shows as 120 at half strength, which marks it as off. The high cut and the de-clicker below
    // follow the same pattern, with 12 kHz and Medium.
    lowCutBox.setValue (it->lowCut == 0.0f ? 80.0 : std::abs (it->lowCut), false);
    lowCutBox.setAlpha (it->lowCut > 0.0f ? 1.0f : 0.5f);
    highCutBox.setValue (it->highCut == 0.0f ? 12.0 : std::abs (it->highCut) / 1000.0, false);
    highCutBox.setAlpha (it->highCut > 0.0f ? 1.0f : 0.5f);
    declickBox.setSelectedId (it->declick == 0 ? 2 : std::abs (it->declick), juce::dontSendNotification);
    declickBox.setAlpha (it->declick > 0 ? 1.0f : 0.5f);

    // The range follows the item's length, so a snap point can't be dialled past its end.
    snapBox.setRange (0.0, it->length * 1000.0);
    snapBox.setValue (it->snapOffset * 1000.0, false);

    takesButton.setEnabled (model.getOverlappingItems (index).size() > 1);

    if (auto* w = window())
        w->setName ("Audio item - " + file.getFileNameWithoutExtension());
    resized();
    repaint();
}

//==============================================================================
AudioItemComponent::Geometry AudioItemComponent::geometry() const
{
    // The one source of the card sizes for layout, painting and clicks. At 1160 x 640: body is
    // 480, c is (1120 - 42) / 4 = 269 for four cards with three 14 px gaps, cw is 245 inside 12 px
    // margins, and ch is 266. The waveform ends at 344 and the cards start 14 px below, at 358.
    Geometry g;
    const int W = getWidth(), H = getHeight();
    const int body = std::max (H - 160, 0);
    g.c = (std::max (W - 40, 0) - 42) / 4;
    g.cw = std::max (g.c - 24, 0);
    g.ch = std::max (body - 214, 0);
    g.view = { 20, 144, std::max (W - 40, 0), std::min (body, 200) };
    return g;
}

void AudioItemComponent::resized()
{
    const auto g = geometry();
    const int W = getWidth(), H = getHeight();
    Knob* knobs[] = { &gainKnob, &panKnob, &pitchKnob, &speedKnob };
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (35 + 82 * i, 52, 40, 40);
    mixerBox.setBounds (std::max (W - 40, 0) - 32, 52, 44, 40);

    const int w24 = std::max (W - 24, 0), b = std::min (w24, 100), hh = std::min (H, 44);
    // Sits inside the sharing box that paint draws, 3 px from its top and right edges. At width
    // 1160 the box ends at 1148 and the button at 1145. Move one and the other must follow.
    makeUniqueButton.setBounds (w24 + 15 - b, 11, std::max (b - 6, 0), std::max (std::max (hh - 16, 0) - 6, 0));

    const int cmw = comboWidth (g.cw, "Channel mode");
    // 2 px into the row at 534, which is where the five 28 px switch rows starting at 394 end.
    channelModeBox.setBounds (32 + g.cw - cmw, 536, cmw, 24);

    // Timing rows.
    const int x1 = g.c + 46;
    // The rows share the height under the card's title, and shrink to nothing from the bottom up
    // when the window is low. At full height they start at 394, 426, 458 and 490. paintCards walks
    // the same steps for the labels, so both must change together.
    int available = std::max (g.ch - 36, 0);
    int y = 394;
    const char* labels[] = { "Stretch", "Follow tempo", "Fade shape", "Snap offset" };
    for (int row = 0; row < 4; ++row)
    {
        const int rh = std::min (available, 28);
        available -= rh;
        if (row == 0 || row == 2)
        {
            const int w = comboWidth (g.cw, labels[row]);
            (row == 0 ? stretchBox : fadeShapeBox).setBounds (x1 + g.cw - w, y + 2, w, std::max (rh - 4, 0));
        }
        else if (row == 3)
        {
            const int w = std::min (g.cw, 80);
            snapBox.setBounds (x1 + g.cw - w, y + 2, w, rh < 28 ? rh - 4 : 24);
        }
        y += rh;
        const int gap = std::min (available, 4);
        available -= gap;
        y += gap;
    }

    const int hb = std::min (std::max (g.ch - 24, 0), 26);
    // Puts the buttons' lower edge 12 px above the card's: with ch 266 they run from 586 to 612
    // and the card ends at 624.
    const int by = 346 + g.ch - hb;
    const int bw = std::min (g.cw, 124);
    showInBrowserButton.setBounds (2 * g.c + 60, by, bw, hb);
    int rest = g.cw - bw;
    const int gap = std::min (rest, 6);
    rest -= gap;
    // Gets what the first button and the gap leave, so in a narrow card this button shrinks first.
    // With cw 245 that is 245 - 124 - 6 = 115, cut to 80.
    takesButton.setBounds (2 * g.c + 60 + bw + gap, by, std::min (rest, 80), hb);

    // Keeps 44 px free at the right of each row, beside the 40 px at the end that mouseDown takes
    // as a click on the switch.
    const int X = 3 * g.c + 74, room = std::max (g.cw - 44, 0);
    const int nw = std::min (room, 80), dw = std::min (room, 100);
    lowCutBox.setBounds (X + room - nw, 396, nw, 24);
    highCutBox.setBounds (X + room - nw, 426, nw, 24);
    declickBox.setBounds (X + room - dw, 456, dw, 24);
}

//==============================================================================
void AudioItemComponent::drawCard (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    Theme::fillCard (g, area.toFloat(), 10.0f, false);
    g.setFont (Theme::font (12.0f, true));
    g.setColour (textColour);
    g.drawText (title, area.getX() + 12, area.getY() + 10, std::max (area.getWidth() - 24, 0),
                std::min (std::max (area.getHeight() - 20, 0), 16), juce::Justification::centredLeft, true);
}

void AudioItemComponent::drawSwitch (juce::Graphics& g, juce::Rectangle<int> row, bool on)
{
    // The switch is only painted, not a component: right-aligned in its row and centred in height.
    // mouseDown works out clicks from the same rows.
    const juce::Rectangle<float> pill ((float) row.getRight() - 32.0f, (float) row.getY() + (float) (row.getHeight() - 18) / 2.0f, 32.0f, 18.0f);
    g.setColour (on ? accent : juce::Colour (0xff2a2a30));
    g.fillRoundedRectangle (pill, 9.0f);
    const float cx = on ? pill.getRight() - 9.0f : pill.getX() + 9.0f;
    g.setColour (on ? juce::Colour (0xff0b0b0d) : dimText);
    g.fillEllipse (cx - 7.0f, pill.getCentreY() - 7.0f, 14.0f, 14.0f);
}

void AudioItemComponent::paintKnobLabel (juce::Graphics& g, juce::Component& c, const juce::String& caption, const juce::String& value)
{
    // Placed from the control's own bounds, so labels follow the layout. They reach 30 px past it
    // on both sides, because the text can be wider than a 40 px knob.
    const auto b = c.getBounds();
    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (mutedText);
    g.drawText (caption, b.getX() - 30, b.getBottom() + 2, b.getWidth() + 60, 14, juce::Justification::centred, false);
    g.setFont (Theme::monoFont (11.0f));
    g.setColour (textColour);
    g.drawText (value, b.getX() - 30, b.getBottom() + 16, b.getWidth() + 60, 14, juce::Justification::centred, false);
}

void AudioItemComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    auto* it = item();
    if (it == nullptr)
        return;
    auto& model = session.getModel();
    const int W = getWidth(), H = getHeight();
    const int header = std::min (H, 44);

    Theme::fillPanel (g, { 0.0f, 0.0f, (float) W, (float) header });
    g.setColour (juce::Colour (0xff5bc08e));
    g.fillRoundedRectangle (16.0f, 17.0f, 10.0f, 10.0f, 3.0f);
    const auto title = juce::File (it->file).getFileNameWithoutExtension();
    const auto titleFont = Theme::font (15.0f, true);
    // Long names are cut at 300 px, and the lane's name starts 10 px after whatever width the
    // title took.
    const int titleWidth = std::min (titleFont.getStringWidth (title) + 4, 300);
    g.setFont (titleFont);
    g.setColour (textColour);
    g.drawText (title, 34, 0, titleWidth, header, juce::Justification::centredLeft, true);
    // A lane number past the end takes the last lane. The inner max keeps the limit at 0 when
    // there are no lanes, and the name is then empty.
    const int lane = juce::jlimit (0, std::max (0, (int) model.lanes.size() - 1), it->lane);
    const auto laneName = model.lanes.empty() ? juce::String() : model.lanes[(size_t) lane].name;
    g.setFont (Theme::font (12.0f));
    g.setColour (dimText);
    g.drawText (juce::String::fromUTF8 ("Audio item \xc2\xb7 ") + laneName, 44 + titleWidth, 0, 300, header,
                juce::Justification::centredLeft, true);

    // The sharing box.
    const int w24 = std::max (W - 24, 0), a = std::min (w24, 250);
    const juce::Rectangle<int> box (w24 - a + 12, 8, a, 28);
    Theme::fillGlossy (g, box.toFloat(), 7.0f, juce::Colour (0xff070708));
    const int index = itemIndex;
    const int onChannel = model.countItemsOnAudioChannel (it->channel);
    // The text stops 100 px earlier when the "make unique" button is showing.
    auto inside = box.withTrimmedLeft (10).withTrimmedRight (10 + (onChannel > 1 ? 100 : 0));
    const int copies = model.countItemCopies (index);
    g.setFont (Theme::font (12.0f));
    if (copies >= 2)
    {
        g.setColour (dimText);
        g.drawText ("Shared by", inside, juce::Justification::centredLeft, true);
        g.setColour (textColour);
        g.drawText (juce::String (copies) + " copies", inside.withTrimmedLeft (62), juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (dimText);
        // Not a copy, but possibly still sharing: other items on the same channel are enough to
        // make it not unique.
        g.drawText (onChannel >= 2 ? "On its Track's channel" : "Unique - its own channel", inside, juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (0xff222228));
    g.fillRect (0, 44 + std::min (std::max (H - 44, 0), 84) - 1, W, 1);

    paintKnobLabel (g, gainKnob, "GAIN", gainText (it->knobGain));
    paintKnobLabel (g, panKnob, "PAN", panText (it->pan));
    paintKnobLabel (g, pitchKnob, "PITCH", pitchText (it->pitch));
    paintKnobLabel (g, speedKnob, "SPEED", juce::String (juce::roundToInt (speedKnob.getValue())) + " %");
    paintKnobLabel (g, mixerBox, "MIXER", {});

    paintWaveform (g);
    paintCards (g);
    paintFxCard (g);
}

void AudioItemComponent::paintOverChildren (juce::Graphics& g)
{
    // Under 60 px there is no room for the triangle beside the word. It has to be drawn here
    // because the button would cover anything drawn in paint.
    if (! takesButton.isVisible() || takesButton.getWidth() < 60)
        return;
    const auto b = takesButton.getBounds().toFloat();
    const float x = b.getRight() - 15.0f, y = b.getCentreY() - 1.5f;
    juce::Path triangle;
    triangle.addTriangle (x, y, x + 7.0f, y, x + 3.5f, y + 4.0f);
    g.setColour (juce::Colour (0xffa2a2ac).withAlpha (takesButton.isEnabled() ? 1.0f : 0.5f));
    g.fillPath (triangle);
}

void AudioItemComponent::paintCards (juce::Graphics& g)
{
    auto* it = item();
    if (it == nullptr)
        return;
    const auto geo = geometry();
    const int c = geo.c, cw = geo.cw, ch = geo.ch;

    drawCard (g, { 20, 358, c, ch }, "Item");
    const char* options[] = { "Reverse", "Invert phase", "Mute item", "Lock position", "Loop" };
    // The order must match the names above and the field list in mouseDown, since all three are
    // picked by the same row number.
    const bool values[] = { it->reverse, it->invertPhase, it->muted, it->locked, it->loop };
    g.setFont (Theme::font (12.0f));
    for (int k = 0; k < 5; ++k)
    {
        const juce::Rectangle<int> row (32, 394 + 28 * k, cw, 28);
        g.setColour (textColour);
        g.drawText (options[k], row, juce::Justification::centredLeft, true);
        drawSwitch (g, row, values[k]);
    }
    g.setColour (textColour);
    g.drawText ("Channel mode", 32, 534, cw, 28, juce::Justification::centredLeft, true);

    drawCard (g, { c + 34, 358, c, ch }, "Timing");
    const char* labels[] = { "Stretch", "Follow tempo", "Fade shape", "Snap offset" };
    int available = std::max (ch - 36, 0), y = 394;
    for (int row = 0; row < 4; ++row)
    {
        const int rh = std::min (available, 28);
        available -= rh;
        const juce::Rectangle<int> area (c + 46, y, cw, rh);
        g.setColour (dimText);
        g.drawText (labels[row], area, juce::Justification::centredLeft, true);
        // Only this row has a painted switch; the other three hold child components placed by
        // resized.
        if (row == 1)
            drawSwitch (g, area, it->followTempo);
        y += rh;
        const int gap = std::min (available, 4);
        available -= gap;
        y += gap;
    }

    drawCard (g, { 2 * c + 48, 358, c, ch }, "Source");
    const juce::File file (it->file);
    juce::StringArray lines;
    // %e pads a one-digit day with a space, so the trim avoids a double gap after "from".
    lines.add ((it->recordedFrom.isNotEmpty() ? "Recorded " : "File from ") + file.getCreationTime().formatted ("%e %b, %H:%M").trim());
    lines.add (it->recordedFrom.isNotEmpty() ? "From " + it->recordedFrom : juce::String ("Imported"));
    // A project without a file has no folder, and the source's full path is shown.
    const auto projectFolder = session.getProjectFile() != juce::File() ? session.getProjectFile().getParentDirectory() : juce::File();
    const auto folder = file.getParentDirectory();
    // For a file in Audio/Takes below the project this reads "Project folder › Audio › Takes". A
    // file lying directly in the project folder shows the full path, as a folder isn't its own
    // child.
    if (projectFolder != juce::File() && folder.isAChildOf (projectFolder))
        lines.add (juce::String::fromUTF8 ("Project folder \xe2\x80\xba ")
                   + folder.getRelativePathFrom (projectFolder).replace ("\\", juce::String::fromUTF8 (" \xe2\x80\xba "))
                                                               .replace ("/", juce::String::fromUTF8 (" \xe2\x80\xba ")));
    else
        lines.add (folder.getFullPathName());
    int remaining = std::max (ch - 36, 0);
    y = 394;
    g.setColour (dimText);
    for (const auto& line : lines)
    {
        // Lines that no longer fit the card get a height of 0.
        const int lh = std::min (remaining, 20);
        g.drawText (line, 2 * c + 60, y, cw, lh, juce::Justification::centredLeft, true);
        y += lh;
        remaining -= lh;
    }
}

//==============================================================================
void AudioItemComponent::mouseDown (const juce::MouseEvent& e)
{
    // Also brings itemIndex up to date, which the Follow tempo click below uses directly.
    auto* it = item();
    if (it == nullptr)
        return;

    // The waveform view first: the folder button, then the handles.
    if (getFolderButtonArea().contains (e.getPosition()))
    {
        chooseFile();
        return;
    }
    // 0 means no handle was hit, and the click goes on to the cards.
    dragHandle = hitTestHandle (e.position);
    if (dragHandle != 0)
    {
        // The whole drag is one undo step, and a drag that moves nothing none.
        session.beginGesture();
        dragChanged = false;
        return;
    }

    const auto geo = geometry();
    const int x = e.x, y = e.y;
    for (int k = 0; k < 5; ++k)
        if (x >= 32 && x < 32 + geo.cw && y >= 394 + 28 * k && y < 394 + 28 * (k + 1))
        {
            applyToItem ([k] (SessionRecords::AudioItem& i)
            {
                bool* fields[] = { &i.reverse, &i.invertPhase, &i.muted, &i.locked, &i.loop };
                *fields[k] = ! *fields[k];
            }, {});
            return;
        }
    // The second Timing row at full height: 394 plus a 28 px row and a 4 px gap. The whole row
    // takes the click, label included.
    if (x >= geo.c + 46 && x < geo.c + 46 + geo.cw && y >= 426 && y < 454)
    {
        session.getItems().getEdits().setItemFollowTempo (itemIndex, ! it->followTempo);
        return;
    }

    const int X = 3 * geo.c + 74;
    // Rows are 28 px high every 30 px, so a click in the 2 px between them does nothing.
    for (int k = 0; k < 3; ++k)
        if (x >= X && x < X + geo.cw && y >= 394 + 30 * k && y < 394 + 30 * k + 28)
        {
            // Only the name at the left and the switch at the right toggle the effect. A click in
            // the middle, around the value box, is swallowed, so missing the box doesn't flip it.
            if (x < X + 60 || x >= X + geo.cw - 40)
                toggleFx (k);
            return;
        }
    for (int i = 0; i < 4; ++i)
        if (x >= X && x < X + geo.cw && y >= 508 + 22 * i && y < 508 + 22 * i + 20)
        {
            // The right button is passed on with the slot number, so the slot's handler can tell
            // the two clicks apart.
            fxSlotClicked (i, e.mods.isRightButtonDown());
            return;
        }
}
