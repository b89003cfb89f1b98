/*
 * Draws and runs the Tolva Keys window. Tile clicks, knob turns and presses on the on-screen
 * keyboard go to the plug-in, and the window learns of their effect by polling: each timer tick
 * compares the plug-in's state with what was last shown and asks for repaints. The pedal flag,
 * status line and failure flag hold that last shown state, and KeysEditor::paint draws from them,
 * whereas a tile asks the plug-in while it paints. The child components must exist before the
 * first setSize, since resized places them without testing for null.
 */
#include "ui/plugins/KeysEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

using builtin::instruments::LoadState;

namespace
{
// The accent marks what is chosen or active: the selected tile, the loading bar and the pedal
// while it is held. The three greys run from strong to weak.
const juce::Colour accent { 0xffe8b84a }, text { 0xffe6e6ea }, dimText { 0xffa2a2ac }, faintText { 0xff6e6e7c };

// The choice is held as a float parameter, so it is rounded before it is compared with a tile's
// index; a plain cast would turn 1.9999 into 1 instead of 2.
int currentPiano (const TolvaKeysPlugin& p)
{
    return (int) std::lround (p.getParameterValue (TolvaKeysPlugin::pianoIndex));
}

// Runs clockwise from the bottom left: the straight side, the rounded tail at the top, the bend
// falling away to the right, and the flat keyboard edge at the bottom. The shape covers 0.1 to
// 0.92 of the given width, so a box 85 wide holds a piano about 70 wide.
juce::Path grandOutline (juce::Rectangle<float> b)
{
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    juce::Path p;
    p.startNewSubPath (x + 0.1f * w, y + h);
    p.lineTo (x + 0.1f * w, y + 0.1f * h);
    p.quadraticTo (x + 0.1f * w, y, x + 0.24f * w, y);
    p.quadraticTo (x + 0.42f * w, y, x + 0.48f * w, y + 0.26f * h);
    p.quadraticTo (x + 0.56f * w, y + 0.52f * h, x + 0.82f * w, y + 0.62f * h);
    p.quadraticTo (x + 0.92f * w, y + 0.68f * h, x + 0.92f * w, y + 0.8f * h);
    p.lineTo (x + 0.92f * w, y + h);
    p.closeSubPath();
    return p;
}

// Stacks simple pieces from the lid down to the two legs. The strip from 0.62 to 0.74 of the
// height is the keyboard, and Tile::paint uses the same fractions to draw the keys on it, so both
// places must change together.
juce::Path uprightOutline (juce::Rectangle<float> b)
{
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    juce::Path p;
    p.addRoundedRectangle (x + 0.04f * w, y, 0.92f * w, 0.06f * h, 1.5f);
    p.addRoundedRectangle (x + 0.08f * w, y + 0.06f * h, 0.84f * w, 0.56f * h, 2.0f);
    p.addRectangle (x + 0.3f * w, y + 0.36f * h, 0.4f * w, 0.12f * h);
    p.addRectangle (x + 0.02f * w, y + 0.62f * h, 0.96f * w, 0.12f * h);
    p.addRectangle (x + 0.1f * w, y + 0.74f * h, 0.8f * w, 0.2f * h);
    p.addRectangle (x + 0.06f * w, y + 0.74f * h, 0.06f * w, 0.26f * h);
    p.addRectangle (x + 0.88f * w, y + 0.74f * h, 0.06f * w, 0.26f * h);
    return p;
}
} // namespace

//==============================================================================
KeysEditor::Tile::Tile (TolvaKeysPlugin& p, int i) : plugin (p), index (i)
{
    setTitle ("Piano " + juce::String (index + 1));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The index is written before updatePiano, which is told nothing about the choice. A click on the
// piano already chosen does neither. No repaint is asked for here: the timer notices the new index
// and redraws all four tiles, so the old choice loses its highlight too.
void KeysEditor::Tile::click()
{
    if (index != currentPiano (plugin))
    {
        plugin.setParameter (TolvaKeysPlugin::pianoIndex, (float) index);
        plugin.updatePiano();
    }
}

void KeysEditor::Tile::mouseEnter (const juce::MouseEvent&)    { hover = true; repaint(); }
void KeysEditor::Tile::mouseExit (const juce::MouseEvent&)     { hover = false; repaint(); }

// Selects on release, not on press: a press that turns into a drag, or is let go outside the tile,
// chooses nothing.
void KeysEditor::Tile::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && getLocalBounds().contains (e.getPosition()))
        click();
}

void KeysEditor::Tile::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto inner = b.reduced (1.0f);
    const bool selected = index == currentPiano (plugin);

    if (selected)
    {
        Theme::fillCard (g, inner, 10.0f, true);
        g.setColour (juce::Colour (0xff4a3d1e).brighter (0.3f));
        g.drawRoundedRectangle (b.reduced (1.5f), 10.0f, 1.2f);
        g.setColour (accent.withAlpha (0.55f));
        g.drawRoundedRectangle (b.reduced (3.0f), 8.5f, 1.0f);
    }
    else
    {
        Theme::fillButton (g, inner, 10.0f, hover, false);
    }

    // The piano's picture: a grand for the first two, an upright for the others.
    const auto ih = 0.42f * inner.getHeight();
    // At the fixed window size a tile is 164 high and inner 162, so the picture is 0.42 x 162 = 68
    // high, and 85 wide for a grand or 71 for an upright.
    const auto iw = (index < 2 ? 1.25f : 1.05f) * ih;
    const auto iconArea = inner.reduced (16.0f, 0.0f);
    const juce::Rectangle<float> icon (iconArea.getCentreX() - iw / 2.0f, b.getY() + 17.0f, iw, ih);
    const auto outline = index < 2 ? grandOutline (icon) : uprightOutline (icon);
    const auto c = selected ? accent : (hover ? dimText : faintText);

    if (selected)
    {
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.22f), 0.0f, icon.getY(), accent.withAlpha (0.04f), 0.0f,
                                                 icon.getBottom(), false));
        g.fillPath (outline);
    }
    g.setColour (c);
    g.strokePath (outline, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The keys are placed from the bounds of the finished outline, because both shapes are
    // narrower than the icon box.
    const auto ob = outline.getBounds();
    g.setColour (c.withMultipliedAlpha (0.8f));
    juce::Rectangle<float> keys;
    if (index < 2)
    {
        g.fillRect (juce::Rectangle<float> (ob.getX() + 3.0f, ob.getBottom() - 7.0f, ob.getWidth() - 6.0f, 1.0f));
        keys = { ob.getX() + 3.0f, ob.getBottom() - 6.0f, ob.getWidth() - 6.0f, 6.0f };
    }
    else
    {
        const auto ky = ob.getY() + 0.62f * ob.getHeight();
        g.fillRect (juce::Rectangle<float> (ob.getX() + 2.0f, ky, ob.getWidth() - 4.0f, 1.0f));
        keys = { ob.getX() + 2.0f, ky, ob.getWidth() - 4.0f, 0.12f * ob.getHeight() };
    }
    // Thirteen lines split the strip into fourteen equal keys. Counting from 1 leaves out the
    // strip's own left edge.
    for (int i = 1; i <= 13; ++i)
        g.fillRect (juce::Rectangle<float> (keys.getX() + (float) i * keys.getWidth() / 14.0f, keys.getY(), 0.8f, keys.getHeight()));

    // The texts: the library's name, subtitle and size of this piano.
    const auto& infos = plugin.getLibrary().getInfos();
    // The library may list fewer pianos than there are tiles. Such a tile falls back to the
    // built-in name, says "not found" and has no line of layers and samples.
    const bool known = index < (int) infos.size();
    const auto textArea = inner.reduced (14.0f, 0.0f);
    // With a picture 68 high the text starts at 97 and may reach down to 153, enough for the three
    // lines of 20, 16 and 15.
    auto y = b.getY() + 11.0f + ih + 18.0f;
    const auto bottom = b.getY() + 11.0f + (inner.getHeight() - 20.0f);

    // Each call writes at y and moves y down by the height it used, so the calls must be made in
    // screen order. A line is squeezed into the room left above bottom and dropped when there is
    // none.
    auto line = [&] (const juce::String& s, juce::Font f, juce::Colour colour, float limit)
    {
        const auto h = std::min (limit, bottom - y);
        if (h <= 0.0f)
            return;
        g.setFont (f);
        g.setColour (colour);
        g.drawText (s, juce::Rectangle<float> (textArea.getX(), y, textArea.getWidth(), h), juce::Justification::centred, true);
        y += h;
    };

    line (known ? infos[(size_t) index].name : TolvaKeysPlugin::pianoNames()[index], Theme::font (16.0f, true),
          selected ? accent : text, 20.0f);
    line (known ? infos[(size_t) index].subtitle : juce::String ("not found"), Theme::font (11.5f), dimText, 16.0f);
    if (known)
        line (juce::String (infos[(size_t) index].layers) + " velocity layers  \xc2\xb7  " + juce::String (infos[(size_t) index].zoneCount)
                  + " samples",
              Theme::font (10.0f), faintText, 15.0f);

    float progress = 0.0f;
    if (selected && plugin.getLoadState (&progress) == LoadState::loading)
    {
        // The bar lies at 151, just below the text, which ends at 148. Its filled part is held
        // between 2 and 100 percent, so a load that has just begun already shows a sliver and no
        // value can run past the track.
        const auto trackY = inner.getBottom() - std::min (12.0f, inner.getHeight());
        const juce::Rectangle<float> track (textArea.getX(), trackY, textArea.getWidth(), 3.0f);
        Theme::fillGlossy (g, track, 1.5f, juce::Colour (0xff08080a));
        g.setColour (accent);
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.02f, 1.0f, progress)), 1.5f);
    }
}

//==============================================================================
void KeysEditor::install()
{
    // Fills a slot shared by the whole plug-in class, so a second call merely puts the same
    // function there again. The function captures nothing and gets its plug-in as an argument, so
    // one serves every instance.
    TolvaKeysPlugin::editorMaker() = [] (TolvaKeysPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<KeysEditor> (p);
    };
}

KeysEditor::KeysEditor (TolvaKeysPlugin& p) : plugin (p)
{
    for (int i = 0; i < 4; ++i)
    {
        tiles[(size_t) i] = std::make_unique<Tile> (plugin, i);
        addAndMakeVisible (*tiles[(size_t) i]);
    }

    const auto& rows = TolvaKeysPlugin::parameterTable();
    // Parameters 1 to 7 get the knobs, each stored one place lower: parameter 3 is knobs[2]. The
    // parameter table is indexed by the parameter's own number.
    for (int i = 1; i <= 7; ++i)
    {
        InstrumentKnob::Binding b;
        b.plugin = &plugin;
        b.parameter = plugin.getAutomatableParameter (i).get();
        b.id = rows[(size_t) i].id;
        b.name = rows[(size_t) i].name;
        b.defaultValue = rows[(size_t) i].defaultValue;
        b.range = TolvaKeysPlugin::makeRange (i);
        // The number is captured by value, since the knob calls this long after the loop variable
        // has gone.
        b.toText = [i] (float v) { return TolvaKeysPlugin::parameterToText (i, v); };
        knobs[(size_t) i - 1] = std::make_unique<Knob> (std::move (b), 46);
        addAndMakeVisible (*knobs[(size_t) i - 1]);
    }

    InstrumentKeyboard::Behaviour kb;
    kb.noteOn = [this] (int note, float velocity) { plugin.queueNote (note, true, velocity); };
    // A release brings no velocity with it, so a fixed 0.7 is sent.
    kb.noteOff = [this] (int note) { plugin.queueNote (note, false, 0.7f); };
    kb.isLit = [this] (int note) { return plugin.isNoteLit (note); };
    keyboard = std::make_unique<Keyboard> (std::move (kb));
    addAndMakeVisible (*keyboard);

    // setSize calls resized at once, which dereferences every tile, every knob and the keyboard,
    // so it has to follow their creation.
    setSize (width, height);
    plugin.updatePiano();
    startTimerHz (30);
}

KeysEditor::~KeysEditor()
{
    // Ticks end before the members go, because timerCallback uses the knobs, tiles and keyboard.
    stopTimer();
}

// Takes the parameter's number, 1 to 7, not the place in the array; any other number gives null.
KeysEditor::Knob* KeysEditor::findKnob (int parameterIndex) const
{
    return parameterIndex >= 1 && parameterIndex <= 7 ? knobs[(size_t) parameterIndex - 1].get() : nullptr;
}

// Counts from 0, unlike findKnob, and gives null outside 0 to 3.
KeysEditor::Tile* KeysEditor::getTile (int n) const
{
    return n >= 0 && n < 4 ? tiles[(size_t) n].get() : nullptr;
}

// Cuts areas off the top one after another, so changing one height shifts everything below it. At
// a height of 470 the header ends at 44, the tiles take 58 to 222, the card 234 to 350 and the
// keyboard 362 to 456.
void KeysEditor::resized()
{
    auto bounds = getLocalBounds();
    headerArea = bounds.removeFromTop (44);
    statusArea = { headerArea.getX() + 236, headerArea.getY(), std::max (headerArea.getWidth() - 252, 0), headerArea.getHeight() };

    auto body = bounds.reduced (16, 0);
    body.removeFromTop (14);
    auto tileRow = body.removeFromTop (164);
    // The 36 is three gaps of 12: (928 - 36) / 4 = 223, and four such tiles with their gaps fill
    // the 928 exactly.
    const auto tileWidth = (body.getWidth() - 36) / 4;
    for (int i = 0; i < 4; ++i)
        tiles[(size_t) i]->setBounds (tileRow.getX() + i * (tileWidth + 12), tileRow.getY(), tileWidth, tileRow.getHeight());

    body.removeFromTop (12);
    cardArea = body.removeFromTop (116);
    auto inner = cardArea.reduced (18, 12);
    // The meter and pedal are cut from the right first and the knobs share the rest: 892 - 22 - 18
    // - 70 - 12 = 770, which is seven knobs of 110.
    meterArea = inner.removeFromRight (22).reduced (0, 4);
    inner.removeFromRight (18);
    pedalArea = inner.removeFromRight (70);
    inner.removeFromRight (12);
    const auto knobWidth = std::min (inner.getWidth() / 7, 110);
    for (int i = 0; i < 7; ++i)
        knobs[(size_t) i]->setBounds (inner.getX() + i * knobWidth, cardArea.getY() + 14, knobWidth, inner.getHeight() - 2);

    body.removeFromTop (12);
    keyboard->setBounds (body.withTrimmedBottom (14));
}

void KeysEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));

    Theme::fillPanel (g, headerArea.toFloat());
    g.setColour (accent);
    g.setFont (Theme::logoFont (30.0f));
    g.drawText ("Tolva Keys", headerArea.withTrimmedLeft (16), juce::Justification::centredLeft, false);

    g.setFont (Theme::font (11.5f));
    g.setColour (failedShown ? juce::Colour (0xffe0594b) : dimText);
    g.drawText (statusText, statusArea, juce::Justification::centredRight, true);

    Theme::fillCard (g, cardArea.toFloat(), 10.0f, false);
    paintPedal (g);
    meter.paint (g, meterArea.toFloat());
}

void KeysEditor::paintPedal (juce::Graphics& g) const
{
    const auto x0 = (float) pedalArea.getX(), y0 = (float) pedalArea.getY(), w = (float) pedalArea.getWidth();
    // Centres the 34-wide pedal: in an area 70 wide it starts 18 in. The stem reaches 2 into the
    // body so that the two pieces join, and the glow extends 6 beyond the body at the sides and
    // below.
    const auto left = x0 + (w - 34.0f) / 2.0f;
    juce::Path pedal;
    pedal.addRoundedRectangle (left, y0 + 16.0f, 34.0f, 36.0f, 5.0f);
    pedal.addRoundedRectangle (left + 14.0f, y0 + 6.0f, 6.0f, 12.0f, 2.0f);

    if (pedalDown)
    {
        g.setColour (accent.withAlpha (0.25f));
        g.fillRoundedRectangle (left - 6.0f, y0, 46.0f, 58.0f, 9.0f);
        g.setColour (accent);
        g.fillPath (pedal);
    }
    else
    {
        g.setColour (juce::Colour (0xff1a1a1e));
        g.fillPath (pedal);
        g.setColour (juce::Colour (0xff2a2a30));
        g.strokePath (pedal, juce::PathStrokeType (1.0f));
    }

    g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
    g.setColour (faintText.brighter (0.25f));
    g.drawText ("PEDAL", juce::Rectangle<float> (x0, y0 + 60.0f, w, 13.0f), juce::Justification::centredTop, false);
}


void KeysEditor::timerCallback()
{
    for (auto& k : knobs)
        k->sync();
    keyboard->refreshLights();

    float progress = 0.0f;
    juce::String error;
    const auto status = plugin.getLoadState (&progress, &error);
    const auto p = currentPiano (plugin);

    // shownPiano starts at -1, which no tile has, so the first tick draws the tiles. During a load
    // they are redrawn on every tick to move the bar.
    if (p != shownPiano || status == LoadState::loading)
    {
        shownPiano = p;
        for (auto& t : tiles)
            t->repaint();
    }

    const auto name = TolvaKeysPlugin::parameterToText (TolvaKeysPlugin::pianoIndex, (float) p);
    // Any state other than failed or loaded reads as loading: a progress of 0.42 gives the piano's
    // name followed by "42%".
    const auto line = status == LoadState::failed ? error
                    : status == LoadState::loaded ? name + " ready"
                                  : "Loading " + name + "...  " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";

    // The failure flag is compared as well as the text, because the line's colour depends on it
    // even when the words are the same.
    if (line != statusText || failedShown != (status == LoadState::failed))
    {
        statusText = line;
        failedShown = status == LoadState::failed;
        repaint (statusArea);
    }

    // A louder peak shows at once, while a quieter one lets the level fall by 15 percent a tick:
    // 1.0, 0.85, 0.72, 0.61, so it halves in about a seventh of a second.
    for (int i = 0; i < 2; ++i)
        meter.levels[i] = std::max (plugin.getPeak (i), meter.levels[i] * 0.85f);
    repaint (meterArea.expanded (2));

    // pedalDown is the state on screen, so the pedal is redrawn only when the plug-in's state
    // differs from it.
    if (plugin.isSustainDown() != pedalDown)
    {
        pedalDown = plugin.isSustainDown();
        repaint (pedalArea);
    }
}
