/*
 * Shows and edits the settings of one pad at a time, whichever editor.selectedPad names when a
 * control is used. The plugin holds the values: controls write to it with setPadValue(), and
 * refresh() reads them all back into the knobs, chips and buttons. The two pop-up menus answer
 * later, so they remember the pad they were opened for. resized() stores the rectangles in which
 * paint() then draws the header and row labels, and the nested waveform view turns the start and
 * end values into pixels and back.
 */
#include "ui/plugins/pads/PadsEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

using namespace builtin::pads;

namespace
{
const juce::Colour accent { 0xffe8b84a }, textColour { 0xffe6e6ea }, softText { 0xffa2a2ac }, mutedText { 0xff6e6e7c },
                   red { 0xffe0594b }, well { 0xff08080a };

juce::Colour mutedLabel()       { return mutedText.brighter (0.25f); }
juce::Font labelFont()          { return Theme::font (10.0f).withExtraKerningFactor (0.06f); }

// The knobs' mid points: the value at the middle of the travel (0: linear).
float knobMiddle (int setting)
{
    // These values feed setSkewFactorFromMidPoint(), so half of the knob's travel lands on them:
    // with 500, the first half covers everything up to 500 and the second half the rest.
    switch (setting)
    {
        case padVolume:     return -12.0f;
        case padAttack:     return 100.0f;
        case padDecay:
        case padRelease:    return 500.0f;
        // Zero means "no skew" to the constructor, so a setting can't ask for a skewed middle of
        // exactly 0 here.
        default:            return 0.0f;
    }
}
} // namespace

PadsEditor::PadPanel::PadPanel (PadsEditor& e) : editor (e), wave (e)
{
    wave.setTooltip ("Drag S / E to trim the sound; double-click: the whole file");
    addAndMakeVisible (wave);

    // The order is also the layout: resized() puts the first four in the upper row and the next
    // four in the lower one, and reads indices 0 to 7 without a check. Position i here and in
    // padKnobs must stay the same setting, because findKnob() and refresh() pair them by index.
    knobSettings = { padVolume, padPan, padTune, padFine, padAttack, padDecay, padSustain, padRelease };
    const auto* rows = TolvaPadsPlugin::getPadSettingTable();

    for (int s : knobSettings)
    {
        // The table is indexed by the setting number itself, not by the knob's position in the
        // panel.
        const auto& row = rows[s];
        auto* k = padKnobs.add (new LabelledKnob (row.name, row.minimum, row.maximum, row.defaultValue, 40));
        // The slider appends its suffix even to text from textFromValueFunction, so it is emptied
        // and formatPadValue() alone decides what is shown.
        k->knob.setTextValueSuffix ({});
        // An interval of 1 lets this knob stop on whole values only.
        if (s == padTune)
            k->knob.setRange (row.minimum, row.maximum, 1.0);
        if (const float middle = knobMiddle (s); middle != 0.0f)
            k->knob.setSkewFactorFromMidPoint (middle);
        k->valueText = [s] (double v) { return TolvaPadsPlugin::formatPadValue (s, (float) v); };
        k->knob.textFromValueFunction = k->valueText;
        // The pad is looked up at each change rather than captured, which lets one set of knobs
        // serve whichever pad is selected.
        k->onChange = [this, s] (double v) { editor.plugin.setPadValue (editor.selectedPad, s, (float) v); };
        // The knob that stores these two lambdas is a member of k, so the raw pointer can't
        // outlive what it points to.
        k->knob.onDragStart = [k] { k->dragging = true; };
        k->knob.onDragEnd = [k] { k->dragging = false; };
        addAndMakeVisible (k);
    }

    struct ChipSetup { Chip* chip; const char* tip; std::function<void()> click; };
    auto& plugin = editor.plugin;
    // On/off settings are stored as floats, with 0.5 and above meaning on: 1.0 becomes 0.0, and
    // 0.0 becomes 1.0. The new state is worked out from the plugin's value, not from how the chip
    // looks. The plugin reference stays valid after the constructor returns, since it refers to
    // the editor's plugin and not to a local object.
    auto toggle = [this, &plugin] (int setting)
    {
        const int p = editor.selectedPad;
        plugin.setPadValue (p, setting, plugin.getPadValue (p, setting) >= 0.5f ? 0.0f : 1.0f);
    };
    // The first two chips write the two values of the same setting, so clicking the lit one
    // changes nothing. The other two copy the local toggle lambda into their handlers, as it is
    // gone once the constructor ends.
    for (auto& c : { ChipSetup { &oneShotChip, "Plays to the end (or the E mark), however short the hit",
                                 [this, &plugin] { plugin.setPadValue (editor.selectedPad, padMode, 0.0f); } },
                     ChipSetup { &gateChip, "Plays while the pad (or key) is held, then the Release",
                                 [this, &plugin] { plugin.setPadValue (editor.selectedPad, padMode, 1.0f); } },
                     ChipSetup { &reverseChip, "Plays the sound backwards", [toggle] { toggle (padReverse); } },
                     ChipSetup { &cutItselfChip, "A new hit stops this pad's last one (an 808 doesn't ring under the next)",
                                 [toggle] { toggle (padCutItself); } } })
    {
        c.chip->setTooltip (c.tip);
        c.chip->onClick = c.click;
        addAndMakeVisible (c.chip);
    }

    chokeKey.setTooltip ("Pads in the same group cut each other off (an open hi-hat stopped by the closed one, one 808 at a time)");
    chokeKey.onClick = [this] { showChokeMenu(); };
    outputKey.setTooltip ("Where this pad plays: with the other pads, or on its own Mixer track");
    outputKey.onClick = [this] { showOutputMenu(); };
    addAndMakeVisible (chokeKey);
    addAndMakeVisible (outputKey);

    chooseButton.setTooltip ("Choose a sound for this pad from anywhere");
    // editor.pads is followed at the click, not here, so it needn't exist yet while this panel is
    // being built.
    chooseButton.onClick = [this] { editor.pads->chooseFile (editor.selectedPad); };
    clearButton.onClick = [this] { editor.plugin.clearPad (editor.selectedPad); };
    addAndMakeVisible (chooseButton);
    addAndMakeVisible (clearButton);

    // This needs a valid selectedPad, so the editor must set one before it constructs the panel.
    refresh();
}

PadsEditor::Chip& PadsEditor::PadPanel::getChip (int which) noexcept
{
    // Any number other than 0, 1 or 2 gives the last chip, so a wrong index isn't reported.
    switch (which)
    {
        case 0:  return oneShotChip;
        case 1:  return gateChip;
        case 2:  return reverseChip;
        default: return cutItselfChip;
    }
}

PadsEditor::LabelledKnob* PadsEditor::PadPanel::findKnob (int setting) const
{
    // Settings shown by chips or buttons, such as padMode or padChoke, have no knob and give
    // nullptr.
    for (size_t i = 0; i < knobSettings.size(); ++i)
        if (knobSettings[i] == setting)
            return padKnobs[(int) i];
    return nullptr;
}

void PadsEditor::PadPanel::setKnobValue (int setting, double value)
{
    // The slider's change callbacks run before this returns, as they would for a turn by hand. The
    // knob's range still applies, so a value beyond it is clipped, and a setting without a knob is
    // ignored.
    if (auto* k = findKnob (setting))
        k->knob.setValue (value, juce::sendNotificationSync);
}

void PadsEditor::PadPanel::refresh()
{
    auto& plugin = editor.plugin;
    const int p = editor.selectedPad;

    for (size_t i = 0; i < knobSettings.size(); ++i)
        padKnobs[(int) i]->show (plugin.getPadValue (p, knobSettings[i]));

    // Both mode chips are derived from one value, which keeps them from being lit together.
    // Setting the chips without notification stops a refresh from firing their click handlers and
    // writing to the plugin.
    const float mode = plugin.getPadValue (p, padMode);
    oneShotChip.setToggleState (mode < 0.5f, juce::dontSendNotification);
    gateChip.setToggleState (mode >= 0.5f, juce::dontSendNotification);
    reverseChip.setToggleState (plugin.getPadValue (p, padReverse) >= 0.5f, juce::dontSendNotification);
    cutItselfChip.setToggleState (plugin.getPadValue (p, padCutItself) >= 0.5f, juce::dontSendNotification);

    // The group is stored as a float and rounded before use: 3.0 shows "Group 3" and lights the
    // button, 0.0 shows "Off".
    const int choke = juce::roundToInt (plugin.getPadValue (p, padChoke));
    chokeKey.setButtonText (choke != 0 ? "Group " + juce::String (choke) : juce::String ("Off"));
    chokeKey.lit = choke > 0;

    // A pad counts as having its own track only if its output value is on, the hook is installed
    // and the hook returns a track.
    std::optional<int> track;
    if (plugin.getPadValue (p, padOutput) >= 0.5f && PadsEditor::getPadTrackHook)
        track = PadsEditor::getPadTrackHook (plugin, p);
    const auto names = PadsEditor::mixerTrackNamesHook ? PadsEditor::mixerTrackNamesHook() : juce::StringArray();
    // The names come from a separate hook, so the track number is checked against them before it
    // is used as an index.
    outputKey.setButtonText (track.has_value() && *track >= 0 && *track < names.size() ? names[*track]
                                                                                      : juce::String ("With the other pads"));
    outputKey.lit = track.has_value();

    // An empty File means the pad has no sound assigned. A pad whose file has gone missing still
    // has a path, so it can be cleared.
    clearButton.setEnabled (plugin.getPadFile (p) != juce::File());

    chokeKey.repaint();
    outputKey.repaint();
    wave.repaint();
    repaint();
}

void PadsEditor::PadPanel::showChokeMenu()
{
    // The menu is asynchronous and the selection may move while it is open; the choice goes to the
    // pad it was opened for.
    const int p = editor.selectedPad;
    const float choke = editor.plugin.getPadValue (p, padChoke);
    juce::PopupMenu menu;
    // Item numbers start at 100 because a dismissed menu returns 0. "Off" is 100 and group 3 is
    // 103, so subtracting 100 gives the value to store.
    menu.addItem (100, "Off", true, choke < 0.5f);
    for (int k = 1; k <= 8; ++k)
        menu.addItem (100 + k, "Group " + juce::String (k), true, juce::roundToInt (choke) == k);

    // The panel can be deleted while the menu is still open; the safe pointer then reads as null
    // and the answer is dropped.
    juce::Component::SafePointer<PadPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chokeKey), [safe, p] (int result)
    {
        if (safe != nullptr && result >= 100)
            safe->editor.plugin.setPadValue (p, padChoke, (float) (result - 100));
    });
}

void PadsEditor::PadPanel::showOutputMenu()
{
    auto& plugin = editor.plugin;
    const int p = editor.selectedPad;
    std::optional<int> current;
    if (PadsEditor::getPadTrackHook)
        current = PadsEditor::getPadTrackHook (plugin, p);

    juce::PopupMenu menu;
    menu.addItem (1, "With the other pads (the Sampler's Mixer track)", true, ! current.has_value());
    // Tracks are offered only when they can be both named and assigned.
    if (PadsEditor::mixerTrackNamesHook && PadsEditor::setPadTrackHook)
    {
        menu.addSeparator();
        const auto names = PadsEditor::mixerTrackNamesHook();
        // A track's item number is 100 plus its position in the names, so the list position is
        // what reaches the hook as the track number.
        for (int i = 0; i < names.size(); ++i)
            menu.addItem (100 + i, names[i], true, current.has_value() && *current == i);
    }

    juce::Component::SafePointer<PadPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&outputKey), [safe, p] (int result)
    {
        if (safe != nullptr)
            safe->outputMenuChosen (p, result);
    });
}

void PadsEditor::PadPanel::outputMenuChosen (int p, int result)
{
    // Takes the pad as an argument, because selectedPad may have changed since the menu opened. A
    // result of 0, from a dismissed menu, matches neither branch and only causes a refresh.
    auto& plugin = editor.plugin;
    if (result == 1)
    {
        plugin.setPadValue (p, padOutput, 0.0f);
        if (PadsEditor::setPadTrackHook)
            PadsEditor::setPadTrackHook (plugin, p, std::nullopt);
    }
    else if (result >= 100 && PadsEditor::setPadTrackHook)
    {
        // The value and the hook's track go together: refresh() names a track only when both are
        // set. A result of 103 assigns track 3.
        plugin.setPadValue (p, padOutput, 1.0f);
        PadsEditor::setPadTrackHook (plugin, p, result - 100);
    }
    refresh();
}

void PadsEditor::PadPanel::resized()
{
    // Each strip is cut off the top of what is left, so the order of the calls below is the order
    // on screen. The full width is kept for the knob columns.
    auto r = getLocalBounds().reduced (14);
    const int w = r.getWidth();
    headerArea = r.removeFromTop (46);
    pathArea = r.removeFromTop (16);
    r.removeFromTop (8);

    auto buttons = r.removeFromTop (28);
    clearButton.setBounds (buttons.removeFromRight (72));
    buttons.removeFromRight (8);
    chooseButton.setBounds (buttons.removeFromRight (96));

    r.removeFromTop (10);
    wave.setBounds (r.removeFromTop (112));
    r.removeFromTop (14);

    for (int rowIndex = 0; rowIndex < 2; ++rowIndex)
    {
        auto knobRow = r.removeFromTop (78);
        // Integer division may leave a few pixels at the right: a width of 402 gives four columns
        // of 100 and 2 spare.
        for (int c = 0; c < 4; ++c)
            padKnobs[rowIndex * 4 + c]->setBounds (knobRow.removeFromLeft (w / 4));
    }

    // Captures the remaining area by reference, so each call uses up 28 pixels of it. The second
    // chip shrinks to fit: in a row 200 wide, 64 + 88 + 6 are taken first, and a wanted 96 becomes
    // 42.
    auto chipRow = [&] (juce::Rectangle<int>& label, juce::Component& first, juce::Component& second, int firstWidth, int secondWidth)
    {
        auto row = r.removeFromTop (28);
        label = row.removeFromLeft (64);
        first.setBounds (row.removeFromLeft (firstWidth));
        row.removeFromLeft (6);
        second.setBounds (row.removeFromLeft (std::min (secondWidth, row.getWidth())));
    };

    r.removeFromTop (6);
    chipRow (modeLabel, oneShotChip, gateChip, 88, 64);
    r.removeFromTop (10);
    chipRow (playLabel, reverseChip, cutItselfChip, 88, 96);
    r.removeFromTop (10);
    {
        auto row = r.removeFromTop (28);
        chokeLabel = row.removeFromLeft (64);
        chokeKey.setBounds (row);
    }
    r.removeFromTop (10);
    {
        auto row = r.removeFromTop (28);
        outputLabel = row.removeFromLeft (64);
        outputKey.setBounds (row);
    }
}

void PadsEditor::PadPanel::paint (juce::Graphics& g)
{
    auto& plugin = editor.plugin;
    const int p = editor.selectedPad;
    Theme::fillCard (g, getLocalBounds().toFloat(), 10.0f, false);

    g.setFont (Theme::font (26.0f, true));
    g.setColour (accent);
    g.drawText (TolvaPadsPlugin::padLabel (p), headerArea.withWidth (std::min (58, headerArea.getWidth())), juce::Justification::centredLeft, false);

    const auto name = plugin.getPadSoundName (p);
    g.setFont (Theme::font (16.0f, true));
    g.setColour (textColour);
    // The name starts after the 58 pixels of the pad label and stops 40 short of the right edge,
    // where the note name is drawn. A header 300 wide leaves it 202.
    g.drawText (name.isEmpty() ? juce::String ("Empty pad") : name,
                headerArea.withTrimmedLeft (58).withWidth (std::max (0, headerArea.getWidth() - 58 - 40)),
                juce::Justification::centredLeft, true);

    g.setFont (Theme::monoFont (12.0f));
    g.setColour (softText);
    // Pad index 0 stands for note number 36, index 1 for 37 and so on.
    g.drawText (TolvaPadsPlugin::noteName (p + 36), headerArea, juce::Justification::centredRight, false);

    g.setFont (Theme::font (10.5f));
    const auto file = plugin.getPadFile (p);
    if (const auto message = plugin.getPadMessage (p); message.isNotEmpty())
    {
        // Why the last sound handed to the pad was refused, or what was cut.
        g.setColour (red);
        g.drawText (message, pathArea, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (mutedText);
        // Only the last folder and the file name are shown: /samples/Kicks/deep.wav reads "Kicks /
        // deep.wav".
        g.drawText (file != juce::File() ? file.getParentDirectory().getFileName() + " / " + file.getFileName()
                                         : juce::String ("Drag a sound from the library onto a pad"),
                    pathArea, juce::Justification::centredLeft, true);
    }

    g.setFont (labelFont());
    g.setColour (mutedLabel());
    // The first pair is spelled out so that the compiler can work out the list's type; the others
    // convert to it.
    for (auto [text, area] : { std::pair { "Mode", modeLabel }, { "Play", playLabel }, { "Choke", chokeLabel }, { "Output", outputLabel } })
        g.drawText (juce::String (text).toUpperCase(), area, juce::Justification::centredLeft, false);
}

//==============================================================================
PadsEditor::PadPanel::Wave::Wave (PadsEditor& e) : editor (e) {}

void PadsEditor::PadPanel::Wave::paint (juce::Graphics& g)
{
    auto& plugin = editor.plugin;
    const int p = editor.selectedPad;
    const auto bounds = getLocalBounds().toFloat();
    Theme::fillGlossy (g, bounds, 8.0f, well);

    const auto sound = plugin.getPadSound (p);
    // Without a sound of at least two frames, the text at the end of the function is drawn
    // instead.
    if (sound != nullptr && sound->length > 1)
    {
        const float s = plugin.getPadValue (p, padStart), e = plugin.getPadValue (p, padEnd);
        const float W = (float) getWidth(), H = (float) getHeight();
        // A full-scale peak reaches 42 % of the height on each side of the middle: at a height of
        // 112, about 47 pixels above and below 56.
        const float cy = H / 2.0f, a = 0.42f * H;
        // Leaves 6 pixels free at each side. The marks and the mouse handlers use the same margin,
        // so all of them must change together.
        const int n = std::max (1, getWidth() - 12);
        // Channels 0 and 1 are both read directly, so a pad sound's buffer needs two channels.
        const auto* l = sound->buffer.getReadPointer (0);
        const auto* r = sound->buffer.getReadPointer (1);
        const auto length = (juce::int64) sound->length;
        // The marks may be dragged past each other, so the highlighted range is sorted first.
        const float lo = std::min (s, e), hi = std::max (s, e);

        for (int i = 0; i < n; ++i)
        {
            // Each column covers its share of the frames, computed in 64 bits so that the product
            // can't overflow an int. With 480000 frames and 300 columns that is 1600 frames each,
            // read in steps of 25, which is 64 reads; no column needs more than 127, however long
            // the sound. A sound with fewer frames than columns still gets one frame per column.
            const auto from = (juce::int64) i * length / n;
            const auto to = std::max (from + 1, (juce::int64) (i + 1) * length / n);
            const auto k = std::max ((juce::int64) 1, (to - from) / 64);
            float mn = 0.0f, mx = 0.0f;
            for (auto f = from; f < to && f < length; f += k)
            {
                const float v = 0.5f * (l[f] + r[f]);
                mn = std::min (mn, v);
                mx = std::max (mx, v);
            }
            const float x = (float) i / (float) n;
            g.setColour (x >= lo && x <= hi ? accent.withAlpha (0.85f) : mutedText.withAlpha (0.45f));
            // Peaks beyond full scale are clipped to the drawing height. The extra pixel keeps
            // silence visible as a thin line.
            g.drawVerticalLine (i + 6, cy - std::min (mx, 1.0f) * a, cy - std::max (mn, -1.0f) * a + 1.0f);
        }

        for (auto [value, letter] : { std::pair { s, "S" }, { e, "E" } })
        {
            // Value 0 lands at 6 and value 1 at the width minus 6; in a view 312 wide, 0.5 is at
            // 156.
            const float mx = (W - 12.0f) * value + 6.0f;
            g.setColour (accent);
            g.fillRect (mx - 1.0f, 4.0f, 2.0f, H - 8.0f);
            g.fillRoundedRectangle (mx - 7.0f, 4.0f, 14.0f, 14.0f, 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Theme::font (10.0f, true));
            g.drawText (letter, juce::Rectangle<float> (mx - 7.0f, 4.0f, 14.0f, 14.0f), juce::Justification::centred, false);
        }

        // The waveform itself isn't mirrored, so this word is the only sign of reversed playback
        // here.
        if (plugin.getPadValue (p, padReverse) >= 0.5f)
        {
            g.setFont (labelFont());
            g.setColour (accent);
            g.drawText ("REVERSED", bounds.reduced (8.0f, 6.0f), juce::Justification::bottomRight, false);
        }
        return;
    }

    g.setFont (Theme::font (12.0f));
    g.setColour (mutedText);
    const auto text = plugin.getPadFile (p) == juce::File() ? "Drop a sound here, or onto a pad"
                    : plugin.isPadMissing (p)              ? "The file can't be found"
                                                           : "Loading...";
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void PadsEditor::PadPanel::Wave::mouseDown (const juce::MouseEvent& e)
{
    auto& plugin = editor.plugin;
    const int p = editor.selectedPad;
    const float u = (float) getWidth() - 12.0f;
    const float s = plugin.getPadValue (p, padStart), en = plugin.getPadValue (p, padEnd);
    // Picks the nearer mark, and the start mark on a tie. In a view 312 wide with the marks at 6
    // and 306, a press at 100 takes the start mark. The press then counts as a drag, so the mark
    // jumps to the pointer at once.
    draggedMark = std::abs (e.position.x - (u * s + 6.0f)) <= std::abs (e.position.x - (u * en + 6.0f)) ? padStart : padEnd;
    mouseDrag (e);
}

void PadsEditor::PadPanel::Wave::mouseDrag (const juce::MouseEvent& e)
{
    // Reverses the mapping used in paint(): in a view 312 wide, x = 156 gives 0.5. The lower bound
    // of 1 avoids dividing by zero in a very narrow view.
    const float value = juce::jlimit (0.0f, 1.0f, (e.position.x - 6.0f) / (float) std::max (1, getWidth() - 12));
    editor.plugin.setPadValue (editor.selectedPad, draggedMark, value);
    repaint();
}

void PadsEditor::PadPanel::Wave::mouseDoubleClick (const juce::MouseEvent&)
{
    // The presses of the double-click have already moved a mark through mouseDown(), so both ends
    // are written.
    editor.plugin.setPadValue (editor.selectedPad, padStart, 0.0f);
    editor.plugin.setPadValue (editor.selectedPad, padEnd, 1.0f);
    repaint();
}
