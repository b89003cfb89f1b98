// The synth editor's window: construction of every control section by
// section, the fixed layout, the 30 Hz tick that brings the controls up to
// date, the header's buttons and preset stepping, and the painting of the
// sections and captions.

#include "ui/plugins/SynthEditor.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

using namespace builtin::synth;

namespace
{
const juce::Colour accent { 0xffe8b84a }, midText { 0xffa2a2ac }, dimText { 0xff6e6e7c };

/** Takes from the left of a row, never more than is left. */
juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int w)
{
    // The width is held between 0 and what the row still has: asking for 28 with 20 left gives 20,
    // and then empty strips. A window that is too small therefore yields empty rectangles, not
    // negative ones.
    return row.removeFromRight (std::max (0, std::min (w, row.getWidth())));
}

juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int h)
{
    return area.removeFromTop (std::max (0, std::min (h, area.getHeight())));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int w)
{
    return row.removeFromLeft (std::max (0, std::min (w, row.getWidth())));
}
} // namespace

//==============================================================================
void SynthEditor::install()
{
    // The factory is assigned through the reference that editorMaker returns. It captures nothing,
    // so it depends on no object's lifetime.
    TolvaSynthPlugin::editorMaker() = [] (TolvaSynthPlugin& p) -> std::unique_ptr<engine::Plugin::EditorComponent>
    {
        return std::make_unique<SynthEditor> (p);
    };
}

template <typename T, typename... Args>
T& SynthEditor::add (bool inOrder, Args&&... args)
{
    // ui->owned keeps the control alive, while ui->order and the returned reference merely point
    // to it. The reference is taken before the move, which empties the local pointer. A control
    // entered in ui->order must be fetched at the same place in resized, which tells controls
    // apart by creation order alone; inOrder has no effect for types not derived from Control.
    auto made = std::make_unique<T> (std::forward<Args> (args)...);
    auto& ref = *made;
    addAndMakeVisible (ref);
    ui->owned.push_back (std::move (made));

    if constexpr (std::is_base_of_v<Control, T>)
        if (inOrder)
            ui->order.push_back (&ref);

    return ref;
}

SynthEditor::SynthEditor (TolvaSynthPlugin& p) : plugin (p), ui (std::make_unique<Ui>())
{
    // The order matters. setSize calls resized, which needs every control that build makes, and
    // the first tick needs the areas that resized sets. Running that tick by hand brings names,
    // dimming and the choice of rate knob up to date before the timer's first call.
    build();
    setSize (width, height);
    timerCallback();
    startTimerHz (30);
}

SynthEditor::~SynthEditor()
{
    // The timer stops first because timerCallback uses ui. The controls are then destroyed while
    // this editor is still whole, since the browser and many callbacks refer to it.
    stopTimer();
    ui.reset();
}

void SynthEditor::build()
{
    // Creates the controls in the order in which resized takes them. Adding, removing or moving an
    // add or knob call here needs the same change there. The header buttons, the voices box, the
    // keyboard and the browser stay outside that order and are placed through their own pointers.
    auto& u = *ui;
    const char* buttonTexts[] { "Init", "Randomize", "<", ">", "" };
    for (size_t i = 0; i < 5; ++i)
    {
        u.buttons[i] = std::make_unique<juce::TextButton> (buttonTexts[i]);
        addAndMakeVisible (*u.buttons[i]);
    }

    for (int s = 0; s < 5; ++s)
        u.waveIcons[(size_t) s] = makeWavePath (s, { 0.0f, 0.0f, 24.0f, 14.0f }, 2);
    // The oscillators offer the first four shapes; the LFO uses all five, the last being Random.
    const std::vector<juce::Path> fourWaves (u.waveIcons.begin(), u.waveIcons.begin() + 4);
    const std::vector<juce::Path> fiveWaves (u.waveIcons.begin(), u.waveIcons.end());

    auto knob = [this] (int index, const char* label, int size = 40) -> Knob&
    {
        // A knob enters two lists: ui->order through add, for layout and refresh, and ui->knobs,
        // which findControl searches by parameter index.
        auto& k = add<Knob> (true, plugin, index, label, size);
        ui->knobs.push_back (&k);
        return k;
    };

    // The oscillators
    for (int osc = 0; osc < 2; ++osc)
    {
        // The parameters of an oscillator must stay consecutive, as they are reached by offset
        // from its switch: b + 1 is the wave, b + 2 Octave, b + 3 Fine, b + 4 Unison, b + 5 Spread
        // and b + 6 Level. The display is given the switch, the wave, Unison and Spread.
        const int b = osc == 0 ? o1On : o2On;
        add<Dot> (true, plugin, b);
        add<Display> (true, plugin, std::vector<int> { b, b + 1, b + 4, b + 5 },
                      [this, b] (juce::Graphics& g, juce::Rectangle<float> r) { drawOscillator (g, r, b); });
        add<Choice> (true, plugin, b + 1, juce::StringArray { "Sine", "Triangle", "Saw", "Square" }, fourWaves, 11.0f);
        const char* labels[] { "Octave", "Fine", "Unison", "Spread", "Level" };
        // The groups in dimmed are 0 and 1 for the oscillators, 2 for the noise and 3 for the
        // pitch envelope. timerCallback pairs them by index with its list of switches.
        for (int k = 0; k < 5; ++k)
            u.dimmed[osc].push_back (&knob (b + 2 + k, labels[k]));
        // Made after the five knobs of the second oscillator, so resized has to fetch it at that
        // point too.
        if (osc == 1)
            add<Chip> (true, plugin, (int) o2Sync, "SYNC TO OSC 1", "Restart Osc 2 with each cycle of Osc 1 (hard sync)");
    }

    // Noise
    add<Dot> (true, plugin, (int) nOn);
    add<Display> (true, plugin, std::vector<int> { nOn, nColour, nTone },
                  [this] (juce::Graphics& g, juce::Rectangle<float> r) { drawNoise (g, r); });
    add<Choice> (true, plugin, (int) nColour, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    u.dimmed[2].push_back (&knob (nTone, "Tone"));
    u.dimmed[2].push_back (&knob (nLevel, "Level"));

    // Pitch envelope
    add<Dot> (true, plugin, (int) peOn);
    add<Display> (true, plugin, std::vector<int> { peOn, peAmount, peTime },
                  [this] (juce::Graphics& g, juce::Rectangle<float> r) { drawPitchEnvelope (g, r); });
    add<Choice> (true, plugin, (int) peTarget, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    u.dimmed[3].push_back (&knob (peAmount, "Amount"));
    u.dimmed[3].push_back (&knob (peTime, "Time"));

    // Filter
    add<Choice> (true, plugin, (int) fSlope, juce::StringArray(), std::vector<juce::Path>(), 10.0f);
    add<Display> (true, plugin, std::vector<int> { fType, fSlope, fCutoff, fRes },
                  [this] (juce::Graphics& g, juce::Rectangle<float> r) { drawFilterResponse (g, r); });
    add<Choice> (true, plugin, (int) fType, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    knob (fCutoff, "Cutoff");
    knob (fRes, "Resonance");
    knob (fEnv, "Env amt");
    knob (fKey, "Key track");

    // The two envelopes
    for (const int b : { (int) feA, (int) aA })
    {
        // Attack, decay, sustain and release must be consecutive parameters starting at b. The
        // filter's envelope is made before the amp's, matching the order of the titles in resized.
        add<Display> (true, plugin, std::vector<int> { b, b + 1, b + 2, b + 3 },
                      [this, b] (juce::Graphics& g, juce::Rectangle<float> r) { drawEnvelope (g, r, b); });
        knob (b, "Attack");
        knob (b + 1, "Decay");
        knob (b + 2, "Sustain");
        knob (b + 3, "Release");
    }

    // LFO
    add<Chip> (true, plugin, (int) lRetrig, "RETRIG", "Restart the LFO with each note");
    add<Chip> (true, plugin, (int) lSync, "SYNC", "The rate follows the tempo");
    add<Choice> (true, plugin, (int) lShape, juce::StringArray { "Sine", "Triangle", "Saw", "Square", "Random" }, fiveWaves, 11.0f);
    add<Choice> (true, plugin, (int) lTarget, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    // Two knobs share the label and the place: one for the free rate, one for the tempo-synced
    // division. timerCallback shows one of them according to the SYNC switch.
    u.rateKnob = &knob (lRate, "Rate");
    u.syncedRateKnob = &knob (lDiv, "Rate");
    knob (lDepth, "Depth");
    knob (lDelay, "Delay");

    // Playing
    knob (velVol, "Volume");
    knob (velCut, "Cutoff");
    knob (bendRange, "Range");
    add<Choice> (true, plugin, (int) modTarget, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    add<Choice> (true, plugin, (int) voiceMode, juce::StringArray(), std::vector<juce::Path>(), 11.0f);
    // Passing false keeps the box out of ui->order, so timerCallback has to update it separately.
    auto& box = add<NumberBox> (false, 1.0, 16.0, 8.0, 1.0);
    // The value goes in before onChange is set, so filling the box does not write the parameter
    // back to the plug-in.
    box.setValue (plugin.getParameterValue (voices), false);
    box.setTooltip ("Most notes at once (Poly). Drag, scroll or type.");
    box.onChange = [this] (double v) { plugin.setParameter (voices, (float) v); };
    u.voicesBox = &box;
    knob (glide, "Glide");

    // Output
    knob (volume, "Volume", 46);
    u.meter = &add<Meter> (true, plugin);

    u.rack = &add<FxRack> (true, plugin);
    u.pitchWheel = &add<Wheel> (true, plugin, true);
    u.modWheel = &add<Wheel> (true, plugin, false);

    InstrumentKeyboard::Behaviour kb;
    kb.lowest = 24;
    kb.highest = 108;
    kb.whiteKeys = 29;
    kb.velocity = 0.8f;
    // Notes are queued in the plug-in, and the lit keys are read back from it. A key can therefore
    // light up for notes that were not clicked here, whenever isNoteLit reports them.
    kb.noteOn = [this] (int note, float velocity) { plugin.queueNote (note, true, velocity); };
    kb.noteOff = [this] (int note) { plugin.queueNote (note, false, 0.8f); };
    kb.isLit = [this] (int note) { return plugin.isNoteLit (note); };
    u.keyboard = std::make_unique<InstrumentKeyboard> (std::move (kb));
    u.keyboard->setScrollButtonsVisible (true);
    u.keyboard->setColour (juce::MidiKeyboardComponent::upDownButtonBackgroundColourId, juce::Colour (0xff141417));
    u.keyboard->setColour (juce::MidiKeyboardComponent::upDownButtonArrowColourId, midText);
    addAndMakeVisible (*u.keyboard);

    auto& b = u.buttons;
    b[initButton]->setTooltip ("Start from a plain saw, everything else neutral");
    b[randomButton]->setTooltip ("A random sound");
    b[previousButton]->setTooltip ("Previous preset");
    b[nextButton]->setTooltip ("Next preset");
    b[presetButton]->setTooltip ("Presets");
    // The buttons change the plug-in and leave the controls alone; the next tick picks up the new
    // values.
    b[initButton]->onClick = [this] { plugin.initPreset(); };
    b[randomButton]->onClick = [this] { plugin.randomise(); };
    b[previousButton]->onClick = [this] { stepPreset (-1); };
    b[nextButton]->onClick = [this] { stepPreset (1); };
    b[presetButton]->onClick = [this] { showPresetBrowser (! isPresetBrowserVisible()); };

    u.browser = std::make_unique<PresetBrowser> (*this);
    // addChildComponent leaves the browser hidden until showPresetBrowser shows it.
    addChildComponent (*u.browser);
}

//==============================================================================
void SynthEditor::showPresetBrowser (bool show)
{
    if (show)
        ui->browser->rescan();
    ui->browser->setVisible (show);
    // Passing false raises the browser without taking the keyboard focus.
    if (show)
        ui->browser->toFront (false);
}

bool SynthEditor::isPresetBrowserVisible() const
{
    return ui->browser->isVisible();
}

int SynthEditor::getNumPresets() const
{
    // Counts the browser's list as it stands, without a new scan; stepPreset and showPresetBrowser
    // are what rescan here.
    return (int) ui->browser->getPresets().size();
}

void SynthEditor::stepPreset (int direction)
{
    auto& browser = *ui->browser;
    // Scanning comes first so that the count and the selection below both refer to the current
    // list, which can be empty.
    browser.rescan();
    const int n = (int) browser.getPresets().size();
    if (n == 0)
        return;

    const int s = browser.getSelected();
    // Steps wrap round at both ends. With 5 presets, back from 0 gives (0 - 1 + 5) % 5 = 4, and
    // forward from 4 gives 0. With nothing selected (a negative index), back goes to the last
    // preset and forward to the first.
    const int next = direction < 0 ? (std::max (s, 0) - 1 + n) % n : (s < 0 ? 0 : (s + 1) % n);
    browser.select (next);
    browser.loadSelected (false);
}

void SynthEditor::moveFxSlot (int effect, int position)
{
    ui->rack->moveSlot (effect, position);
}

SynthEditor::Knob* SynthEditor::findControl (int parameterIndex) const
{
    // The rack's knobs are not in ui->knobs, so the rack is asked when none of the editor's own
    // matches.
    for (auto* k : ui->knobs)
        if (k->getIndex() == parameterIndex)
            return k;
    return ui->rack->findKnob (parameterIndex);
}

SynthEditor::Control* SynthEditor::findSwitch (int parameterIndex) const
{
    // ui->order mixes control types, so the cast picks out the dots. The dots of the four effects
    // belong to the rack's slots and are searched afterwards. Null means that no dot has this
    // parameter.
    for (auto* c : ui->order)
        if (auto* dot = dynamic_cast<Dot*> (c); dot != nullptr && dot->getIndex() == parameterIndex)
            return dot;
    for (int e = 0; e < 4; ++e)
        if (ui->rack->getSlot (e).dot->getIndex() == parameterIndex)
            return ui->rack->getSlot (e).dot.get();
    return nullptr;
}

SynthEditor::Choice* SynthEditor::findChoice (int parameterIndex) const
{
    // Choices are matched by title against the parameter's name in the table, so that name must be
    // distinct among them; otherwise the first one created is returned. parameterIndex is used
    // unchecked and must be a valid index into the table.
    for (auto* c : ui->order)
        if (auto* choice = dynamic_cast<Choice*> (c); choice != nullptr && choice->getTitle() == TolvaSynthPlugin::parameterTable()[(size_t) parameterIndex].spec.name)
            return choice;
    return nullptr;
}

//==============================================================================
void SynthEditor::timerCallback()
{
    auto& u = *ui;

    for (auto* c : u.order)
        c->refresh();

    u.keyboard->refreshLights();

    // The box is set only when it differs from the parameter by more than 0.01, so an unchanged
    // value is not set again 30 times a second.
    if (std::abs (u.voicesBox->getValue() - (double) plugin.getParameterValue (voices)) > 0.01)
        u.voicesBox->setValue (plugin.getParameterValue (voices), false);

    // These must stay in the order of the dimmed groups filled in build. A switch counts as on
    // from 0.5 upwards. Dimming changes only the opacity, so the knobs of a section that is off
    // can still be turned.
    const int switches[] { o1On, o2On, nOn, peOn };
    for (int i = 0; i < 4; ++i)
        for (auto* k : u.dimmed[i])
            k->setAlpha (plugin.getParameterValue (switches[i]) >= 0.5f ? 1.0f : 0.45f);

    // The clamp matters because mode is also the index into the three texts below. Mode 0 is the
    // polyphonic one, where the number of voices applies; in the others the box is dimmed.
    const int mode = juce::jlimit (0, 2, roundParam (plugin.getParameterValue (voiceMode)));
    u.voicesBox->setAlpha (mode == 0 ? 1.0f : 0.4f);

    const bool synced = plugin.getParameterValue (lSync) >= 0.5f;
    u.syncedRateKnob->setVisible (synced);
    u.rateKnob->setVisible (! synced);

    if (const auto name = plugin.presetName.get(); u.buttons[presetButton]->getButtonText() != name)
        u.buttons[presetButton]->setButtonText (name);

    const char* modeTexts[] { "Each note gets its own voice, up to the Voices number at once.",
                              "One note at a time; each new note restarts the envelopes.",
                              "Overlapping notes glide into each other, no new attack." };
    // This text is painted by the editor itself and is not a component, so a change needs a
    // repaint. Comparing first limits that to real changes, and only the text's own area is
    // redrawn.
    if (const juce::String text (modeTexts[mode]); text != u.voiceModeText)
    {
        u.voiceModeText = text;
        repaint (u.voiceModeArea);
    }
}

//==============================================================================
void SynthEditor::layOutKnobs (std::vector<Knob*> knobs, juce::Rectangle<int> band)
{
    // Spreads the knobs over the band, the first at its left edge and the last ending at its
    // right. Only the band's position and width count; heights come from the knobs.
    if (knobs.empty())
        return;

    int total = 0;
    for (auto* k : knobs)
        total += k->getPreferredWidth();

    // A single knob is centred. It also has to be handled apart because the gap below divides by
    // the number of knobs less one.
    if (knobs.size() == 1)
    {
        auto* k = knobs.front();
        const int w = k->getPreferredWidth();
        k->setBounds (band.getX() + (band.getWidth() - w) / 2, band.getY(), w, k->getPreferredHeight());
        return;
    }

    // Three knobs of 50 in a band of 250 leave 100, so the gap is 50 and they start at 0, 100 and
    // 200. In a band that is too narrow the gap is 0 and the knobs run past its right edge.
    const auto gap = (float) std::max (0, band.getWidth() - total) / (float) (knobs.size() - 1);
    float x = (float) band.getX();
    for (auto* k : knobs)
    {
        // x stays a float and is rounded for each knob on its own, so rounding errors do not add
        // up along the row.
        const int w = k->getPreferredWidth();
        k->setBounds (juce::roundToInt (x), band.getY(), w, k->getPreferredHeight());
        x += (float) w + gap;
    }
}

void SynthEditor::resized()
{
    auto& u = *ui;
    // Both lists are filled again below and read by paint; without clearing, each resize would add
    // another set of cards and captions.
    u.sections.clear();
    u.captions.clear();
    const int W = getWidth(), H = getHeight(), m = W - 28;

    // Header: the buttons from the right.
    juce::Rectangle<int> row (14, 8, std::max (0, W - 28), 28);
    // Cutting from the right means the calls run opposite to the order on screen, which is Init,
    // Randomize, previous, preset name, next.
    u.buttons[nextButton]->setBounds (takeRight (row, 28));
    takeRight (row, 4);
    u.buttons[presetButton]->setBounds (takeRight (row, 240));
    takeRight (row, 4);
    u.buttons[previousButton]->setBounds (takeRight (row, 28));
    takeRight (row, 14);
    u.buttons[randomButton]->setBounds (takeRight (row, 92));
    takeRight (row, 4);
    u.buttons[initButton]->setBounds (takeRight (row, 56));

    juce::Rectangle<int> body (14, 58, std::max (0, W - 28), std::max (0, H - 72));
    // The first three rows have fixed heights with gaps of 12, and the fourth gets whatever is
    // left. When the height runs short, the later rows shrink to nothing first.
    auto row1 = takeTop (body, 232);  takeTop (body, 12);
    auto row2 = takeTop (body, 242);  takeTop (body, 12);
    auto row3 = takeTop (body, 224);  takeTop (body, 12);
    auto row4 = body;

    // The controls in creation order, walked with a running index.
    size_t next = 0;
    // Nothing checks the index here. A control of the wrong type makes the reference casts below
    // throw std::bad_cast, while plain take() calls would silently place the wrong control.
    auto take = [&]() -> Control& { return *u.order[next++]; };

    struct Inside { juce::Rectangle<int> content, title; };
    auto section = [&] (juce::Rectangle<int> bounds, const char* title) -> Inside
    {
        // Records the card for paint and returns its inside: 14 in from the sides, 12 from top and
        // bottom, with the top 22 as the title row.
        u.sections.push_back ({ bounds, title });
        auto content = juce::Rectangle<int> (bounds.getX() + 14, bounds.getY() + 12, std::max (0, bounds.getWidth() - 28), std::max (0, bounds.getHeight() - 24));
        auto titleRow = content.withHeight (std::min (22, content.getHeight()));
        return { content, titleRow };
    };
    // Leaves the dot the last 22 of the title row: a title 100 wide loses 78 on its left.
    auto dotIn = [] (Control& dot, juce::Rectangle<int> title) { dot.setBounds (title.withTrimmedLeft (std::max (0, title.getWidth() - 22))); };

    // Row 1
    const int oscWidth = std::max (0, (m - 456) / 2);
    // The 456 kept back from the oscillators covers three gaps of 12, 190 for the noise and 230
    // for the pitch envelope, which also gets the odd pixel when the halving leaves one.
    for (int osc = 0; osc < 2; ++osc)
    {
        const auto s = section (takeLeft (row1, oscWidth), osc == 0 ? "OSC 1" : "OSC 2");
        takeLeft (row1, 12);
        const int y = s.content.getY() - 12;          // the section's top
        auto& dot = take();
        dotIn (dot, s.title);
        auto& display = take();
        display.setBounds (s.content.getX(), y + 44, s.content.getWidth(), 58);
        auto& wave = dynamic_cast<Choice&> (take());
        wave.setBounds (s.content.getX(), y + 112, wave.getPreferredWidth(), 28);
        std::vector<Knob*> knobs;
        for (int k = 0; k < 5; ++k)
            knobs.push_back (&dynamic_cast<Knob&> (take()));
        layOutKnobs (knobs, { s.content.getX(), y + 150, s.content.getWidth(), 70 });

        if (osc == 1)
        {
            // Sits 8 to the left of the dot, so the dot must have its bounds by now.
            auto& chip = dynamic_cast<Chip&> (take());
            const int w = chip.getPreferredWidth();
            chip.setBounds (dot.getX() - 8 - w, s.title.getY() + 1, w, 20);
        }
    }

    for (int part = 0; part < 2; ++part)
    {
        // The noise cuts its width from the row, and the pitch envelope takes all that remains.
        const auto s = section (part == 0 ? takeLeft (row1, 190) : row1, part == 0 ? "NOISE" : "PITCH ENVELOPE");
        if (part == 0)
            takeLeft (row1, 12);
        const int y = s.content.getY() - 12;
        dotIn (take(), s.title);
        take().setBounds (s.content.getX(), y + 44, s.content.getWidth(), 58);
        auto& choice = dynamic_cast<Choice&> (take());
        choice.setBounds (s.content.getX(), y + 112, choice.getPreferredWidth(), 24);
        // Braces evaluate their elements from left to right, so the two take() calls keep the
        // creation order; as arguments of an ordinary function call they would have no fixed
        // order.
        std::vector<Knob*> knobs { &dynamic_cast<Knob&> (take()), &dynamic_cast<Knob&> (take()) };
        const auto band = part == 0 ? juce::Rectangle<int> (s.content.getX(), y + 146, s.content.getWidth(), 74)
                                    : juce::Rectangle<int> (s.content.getX() + 12, y + 146, std::max (0, s.content.getWidth() - 24), 74);
        layOutKnobs (knobs, band);
    }

    // Row 2
    const int quarter = std::max (0, (m - 36) / 4);
    {
        // Each quarter is the width less three gaps of 12. Here the slope choice comes first in
        // creation order, although it sits at the right end of the title row.
        const auto s = section (takeLeft (row2, quarter), "FILTER");
        takeLeft (row2, 12);
        const int y = s.content.getY() - 12;
        auto& slope = dynamic_cast<Choice&> (take());
        const int sw = slope.getPreferredWidth();
        slope.setBounds (s.title.getRight() - sw, s.title.getY() + 1, sw, 20);
        take().setBounds (s.content.getX(), y + 44, s.content.getWidth(), 74);
        auto& type = dynamic_cast<Choice&> (take());
        type.setBounds (s.content.getX(), y + 128, type.getPreferredWidth(), 24);
        std::vector<Knob*> knobs;
        for (int k = 0; k < 4; ++k)
            knobs.push_back (&dynamic_cast<Knob&> (take()));
        layOutKnobs (knobs, { s.content.getX(), y + 162, s.content.getWidth(), 68 });
    }

    for (const char* title : { "FILTER ENVELOPE", "AMP ENVELOPE" })
    {
        const auto s = section (takeLeft (row2, quarter), title);
        takeLeft (row2, 12);
        const int y = s.content.getY() - 12;
        take().setBounds (s.content.getX(), y + 44, s.content.getWidth(), 74);
        std::vector<Knob*> knobs;
        for (int k = 0; k < 4; ++k)
            knobs.push_back (&dynamic_cast<Knob&> (take()));
        layOutKnobs (knobs, { s.content.getX(), y + 162, s.content.getWidth(), 68 });
    }

    {
        // The LFO takes the rest of the row and so absorbs the remainder of the division: with m
        // at 1001 the other three are 241 wide and this one is 242.
        const auto s = section (row2, "LFO");
        const int y = s.content.getY() - 12;
        // RETRIG was created first but stands to the left of SYNC, so both are fetched before
        // either is placed.
        auto& retrig = dynamic_cast<Chip&> (take());
        auto& sync = dynamic_cast<Chip&> (take());
        const int syncWidth = sync.getPreferredWidth(), retrigWidth = retrig.getPreferredWidth();
        sync.setBounds (s.title.getRight() - syncWidth, s.title.getY() + 1, syncWidth, 20);
        retrig.setBounds (sync.getX() - 6 - retrigWidth, s.title.getY() + 1, retrigWidth, 20);
        auto& shape = dynamic_cast<Choice&> (take());
        shape.setBounds (s.content.getX(), y + 44, shape.getPreferredWidth(), 28);
        u.captions.push_back ({ { s.content.getX(), y + 80, s.content.getWidth(), 14 }, "TARGET", false });
        auto& target = dynamic_cast<Choice&> (take());
        target.setBounds (s.content.getX(), y + 94, target.getPreferredWidth(), 24);
        auto& rate = dynamic_cast<Knob&> (take());
        auto& synced = dynamic_cast<Knob&> (take());
        auto& depth = dynamic_cast<Knob&> (take());
        auto& delay = dynamic_cast<Knob&> (take());
        // The synced knob is left out of the spreading, where it would claim a place of its own,
        // and then gets the bounds of the free one it replaces.
        layOutKnobs ({ &rate, &depth, &delay }, { s.content.getX(), y + 128, s.content.getWidth(), 102 });
        synced.setBounds (rate.getBounds());
    }

    // Row 3
    const auto rackArea = takeLeft (row3, std::max (0, m - 554));
    // The 554 kept back from the rack is two gaps of 12, 250 for the playing section and 280 for
    // the output.
    takeLeft (row3, 12);
    const auto playingArea = takeLeft (row3, 250);
    takeLeft (row3, 12);
    const auto outputArea = takeLeft (row3, 280);

    // The playing section's controls come before the rack's in creation order.
    {
        const auto s = section (playingArea, "PLAYING");
        const int y = s.content.getY() - 12, cx = s.content.getX(), cw = s.content.getWidth();
        auto& velocity = dynamic_cast<Knob&> (take());
        auto& cutoff = dynamic_cast<Knob&> (take());
        auto& range = dynamic_cast<Knob&> (take());
        // The velocity caption spans two knobs and the 10 between them; the bend caption gets at
        // most what is left, so the two do not overlap.
        const int velocityWidth = std::min (cw, 2 * velocity.getPreferredWidth() + 10);
        const int bendWidth = std::min (cw - velocityWidth, range.getPreferredWidth() + 10);
        u.captions.push_back ({ { cx, y + 44, velocityWidth, 20 }, "VELOCITY", true });
        u.captions.push_back ({ { cx + cw - bendWidth, y + 44, bendWidth, 20 }, "BEND", true });
        velocity.setBounds (cx, y + 70, velocity.getPreferredWidth(), velocity.getPreferredHeight());
        cutoff.setBounds (cx + velocity.getPreferredWidth() + 10, y + 70, cutoff.getPreferredWidth(), cutoff.getPreferredHeight());
        // The bend caption is 10 wider than its knob, and the 5 centres the knob under it.
        range.setBounds (cx + cw - bendWidth + 5, y + 70, range.getPreferredWidth(), range.getPreferredHeight());
        u.captions.push_back ({ { cx, y + 154, cw, 14 }, "MOD WHEEL", false });
        auto& target = dynamic_cast<Choice&> (take());
        target.setBounds (cx, y + 168, target.getPreferredWidth(), 24);
    }

    {
        const auto s = section (outputArea, "OUTPUT");
        const int y = s.content.getY() - 12, cx = s.content.getX(), cw = s.content.getWidth();
        const int bottom = s.content.getBottom();
        auto& mode = dynamic_cast<Choice&> (take());
        mode.setBounds (cx, y + 44, mode.getPreferredWidth(), 24);
        // paint draws the voice mode's explanation here, and timerCallback repaints this area when
        // the text changes.
        u.voiceModeArea = { cx, y + 74, cw, 32 };
        auto& glideKnob = dynamic_cast<Knob&> (take());
        // The box has its own pointer because it is not in ui->order. Its height above the
        // section's bottom follows the size of the glide knob: for a size of 40 it runs from 76 to
        // 42 above that edge.
        u.voicesBox->setBounds (cx + 4, outputArea.getBottom() - 36 - glideKnob.getKnobSize(), 40, 34);
        u.captions.push_back ({ { cx, u.voicesBox->getBottom() + 4, 48, 13 }, "VOICES", false });
        // Starting at 54 clears the caption of the voices box, which is 48 wide. Glide and volume
        // are both aligned at the bottom, as their sizes differ.
        glideKnob.setBounds (cx + 54, bottom - glideKnob.getPreferredHeight(), glideKnob.getPreferredWidth(), glideKnob.getPreferredHeight());
        auto& out = dynamic_cast<Knob&> (take());
        out.setBounds (glideKnob.getRight() + 8, bottom - out.getPreferredHeight(), out.getPreferredWidth(), out.getPreferredHeight());
        take().setBounds (s.content.getRight() - 16, bottom - 96, 16, 96);
    }

    {
        const auto s = section (rackArea, "FX RACK");
        // The hint shares the title's row and ends 14 before the card's right edge.
        u.captions.push_back ({ { rackArea.getRight() - 330, rackArea.getY() + 12, 316, 22 }, "Drag a slot by its name to change the order", false });
        const int y = s.content.getY() - 12;
        // withTop keeps the bottom edge, so moving the top down past the title makes the area
        // shorter. In a full row of 224 that leaves 168, of which the rack uses 128.
        auto content = s.content.withTop (y + 44);
        take().setBounds (content.withHeight (std::min (content.getHeight(), 128)));
    }

    // Row 4
    auto wheels = row4;
    // The pitch wheel comes first, then the mod wheel, as in build.
    take().setBounds (takeLeft (wheels, 36));
    takeLeft (wheels, 2);
    take().setBounds (takeLeft (wheels, 36));
    takeLeft (wheels, 10);
    u.keyboard->setBounds (wheels.withHeight (std::min (62, wheels.getHeight())));
    // Lower keys down to 24 remain reachable by scrolling. Counted from 36, 29 white keys end at
    // 84, four octaves up.
    u.keyboard->setLowestVisibleKey (36);

    // Starts below the header strip of 44, so the preset button stays uncovered and can close the
    // browser again.
    u.browser->setBounds (0, 44, W, std::max (0, H - 44));
    // Catches a control that build created but no section here fetched, in debug builds.
    jassert (next == u.order.size());
}

void SynthEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));

    Theme::fillPanel (g, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) std::min (getHeight(), 44)));
    g.setColour (accent);
    g.setFont (Theme::logoFont (30.0f));
    g.drawText ("Tolva Synth", juce::Rectangle<int> (16, 0, std::max (0, getWidth() - 16), 44), juce::Justification::centredLeft, false);

    // The cards and captions come from the last resized; paint computes no layout for them.
    for (const auto& s : ui->sections)
    {
        Theme::fillCard (g, s.bounds.toFloat(), 10.0f, false);
        g.setFont (Theme::font (11.0f, true).withExtraKerningFactor (0.12f));
        g.setColour (accent);
        // This rectangle repeats the title row computed by section in resized, where the dots and
        // chips are placed. The two must change together.
        g.drawText (s.title, juce::Rectangle<int> (s.bounds.getX() + 14, s.bounds.getY() + 12, std::max (0, s.bounds.getWidth() - 28), 22),
                    juce::Justification::centredLeft, false);
    }

    for (const auto& c : ui->captions)
    {
        // A caption containing a space is drawn as a hint, right-aligned and slightly larger, with
        // MOD WHEEL as the one exception. A new label of two words would therefore be drawn as a
        // hint unless it is excepted here as well.
        if (c.text.containsChar (' ') && c.text != "MOD WHEEL")
        {
            g.setFont (Theme::font (11.0f));
            g.setColour (dimText.brighter (0.2f));
            g.drawText (c.text, c.bounds, juce::Justification::centredRight, false);
            continue;
        }

        g.setFont (Theme::font (10.0f).withExtraKerningFactor (0.06f));
        g.setColour (dimText.brighter (0.25f));
        g.drawText (c.text, c.bounds, c.underlined ? juce::Justification::centredTop : juce::Justification::centredLeft, false);

        if (c.underlined)
        {
            g.setColour (juce::Colour (0xff2a2a30));
            // The rule lies 3 above the caption's bottom and 4 in from each side: in a caption 20
            // high it is drawn at 17.
            g.fillRect (c.bounds.getX() + 4, c.bounds.getBottom() - 3, std::max (0, c.bounds.getWidth() - 8), 1);
        }
    }

    g.setFont (Theme::font (11.0f));
    g.setColour (midText);
    // At most two lines are used, and the scale of 1.0 keeps the letters from being squeezed to
    // fit.
    g.drawFittedText (ui->voiceModeText, ui->voiceModeArea, juce::Justification::topLeft, 2, 1.0f);
}
