/*
 * Builds the drum plugin's editor window and keeps it in step with the plugin. The constructor
 * creates the room view, kit chips, knobs, view chips and keyboard, then sets the size, which lays
 * them out, and starts a 40 Hz timer. Clicks on chips only write to the plugin; the timer reads
 * its state back and updates toggles, knobs, key lights, status line and meter, so changes made
 * elsewhere show up the same way. paint() draws the fixed text and panels from the areas stored by
 * resized() and the status stored by the timer.
 */
#include "ui/plugins/drums/DrumsEditor.h"
#include "ui/plugins/drums/DrumsRoom.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

using builtin::instruments::LoadState;

namespace
{
const juce::Colour accent { 0xffe8b84a }, lightAmber { 0xfff3cf78 }, textColour { 0xffe6e6ea }, dimText { 0xffa2a2ac },
                   mutedText { 0xff6e6e7c }, red { 0xffe0594b }, warmDark { 0xff2a2416 };
} // namespace

//==============================================================================
namespace
{
// Notes 24 to 84 are five octaves and a closing C, which makes 5 * 7 + 1 = 36 white keys; the
// three numbers must change together. The callbacks hold the plugin by reference, so it has to
// outlive the keyboard.
InstrumentKeyboard::Behaviour drumsKeys (TolvaDrumsPlugin& p)
{
    InstrumentKeyboard::Behaviour b;
    b.lowest = 24;
    b.highest = 84;
    b.whiteKeys = 36;
    b.velocity = 0.8f;
    b.playNoteVelocity = 0.8f;
    b.noteOn = [&p] (int note, float velocity) { p.queueNote (note, velocity); };
    b.isLit = [&p] (int note) { return p.isNoteLit (note); };
    b.lightLow = 24;
    b.lightHigh = 84;
    return b;
}
} // namespace

DrumsEditor::Keyboard::Keyboard (TolvaDrumsPlugin& p) : InstrumentKeyboard (drumsKeys (p)), plugin (p)
{
    setBlackNoteLengthProportion (0.5f);
}

// Presses and releases in one go, with no time between the two.
void DrumsEditor::Keyboard::tapNote (int note)
{
    playNote (note, true);
    playNote (note, false);
}

// Finds the current kit's entry for a note, or null when the kit index is out of range or the kit
// has no such key. The pointer leads into the library's own list, so use it at once rather than
// storing it.
const builtin::instruments::DrumsLibrary::KeyEntry* DrumsEditor::Keyboard::mappedKey (int note) const
{
    const auto& infos = plugin.getLibrary().getInfos();
    const auto kit = plugin.getKitIndex();
    if (! juce::isPositiveAndBelow (kit, (int) infos.size()))
        return nullptr;

    for (const auto& k : infos[(size_t) kit].keys)
        if (k.key == note)
            return &k;
    return nullptr;
}

void DrumsEditor::Keyboard::drawWhiteNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                           juce::Colour, juce::Colour)
{
    const auto* mapped = mappedKey (n);
    // A key lights for the mouse and also for notes the plugin reports as lit, whatever played
    // them.
    const bool on = isDown || plugin.isNoteLit (n);
    const juce::Rectangle<float> key (area.getX() + 0.5f, area.getY(), std::max (area.getWidth() - 1.0f, 0.0f), area.getHeight());
    // The body starts 4 px above the key, more than the 3 px corner radius, so the rounded top
    // corners fall outside and only the lower ones show.
    const auto body = key.withTop (key.getY() - 4.0f);

    const auto top = on ? lightAmber : mapped != nullptr ? juce::Colour (0xffe8e6e1) : juce::Colour (0xff5a5956);
    const auto bottom = on ? accent.darker (0.2f) : mapped != nullptr ? juce::Colour (0xffbdbab4) : juce::Colour (0xff3e3d3b);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, 3.0f);

    if (isOver && ! on)
    {
        g.setColour (accent.withAlpha (0.18f));
        g.fillRect (key);
    }

    g.setColour (juce::Colour (0xff1b1b1f));
    g.fillRect (juce::Rectangle<float> (area.getRight() - 0.5f, area.getY(), 1.0f, area.getHeight()));

    if (mapped != nullptr)
    {
        // Black keys cover the upper half (the 0.5 set in the constructor), so labels start at
        // 0.51 of the height to stay clear of them.
        const auto labelTop = area.getY() + 0.51f * area.getHeight();
        drawKeyLabel (g, { key.getX(), labelTop, key.getWidth(), std::max (0.0f, area.getBottom() - 3.0f - labelTop) },
                      mapped->shortName, juce::Colour (0xff3a3020), 9.5f);
    }
    else if (n % 12 == 0)
    {
        g.setFont (Theme::font (9.0f));
        g.setColour (juce::Colour (0xff6a6860));
        const auto h = std::min (area.getHeight(), 14.0f);
        g.drawText ("C" + juce::String (n / 12 - 1), area.withTop (area.getBottom() - h), juce::Justification::centred, false);
    }
}

void DrumsEditor::Keyboard::drawBlackNote (int n, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                           juce::Colour)
{
    const auto* mapped = mappedKey (n);
    const bool on = isDown || plugin.isNoteLit (n);
    // Raised by 3 px and made 3 px taller, so the bottom edge stays put while the rounded top
    // corners move above the key area.
    const juce::Rectangle<float> key (area.getX() + 1.0f, area.getY() - 3.0f, std::max (area.getWidth() - 2.0f, 0.0f),
                                      area.getHeight() + 3.0f);
    const auto top = on ? accent : mapped != nullptr ? juce::Colour (0xff2e2e34) : juce::Colour (0xff1a1a1d);
    const auto bottom = on ? accent.darker (0.5f) : juce::Colour (0xff0b0b0d);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
    g.fillRoundedRectangle (key, 2.5f);

    if (isOver && ! on)
    {
        g.setColour (accent.withAlpha (0.25f));
        g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + 1.0f, area.getY(), area.getWidth() - 2.0f, area.getHeight()), 2.5f);
    }

    if (mapped != nullptr)
        drawKeyLabel (g, area.reduced (1.0f, 0.0f).withTrimmedTop (4.0f).withTrimmedBottom (4.0f), mapped->shortName,
                      on ? juce::Colour (0xff2a2010) : lightAmber.withAlpha (0.9f), 9.5f);
}

//==============================================================================
struct DrumsEditor::Parts
{
    std::unique_ptr<Room> room;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Chip>> kitChips;
    Chip audienceChip { "Audience" }, drummerChip { "Drummer" };
    std::unique_ptr<Keyboard> keyboard;
};

// Stores the function that makes this editor, so it must run before the plugin is asked for one.
void DrumsEditor::install()
{
    TolvaDrumsPlugin::editorMaker() = [] (TolvaDrumsPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<DrumsEditor> (p);
    };
}

DrumsEditor::DrumsEditor (TolvaDrumsPlugin& p) : plugin (p), parts (std::make_unique<Parts>())
{
    parts->room = std::make_unique<Room> (plugin);
    parts->room->setTitle ("Drum kit");
    parts->room->setSeenHits (plugin.getHitCount());
    addAndMakeVisible (*parts->room);

    const auto& infos = plugin.getLibrary().getInfos();
    for (size_t i = 0; i < infos.size(); ++i)
    {
        auto chip = std::make_unique<Chip> (infos[i].name);
        chip->setTooltip (infos[i].blurb);
        // The chip's own toggle isn't set here; the next timer tick lights the chip that matches
        // the plugin's kit.
        chip->onClick = [this, i]
        {
            plugin.setParameter (TolvaDrumsPlugin::kitIndex, (float) i);
            plugin.updateKit();
        };
        addAndMakeVisible (*chip);
        parts->kitChips.push_back (std::move (chip));
    }

    const auto& rows = TolvaDrumsPlugin::parameterTable();
    // One index picks the parameter, its table row, range and text, so the two must share an
    // order, and everything from volumeIndex to roomIndex gets a knob.
    for (int i = TolvaDrumsPlugin::volumeIndex; i <= TolvaDrumsPlugin::roomIndex; ++i)
    {
        InstrumentKnob::Binding b;
        b.plugin = &plugin;
        b.parameter = plugin.getAutomatableParameter (i).get();
        b.id = rows[(size_t) i].id;
        b.name = rows[(size_t) i].name;
        b.defaultValue = rows[(size_t) i].defaultValue;
        b.range = TolvaDrumsPlugin::parameterRange (i);
        b.toText = [i] (float v) { return TolvaDrumsPlugin::parameterToText (i, v); };
        auto knob = std::make_unique<Knob> (std::move (b), 44);
        addAndMakeVisible (*knob);
        parts->knobs.push_back (std::move (knob));
    }

    // findKnob() returns null outside the range built above, so decayIndex and dynamicsIndex have
    // to stay within it.
    findKnob (TolvaDrumsPlugin::decayIndex)->getSlider().setTooltip ("How long the drums and cymbals ring: Natural, or shorter");
    findKnob (TolvaDrumsPlugin::dynamicsIndex)->getSlider().setTooltip (
        "How much softer the soft hits are: 100% as recorded, less evens them out");

    parts->audienceChip.setTooltip ("As the audience sees and hears it: the hi-hat on the right");
    parts->drummerChip.setTooltip ("From the drum stool: the hi-hat on the left");
    parts->audienceChip.onClick = [this] { plugin.setParameter (TolvaDrumsPlugin::perspectiveIndex, 0.0f); };
    parts->drummerChip.onClick = [this] { plugin.setParameter (TolvaDrumsPlugin::perspectiveIndex, 1.0f); };
    addAndMakeVisible (parts->audienceChip);
    addAndMakeVisible (parts->drummerChip);

    parts->keyboard = std::make_unique<Keyboard> (plugin);
    addAndMakeVisible (*parts->keyboard);

    // setSize() calls resized() at once, and that uses the room, chips, knobs and keyboard, so it
    // must come after all of them exist.
    setSize (width, height);
    plugin.updateKit();
    startTimerHz (40);
}

DrumsEditor::~DrumsEditor()
{
    // The timer stops first, because its callback reaches into the parts being destroyed below.
    stopTimer();
    parts->keyboard.reset();
    parts->kitChips.clear();
    parts->knobs.clear();
    parts->room.reset();
    parts.reset();
}

DrumsEditor::Knob* DrumsEditor::findKnob (int parameterIndex) const
{
    // Turns a parameter index into a position in knobs; one below volumeIndex becomes negative and
    // gives null.
    const auto i = parameterIndex - TolvaDrumsPlugin::volumeIndex;
    return juce::isPositiveAndBelow (i, (int) parts->knobs.size()) ? parts->knobs[(size_t) i].get() : nullptr;
}

DrumsEditor::Chip* DrumsEditor::getChip (int n) const
{
    return juce::isPositiveAndBelow (n, (int) parts->kitChips.size()) ? parts->kitChips[(size_t) n].get() : nullptr;
}

DrumsEditor::Chip& DrumsEditor::getAudienceChip() const noexcept    { return parts->audienceChip; }
DrumsEditor::Chip& DrumsEditor::getDrummerChip() const noexcept     { return parts->drummerChip; }
DrumsEditor::Keyboard& DrumsEditor::getKeyboard() const noexcept    { return *parts->keyboard; }
DrumsEditor::Room& DrumsEditor::getRoom() const noexcept            { return *parts->room; }

// Moves the room on by one period of the 40 Hz timer, 1 / 40 = 0.025. The step is fixed, so a late
// tick isn't made up for, and changing the timer rate means changing this too.
void DrumsEditor::tickRoom()
{
    parts->room->advance (0.025f);
}

//==============================================================================
void DrumsEditor::resized()
{
    auto bounds = getLocalBounds();
    headerArea = bounds.removeFromTop (44);
    statusArea = headerArea.withTrimmedLeft (276).withTrimmedRight (16);

    // Each removeFromTop() cuts a strip off what is left, so the order of the calls is the order
    // on screen. Header and strips take 658 px together, and the keyboard gets the rest less 14.
    auto body = bounds.withTrimmedLeft (16).withTrimmedRight (16);
    body.removeFromTop (12);
    parts->room->setBounds (body.removeFromTop (420));

    body.removeFromTop (12);
    kitRow = body.removeFromTop (32);
    auto row = kitRow.withTrimmedLeft (52);
    // Kit chips are placed before the view chips and so win when space is short; each width is
    // capped at what remains, down to 0.
    for (auto& chip : parts->kitChips)
    {
        chip->setBounds (row.removeFromLeft (std::min (chip->getIdealWidth(), row.getWidth())));
        row.removeFromLeft (std::min (6, row.getWidth()));
    }
    parts->drummerChip.setBounds (row.removeFromRight (std::min (88, row.getWidth())));
    row.removeFromRight (std::min (6, row.getWidth()));
    parts->audienceChip.setBounds (row.removeFromRight (std::min (92, row.getWidth())));

    blurbArea = body.removeFromTop (22).withTrimmedLeft (52);

    body.removeFromTop (6);
    knobCard = body.removeFromTop (100);
    const auto innerWidth = std::max (0, knobCard.getWidth() - 36);
    const auto innerX = knobCard.getX() + 18, innerY = knobCard.getY() + 12;
    meterArea = { innerX + innerWidth - 22, innerY, 22, std::max (0, knobCard.getHeight() - 24) };
    // The meter's 22 px and an 18 px gap come off before the knobs share the width. A card 1000
    // wide leaves 924; six knobs would get 154 each, cut to 130. The division needs at least one
    // knob.
    const auto share = std::max (0, innerWidth - 22 - 18);
    const auto knobWidth = std::min (share / (int) parts->knobs.size(), 130);
    for (size_t i = 0; i < parts->knobs.size(); ++i)
        parts->knobs[i]->setBounds (innerX + (int) i * knobWidth, innerY, knobWidth, std::max (0, knobCard.getHeight() - 22));

    body.removeFromTop (10);
    parts->keyboard->setBounds (body.withTrimmedBottom (14));
}

void DrumsEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    Theme::fillPanel (g, headerArea.toFloat());

    g.setColour (accent);
    g.setFont (Theme::logoFont (30.0f));
    g.drawText ("Tolva Drums", headerArea.withTrimmedLeft (16), juce::Justification::centredLeft, false);

    g.setFont (Theme::font (11.5f));
    g.setColour (failedShown ? red : dimText);
    g.drawText (statusText, statusArea, juce::Justification::centredRight, true);

    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (mutedText.brighter (0.25f));
    g.drawText ("KIT", kitRow.withWidth (44), juce::Justification::centredLeft, false);
    const auto audience = parts->audienceChip.getBounds();
    // The label ends 8 px before the audience chip, the same gap as between the KIT label and the
    // first kit chip.
    g.drawText ("VIEW", juce::Rectangle<int> (audience.getX() - 52, audience.getY(), 44, audience.getHeight()),
                juce::Justification::centredRight, false);

    const auto& infos = plugin.getLibrary().getInfos();
    // The kit is read afresh on each paint, and with an index outside the library the blurb is
    // left out.
    if (const auto kit = plugin.getKitIndex(); juce::isPositiveAndBelow (kit, (int) infos.size()))
    {
        g.setFont (Theme::font (11.5f));
        g.setColour (dimText);
        g.drawText (infos[(size_t) kit].blurb, blurbArea, juce::Justification::centredLeft, true);
    }

    Theme::fillCard (g, knobCard.toFloat(), 10.0f, false);
    meter.paint (g, meterArea.toFloat());
}


void DrumsEditor::timerCallback()
{
    const auto kit = plugin.getKitIndex();
    const bool drummer = plugin.getParameterValue (TolvaDrumsPlugin::perspectiveIndex) >= 0.5f;

    // Toggles are set without notification, so showing the plugin's state can't set off a click
    // that writes it back.
    for (size_t i = 0; i < parts->kitChips.size(); ++i)
        parts->kitChips[i]->setToggleState ((int) i == kit, juce::dontSendNotification);
    parts->audienceChip.setToggleState (! drummer, juce::dontSendNotification);
    parts->drummerChip.setToggleState (drummer, juce::dontSendNotification);

    for (auto& k : parts->knobs)
        k->sync();

    // The mapped keys change with the kit as well as the lights with the hits.
    if (! parts->keyboard->refreshLights() && kit != keyboardKit)
        parts->keyboard->repaint();
    // Updated on every tick, so a kit change asks for one repaint only. In the test above,
    // refreshLights() has to stay on the left: behind the kit test it would be skipped on most
    // ticks.
    keyboardKit = kit;

    tickRoom();

    float progress = 0.0f;
    juce::String error;
    const auto status = plugin.getLoadState (&progress, &error);
    const auto name = TolvaDrumsPlugin::parameterToText (TolvaDrumsPlugin::kitIndex, (float) kit, &plugin.getLibrary());
    // A failure shows the error text alone; while loading, a progress of 0.456 reads as 46%.
    const auto line = status == LoadState::failed ? error
                    : status == LoadState::loaded ? name + " ready"
                                  : "Loading " + name + "...  " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";

    // Text is repainted only on a change, not 40 times a second. The blurb goes along because the
    // loading and ready lines name the kit, so a new kit changes them.
    if (line != statusText || failedShown != (status == LoadState::failed))
    {
        statusText = line;
        failedShown = status == LoadState::failed;
        repaint (statusArea);
        repaint (blurbArea);
    }

    // The meter is fed and repainted on every tick, even when nothing else has changed, with 2 px
    // to spare around its area.
    meter.follow (plugin.getPeak (0), plugin.getPeak (1));
    repaint (meterArea.expanded (2));
}
