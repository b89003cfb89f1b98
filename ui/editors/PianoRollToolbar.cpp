// The piano roll's title row and toolbar: clickable regions it lays out and
// paints itself (tools, the Scale, Snap, Quantise and Colour-by drop-downs,
// the two switches, the channel name) and the menus they open. Message thread.

#include "ui/editors/PianoRoll.h"

#include "session/Session.h"
#include "session/ops/SessionPreview.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/ops/SessionSequences.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

// Toolbar layout, menus and painting all take their snap text from here, so the width measured for
// the drop-down fits the text later drawn in it. The Snap menu passes indices 0 to 9.
juce::String pianoRollSnapText (int index);

namespace
{
// Indexed by semitones above C, so a scaleRoot of 9 reads "A". Readers either loop over 0 to 11 or
// clamp to that range first.
const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
// The position in this array is the colourBy value itself. A new entry also needs the limits of 0
// to 2 and the loop over three items raised wherever the array is read.
const char* const colourNames[] = { "Velocity", "Pitch", "Channel" };

// One SVG path per tool, in the order of the tool value, which is the region id minus one. The
// paths are drawn in a 16 by 16 space and stroked, not filled.
const char* const toolIcons[] = {
    "M4.5 2.5v12.2l3.2-3 2.3 5 2.2-1-2.3-4.9h4.4z",
    "M2.6 2.6L6.5 3.9L14.9 12.3L15.9 15.3L12.1 12.9L3.9 6.5ZM3.1 3.1L4.6 4.6",
    "M2.5 2.7L5.6 3.3L7.1 4.6L4.6 7.1L2.8 4.8ZM7.2 4.5L9.2 7.1L7.1 9.2L4.5 7.2ZM9.1 7.2L16.2 15L15 16.2L7.2 9.1Z",
    "M3 3l10 10M13 3l-4 4M7 9l-4 4",
    "M3 13L13 3M8 3h5v5",
    "M2 6h3l4-3v10l-4-3H2zM11 6l3 4M14 6l-3 4",
};

// Rounds up so a fraction of a pixel can't clip the last letter. The 12 point size has to match
// the fonts paintHeader uses for labels and values, because the regions are sized from this
// measurement.
int textWidth (const juce::String& text, bool semibold)
{
    return (int) std::ceil (Theme::font (12.0f, semibold).getStringWidthFloat (text));
}
} // namespace

// Type 0 or below reads "Off" whatever the root is. Otherwise the root name and the lower-cased
// scale name are joined; a root of 2 with a scale named "Minor" gives "D minor". Both indices are
// clamped, so an out-of-range value in the model can't read past either list.
juce::String PianoRoll::getScaleText() const
{
    const auto& model = session.getModel();
    if (model.scaleType <= 0)
        return "Off";
    const auto& names = SessionModel::getScaleNames();
    return juce::String (noteNames[juce::jlimit (0, 11, model.scaleRoot)]) + " "
         + names[juce::jlimit (0, names.size() - 1, model.scaleType)].toLowerCase();
}

// The order of the tests decides the answer: MIDI control wins over a plugin, and a plugin that is
// found wins over the model's own instrument field. That field is consulted last, to tell a
// channel with an instrument set but no plugin found from a plain sampler channel. An invalid
// channel gives an empty string.
juce::String PianoRoll::getInstrumentText() const
{
    const auto& model = session.getModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()))
        return {};
    auto& midiControl = session.getMidiControl();
    if (midiControl.isMidiControlChannel (channel))
        return juce::String::fromUTF8 ("MIDI control \xe2\x86\x92 ") + midiControl.getControlTargetText (channel);
    if (auto* plugin = session.findInstrumentPlugin (channel))
        return plugin->getName();
    return model.channels[(size_t) channel].instrument ? "No instrument" : "Tolva Sampler";
}

// Rebuilds the whole region list from the current texts, so it has to run again whenever a
// drop-down's value changes width. Ids 1 to 6 are tools, 20 to 23 drop-downs, 24 and 25 switches
// and 26 the channel name; clicking, menu handling and painting all depend on these numbers.
void PianoRoll::layoutToolbar()
{
    regions.clear();
    const auto x0 = 0, y0 = 0, w = getWidth();
    const auto y = y0 + 42;
    // Tools are 28 wide on a 32 pitch: the third starts at 15 + 64 = 79 and the last ends at 203,
    // inside the dark well that paintHeader draws from 12 to 210.
    for (int i = 0; i < 6; ++i)
        regions.push_back ({ { x0 + 15 + 32 * i, y, 28, 28 }, i + 1 });

    auto x = x0 + 226;
    // Moves x past the label, adds the region, then moves x on to the next control. With x at 226,
    // a label 30 wide and a value 60 wide, the region starts at 264, is 100 wide, and x ends at
    // 380. The label lies outside the region, so only the button part is in it.
    auto dropdown = [&] (const juce::String& label, const juce::String& value, int id, int extra)
    {
        if (label.isNotEmpty())
            x += textWidth (label, false) + 8;
        const auto width = textWidth (value, true) + extra;
        regions.push_back ({ { x, y, width, 28 }, id });
        x += width + 16;
    };
    dropdown ("Scale", getScaleText(), 20, 40);
    dropdown ("Snap", pianoRollSnapText (snap), 21, 40);
    // The extra is 58 instead of 40 because the Quantise button also holds a small bar icon, for
    // which painting takes 18 off the left of the text.
    dropdown ({}, "Quantise", 22, 58);
    dropdown ("Colour by", colourNames[juce::jlimit (0, 2, colourBy)], 23, 40);
    for (auto [text, id] : { std::pair<const char*, int> { "Ghost notes", 24 }, { "Hear notes", 25 } })
    {
        // The 24 covers the 14 wide tick box, the gap of 6 before the text and 4 to spare.
        const auto width = textWidth (text, false) + 24;
        regions.push_back ({ { x, y, width, 28 }, id });
        x += width + 16;
    }
    // Takes back the gap added after the last switch, leaving that switch's right edge.
    const auto hearRight = x - 16;
    const auto right = x0 + 12 + std::max (w - 24, 0);
    // The slider takes what is left, between 60 and 140. With the right limit at 988 and the
    // switches ending at 850, 988 - 850 - 66 gives 72. Below 60 the clamp would push it into the
    // switches, which the visibility test on the lines below catches.
    const auto width = juce::jlimit (60, 140, right - hearRight - 66);
    zoomSlider.setBounds (right - width, y0 + 45, width, 22);
    // The 40 leaves room for the "Zoom" text painted to the left of the slider. In effect the
    // slider is hidden once 116 pixels or fewer remain between the switches and the right limit.
    zoomSlider.setVisible (hearRight + 16 < right - width - 40);
    // Added empty because its size depends on the laid-out title text, which paintHeader measures
    // and writes back. A new layout therefore needs a repaint before this region has an area
    // again.
    regions.push_back ({ {}, 26 });
}

// Takes the area in this component's coordinates and returns at once; the action runs later, when
// an item is picked. The layout and repaint come after the action because the choice may have
// changed the text, and so the width, of a drop-down.
void PianoRoll::showMenuAt (juce::PopupMenu& menu, juce::Rectangle<int> area, std::function<void (int)> action,
                            int minimumWidth)
{
    // The menu may still be open when the piano roll is deleted. The pointer then turns null, and
    // the callback must test it before calling the action, since the actions capture a plain this.
    juce::Component::SafePointer<PianoRoll> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this)
                                                  .withTargetScreenArea (localAreaToGlobal (area))
                                                  .withMinimumWidth (minimumWidth),
                        [self, action] (int result)
                        {
                            // A result of 0 means the menu was dismissed without a choice, which
                            // is why item ids start at 1 or higher.
                            if (self == nullptr || result <= 0)
                                return;
                            action (result);
                            self->layoutToolbar();
                            self->repaint();
                        });
}

// Tools and switches act at once and return. The other ids fill a menu and fall out of the switch
// to the shared call at the end, which hands the picked item to menuChoice with the same region
// id. Item numbers set here must match the ranges decoded there.
void PianoRoll::toolbarClicked (int id, juce::Rectangle<int> area)
{
    const auto& model = session.getModel();
    juce::PopupMenu menu;
    switch (id)
    {
        case 1: case 2: case 3: case 4: case 5: case 6:
            setTool (id - 1);
            return;
        case 20:
        {
            const auto& names = SessionModel::getScaleNames();
            // Three number ranges share this menu: 200 upwards for scale types, 100 to 111 for
            // keys in the submenu, and 300 for fitting notes. They must not overlap, as menuChoice
            // tells them apart by value alone.
            for (int i = 0; i < names.size(); ++i)
                menu.addItem (200 + i, names[i], true, model.scaleType == i);
            menu.addSeparator();
            juce::PopupMenu keys;
            for (int i = 0; i < 12; ++i)
                keys.addItem (100 + i, noteNames[i], true, model.scaleRoot == i);
            menu.addSubMenu (juce::String ("Key: ") + noteNames[juce::jlimit (0, 11, model.scaleRoot)], keys);
            menu.addSeparator();
            menu.addItem (300, "Fit notes to scale", model.scaleType > 0);
            break;
        }
        case 21:
            // Items are numbered one above the snap index because 0 is the dismissed result. Index
            // 3 becomes item 4, and menuChoice subtracts the one again.
            for (int i = 0; i < 10; ++i)
                menu.addItem (i + 1, pianoRollSnapText (i), true, snap == i);
            break;
        case 22:
        {
            // With no snap length there is no grid to move notes to, so the three quantise items
            // are greyed out. Legato and humanise stay available.
            const auto snapOn = getSnapLength() > 0.0;
            menu.addSectionHeader ("To snap (" + pianoRollSnapText (snap) + ")"
                                   + (getSelectedIndices().empty() ? " (all notes)" : " (selected notes)"));
            menu.addItem (1, "Quantise start times\tQ", snapOn);
            menu.addItem (2, "Quantise starts and ends\tCtrl+Q", snapOn);
            menu.addItem (3, "Quantise 50 %", snapOn);
            menu.addSeparator();
            menu.addItem (4, "Legato (notes reach the next one)\tCtrl+L");
            menu.addItem (5, "Humanise timing and velocity\tCtrl+H");
            menu.addItem (6, "Fit to scale (" + getScaleText() + ")", model.scaleType > 0);
            break;
        }
        case 23:
            for (int i = 0; i < 3; ++i)
                menu.addItem (i + 1, colourNames[i], true, colourBy == i);
            break;
        case 24:
            ghostNotes = ! ghostNotes;
            repaint();
            return;
        case 25:
            hearNotes = ! hearNotes;
            // Switching the option off also ends whatever is sounding at that moment, not just
            // later notes.
            if (! hearNotes)
                stopHearing();
            repaint();
            return;
        case 26:
            for (int i = 0; i < (int) model.channels.size(); ++i)
                menu.addItem (i + 1, model.channels[(size_t) i].name, true, i == channel);
            break;
        default:
            // An unknown id leaves here, before an empty menu could be shown.
            return;
    }
    showMenuAt (menu, area, [this, id] (int result) { menuChoice (id, result); });
}

// Decodes an item number according to the menu it came from. Positive ids are toolbar regions; -1
// and -2 stand for the lane menu and the controller chooser, which have no region in the toolbar.
void PianoRoll::menuChoice (int regionId, int result)
{
    auto& model = session.getModel();
    switch (regionId)
    {
        case 20:
            // For example, 109 sets root 9 and 203 sets type 3. A number outside the three ranges
            // changes nothing.
            if (result >= 100 && result <= 111)
                session.getPreview().setScaleRoot (result - 100);
            else if (result >= 200 && result < 200 + SessionModel::getScaleNames().size())
                session.getPreview().setScaleType (result - 200);
            else if (result == 300)
            {
                fitToScale();
                return;
            }
            else
                return;
            break;
        case 21:
            snap = juce::jlimit (0, 9, result - 1);
            break;
        case 22:
            // Items 1 to 5 go through unchanged, so the order of the Quantise menu is also the
            // operation numbering that applyNoteOperation receives.
            if (result <= 5)
                applyNoteOperation (result);
            else if (result == 6)
                fitToScale();
            break;
        case 23:
            colourBy = juce::jlimit (0, 2, result - 1);
            break;
        case 26:
            // Checked again because the channel list may have shrunk while the menu was open.
            if (juce::isPositiveAndBelow (result - 1, (int) model.channels.size()))
            {
                setChannel (result - 1);
                session.getChannels().selectChannel (result - 1);
                // Read back from the session after the selection call, so the order matters:
                // earlier it would store the previous channel.
                lastSeenSelectedChannel = session.getSelection().selectedChannel;
            }
            break;
        case -1:   // lane menu
            // The exact values 5000 and 5001 have to be tested before the open-ended range from
            // 100, or they would be taken as lanes 4900 and 4901.
            if (result >= 1 && result <= 6)
                showNoteProperty (result - 1);
            else if (result == 5000)
                showControllerChooser();
            else if (result == 5001)
            {
                session.getSequences().clearControllerLane (channel, controller);
            }
            else if (result >= 100)
                showControllerLane (result - 100);
            break;
        case -2:   // controller chooser
            // Numbers 100 to 999 carry a controller lane plus 100; from 1000 upwards they carry a
            // position in this channel's list of plugin parameters.
            if (result >= 100 && result < 1000)
                showControllerLane (result - 100);
            else if (result >= 1000)
            {
                // The closing colon keeps channel 1 from also matching the targets of channel 12.
                const auto prefix = "ch:" + juce::String (channel) + ":";
                std::vector<juce::String> targets;
                // The list is built afresh, and the position counts only targets of this channel.
                // The menu's numbering must follow the same filter and order, or a different
                // parameter would open.
                for (auto& t : session.getTargets().getParameterTargets())
                    if (t.target.startsWith (prefix))
                        targets.push_back (t.target);
                const auto k = result - 1000;
                // Covers a target list that became shorter between opening the menu and choosing.
                if (! juce::isPositiveAndBelow (k, (int) targets.size()))
                    break;
                const auto lane = session.getSequences().getOrAddParameterLane (channel, targets[(size_t) k]);
                // A negative lane is reported to the user as all parameter lanes being taken; any
                // other value is a lane number that can be shown directly.
                if (lane < 0)
                    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Plugin parameter",
                        "This channel already has " + juce::String (SessionRecords::parameterLaneCount)
                        + " plugin-parameter lanes. Clear one to use another parameter.");
                else
                    showControllerLane (lane);
            }
            break;
        default:
            break;
    }
}

//==============================================================================
void PianoRoll::paintHeader (juce::Graphics& g)
{
    // Paints the title row down to 34 and the toolbar below it. It also writes state: the channel
    // name's area is measured here and stored in region 26, so layoutToolbar must have created the
    // regions beforehand.
    const auto w = getWidth();
    const auto& model = session.getModel();
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillRect (0, 0, w, 34);
    g.setColour (juce::Colour (0xff222228));
    g.fillRect (0, 33, w, 1);

    auto x = 14;
    // x and remaining move together, so each title part gets at most the space left. At a width of
    // 100 the logo takes 70 of 72 and the "Piano roll" text only 2.
    auto remaining = w - 28;
    const auto logo = std::min (remaining, 70);
    g.setColour (Theme::accent);
    g.setFont (Theme::logoFont (22.0f));
    g.drawText ("Tolva", x, 0, logo, 33, juce::Justification::centredLeft, false);
    x += logo;
    remaining -= logo;
    const auto title = std::min (remaining, 84);
    g.setColour (Theme::text);
    g.setFont (Theme::font (14.0f, true));
    g.drawText ("Piano roll", x, 0, title, 33, juce::Justification::centredLeft, false);
    x += title;
    remaining -= title;

    // Cleared first, so the area of an earlier name isn't kept when the channel is no longer
    // valid.
    channelNameArea = {};
    if (juce::isPositiveAndBelow (channel, (int) model.channels.size()))
    {
        juce::AttributedString line;
        line.append (model.channels[(size_t) channel].name + juce::String::fromUTF8 ("  \xc2\xb7  "), Theme::font (12.0f), Theme::textDim);
        if (juce::isPositiveAndBelow (model.currentSequence, (int) model.sequences.size()))
            line.append (model.sequences[(size_t) model.currentSequence].name, Theme::font (12.0f, true), Theme::text);
        line.append (juce::String::fromUTF8 ("  \xc2\xb7  ") + getInstrumentText(), Theme::font (12.0f), Theme::textDim);
        line.setJustification (juce::Justification::centredLeft);
        line.setWordWrap (juce::AttributedString::none);
        // Keeps 200 pixels free at the right for the monitor text; the lower limit of 0 avoids a
        // negative width in a narrow window.
        const auto area = juce::Rectangle<float> ((float) x, 0.0f, (float) std::max (remaining - 200, 0), 33.0f);
        juce::TextLayout layout;
        layout.createLayout (line, area.getWidth());
        layout.draw (g, area);
        // Follows the width of the text as laid out, not the space offered, so the blank part of
        // the title row doesn't open the channel menu.
        channelNameArea = { x, 6, (int) std::ceil (layout.getWidth()) + 6, 22 };
        for (auto& r : regions)
            if (r.id == 26)
                r.bounds = channelNameArea;
    }

    juce::String where ("Floating");
    if (auto* top = getTopLevelComponent(); top != nullptr && top->isOnDesktop())
    {
        // The centre point picks one monitor for a window that straddles two. If no display
        // contains it, the text stays "Floating"; on the second display it reads with "Monitor 2"
        // added.
        const auto centre = top->getScreenBounds().getCentre();
        const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
        for (int i = 0; i < displays.size(); ++i)
            if (displays.getReference (i).totalArea.contains (centre))
                where << juce::String::fromUTF8 ("  \xc2\xb7  Monitor ") << (i + 1);
    }
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText (where, 0, 0, w - 14, 33, juce::Justification::centredRight, true);

    Theme::fillPanel (g, juce::Rectangle<float> (0.0f, 34.0f, (float) w, 44.0f));
    Theme::fillGlossy (g, { 12.0f, 40.0f, 198.0f, 32.0f }, 6.0f, juce::Colour (0xff070708));

    // Regions are drawn by id range. Region 26 matches none of the branches, as its text is
    // already painted in the title row.
    for (auto& r : regions)
    {
        const auto area = r.bounds.toFloat();
        const auto hover = r.bounds.contains (mousePos);
        if (r.id >= 1 && r.id <= 6)
        {
            const auto active = tool == r.id - 1;
            juce::Colour iconColour (0xffa2a2ac);
            if (active)
            {
                Theme::fillColouredButton (g, area, 5.0f, hover, false, Theme::accent);
                iconColour = juce::Colour (0xff0b0b0d);
            }
            else if (hover)
            {
                Theme::fillButton (g, area, 5.0f, true, false);
                iconColour = Theme::text;
            }
            auto icon = juce::Drawable::parseSVGPath (toolIcons[r.id - 1]);
            // A 28 wide button loses 7.56 on each side, leaving a box of about 12.9 for the icon.
            const auto box = area.reduced (area.getWidth() * 0.27f);
            // Scales from the fixed 16 by 16 space, not from the path's own bounds, so each icon
            // keeps its intended size and offset. The stroke is applied after the transform and so
            // stays 1.5 wide.
            icon.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                     .getTransformToFit ({ 0.0f, 0.0f, 16.0f, 16.0f }, box));
            g.setColour (iconColour);
            g.strokePath (icon, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            continue;
        }
        if (r.id >= 20 && r.id <= 23)
        {
            juce::String label, value;
            auto textColour = Theme::text;
            auto face = juce::Colour (0xff141417);
            if (r.id == 20)
            {
                label = "Scale";
                value = getScaleText();
                if (model.scaleType > 0)
                {
                    textColour = Theme::accent;
                    face = juce::Colour (0xff2a2416);
                }
            }
            else if (r.id == 21) { label = "Snap"; value = pianoRollSnapText (snap); }
            else if (r.id == 22) value = "Quantise";
            else
            {
                label = "Colour by";
                value = colourNames[juce::jlimit (0, 2, colourBy)];
                textColour = juce::Colour (0xffc9cdf5);
                face = juce::Colour (0xff272b4a);
            }
            if (label.isNotEmpty())
            {
                g.setColour (Theme::textDim);
                g.setFont (Theme::font (12.0f));
                const auto lw = textWidth (label, false);
                // Steps back over the same gap of 8 and the same measured width that the layout
                // reserved before the region.
                g.drawText (label, r.bounds.getX() - 8 - lw, r.bounds.getY(), lw, 28, juce::Justification::centredLeft, false);
            }
            // The face colour serves as the flag for an active scale: only the Scale case sets
            // this value. Both literals have to change together, or the lit button style is lost.
            if (face == juce::Colour (0xff2a2416))
                Theme::fillToggleButton (g, area, 6.0f, true, Theme::accentDark);
            else
                Theme::fillButton (g, area, 6.0f, hover, false);
            // The 12 trimmed at the right is the strip for the arrow, the 10 at the left is
            // padding.
            auto text = r.bounds.withTrimmedLeft (10).withTrimmedRight (12);
            if (r.id == 22)
            {
                g.setColour (Theme::textDim);
                const auto m = (float) r.bounds.getCentreY();
                const auto bx = (float) text.getX();
                g.fillRect (bx, m - 4.5f, 2.0f, 9.0f);
                g.fillRect (bx + 4.0f, m - 1.5f, 2.0f, 6.0f);
                g.fillRect (bx + 8.0f, m - 4.5f, 2.0f, 9.0f);
                // Makes room for the three bars, which span 10 pixels, plus a gap; this is the 18
                // added to the button's width in the layout.
                text.removeFromLeft (18);
            }
            g.setColour (textColour);
            g.setFont (Theme::font (12.0f, true));
            g.drawText (value, text, juce::Justification::centredLeft, false);
            // Trimming 12 and adding it back gives the region's right edge. For a region ending at
            // 364, rx is 362 and the arrow spans 354 to 360.
            const auto rx = (float) text.getRight() + 12.0f - 2.0f, m = (float) r.bounds.getCentreY();
            juce::Path arrow;
            arrow.addTriangle (rx - 8.0f, m - 1.5f, rx - 2.0f, m - 1.5f, rx - 5.0f, m + 2.0f);
            g.fillPath (arrow);
            continue;
        }
        if (r.id == 24 || r.id == 25)
        {
            const auto on = r.id == 24 ? ghostNotes : hearNotes;
            // Centred vertically on the region, while the region itself covers box and text, so
            // both belong to the same click area.
            const auto box = juce::Rectangle<float> (area.getX(), area.getCentreY() - 7.0f, 14.0f, 14.0f);
            if (on)
            {
                Theme::fillColouredButton (g, box, 3.0f, false, false, Theme::accent);
                juce::Path tick;
                tick.startNewSubPath (box.getX() + 3.5f, box.getY() + 7.0f);
                tick.lineTo (box.getX() + 6.0f, box.getY() + 10.0f);
                tick.lineTo (box.getX() + 11.0f, box.getY() + 4.0f);
                g.setColour (juce::Colour (0xff0b0b0d));
                g.strokePath (tick, juce::PathStrokeType (1.8f));
            }
            else
                Theme::fillGlossy (g, box, 3.0f, juce::Colour (0xff070708));
            g.setColour (on ? Theme::text : Theme::textDim);
            g.setFont (Theme::font (12.0f));
            g.drawText (r.id == 24 ? "Ghost notes" : "Hear notes", r.bounds.withTrimmedLeft (20),
                        juce::Justification::centredLeft, false);
        }
    }

    // The label goes with the slider when that is hidden. It starts 44 pixels to the left of the
    // slider, which the visibility test in the layout keeps clear of the last switch.
    if (zoomSlider.isVisible())
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f));
        g.drawText ("Zoom", zoomSlider.getX() - 44, zoomSlider.getY(), 40, zoomSlider.getHeight(),
                    juce::Justification::centredRight, false);
    }
}
