/*
 * Builds the orchestra instrument's window and keeps it in step with the plug-in. Data runs in a
 * loop: a click on a chip writes a plug-in parameter, and the timer reads the plug-in back and
 * updates lights, status text and meter, so a change made elsewhere shows in the same way.
 * chipsSection and shownArticulation remember what is on screen, so that chips are rebuilt and
 * areas repainted when something differs. resized() works out the rectangles that paint() and
 * paintRanges() use. The child components must exist before the first layout and the first timer
 * tick.
 */
#include "ui/plugins/orchestra/OrchestraEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

using builtin::instruments::LoadState;

namespace
{
const juce::Colour accent { 0xffe8b84a }, lightAmber { 0xfff3cf78 }, gold { 0xffc9a24a }, textColour { 0xffe6e6ea },
                   dimText { 0xffa2a2ac }, mutedText { 0xff6e6e7c }, red { 0xffe0594b }, warmDark { 0xff2a2416 };

using Plugin = TolvaOrchestraPlugin;
// The order here is the order of the knobs on the card, left to right. parts->knobs is filled from
// this list, so knobs[i] belongs to knobRows[i]; findKnob() and timerCallback() rely on that
// pairing.
constexpr int knobRows[] { Plugin::volumeIndex, Plugin::dynamicsIndex, Plugin::attackIndex, Plugin::releaseIndex,
                           Plugin::widthIndex, Plugin::tuneIndex, Plugin::reverbIndex };

// Counts semitones up from C: 61 % 12 is 1, a black key, while 60 % 12 is 0, a white one.
bool isBlack (int note)         { const auto n = note % 12; return n == 1 || n == 3 || n == 6 || n == 8 || n == 10; }

// The callbacks hold the plug-in by reference, so it must outlive the keyboard that takes this
// behaviour. Pressed keys are queued in the plug-in, and the lights are read back from it.
InstrumentKeyboard::Behaviour orchestraKeys (Plugin& p)
{
    InstrumentKeyboard::Behaviour b;
    b.lowest = 21;
    b.highest = 108;
    // Has to agree with lowest and highest: of the 88 notes from 21 (an A) to 108 (a C), 52 are
    // white and 36 black.
    b.whiteKeys = 52;
    b.velocity = 0.7f;
    b.noteOn = [&p] (int note, float velocity) { p.queueNote (note, true, velocity); };
    b.noteOff = [&p] (int note) { p.queueNote (note, false, 0.0f); };
    b.isLit = [&p] (int note) { return p.isNoteLit (note); };
    b.lightLow = 21;
    b.lightHigh = 108;
    return b;
}

/** The 88 keys, those outside every range of the chosen articulation dimmed. */
class OrchestraKeyboard : public InstrumentKeyboard
{
public:
    // The base class is built before the member, so orchestraKeys() gets the parameter p; the
    // member plugin is not bound yet at that point.
    explicit OrchestraKeyboard (Plugin& p) : InstrumentKeyboard (orchestraKeys (p)), plugin (p) {}

    /** True when an instrument of the articulation plays the note, or when the
        section or articulation has no entry to say (nothing is dimmed then). */
    bool inRange (int note) const
    {
        const auto& infos = plugin.getLibrary().getInfos();
        const auto section = plugin.getSectionIndex();
        if (! juce::isPositiveAndBelow (section, (int) infos.size()))
            return true;
        const auto& ranges = infos[(size_t) section].articulationRanges;
        const auto a = plugin.getArticulation();
        if (! juce::isPositiveAndBelow (a, (int) ranges.size()))
            return true;
        // Both ends of a range count as playable, so 55 to 60 includes 55 and 60. A note in a gap
        // between two ranges is out of range, and so is every note when the articulation has an
        // entry without ranges.
        for (const auto& r : ranges[(size_t) a])
            if (r.lo <= note && note <= r.hi)
                return true;
        return false;
    }

private:
    void drawWhiteNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour, juce::Colour) override
    {
        // A key is lit by the mouse or by a note the plug-in reports. Being lit wins over being
        // out of range, so a dimmed key still turns amber while pressed.
        const bool on = isDown || plugin.isNoteLit (n), playable = inRange (n);
        const juce::Rectangle<float> key (area.getX() + 0.5f, area.getY(), std::max (area.getWidth() - 1.0f, 0.0f), area.getHeight());
        // The body starts 4 px above the key, more than the 3 px corner radius. The upper corners
        // thus curve above the key's own area, and just the bottom corners look rounded inside it.
        const auto body = key.withTop (key.getY() - 4.0f);
        const auto top = on ? lightAmber : playable ? juce::Colour (0xffe8e6e1) : juce::Colour (0xff5a5956);
        const auto bottom = on ? accent.darker (0.2f) : playable ? juce::Colour (0xffbdbab4) : juce::Colour (0xff3e3d3b);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
        g.fillRoundedRectangle (body, 3.0f);

        if (isOver && ! on)
        {
            g.setColour (accent.withAlpha (0.18f));
            g.fillRect (key);
        }

        g.setColour (juce::Colour (0xff1b1b1f));
        // Straddles the boundary between two keys, half a pixel on either side.
        g.fillRect (juce::Rectangle<float> (area.getRight() - 0.5f, area.getY(), 1.0f, area.getHeight()));

        // Labels the C keys alone. Note 60 gives 60 / 12 - 1 = 4, hence "C4", which is drawn in
        // gold as a landmark; note 24 gives "C1".
        if (n % 12 == 0)
        {
            g.setFont (Theme::font (9.0f));
            g.setColour (n == 60 ? gold.darker (0.3f) : juce::Colour (0xff6a6860));
            const auto h = std::min (area.getHeight(), 14.0f);
            g.drawText ("C" + juce::String (n / 12 - 1), area.withTop (area.getBottom() - h), juce::Justification::centred, false);
        }
    }

    void drawBlackNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour) override
    {
        const bool on = isDown || plugin.isNoteLit (n), playable = inRange (n);
        // Raised by 3 px so that the 2.5 px upper corners curve above the key's area, as on the
        // white keys. The width is kept from going below zero on very narrow keys.
        const juce::Rectangle<float> key (area.getX() + 1.0f, area.getY() - 3.0f, std::max (area.getWidth() - 2.0f, 0.0f),
                                          area.getHeight() + 3.0f);
        const auto top = on ? accent : playable ? juce::Colour (0xff2a2a30) : juce::Colour (0xff1a1a1d);
        const auto bottom = on ? accent.darker (0.5f) : juce::Colour (0xff0b0b0d);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
        g.fillRoundedRectangle (key, 2.5f);

        if (isOver && ! on)
        {
            g.setColour (accent.withAlpha (0.25f));
            g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + 1.0f, area.getY(), area.getWidth() - 2.0f, area.getHeight()), 2.5f);
        }
    }

    Plugin& plugin;
};
} // namespace

//==============================================================================
struct OrchestraEditor::Parts
{
    std::unique_ptr<Room> room;
    // Same length and order as knobRows.
    std::vector<std::unique_ptr<Knob>> knobs;
    // The position is the articulation number within the section in chipsSection; rebuildChips()
    // replaces the whole list.
    std::vector<std::unique_ptr<Chip>> articulationChips;
    Chip modWheelChip { "Mod wheel" }, velocityChip { "Velocity" }, overlapChip { "Overlap" };
    // Created last and destroyed first among the separately allocated children, which lets
    // resized() take its presence as proof that the room and the knobs exist.
    std::unique_ptr<InstrumentKeyboard> keyboard;
};

void OrchestraEditor::install()
{
    // The lambda captures nothing, so the stored maker depends on no editor and can be called for
    // one plug-in after another.
    TolvaOrchestraPlugin::editorMaker() = [] (TolvaOrchestraPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<OrchestraEditor> (p);
    };
}

// The order matters: room, knobs, switches and keyboard come first, then the chips and the layout,
// and the timer last, because both resized() and timerCallback() reach into these children without
// checking each one.
OrchestraEditor::OrchestraEditor (TolvaOrchestraPlugin& p) : plugin (p), parts (std::make_unique<Parts>())
{
    parts->room = std::make_unique<Room> (plugin);
    // Hands the room the plug-in's present note count as its starting point, so that notes counted
    // before the window opened are already marked as seen.
    parts->room->setSeenEvents (plugin.getNoteEventCount());
    // Rebuilds the chips at once instead of leaving it to the next timer tick, and repaints
    // because paint() draws the section's name.
    parts->room->onSectionPicked = [this]
    {
        rebuildChips();
        repaint();
    };
    addAndMakeVisible (*parts->room);

    const auto& rows = Plugin::parameterTable();
    for (auto i : knobRows)
    {
        InstrumentKnob::Binding b;
        b.plugin = &plugin;
        // Takes a bare pointer, so the plug-in has to keep the parameter alive for as long as the
        // knob is bound to it.
        b.parameter = plugin.getAutomatableParameter (i).get();
        b.id = rows[(size_t) i].id;
        b.name = rows[(size_t) i].name;
        b.defaultValue = rows[(size_t) i].defaultValue;
        b.range = Plugin::parameterRange (i);
        // Captures the index by value, since i is gone when the knob later asks for its text.
        b.toText = [i] (float v) { return Plugin::parameterToText (i, v); };
        auto knob = std::make_unique<Knob> (std::move (b), 44);
        // The parent component keeps a plain pointer to the knob. Moving the unique_ptr into the
        // vector below leaves the knob at the same address.
        addAndMakeVisible (*knob);
        parts->knobs.push_back (std::move (knob));
    }

    parts->modWheelChip.setTooltip ("Sustains: the mod wheel (CC1) sets the dynamics and crossfades the layers while a note holds");
    parts->velocityChip.setTooltip ("Sustains: the velocity sets the dynamics, like the short notes");
    parts->overlapChip.setTooltip ("On: around each split the two neighbouring instruments play together, crossfading over a "
                                   "few keys (an ensemble sound; a line moves smoothly from one to the next). Off: each key "
                                   "plays one instrument");
    parts->overlapChip.onClick = [this]
    {
        // Flips the value held by the plug-in, not the chip's own state: a stored 1.0 becomes 0.0,
        // and anything under 0.5 becomes 1.0. The chip lights up when timerCallback() reads the
        // value back.
        plugin.setParameter (Plugin::overlapIndex, plugin.getParameterValue (Plugin::overlapIndex) >= 0.5f ? 0.0f : 1.0f);
    };
    // The two chips act as one choice on a single parameter, 0 for the wheel and 1 for the
    // velocity. Clicking the chip that is already chosen writes the same value again.
    parts->modWheelChip.onClick = [this] { plugin.setParameter (Plugin::dynamicsByIndex, 0.0f); };
    parts->velocityChip.onClick = [this] { plugin.setParameter (Plugin::dynamicsByIndex, 1.0f); };
    addAndMakeVisible (parts->modWheelChip);
    addAndMakeVisible (parts->velocityChip);
    addAndMakeVisible (parts->overlapChip);

    parts->keyboard = std::make_unique<OrchestraKeyboard> (plugin);
    addAndMakeVisible (*parts->keyboard);

    // Runs a first layout while the editor has no size yet; setSize() then lays everything out
    // again at the real size.
    rebuildChips();
    setSize (width, height);
    plugin.updateSection();
    // Forty ticks a second make 25 ms each, the step that tickRoom() passes on; change the two
    // together.
    startTimerHz (40);
}

OrchestraEditor::~OrchestraEditor()
{
    // First, because a tick during the teardown would use children that are already gone.
    stopTimer();
    parts->keyboard.reset();
    parts->articulationChips.clear();
    parts->knobs.clear();
    parts->room.reset();
    parts.reset();
}

void OrchestraEditor::rebuildChips()
{
    // Recorded even when the section has no entry in the library, otherwise the timer would see a
    // difference and rebuild on every tick.
    chipsSection = plugin.getSectionIndex();
    // Destroys the old chips, so this must not be called from within an articulation chip's own
    // onClick. Those handlers just write a parameter.
    parts->articulationChips.clear();

    const auto& infos = plugin.getLibrary().getInfos();
    if (juce::isPositiveAndBelow (chipsSection, (int) infos.size()))
    {
        const auto& names = infos[(size_t) chipsSection].articulationNames;
        for (int i = 0; i < names.size(); ++i)
        {
            auto chip = std::make_unique<Chip> (names[i]);
            chip->onClick = [this, i] { plugin.setParameter (Plugin::articulationIndex, (float) i); };
            addAndMakeVisible (*chip);
            parts->articulationChips.push_back (std::move (chip));
        }
    }

    // Makes the next tick see a changed articulation, which lights the right one of the new chips
    // and repaints the range strip and the keyboard.
    shownArticulation = -1;
    // The editor's size has not changed, so no layout would come by itself and the new chips would
    // stay without bounds.
    resized();
}

// Looks the parameter up in knobRows and returns the knob at the same position, or null for a
// parameter without a knob, such as the section.
OrchestraEditor::Knob* OrchestraEditor::findKnob (int parameterIndex) const
{
    for (size_t i = 0; i < std::size (knobRows); ++i)
        if (knobRows[i] == parameterIndex)
            return parts->knobs[i].get();
    return nullptr;
}

// Null for a negative or too large number. The pointer holds until the next rebuildChips().
OrchestraEditor::Chip* OrchestraEditor::getChip (int n) const
{
    return juce::isPositiveAndBelow (n, (int) parts->articulationChips.size()) ? parts->articulationChips[(size_t) n].get() : nullptr;
}

int OrchestraEditor::getNumChips() const noexcept                       { return (int) parts->articulationChips.size(); }
OrchestraEditor::Chip& OrchestraEditor::getOverlapChip() const noexcept     { return parts->overlapChip; }
OrchestraEditor::Chip& OrchestraEditor::getModWheelChip() const noexcept    { return parts->modWheelChip; }
OrchestraEditor::Chip& OrchestraEditor::getVelocityChip() const noexcept    { return parts->velocityChip; }
InstrumentKeyboard& OrchestraEditor::getKeyboard() const noexcept           { return *parts->keyboard; }
OrchestraEditor::Room& OrchestraEditor::getRoom() const noexcept            { return *parts->room; }

void OrchestraEditor::tickRoom()
{
    // A fixed step instead of measured time: forty calls advance the animation by one second,
    // whoever makes them.
    parts->room->tick (0.025f);
}

//==============================================================================
void OrchestraEditor::resized()
{
    if (parts == nullptr || parts->keyboard == nullptr)
        return;

    auto bounds = getLocalBounds();
    headerArea = bounds.removeFromTop (44);
    statusArea = headerArea.withTrimmedLeft (276).withTrimmedRight (16);

    auto body = bounds.withTrimmedLeft (16).withTrimmedRight (16);
    body.removeFromTop (12);
    // At 800 px the parts from the header down to the range strip, gaps included, take 686 px.
    // That leaves 114, so the keyboard gets 100 px above a 14 px margin.
    parts->room->setBounds (body.removeFromTop (452));

    body.removeFromTop (12);
    controlsRow = body.removeFromTop (32);
    auto row = controlsRow;
    sectionTitleArea = row.removeFromLeft (150);
    auto right = row.removeFromRight (230);
    parts->velocityChip.setBounds (right.removeFromRight (86));
    right.removeFromRight (6);
    parts->modWheelChip.setBounds (right.removeFromRight (96));
    // Leaves room for the "DYNAMICS BY" lettering, which paint() places from the mod wheel chip's
    // left edge. With the 42 px left over in the right block, 140 px stay free between the two
    // chips.
    row.removeFromRight (98);
    parts->overlapChip.setBounds (row.removeFromRight (84));
    for (auto& chip : parts->articulationChips)
    {
        // A chip gets at most the width that is left, 606 px for the whole row at full size. Chips
        // that no longer fit shrink to nothing instead of covering the overlap switch.
        chip->setBounds (row.removeFromLeft (std::min (chip->getIdealWidth(), row.getWidth())));
        row.removeFromLeft (std::min (6, row.getWidth()));
    }

    body.removeFromTop (10);
    knobCard = body.removeFromTop (100);
    const auto innerWidth = std::max (0, knobCard.getWidth() - 36);
    const auto innerX = knobCard.getX() + 18, innerY = knobCard.getY() + 12;
    meterArea = { innerX + innerWidth - 22, innerY, 22, std::max (0, knobCard.getHeight() - 24) };
    const auto share = std::max (0, innerWidth - 22 - 18);
    // Divides by the number of knobs, so the list must not be empty here. At full size the share
    // is 1092 px; a seventh is 156, and the limit brings each knob down to 120.
    const auto knobWidth = std::min (share / (int) parts->knobs.size(), 120);
    for (size_t i = 0; i < parts->knobs.size(); ++i)
        parts->knobs[i]->setBounds (innerX + (int) i * knobWidth, innerY, knobWidth, std::max (0, knobCard.getHeight() - 22));

    body.removeFromTop (8);
    rangeStrip = body.removeFromTop (16);
    parts->keyboard->setBounds (body.withTrimmedBottom (std::min (14, body.getHeight())));
}

void OrchestraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    Theme::fillPanel (g, headerArea.toFloat());

    g.setColour (accent);
    g.setFont (Theme::logoFont (30.0f));
    g.drawText ("Tolva Orchestra", headerArea.withTrimmedLeft (16), juce::Justification::centredLeft, false);

    g.setFont (Theme::font (11.5f));
    // Text and colour come from what the last timer tick stored, so painting never queries the
    // load state.
    g.setColour (failedShown ? red : dimText);
    g.drawText (statusText, statusArea, juce::Justification::centredRight, true);

    g.setFont (Theme::font (15.0f, true).withExtraKerningFactor (0.14f));
    g.setColour (accent);
    g.drawText (Plugin::parameterToText (Plugin::sectionIndex, plugin.getParameterValue (Plugin::sectionIndex)).toUpperCase(),
                sectionTitleArea, juce::Justification::centredLeft, false);

    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (mutedText.brighter (0.25f));
    const auto wheel = parts->modWheelChip.getBounds();
    g.drawText ("DYNAMICS BY", juce::Rectangle<int> (wheel.getX() - 84, wheel.getY(), 78, wheel.getHeight()),
                juce::Justification::centredRight, false);

    Theme::fillCard (g, knobCard.toFloat(), 10.0f, false);
    meter.paint (g, meterArea.toFloat());
    paintRanges (g);
}


void OrchestraEditor::paintRanges (juce::Graphics& g) const
{
    const auto& infos = plugin.getLibrary().getInfos();
    const auto section = plugin.getSectionIndex();
    if (! juce::isPositiveAndBelow (section, (int) infos.size()))
        return;
    const auto articulation = plugin.getArticulation();
    const auto& ranges = infos[(size_t) section].articulationRanges;
    if (! juce::isPositiveAndBelow (articulation, (int) ranges.size()))
        return;

    struct Range { juce::String name; int lo, hi; };
    std::vector<Range> shown;
    // Start values outside the MIDI notes 0 to 127, so the first single note replaces both. A
    // drumHi still at -1 means that none was found.
    int drumLo = 128, drumHi = -1;
    for (const auto& r : ranges[(size_t) articulation])
    {
        // Single-note ranges would make a row of slivers, so they are merged into one box from the
        // lowest to the highest: notes 36, 38 and 49 give a box from 36 to 49.
        if (r.lo == r.hi)
        {
            drumLo = std::min (drumLo, r.lo);
            drumHi = std::max (drumHi, r.hi);
        }
        else
        {
            shown.push_back ({ r.name, r.lo, r.hi });
        }
    }
    if (drumHi >= 0)
        shown.push_back ({ "Drums and cymbals", drumLo, drumHi });

    const auto& keys = *parts->keyboard;
    const auto kx = (float) keys.getX();
    // The right edge of a key in editor coordinates. A black key is taken as 0.7 of a white key's
    // width, so a range ending on one stops at its edge.
    const auto keyRight = [&] (int note)
    {
        return kx + keys.getKeyStartPosition (note) + keys.getKeyWidth() * (isBlack (note) ? 0.7f : 1.0f);
    };
    const auto strip = rangeStrip.toFloat();

    for (size_t k = 0; k < shown.size(); ++k)
    {
        // Cuts the range to the keys on display: 0 to 127 is drawn as 21 to 108.
        const auto lo = juce::jlimit (21, 108, shown[k].lo), hi = juce::jlimit (21, 108, shown[k].hi);
        if (hi < lo)
            continue;
        const auto left = kx + keys.getKeyStartPosition (lo), right = keyRight (hi);
        const juce::Rectangle<float> box (left + 1.0f, strip.getY() + 2.0f, std::max (right - left - 2.0f, 0.0f),
                                          std::max (strip.getHeight() - 4.0f, 0.0f));
        const auto c = k % 2 == 0 ? accent : gold;
        g.setColour (c.withAlpha (0.22f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (c.withAlpha (0.7f));
        g.drawRoundedRectangle (box, 3.0f, 0.8f);
        g.setFont (Theme::font (10.0f, true));
        g.setColour (lightAmber);
        g.drawText (shown[k].name, box, juce::Justification::centred, true);
    }

    if (plugin.getParameterValue (Plugin::overlapIndex) < 0.5f)
        return;

    for (const auto& a : shown)
        for (const auto& b : shown)
        {
            // Keeps pairs where b starts on the semitone after a ends and both span at least seven
            // notes: 21 to 27 counts, 21 to 26 does not. Pairs come up in both orders, but just
            // one order can satisfy the first test.
            if (b.lo != a.hi + 1 || a.hi - a.lo <= 5 || b.hi - b.lo <= 5 || b.lo < 21 || b.lo > 108)
                continue;
            // Three keys on each side of the split: with b starting at 60 the zone covers 57 to
            // 62.
            const auto from = juce::jlimit (21, 108, b.lo - 3), to = std::min (b.lo + 2, 108);
            const auto left = kx + keys.getKeyStartPosition (from), right = keyRight (to);
            const auto split = kx + keys.getKeyStartPosition (b.lo);
            const juce::Rectangle<float> zone (left, strip.getY() + 1.0f, std::max (right - left, 0.0f),
                                               std::max (strip.getHeight() - 2.0f, 0.0f));
            juce::ColourGradient fade (accent.withAlpha (0.0f), left, 0.0f, accent.withAlpha (0.0f), right, 0.0f, false);
            // Places the brightest point at the split itself, as a fraction of the zone's width,
            // with both ends transparent. The lower limit of 1 avoids dividing by zero.
            fade.addColour (juce::jlimit (0.0, 1.0, (double) ((split - left) / std::max (right - left, 1.0f))),
                            lightAmber.withAlpha (0.55f));
            g.setGradientFill (fade);
            g.fillRoundedRectangle (zone, 3.0f);
        }
}

void OrchestraEditor::timerCallback()
{
    // Catches a section changed by other means than a click in the room. It comes before the
    // articulation check because rebuildChips() resets shownArticulation.
    if (plugin.getSectionIndex() != chipsSection)
        rebuildChips();

    const auto a = plugin.getArticulation();
    if (a != shownArticulation)
    {
        shownArticulation = a;
        // The lights just mirror the plug-in. Without dontSendNotification, setting them would
        // fire the click handlers and write parameters back.
        for (size_t i = 0; i < parts->articulationChips.size(); ++i)
            parts->articulationChips[i]->setToggleState ((int) i == a, juce::dontSendNotification);
        repaint (rangeStrip);
        parts->keyboard->repaint();     // the dimmed keys follow the ranges
    }

    const bool byVelocity = plugin.getParameterValue (Plugin::dynamicsByIndex) >= 0.5f;
    parts->modWheelChip.setToggleState (! byVelocity, juce::dontSendNotification);
    parts->velocityChip.setToggleState (byVelocity, juce::dontSendNotification);

    const bool overlap = plugin.getParameterValue (Plugin::overlapIndex) >= 0.5f;
    if (overlap != parts->overlapChip.getToggleState())
    {
        parts->overlapChip.setToggleState (overlap, juce::dontSendNotification);
        repaint (rangeStrip);
    }

    // The dynamics knob shows what the mod wheel sets while it leads.
    const auto wheel = plugin.getModWheelValue();
    for (size_t i = 0; i < parts->knobs.size(); ++i)
    {
        if (knobRows[i] == Plugin::dynamicsIndex)
            parts->knobs[i]->followModWheel (wheel >= 0.0f, plugin.getDynamicsValue());
        parts->knobs[i]->sync();
    }

    parts->keyboard->refreshLights();
    tickRoom();

    float progress = 0.0f;
    juce::String error;
    const auto status = plugin.getLoadState (&progress, &error);
    const auto name = Plugin::parameterToText (Plugin::sectionIndex, plugin.getParameterValue (Plugin::sectionIndex));
    // A state other than failed or loaded reads as loading: a progress of 0.42 becomes "42%".
    const auto line = status == LoadState::failed ? error
                    : status == LoadState::loaded ? name + " ready"
                                  : "Loading " + name + "...  " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";

    // Compares the failure flag as well as the text, since the flag alone changes the colour. The
    // section's title is repainted here too, because its name is part of the ready and loading
    // lines.
    if (line != statusText || failedShown != (status == LoadState::failed))
    {
        statusText = line;
        failedShown = status == LoadState::failed;
        repaint (statusArea);
        repaint (sectionTitleArea);
    }

    meter.follow (plugin.getPeak (0), plugin.getPeak (1));
    repaint (meterArea.expanded (2));
}
