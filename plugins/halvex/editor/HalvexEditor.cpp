/*
 * Builds the plugin window and keeps it in step with the processor. Controls write to the
 * parameter tree through attachments, while the display mostly reads back: a 40 ms timer drains
 * the peak values into the meters, moves the room view and, on every eighth tick, calls refresh()
 * to bring buttons, preset box and pages in line with the parameters. Preset and type actions
 * change the processor first and then call refresh() themselves, so the result shows without
 * waiting for the timer. Positions are fixed pixels for a window of 1100 by 690.
 */
#include "plugins/halvex/editor/HalvexEditor.h"

#include "plugins/halvex/HalvexPresets.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"
#include "platform/DesktopOpener.h"

#include <cmath>

namespace halvex
{
namespace
{
// The index is the mode number: it goes to applyModeTemplate() and is compared with the "mode"
// parameter, so the order has to match the Mode enum, and plateType has to stay the index of
// "Plate".
const juce::StringArray typeNames { "Room", "Hall", "Plate", "Chamber", "Outdoor" };
// Tab i shows pages[i], and the constructor, refresh() and resized() address pages by number, so a
// new tab in the middle shifts all of those.
const juce::StringArray tabNames { "Room", "Decay", "Tone", "Output" };
constexpr int plateType = 2;

// Moves the edges to pixel centres, so a one-pixel outline is not smeared over two rows. A 260 by
// 36 area at the origin becomes 259 by 35 at (0.5, 0.5); tiny areas stop at zero size.
juce::Rectangle<float> reducedHalf (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

// Zero has no logarithm, so silence is given the same -100 dB floor that very small peaks are held
// to. A peak of 0.5 gives about -6 dB.
float toDecibels (float peak) noexcept
{
    return peak > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
}

/** The bar jumps up at once and falls 2.4 dB a tick. */
float fall (float level, float db) noexcept { return db > level ? db : juce::jmax (level - 2.4f, db); }

/** The hold stays 45 ticks after its last rise, then falls 1.2 dB a tick, never below the bar. */
void hold (float& holdDb, int& ticks, float db, float level) noexcept
{
    // An equal peak also restarts the wait, so a steady level never lets the mark drop. At the
    // editor's 40 ms tick, 45 ticks are 1.8 seconds; the counter then stays above 45, and each
    // further tick lowers the mark until a peak reaches it again.
    if (db >= holdDb)
    {
        holdDb = db;
        ticks = 0;
    }
    else if (++ticks > 45)
    {
        holdDb = juce::jmax (holdDb - 1.2f, level);
    }
}

// The limit sits just above the -100 dB floor of toDecibels(), so silence reads as "-inf" and not
// as a number.
juce::String holdText (float db) { return db > -99.0f ? juce::String (db, 1) : juce::String ("-inf"); }

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (colours::secondary);
    g.setFont (tolva::getFont (12.0f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------------

PresetBox::PresetBox() : juce::Button ("Presets")
{
    setTooltip ("Presets: click for the list");
}

void PresetBox::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = reducedHalf (getLocalBounds().toFloat());
    tolva::drawTrack (g, r, 7.0f, juce::Colour (0xff0c0c0e));

    g.setColour (colours::dim);
    g.setFont (tolva::getFont (9.0f, true, 0.16f));
    g.drawText (category.toUpperCase(),
                juce::Rectangle<float> (r.getX() + 12.0f, r.getY() + 3.0f, juce::jmax (r.getWidth() - 24.0f, 0.0f),
                                        juce::jmax (juce::jmin (r.getHeight(), 0.42f * r.getHeight()) - 3.0f, 0.0f)),
                juce::Justification::bottomLeft, false);

    g.setColour (highlighted ? colours::accent : colours::text);
    g.setFont (tolva::getFont (13.5f, true));
    // The asterisk depends on the modified flag, which refresh() sets; the button itself compares
    // nothing.
    g.drawText (presetName + (modified ? " *" : ""),
                juce::Rectangle<float> (r.getX() + 12.0f, r.getY() + 0.42f * r.getHeight(), juce::jmax (r.getWidth() - 40.0f, 0.0f),
                                        0.58f * r.getHeight()),
                juce::Justification::centredLeft, true);

    const auto m = r.getY() + r.getHeight() / 2.0f, right = r.getRight();
    juce::Path chevron;
    chevron.startNewSubPath (right - 18.0f, m - 2.0f);
    chevron.lineTo (right - 14.0f, m + 2.0f);
    chevron.lineTo (right - 10.0f, m - 2.0f);
    g.setColour (colours::accent);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Stores only a pointer, so the row must live as long as the page. The order of calls is the order
// from top to bottom, and the layout is redone at once because adding a row does not change the
// page's size.
void Page::addRow (juce::Component& row, int height)
{
    addAndMakeVisible (row);
    rows.emplace_back (&row, height);
    resized();
}

void Page::addOwnedRow (juce::Component* row, int height)
{
    ownedRows.add (row);
    addRow (*row, height);
}

// Hidden rows take up no space and the ones below close up. Changing a row's visibility does not
// bring JUCE here, so whoever does it must call resized() afterwards, as refresh() does for the
// 5.1 rows.
void Page::resized()
{
    int y = 4;
    for (auto& [component, height] : rows)
    {
        if (! component->isVisible())
            continue;
        component->setBounds (0, y, getWidth(), height);
        y += height + gap;
    }
}

// The slider has no text box: paint() writes the label to its left and the parameter's own text to
// its right. An id that is not in the tree leaves parameter null, which the default value and
// paint() both check for.
ParamRow::ParamRow (HalvexProcessor& p, const juce::String& id, const juce::String& text, bool centred)
    : parameter (p.getTree().getParameter (id)), label (text)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // getDefaultValue() is normalised to 0..1, while the slider works in the parameter's real
    // units, hence the conversion.
    if (parameter != nullptr)
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    slider.getProperties().set ("centred", centred);
    // The value text belongs to the row and not to the slider, so the row has to be repainted too.
    // The attachment listens to the slider separately and does not need this callback.
    slider.onValueChange = [this] { repaint(); };
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p.getTree(), id, slider);
    addAndMakeVisible (slider);
}

void ParamRow::paint (juce::Graphics& g)
{
    drawLabel (g, label, { 0.0f, 0.0f, (float) labelWidth, (float) getHeight() });
    if (parameter == nullptr)
        return;
    g.setColour (colours::text);
    g.setFont (tolva::getFont (12.0f, true));
    g.drawText (parameter->getCurrentValueAsText(),
                juce::Rectangle<float> ((float) (getWidth() - valueWidth), 0.0f, (float) valueWidth, (float) getHeight()),
                juce::Justification::centredRight, true);
}

void ParamRow::resized() { slider.setBounds (labelWidth, 0, getWidth() - valueWidth - labelWidth - 8, getHeight()); }

ChoiceRow::ChoiceRow (HalvexProcessor& p, const juce::String& id, const juce::String& text) : label (text)
{
    // The list must be filled before the attachment is made, because the attachment selects the
    // current choice straight away and would find nothing in an empty box. Item ids start at 1
    // since a ComboBox uses 0 for "nothing selected".
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.getTree().getParameter (id)))
        box.addItemList (choice->choices, 1);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.getTree(), id, box);
    addAndMakeVisible (box);
}

void ChoiceRow::paint (juce::Graphics& g) { drawLabel (g, label, { 0.0f, 0.0f, 112.0f, (float) getHeight() }); }

void ChoiceRow::resized() { box.setBounds (112, 0, getWidth() - 112, getHeight()); }

// The text is asked for while painting, so a plain repaint() from the timer is enough to bring the
// line up to date.
void InfoLine::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.setFont (tolva::getFont (11.0f));
    g.drawFittedText (currentText(), getLocalBounds(), juce::Justification::centredLeft, 2, 0.0f);
}

// ---------------------------------------------------------------------------------------------------------------------

HalvexEditor::HalvexEditor (HalvexProcessor& p)
    : tolva::KitEditor (p, 600),
      clock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }),
      processor (p),
      wordmarkTypeface (tolva::makeTitleTypeface())
{
    // Attachments come before the controls are styled: each one sets its slider's range, text
    // function and double-click value from the parameter, and the calls further down replace some
    // of these. Made later, the attachments would undo those calls.
    auto& tree = p.getTree();
    decayAttachment = std::make_unique<SliderAttachment> (tree, "decay", decayKnob);
    predelayAttachment = std::make_unique<SliderAttachment> (tree, "predelay", predelayKnob);
    mixAttachment = std::make_unique<SliderAttachment> (tree, "mix", mixKnob);
    sizeAttachment = std::make_unique<SliderAttachment> (tree, "size", sizeSlider);
    widthAttachment = std::make_unique<SliderAttachment> (tree, "width", widthSlider);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, "bypass", bypassButton);

    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (roomView);
    planView.setRoomView (&roomView);
    addAndMakeVisible (planView);
    addAndMakeVisible (decayView);
    bypassButton.setClickingTogglesState (true);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    saveButton.setButtonText ("Save");
    saveButton.setTooltip ("Save these settings as a preset of your own");
    addAndMakeVisible (saveButton);
    presetBox.onClick = [this] { showPresetMenu(); };
    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (+1); };
    saveButton.onClick = [this] { showSaveDialog(); };

    for (int i = 0; i < typeNames.size(); ++i)
    {
        auto* b = typeButtons.add (new PillButton (typeNames[i]));
        b->setButtonText (typeNames[i]);
        b->setTooltip ("A " + typeNames[i] + " with its own room and decay");
        // Which button is lit is decided in refresh() from the "mode" parameter, so a change made
        // by the host shows as well. Calling it here saves waiting for the timer, which can be up
        // to 320 ms away.
        b->onClick = [this, i] {
            processor.applyModeTemplate (i);
            refresh();
        };
        addAndMakeVisible (b);
    }

    setUpKnob (decayKnob, "Decay", 2.4);
    setUpKnob (predelayKnob, "Pre-delay", 20.0);
    setUpKnob (mixKnob, "Mix", 30.0);
    // Has to follow the creation of mixAttachment, which installs a text function of its own. A
    // value of 30.4 is shown as "30 %".
    mixKnob.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; };

    for (auto* s : { &sizeSlider, &widthSlider })
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The percentages beside these sliders are drawn by the editor's own paint(), so the strip
        // that holds both lines is repainted, and not just the slider.
        s->onValueChange = [this] { repaint (0, 560, 280, 130); };
        addAndMakeVisible (s);
    }
    sizeSlider.setDoubleClickReturnValue (true, 70.0);
    widthSlider.setDoubleClickReturnValue (true, 100.0);
    sizeSlider.setTooltip ("Scales the whole room (70 % = the size set on the Room page)");
    widthSlider.setTooltip ("How wide the reverb spreads (0 % = mono, 150 % = extra wide)");

    for (int i = 0; i < tabNames.size(); ++i)
    {
        auto* tab = tabs.add (new TabButton (tabNames[i]));
        tab->setButtonText (tabNames[i]);
        tab->onClick = [this, i] { showPage (i); };
        addAndMakeVisible (tab);
        // Pages are added hidden; showPage() makes one of them visible.
        addChildComponent (pages.add (new Page()));
    }

    auto& room = *pages[0];
    room.addOwnedRow (new ParamRow (p, "roomW", "Width", false), 21);
    room.addOwnedRow (new ParamRow (p, "roomL", "Length", false), 21);
    room.addOwnedRow (new ParamRow (p, "roomH", "Height", false), 21);
    room.addOwnedRow (new ChoiceRow (p, "walls", "Walls"), 21);
    room.addOwnedRow (new ChoiceRow (p, "floor", "Floor"), 21);
    room.addOwnedRow (new ChoiceRow (p, "ceiling", "Ceiling"), 21);
    room.addOwnedRow (new ParamRow (p, "diffusion", "Diffusion", false), 21);

    roomDecayInfo.textSource = [this] { return processor.roomDecayText(); };
    useRoomDecayButton.setButtonText ("Use the room's decay");
    useRoomDecayButton.setTooltip ("Sets Decay, Low and High decay to what this room does on its own (its size and materials)");
    useRoomDecayButton.onClick = [this] { processor.useRoomDecay(); };
    // A bare component that puts the info line and the button on one row of the page. It has no
    // layout of its own, so the editor's resized() places both children.
    decayPageHeader = std::make_unique<juce::Component>();
    decayPageHeader->addAndMakeVisible (roomDecayInfo);
    decayPageHeader->addAndMakeVisible (useRoomDecayButton);
    auto& decay = *pages[1];
    decay.addRow (*decayPageHeader, 26);
    decay.addOwnedRow (new ParamRow (p, "lowdecay", "Low decay", false), 21);
    decay.addOwnedRow (new ParamRow (p, "highdecay", "High decay", false), 21);
    decay.addOwnedRow (new ParamRow (p, "xlow", "Low / mid at", false), 21);
    decay.addOwnedRow (new ParamRow (p, "xhigh", "Mid / high at", false), 21);
    decay.addOwnedRow (new ParamRow (p, "early", "Early reflections", false), 21);
    decay.addOwnedRow (new ParamRow (p, "late", "Tail level", false), 21);
    decay.addOwnedRow (new ParamRow (p, "modulation", "Modulation", false), 21);

    pages[2]->addRow (eqView, 190);

    auto& output = *pages[3];
    output.addOwnedRow (new ParamRow (p, "output", "Output", true), 21);
    auto* freeze = new juce::ToggleButton ("Freeze (hold the tail)");
    // The attachment unregisters itself from the toggle when it is destroyed, so the toggle,
    // handed to the page below, must outlive it.
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, "freeze", *freeze);
    output.addOwnedRow (freeze, 21);
    // The pointers to this row and the next are kept besides being handed to the page, because
    // refresh() shows or hides the two with the surround state.
    centreRow = new ParamRow (p, "centre", "Centre (5.1)", false);
    output.addOwnedRow (centreRow, 21);
    rearRow = new ParamRow (p, "rear", "Surrounds (5.1)", false);
    output.addOwnedRow (rearRow, 21);
    // An empty but visible component serves as a spacer: it adds its 4 pixels plus one more gap
    // above the info text.
    output.addOwnedRow (new juce::Component(), 4);
    outputInfo.textSource = [this] { return outputInfoText(); };
    output.addRow (outputInfo, 44);

    // These calls need everything above to exist. refresh() uses centreRow and pages[3], and
    // setSize() leads to resized(), which places all the controls and indexes pages[2]. The timer
    // starts last, so the first tick meets a finished window.
    showPage (0);
    refresh();
    setSize (1100, 690);
    startTimer (40);
}

HalvexEditor::~HalvexEditor()
{
    // lookAndFeel is a member and is destroyed before the Component base class, so it must be
    // detached while both still exist.
    setLookAndFeel (nullptr);
    // A save dialog still open draws with this look-and-feel: it goes with the editor.
    delete saveDialog.getComponent();
}

void HalvexEditor::setUpKnob (juce::Slider& knob, const juce::String& name, double defaultValue)
{
    tolva::styleKnob (knob);
    // A full sweep takes 200 pixels of dragging. The final false in the next call stops a modifier
    // key from switching the knob to velocity-based dragging.
    knob.setMouseDragSensitivity (200);
    knob.setVelocityModeParameters (1.0, 1, 0.0, false);
    knob.setName (name);
    knob.setDoubleClickReturnValue (true, defaultValue);
    addAndMakeVisible (knob);
}

// Gives 0 when there is no output bus. The callers treat that like stereo, so drawMeters() never
// asks for the layout of a bus that is not there.
int HalvexEditor::outputChannelCount() const
{
    return processor.getBusCount (false) > 0 ? processor.getChannelCountOfBus (false, 0) : 0;
}

juce::String HalvexEditor::formatBadgeText() const
{
    if (processor.surroundOut.load())
        return "5.1";
    return outputChannelCount() == 1 ? "MONO" : "STEREO";
}

juce::String HalvexEditor::outputInfoText() const
{
    if (processor.surroundOut.load())
        return "5.1: the room's reflections arrive from where they would in the room, the tail is spread over L C R Ls Rs "
               "(LFE: none). The dry sound stays where it was.";
    return juce::String (outputChannelCount() == 1 ? "Mono out." : "Stereo out.")
           + " On a 5.1 track Halvex plays in 5.1 (L C R Ls Rs).";
}

void HalvexEditor::showPage (int index)
{
    currentPage = index;
    for (int i = 0; i < tabs.size(); ++i)
    {
        // With a notification, the toggle would fire the tab's onClick and come back into this
        // method.
        tabs[i]->setToggleState (i == index, juce::dontSendNotification);
        pages[i]->setVisible (i == index);
    }
}

// Brings the window in line with the processor. It runs on every eighth tick, so the costlier
// parts compare first and repaint or lay out again only on a real change.
void HalvexEditor::refresh()
{
    auto& tree = processor.getTree();
    const auto m = juce::roundToInt (tree.getRawParameterValue ("mode")->load());
    for (int i = 0; i < typeButtons.size(); ++i)
        typeButtons[i]->setToggleState (i == m, juce::dontSendNotification);

    const bool frozen = tree.getRawParameterValue ("freeze")->load() > 0.5f;
    // The frozen state is kept as a property on the knob itself. Before the first freeze the
    // property is missing and counts as false, so nothing is repainted needlessly.
    if (frozen != (bool) decayKnob.getProperties().getWithDefault ("infinite", false))
    {
        decayKnob.getProperties().set ("infinite", frozen);
        decayKnob.repaint();
    }

    // The preset box: the name, its factory category, and whether the parameters left it.
    const auto name = processor.getPresetName();
    // Stays "Preset" when no factory entry carries the current name, as with presets users save
    // under names of their own.
    juce::String category = "Preset";
    for (const auto& entry : factoryPresets())
        if (entry.name == name)
            category = entry.category;
    // The tolerance is a thousandth of the stored value, but at least 0.001, so rounding does not
    // count as an edit: a stored 4000 may drift by 4, a stored 0 by 0.001. Ids the tree does not
    // know are skipped, and an empty baseline counts as unmodified.
    bool modified = false;
    for (const auto& [id, stored] : processor.presetBaseline)
        if (auto* value = tree.getRawParameterValue (id))
            if (std::abs (value->load() - stored) > 0.001f * juce::jmax (std::abs (stored), 1.0f))
                modified = true;
    if (name != presetBox.presetName || category != presetBox.category || modified != presetBox.modified)
    {
        presetBox.presetName = name;
        presetBox.category = category;
        presetBox.modified = modified;
        presetBox.repaint();
    }

    const bool surround = processor.surroundOut.load();
    if (surround != centreRow->isVisible())
    {
        centreRow->setVisible (surround);
        rearRow->setVisible (surround);
        pages[3]->resized();
    }

    // The plate type dims and locks the room's dimensions and materials, and the button that takes
    // its decay from them.
    pages[0]->setAlpha (m != plateType ? 1.0f : 0.35f);
    pages[0]->setEnabled (m != plateType);
    useRoomDecayButton.setEnabled (m != plateType);
}

void HalvexEditor::updateMeters()
{
    // exchange() reads the peak and clears it in one step, so a peak written in between is not
    // lost. It also means one reader only: a second one would take peaks away from this meter.
    const auto in = toDecibels (processor.inputPeak.exchange (0.0f));
    // The bar is updated before the hold mark, because hold() uses the new bar level as its lower
    // limit.
    meters.inputLevelDb = fall (meters.inputLevelDb, in);
    hold (meters.inputHoldDb, meters.inputHoldTicks, in, meters.inputLevelDb);

    const auto out = toDecibels (processor.outputPeak.exchange (0.0f));
    meters.outputLevelDb = fall (meters.outputLevelDb, out);
    hold (meters.outputHoldDb, meters.outputHoldTicks, out, meters.outputLevelDb);

    for (size_t c = 0; c < meters.channelLevelDb.size(); ++c)
        meters.channelLevelDb[c] = fall (meters.channelLevelDb[c], toDecibels (processor.channelPeaks[c].exchange (0.0f)));

    repaint (20, 108, 44, 310);
    repaint (1030, 108, 70, 310);
}

void HalvexEditor::timerCallback()
{
    const auto now = clock();
    // Seconds since the last tick, for the animation. A lastTickTime of 0 means no tick has
    // happened yet, and the nominal 40 ms is used. After a stall the step is capped, so a gap of
    // half a second moves the room view by 0.1 s and not by a jump.
    lastStep = lastTickTime == 0.0 ? 0.04 : juce::jlimit (0.0, 0.1, now - lastTickTime);
    lastTickTime = now;

    updateMeters();
    roomView.advance ((float) lastStep);
    planView.repaint();
    // Tested before the counter goes up, so the very first tick repaints the decay view, and then
    // every 160 ms. The refresh below tests after the increment and first runs on the eighth tick,
    // then every 320 ms.
    if (tickCount % 4 == 0)
        decayView.repaint();

    if (++tickCount % 8 == 0)
    {
        refresh();
        roomDecayInfo.repaint();
        outputInfo.repaint();
        // The area around the format badge, which the editor paints itself and which follows the
        // surround state.
        repaint (930, 30, 70, 32);
    }
}

void HalvexEditor::resized()
{
    previousButton.setBounds (530, 28, 30, 36);
    presetBox.setBounds (564, 28, 260, 36);
    nextButton.setBounds (828, 28, 30, 36);
    saveButton.setBounds (866, 31, 58, 30);
    bypassButton.setBounds (1004, 31, 72, 30);
    for (int i = 0; i < typeButtons.size(); ++i)
        typeButtons[i]->setBounds (i < 3 ? 36 + 74 * i : 36 + 74 * (i - 3), i < 3 ? 474 : 514, 70, 30);
    sizeSlider.setBounds (36, 590, 218, 16);
    widthSlider.setBounds (36, 638, 218, 16);
    decayKnob.setBounds (296, 450, 112, 112);
    decayView.setBounds (296, 572, 348, 90);
    planView.setBounds (676, 112, 354, 304);
    roomView.setBounds (64, 112, 600, 304);
    predelayKnob.setBounds (414, 450, 112, 112);
    mixKnob.setBounds (532, 450, 112, 112);
    for (int i = 0; i < tabs.size(); ++i)
        tabs[i]->setBounds (686 + 96 * i, 444, 96, 28);
    // Hidden pages get their bounds too, so changing tabs needs no layout.
    for (auto* page : pages)
        page->setBounds (690, 474, 370, 198);
    roomDecayInfo.setBounds (0, 0, 216, 26);
    useRoomDecayButton.setBounds (222, 1, 148, 24);
    // JUCE calls resized() only when a component's size changes; this lays out the Tone page even
    // when the bounds set above were the same as before.
    pages[2]->resized();
}

void HalvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
    drawWordmark (g);
    drawHeader (g);
    drawMeters (g);

    for (auto card : { juce::Rectangle<float> (20, 438, 250, 236), { 280, 438, 380, 236 }, { 670, 438, 410, 236 } })
        tolva::drawCard (g, card, 10.0f, false);

    g.setColour (colours::dim);
    g.setFont (tolva::getFont (10.0f, true, 0.18f));
    g.drawText ("TYPE", juce::Rectangle<float> (36, 452, 100, 14), juce::Justification::centredLeft, false);

    const auto line = [&g] (const juce::String& name, double value, float y) {
        const juce::Rectangle<float> area (36, y, 218, 14);
        // drawLabel() leaves its own colour and font set on the context, so those for the value
        // have to be set after it.
        drawLabel (g, name, area);
        g.setColour (colours::text);
        g.setFont (tolva::getFont (12.0f, true));
        g.drawText (juce::String (juce::roundToInt (value)) + " %", area, juce::Justification::centredRight, false);
    };
    line ("Size", sizeSlider.getValue(), 572);
    line ("Width", widthSlider.getValue(), 620);
}

void HalvexEditor::drawWordmark (juce::Graphics& g)
{
    tolva::drawPluginTitle (g, wordmarkTypeface, "Halvex", colours::accent);
}

void HalvexEditor::drawHeader (juce::Graphics& g)
{
    g.setColour (colours::headerRule);
    // The two rules and their end dots leave a gap around x = 400, where paintOverChildren() puts
    // the logo.
    g.fillRect (28.0f, 90.5f, 341.5f, 1.0f);
    g.fillRect (430.5f, 90.5f, 641.5f, 1.0f);
    g.setColour (colours::headerDot);
    g.fillEllipse (369.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (425.5f, 88.5f, 5.0f, 5.0f);

    const juce::Rectangle<float> badge (936, 36, 58, 20);
    tolva::drawTrack (g, badge, 5.0f, colours::well);
    g.setColour (processor.surroundOut.load() ? colours::accent : colours::secondary);
    g.setFont (tolva::getFont (9.5f, true, 0.12f));
    g.drawText (formatBadgeText(), badge, juce::Justification::centred, false);
}

void HalvexEditor::drawMeters (juce::Graphics& g)
{
    // Maps -60..0 dB to 0..1: -30 dB fills half the well, and anything above 0 dB stays at full
    // height.
    const auto fraction = [] (float db) { return juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f); };
    const auto holdValue = [&g] (float db, juce::Rectangle<float> area) {
        g.setColour (db > -0.5f ? colours::clip : colours::text);
        g.setFont (tolva::getFont (9.5f));
        g.drawText (holdText (db), area, juce::Justification::centred, false);
    };
    const auto well = [&g] (float x, float w, float v, juce::Colour colour) {
        const juce::Rectangle<float> area (x - w / 2.0f, 112.0f, w, 270.0f);
        tolva::drawTrack (g, area, w / 2.0f, colours::well);
        if (v > 0.0f)
        {
            // The level is a plain rectangle, so it is clipped to the rounded well; the saved
            // state lifts that clip again when the block ends. With v = 0.5 the fill runs from y
            // 247 down to 382.
            juce::Graphics::ScopedSaveState save (g);
            juce::Path clip;
            clip.addRoundedRectangle (area, w / 2.0f);
            g.reduceClipRegion (clip);
            g.setColour (colour);
            g.fillRect (x - w / 2.0f, 382.0f - 270.0f * v, w, 270.0f * v);
        }
    };
    const auto meter = [&] (float x, float w, float level, juce::Colour colour, const juce::String& label, float holdDb) {
        well (x, w, fraction (level), colour);
        g.setColour (colours::secondary);
        g.setFont (tolva::getFont (9.0f, true));
        g.drawText (label, juce::Rectangle<float> (x - 14.0f, 387.0f, 28.0f, 12.0f).toNearestInt(), juce::Justification::centred, false);
        holdValue (holdDb, { x - 22.0f, 401.0f, 44.0f, 12.0f });
    };

    meter (40.0f, 12.0f, meters.inputLevelDb, colours::dim, "IN", meters.inputHoldDb);

    const auto count = outputChannelCount();
    if (count <= 2)
    {
        meter (1062.0f, 12.0f, meters.outputLevelDb, colours::accent, "OUT", meters.outputHoldDb);
        return;
    }
    // More than two channels were counted, so output bus 0 exists here. Columns follow the bus's
    // channel order, 8 pixels apart, with the LFE in the dim colour.
    const auto set = processor.getBus (false, 0)->getCurrentLayout();
    for (int c = 0; c < juce::jmin (count, 6); ++c)
    {
        const auto x = 1042.0f + 8.0f * (float) c;
        const auto type = set.getTypeOfChannel (c);
        well (x, 6.0f, fraction (meters.channelLevelDb[(size_t) c]), type == juce::AudioChannelSet::LFE ? colours::dim : colours::accent);
        g.setColour (colours::dim);
        g.setFont (tolva::getFont (6.5f, true));
        g.drawText (juce::AudioChannelSet::getAbbreviatedChannelTypeName (type), juce::Rectangle<float> (x - 6.0f, 386.0f, 12.0f, 9.0f),
                    juce::Justification::centred, false);
    }
    // One figure for all the columns: the hold of the overall output peak, not of a single
    // channel.
    holdValue (meters.outputHoldDb, { 1040.0f, 401.0f, 44.0f, 12.0f });
}

void HalvexEditor::paintOverChildren (juce::Graphics& g)
{
    // Drawn here and not in paint(), so the logo lies above the child components.
    tolva::drawMakerLogo (*this, g, { 384.5f, 66.0f, 31.0f, 50.0f });
}

// ---------------------------------------------------------------------------------------------------------------------

void HalvexEditor::showPresetMenu()
{
    const auto list = listPresets();
    const auto current = processor.getPresetName();
    juce::PopupMenu menu;
    // Only these five categories reach the menu; a preset with any other is still found by
    // stepPreset(), which walks the whole list.
    for (const auto* category : { "Dialogue", "FX & ambience", "Music", "Creative", "User" })
    {
        juce::PopupMenu sub;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].category == category)
                sub.addItem ((int) i + 1, list[i].name, true, list[i].name == current);
        if (sub.getNumItems() == 0 && juce::String (category) == "User")
            sub.addItem (-1, "(Save one with Save)", false);
        menu.addSubMenu (category, sub, true);
    }
    menu.addSeparator();
    menu.addItem (10001, "Save these settings as a preset...");
    menu.addItem (10002, "Show my presets folder");

    // The choice comes back through a callback, by which time the host may have closed the editor,
    // so it is checked before use. The list is captured by value, so an id still means the entry
    // that was shown even if the preset files have changed since.
    juce::Component::SafePointer<HalvexEditor> safe (this);
    tolva::showMenu (menu, presetBox, juce::PopupMenu::Options().withMinimumWidth (presetBox.getWidth()),
                     [safe, list] (int id) {
                         if (safe == nullptr)
                             return;
                         if (id == 10001)
                             safe->showSaveDialog();
                         else if (id == 10002)
                         {
                             const auto folder = presetFolder();
                             // Creates the folder first, so there is something to open before any
                             // preset has been saved.
                             folder.createDirectory();
                             platform::DesktopOpener::openFile (folder);
                         }
                         else if (id >= 1 && id <= (int) list.size())
                         {
                             loadPreset (safe->processor, list[(size_t) id - 1]);
                             safe->refresh();
                         }
                     });
}

void HalvexEditor::stepPreset (int direction)
{
    const auto list = listPresets();
    if (list.empty())
        return;
    const auto size = (int) list.size();
    const auto name = processor.getPresetName();
    // -1 means the current name is not in the list; if several entries share the name, the last
    // one counts.
    int c = -1;
    for (int i = 0; i < size; ++i)
        if (list[(size_t) i].name == name)
            c = i;
    // Adding size keeps the left side of % from going negative: with 10 presets, stepping back
    // from 0 gives (-1 + 10 + 0) % 10 = 9. From an unlisted name, forward goes to the first preset
    // and back to the last.
    const auto target = c >= 0 ? (direction + size + c) % size : (direction > 0 ? 0 : size - 1);
    loadPreset (processor, list[(size_t) target]);
    refresh();
}

void HalvexEditor::showSaveDialog()
{
    const auto name = processor.getPresetName();
    juce::Component::SafePointer<HalvexEditor> safe (this);
    // Closes a dialog left open by an earlier click, so there is one at most. If it has already
    // gone, the pointer is null and the delete does nothing. The new one is kept in saveDialog so
    // that the destructor can find it.
    delete saveDialog.getComponent();
    saveDialog = tolva::showTextPrompt (*this, "Save preset", "A name for these settings (saved in Documents/Tolva/Halvex Presets):",
                                        name == "Default" ? juce::String() : name, "Save", "Cancel",
                                        [safe] (const juce::String& typed) {
                                            if (safe == nullptr)
                                                return;
                                            // An empty string means the file was written;
                                            // otherwise the text is shown to the user. The refresh
                                            // follows in both cases.
                                            const auto error = writePresetFile (safe->processor, typed);
                                            if (error.isNotEmpty())
                                                tolva::showMessage (*safe, juce::MessageBoxIconType::WarningIcon, "Save preset", error);
                                            safe->refresh();
                                        });
}
} // namespace halvex
