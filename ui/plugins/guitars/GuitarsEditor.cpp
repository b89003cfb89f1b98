/*
 * Builds the controls once, in the constructor, then copies the plug-in's state into them on a 40
 * Hz timer. Clicks and keys go the other way: they write to the plug-in, and the chips, lights and
 * pedals show the result when the timer next reads it back. Rows of the parameter table tie the
 * parts together, since a chip's group, a knob's parameter and a pedal's switch are all such row
 * numbers. The layout pass records where the group captions go, and the timer stores the play mode
 * and status line; painting reads these stored values, so they must be refreshed before the area
 * is repainted.
 */
#include "ui/plugins/guitars/GuitarsEditor.h"
#include "ui/plugins/guitars/GuitarsRack.h"
#include "ui/plugins/guitars/GuitarsStage.h"

#include "builtin/instruments/guitars/GuitarIndex.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>
#include <map>

using builtin::instruments::LoadState;

namespace
{
using namespace builtin::guitars;

const juce::Colour accent { 0xffe8b84a }, lightAmber { 0xfff3cf78 }, dimText { 0xffa2a2ac }, mutedText { 0xff6e6e7c },
                   red { 0xffe0594b };

// Measures the group captions in layoutChipRow and draws them in paint. Both must use the same
// font, or a caption would no longer fit the box reserved for it.
juce::Font captionFont()    { return Theme::font (10.0f).withExtraKerningFactor (0.06f); }

// Each group is a parameter row, and one chip is made for each of its choice names. A group added
// here must also be given to layoutChipRow in resized, or its chips get no bounds and stay
// invisible.
constexpr int chipGroups[] { guitarRow, articulationRow, modeRow, legatoRow, strumDirRow };
// The card's knobs from left to right. findKnob pairs this array with parts->knobs by index, so
// the two must keep the same order and length.
constexpr int cardKnobs[] { volumeRow, muteDepthRow, releaseNoiseRow, widthRow, slideTimeRow, strumSpeedRow };

/** The tooltip of a chip, empty for none. */
juce::String chipTooltip (int group, int value)
{
    // Keyed by group and choice index and built once, on the first call. The index is the position
    // in choiceNames, so reordering a parameter's choices means reordering these entries too.
    static const std::map<std::pair<int, int>, const char*> tips {
        { { articulationRow, 0 }, "Notes ring out (key switch C1)" },
        { { articulationRow, 1 }, "The hand rests on the strings: short and dark (C#1; the mod wheel mutes too)" },
        { { articulationRow, 2 }, "Dead notes: the strings muted, no pitch (D1)" },
        { { modeRow, 0 }, "Each key plays a note on its string" },
        { { modeRow, 1 }, "The keys pressed together are strummed across the strings" },
        { { modeRow, 2 }, "One key plays the root, the fifth and the octave" },
        { { legatoRow, 0 }, "Every note is picked" },
        { { legatoRow, 1 }, "A note played while the last one is still held: up to 2 semitones a hammer-on / pull-off, further a slide" },
        { { legatoRow, 2 }, "A note played while the last one is held: a hammer-on / pull-off" },
        { { legatoRow, 3 }, "A note played while the last one is held: slides there on the same string" },
        { { strumDirRow, 0 }, "Down, up, down... (down again after a pause)" },
    };
    const auto it = tips.find ({ group, value });
    return it != tips.end() ? juce::String (it->second) : juce::String();
}

// The callbacks hold the plug-in by reference, so it has to outlive the keyboard that receives
// this behaviour.
InstrumentKeyboard::Behaviour guitarsKeys (TolvaGuitarsPlugin& p)
{
    InstrumentKeyboard::Behaviour b;
    b.lowest = 24;
    b.highest = 96;
    // Notes 24 to 96 are six octaves of seven white keys plus the top C: 6 * 7 + 1 = 43. Change
    // this together with the two limits above.
    b.whiteKeys = 43;
    b.velocity = 0.8f;
    b.playNoteVelocity = 0.8f;
    // A velocity of 0 is what noteOff queues, so a very soft press is raised to 0.05 to remain a
    // note-on.
    b.noteOn = [&p] (int note, float velocity) { p.queueNote (note, std::max (velocity, 0.05f)); };
    b.noteOff = [&p] (int note) { p.queueNote (note, 0.0f); };
    // The key switch of the articulation in force stays lit, however it was chosen.
    b.isLit = [&p] (int note) { return p.isNoteLit (note) || (note >= 24 && note <= 26 && note == 24 + p.getArticulation()); };
    b.lightLow = 24;
    b.lightHigh = 96;
    return b;
}
} // namespace

//==============================================================================
GuitarsEditor::Chip::Chip (const juce::String& text, int g, int v) : InstrumentChip (text, 26), group (g), value (v) {}

//==============================================================================
GuitarsEditor::Keyboard::Keyboard (TolvaGuitarsPlugin& p) : InstrumentKeyboard (guitarsKeys (p)), plugin (p)
{
    setBlackNoteLengthProportion (0.55f);
}

juce::String GuitarsEditor::Keyboard::keySwitchLabel (int note)
{
    switch (note)
    {
        case 24: return "SUSTAIN";
        case 25: return "PALM";
        case 26: return "DEAD";
        case 36: return "CHUCK";
        case 37: return "BODY";
        default: return {};
    }
}

// The timer calls this on each tick, so an unchanged range returns before the repaint; otherwise
// the whole keyboard would be redrawn 40 times a second.
bool GuitarsEditor::Keyboard::setPlayableRange (int low, int high)
{
    if (low == playableLow && high == playableHigh)
        return false;
    playableLow = low;
    playableHigh = high;
    repaint();
    return true;
}

bool GuitarsEditor::Keyboard::isPlayable (int note) const noexcept
{
    // Key switches count as playable wherever they lie. With the initial range 38 to 86, note 36
    // is bright because it has a caption, while note 30 is dimmed.
    return (note >= playableLow && note <= playableHigh) || keySwitchLabel (note).isNotEmpty();
}

// The same rule as isLit in guitarsKeys, plus the key being held down; change both together.
// Articulation 1 lights 24 + 1 = 25, the PALM key, and the bounds 24 to 26 keep the light on the
// three articulation switches.
bool GuitarsEditor::Keyboard::litKey (int note, bool isDown) const
{
    return isDown || plugin.isNoteLit (note) || (note >= 24 && note <= 26 && note == 24 + plugin.getArticulation());
}

void GuitarsEditor::Keyboard::drawWhiteNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                             juce::Colour, juce::Colour)
{
    const auto label = keySwitchLabel (n);
    const bool on = litKey (n, isDown), labelled = label.isNotEmpty(), playable = isPlayable (n);
    const juce::Rectangle<float> key (area.getX() + 0.5f, area.getY(), std::max (area.getWidth() - 1.0f, 0.0f), area.getHeight());
    // The body starts 4 px above the key, more than the 3 px corner radius, so the rounded top
    // corners fall outside the area and only the bottom ones show.
    const auto body = key.withTop (key.getY() - 4.0f);

    // The first match decides: lit, then key switch, then in range, then dimmed. A lit key outside
    // the range is therefore still amber.
    const auto top = on ? lightAmber : labelled ? juce::Colour (0xffd9c79c) : playable ? juce::Colour (0xffe8e6e1) : juce::Colour (0xff5a5956);
    const auto bottom = on ? accent.darker (0.2f) : labelled ? juce::Colour (0xffa8946a)
                      : playable ? juce::Colour (0xffbdbab4) : juce::Colour (0xff3e3d3b);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 3.0f);

    if (isOver && ! on)
    {
        g.setColour (accent.withAlpha (0.18f));
        g.fillRect (key);
    }

    g.setColour (juce::Colour (0xff1b1b1f));
    // The dividing line straddles the boundary between two keys. Each body is inset by half a
    // pixel on both sides, so the neighbour's fill does not cover it.
    g.fillRect (juce::Rectangle<float> (area.getRight() - 0.5f, area.getY(), 1.0f, area.getHeight()));

    if (labelled)
    {
        // The caption takes the lower part of the key. At a height of 100 it runs from 40 to 97,
        // and on a very short key its height is held at 0 instead of going negative.
        const auto labelTop = area.getY() + 0.4f * area.getHeight();
        drawKeyLabel (g, { key.getX(), labelTop, key.getWidth(), std::max (0.0f, area.getBottom() - 3.0f - labelTop) }, label,
                      juce::Colour (0xff3a2c12), 9.0f);
    }
    else if (n % 12 == 0)
    {
        g.setFont (Theme::font (9.0f));
        g.setColour (juce::Colour (0xff6a6860));
        const auto h = std::min (area.getHeight(), 14.0f);
        // Note 60 gives 60 / 12 - 1 = 4, so C4. Notes 24 and 36 are Cs too, but they carry
        // key-switch captions, so the first octave name on the keyboard is C3 at note 48.
        g.drawText ("C" + juce::String (n / 12 - 1), area.withTop (area.getBottom() - h), juce::Justification::centred, false);
    }
}

void GuitarsEditor::Keyboard::drawBlackNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                             juce::Colour)
{
    const auto label = keySwitchLabel (n);
    const bool on = litKey (n, isDown), labelled = label.isNotEmpty(), playable = isPlayable (n);
    // As with the white keys, the shape starts above the area, here 3 px for a 2.5 px radius, to
    // keep the top edge square.
    const juce::Rectangle<float> key (area.getX() + 1.0f, area.getY() - 3.0f, std::max (area.getWidth() - 2.0f, 0.0f),
                                      area.getHeight() + 3.0f);
    const auto top = on ? accent : labelled ? juce::Colour (0xff4a3d1e) : playable ? juce::Colour (0xff2e2e34) : juce::Colour (0xff1a1a1d);
    const auto bottom = on ? accent.darker (0.5f) : juce::Colour (0xff0b0b0d);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
    g.fillRoundedRectangle (key, 2.5f);

    if (isOver && ! on)
    {
        g.setColour (accent.withAlpha (0.25f));
        g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + 1.0f, area.getY(), area.getWidth() - 2.0f, area.getHeight()), 2.5f);
    }

    if (labelled)
        drawKeyLabel (g, { area.getX() + 1.0f, area.getY() + 4.0f, area.getWidth() - 2.0f, area.getHeight() - 8.0f }, label,
                      on ? juce::Colour (0xff2a2010) : lightAmber.withAlpha (0.9f), 9.0f);
}

//==============================================================================
juce::String GuitarsEditor::knobLabel (int parameter)
{
    // The short names drop the effect's name, which the pedal already shows as its title. Other
    // rows fall through to the table's name in upper case, and a number outside the table gives an
    // empty string.
    switch (parameter)
    {
        case compAmountRow:     return "SUSTAIN";
        case ampTypeRow:        return "TYPE";
        case ampGainRow:        return "GAIN";
        case eqLowRow:          return "BASS";
        case eqMidRow:          return "MID";
        case eqHighRow:         return "TREBLE";
        case chorusRateRow:
        case phaserRateRow:
        case tremRateRow:       return "RATE";
        case chorusDepthRow:
        case phaserDepthRow:
        case tremDepthRow:      return "DEPTH";
        case chorusMixRow:
        case phaserMixRow:
        case delayMixRow:
        case reverbMixRow:      return "MIX";
        case delayTimeRow:      return "TIME";
        case delayFeedbackRow:  return "REPEATS";
        case reverbSizeRow:     return "SIZE";
        default:
        {
            const auto& rows = TolvaGuitarsPlugin::parameterTable();
            return juce::isPositiveAndBelow (parameter, (int) rows.size()) ? juce::String (rows[(size_t) parameter].name).toUpperCase()
                                                                           : juce::String();
        }
    }
}

std::unique_ptr<GuitarsEditor::Knob> GuitarsEditor::makeKnob (TolvaGuitarsPlugin& p, int parameter, int size)
{
    // The parameter must be a valid row: unlike knobLabel, nothing here checks the range. The same
    // number also selects the automatable parameter, so the table and the plug-in's parameter list
    // must share one order.
    const auto& row = TolvaGuitarsPlugin::parameterTable()[(size_t) parameter];
    InstrumentKnob::Binding b;
    b.plugin = &p;
    b.parameter = p.getAutomatableParameter (parameter).get();
    b.id = row.id;
    b.name = row.name;
    b.defaultValue = row.defaultValue;
    b.range = TolvaGuitarsPlugin::parameterRange (parameter);
    // Captures the row by value because the knob keeps this function long after makeKnob has
    // returned.
    b.toText = [parameter] (float v) { return TolvaGuitarsPlugin::parameterToText (parameter, v); };
    auto knob = std::make_unique<Knob> (std::move (b), size);
    knob->setLabel (knobLabel (parameter));
    knob->setCaptionLayout (5, 12, 10.5f, 14);
    return knob;
}

//==============================================================================
struct GuitarsEditor::Parts
{
    // Stage and Pedal are only forward-declared in the editor's header. Their owners live in this
    // struct, which is defined where both types are complete.
    std::unique_ptr<Stage> stage;
    std::vector<std::unique_ptr<Chip>> chips;
    // In the order of cardKnobs.
    std::vector<std::unique_ptr<Knob>> knobs;
    // In the order of the plug-in's effect stages, which is also their order on screen from left
    // to right.
    std::vector<std::unique_ptr<Pedal>> pedals;
    std::unique_ptr<Keyboard> keyboard;
};

void GuitarsEditor::install()
{
    TolvaGuitarsPlugin::editorMaker() = [] (TolvaGuitarsPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<GuitarsEditor> (p);
    };
}

GuitarsEditor::GuitarsEditor (TolvaGuitarsPlugin& p) : plugin (p), parts (std::make_unique<Parts>())
{
    parts->stage = std::make_unique<Stage> (plugin);
    addAndMakeVisible (*parts->stage);

    for (auto group : chipGroups)
    {
        const auto names = TolvaGuitarsPlugin::choiceNames (group);
        for (int i = 0; i < names.size(); ++i)
        {
            auto chip = std::make_unique<Chip> (names[i], group, i);
            // Articulation and guitar have operations of their own in the plug-in; the other
            // groups store the choice index as the parameter value. Which chip is shown as
            // selected is settled by timerCallback, so a choice made elsewhere, such as by a key
            // switch, shows up the same way.
            chip->onClick = [this, group, i]
            {
                if (group == articulationRow)
                    plugin.setArticulation (i);
                else if (group == guitarRow)
                    plugin.chooseGuitar (i);
                else
                    plugin.setParameter (group, (float) i);
            };
            chip->setTooltip (chipTooltip (group, i));
            addAndMakeVisible (*chip);
            parts->chips.push_back (std::move (chip));
        }
    }

    for (auto row : cardKnobs)
    {
        parts->knobs.push_back (makeKnob (plugin, row, 40));
        addAndMakeVisible (*parts->knobs.back());
    }
    // These lookups are dereferenced unchecked and rely on the loop above having made a knob for
    // each row named. Taking one of these rows out of cardKnobs means removing its line here as
    // well; timerCallback does the same with slideTimeRow and strumSpeedRow.
    findKnob (muteDepthRow)->getSlider().setTooltip ("How muted the Palm mute articulation is");
    findKnob (releaseNoiseRow)->getSlider().setTooltip ("The little noise of the fingers leaving the strings");
    findKnob (widthRow)->getSlider().setTooltip ("Low strings to the left, high to the right");
    findKnob (strumSpeedRow)->getSlider().setTooltip ("Time between the strings of a strum");

    for (const auto& stage : TolvaGuitarsPlugin::effectStages())
    {
        parts->pedals.push_back (std::make_unique<Pedal> (plugin, stage));
        addAndMakeVisible (*parts->pedals.back());
    }

    parts->keyboard = std::make_unique<Keyboard> (plugin);
    addAndMakeVisible (*parts->keyboard);

    // Setting the size calls resized, which dereferences the stage and the keyboard and divides by
    // the number of knobs, so all children must exist by now. The timer starts last for the same
    // reason.
    setSize (width, height);
    plugin.updateGuitar();
    startTimerHz (40);
}

GuitarsEditor::~GuitarsEditor()
{
    // The callback uses the stage, the keyboard, the knobs and the pedals, so no tick may come
    // once they start to go.
    stopTimer();
    groupLabels.clear();
    parts->keyboard.reset();
    parts->pedals.clear();
    parts->chips.clear();
    parts->knobs.clear();
    parts->stage.reset();
    parts.reset();
}

//==============================================================================
GuitarsEditor::Knob* GuitarsEditor::findKnob (int parameter) const
{
    // The card is searched first, by position in cardKnobs, and then the pedals in rack order. The
    // result is owned by parts and dies with the editor.
    for (size_t i = 0; i < parts->knobs.size(); ++i)
        if (cardKnobs[i] == parameter)
            return parts->knobs[i].get();
    for (auto& pedal : parts->pedals)
        if (auto* k = pedal->findKnob (parameter))
            return k;
    return nullptr;
}

GuitarsEditor::Pedal* GuitarsEditor::findStage (int onParameter) const
{
    for (auto& pedal : parts->pedals)
        if (pedal->getSwitchParameter() == onParameter)
            return pedal.get();
    return nullptr;
}

GuitarsEditor::Chip* GuitarsEditor::findChip (int group, int value) const
{
    for (auto& chip : parts->chips)
        if (chip->group == group && chip->value == value)
            return chip.get();
    return nullptr;
}

GuitarsEditor::Keyboard& GuitarsEditor::getKeyboard() const noexcept    { return *parts->keyboard; }
GuitarsEditor::Stage& GuitarsEditor::getStage() const noexcept          { return *parts->stage; }
int GuitarsEditor::getNumPedals() const noexcept                        { return (int) parts->pedals.size(); }
// The index is not checked; it must lie in 0 to getNumPedals() - 1.
GuitarsEditor::Pedal& GuitarsEditor::getPedal (int n) const             { return *parts->pedals[(size_t) n]; }

void GuitarsEditor::tickStage()
{
    // One timer period, 1 / 40 s, as in timerCallback, but without syncing the other controls.
    parts->stage->tick (0.025f);
}

juce::Rectangle<int> GuitarsEditor::getGroupLabelArea (int group) const
{
    for (const auto& l : groupLabels)
        if (l.group == group)
            return l.area;
    return {};
}

bool GuitarsEditor::isGroupDimmed (int group) const noexcept
{
    // Reads the mode last applied by the timer, not the plug-in's current one, so the captions
    // change together with the chips' enabled state. Before the first tick lastMode is -1 and both
    // groups are dimmed.
    return (group == legatoRow && lastMode != notesMode) || (group == strumDirRow && lastMode != strumMode);
}

//==============================================================================
void GuitarsEditor::layoutChipRow (juce::Rectangle<int> row, std::initializer_list<int> groups)
{
    auto x = row.getX();
    // Grants as much of the wanted width as is left in the row and moves x past it. With the row
    // ending at 1184 and x at 1170, a request for 30 gets 14, and whatever follows gets 0, so
    // nothing spills over the right edge.
    const auto take = [&] (int wanted) { const auto w = juce::jlimit (0, std::max (0, row.getRight() - x), wanted); x += w; return w; };

    for (auto group : groups)
    {
        const auto caption = juce::String (TolvaGuitarsPlugin::parameterTable()[(size_t) group].name).toUpperCase();
        const auto labelX = x;
        const auto labelWidth = take ((int) std::ceil (captionFont().getStringWidthFloat (caption)) + 12);
        // Only appends, so the caller has to empty groupLabels before the first row is laid out.
        groupLabels.push_back ({ group, { labelX, row.getY(), labelWidth, row.getHeight() } });

        for (auto& chip : parts->chips)
            if (chip->group == group)
            {
                const auto chipX = x;
                const auto w = take ((int) std::ceil (Theme::font (12.0f, true).getStringWidthFloat (chip->getButtonText())) + 26);
                chip->setBounds (chipX, row.getY(), w, row.getHeight());
                take (5);
            }
        // Comes on top of the 5 px after the last chip, so the next caption starts 27 px to its
        // right.
        take (22);
    }
}

void GuitarsEditor::resized()
{
    auto bounds = getLocalBounds();
    // Takes a strip off the top, limited to the height left, so in a small window the lower areas
    // become empty and never negative.
    const auto cut = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (std::min (h, r.getHeight())); };

    headerArea = cut (bounds, 44);
    // At full width this runs from x = 296 to 1184, keeping the status line clear of the lettering
    // on the left.
    statusArea = headerArea.reduced (16, 0).withTrimmedLeft (280);

    auto body = bounds.reduced (16, 0);
    cut (body, 12);
    parts->stage->setBounds (cut (body, 352));
    cut (body, 10);
    // Both layoutChipRow calls below add to this list. Without the clear, each resize would leave
    // the old captions to be painted as well.
    groupLabels.clear();
    chipRow1 = cut (body, 30);
    layoutChipRow (chipRow1, { guitarRow, articulationRow, modeRow });
    cut (body, 6);
    chipRow2 = cut (body, 30);
    layoutChipRow (chipRow2, { legatoRow, strumDirRow });
    blurbArea = cut (body, 22);
    cut (body, 4);
    knobCard = cut (body, 88);
    cut (body, 8);
    rackLabelArea = cut (body, 16);
    pedalRow = cut (body, 150);
    cut (body, 10);
    // At 880 px the strips above end at y = 782, leaving 98; the 12 px bottom margin makes the
    // keyboard 86 high. A change to any strip's height comes out of the keyboard.
    parts->keyboard->setBounds (body.withHeight (std::max (0, std::min (body.getHeight(), getHeight() - body.getY() - 12))));

    auto inner = knobCard.reduced (16, 0);
    const auto meterBox = inner.removeFromRight (std::min (20, inner.getWidth()));
    // The meter is not a child component: paint draws it in this box and the timer repaints it.
    meterArea = { meterBox.getX(), knobCard.getY() + 10, meterBox.getWidth(), 68 };
    inner.removeFromRight (std::min (16, inner.getWidth()));
    // At full width 1100 px remain beside the meter, or 183 for each of six knobs, so the cap of
    // 120 applies and the row stays packed to the left.
    const auto knobWidth = std::min (inner.getWidth() / (int) parts->knobs.size(), 120);
    for (size_t i = 0; i < parts->knobs.size(); ++i)
        parts->knobs[i]->setBounds (knobCard.getX() + 16 + (int) i * knobWidth, knobCard.getY() + 10, knobWidth, 70);

    // The rack's width is shared equally and each pedal gives up 4 px as a gap: eight stages would
    // get 1168 / 8 = 146 each and be drawn 142 wide. The lower bound of 1 avoids dividing by zero
    // with no stages.
    const auto pedalWidth = pedalRow.getWidth() / std::max (1, (int) parts->pedals.size());
    for (size_t i = 0; i < parts->pedals.size(); ++i)
        parts->pedals[i]->setBounds (pedalRow.getX() + (int) i * pedalWidth, pedalRow.getY(), std::max (0, pedalWidth - 4), 150);
}

void GuitarsEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    Theme::fillPanel (g, headerArea.toFloat());

    g.setColour (accent);
    g.setFont (Theme::logoFont (30.0f));
    g.drawText ("Tolva Guitars", headerArea.withTrimmedLeft (16), juce::Justification::centredLeft, false);

    g.setFont (Theme::font (11.5f));
    g.setColour (failedShown ? red : dimText);
    g.drawText (statusText, statusArea, juce::Justification::centredRight, true);

    g.setFont (captionFont());
    for (const auto& l : groupLabels)
    {
        g.setColour (isGroupDimmed (l.group) ? mutedText.withAlpha (0.6f) : mutedText.brighter (0.25f));
        g.drawText (juce::String (TolvaGuitarsPlugin::parameterTable()[(size_t) l.group].name).toUpperCase(), l.area,
                    juce::Justification::centredLeft, false);
    }

    const auto& infos = plugin.getLibrary().getInfos();
    // An index outside the library's list, as with an empty library, leaves the blurb line blank.
    if (const auto guitar = plugin.getGuitarIndex(); juce::isPositiveAndBelow (guitar, (int) infos.size()))
    {
        g.setFont (Theme::font (11.5f));
        g.setColour (dimText);
        g.drawText (infos[(size_t) guitar].blurb, blurbArea, juce::Justification::centredLeft, true);
    }

    Theme::fillCard (g, knobCard.toFloat(), 10.0f, false);

    g.setFont (captionFont());
    g.setColour (mutedText.brighter (0.25f));
    g.drawText ("FX RACK", rackLabelArea, juce::Justification::centredLeft, false);

    meter.paint (g, meterArea.toFloat());
}

void GuitarsEditor::timerCallback()
{
    for (auto& chip : parts->chips)
    {
        const auto current = chip->group == articulationRow ? plugin.getArticulation() : plugin.getParameterInt (chip->group);
        // A notification here would act as a click and send the value back to the plug-in through
        // onClick.
        chip->setToggleState (current == chip->value, juce::dontSendNotification);
    }

    // lastMode starts at -1, so the first tick applies the enabled states and alphas even if the
    // mode was never changed.
    if (const auto mode = plugin.getParameterInt (modeRow); mode != lastMode)
    {
        lastMode = mode;
        for (auto& chip : parts->chips)
        {
            if (chip->group == legatoRow)
                chip->setEnabled (mode == notesMode);
            else if (chip->group == strumDirRow)
                chip->setEnabled (mode == strumMode);
        }
        // Only the look changes; a faded knob can still be turned. Strum speed stays bright in any
        // mode but notes, whereas the strum direction chips above need the strum mode itself.
        findKnob (slideTimeRow)->setAlpha (mode == notesMode ? 1.0f : 0.4f);
        findKnob (strumSpeedRow)->setAlpha (mode == notesMode ? 0.4f : 1.0f);
        // The captions in this row are painted by the editor, not by the chips, so their dimming
        // needs a repaint of its own.
        repaint (chipRow2);
    }

    for (auto& k : parts->knobs)
        k->sync();
    for (auto& pedal : parts->pedals)
        pedal->sync();

    const auto info = plugin.currentGuitarInfo();
    // Widens the bright range by two semitones at each end: a guitar spanning 40 to 84 gives 38 to
    // 86.
    parts->keyboard->setPlayableRange (lowestNote (info) - 2, highestNote (info) + 2);
    parts->keyboard->refreshLights();

    parts->stage->tick (0.025f);

    float progress = 0.0f;
    juce::String error;
    const auto status = plugin.getLoadState (&progress, &error);
    const auto name = TolvaGuitarsPlugin::parameterToText (guitarRow, plugin.getParameterValue (guitarRow));
    // A failure shows the error text alone. Any state other than failed or loaded counts as
    // loading, with progress as a fraction: 0.42 reads 42%.
    const auto line = status == LoadState::failed ? error
                    : status == LoadState::loaded ? name + " ready"
                                  : "Loading " + name + "...  " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";

    // Repaints only when something changed. The failed flag is compared too because it sets the
    // colour, even if the text is the same. The blurb has no check of its own: it is refreshed
    // here because a new guitar puts a new name in the line.
    if (line != statusText || failedShown != (status == LoadState::failed))
    {
        statusText = line;
        failedShown = status == LoadState::failed;
        repaint (statusArea);
        repaint (blurbArea);
    }

    meter.follow (plugin.getPeak (0), plugin.getPeak (1));
    repaint (meterArea.expanded (2));
}
