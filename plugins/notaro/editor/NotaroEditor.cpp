/*
 * Builds and runs the editor window of a pitch corrector: it lays out the controls, ties them to
 * the processor's parameters and paints what the child components do not draw themselves. Sliders
 * and switches reach the processor through parameter attachments, while the key and scale menus
 * call it directly through menuChosen. In the other direction a 30 Hz timer pulls peaks, pitch
 * history and labels from the processor, so the display polls and is not pushed to. The timer
 * updates the graph before the labels, because refreshLabels reads the graph's latest note. The
 * advanced panel and its scrim are shown and hidden together by showAdvanced.
 */
#include "plugins/notaro/editor/NotaroEditor.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/MakerLogo.h"

using namespace tolva;

namespace
{
const juce::Colour accent { 0xffe8b84a }, bright { 0xffe6e6ea }, muted { 0xffa2a2ac }, dimText { 0xff6e6e7c };

// Caption and value share one box, one aligned to the left edge and the other to the right, so the
// value can change width without moving the caption.
void drawReadout (juce::Graphics& g, const juce::String& caption, const juce::String& value, juce::Rectangle<float> box)
{
    g.setColour (muted);
    g.setFont (getFont (11.0f));
    g.drawText (caption, box, juce::Justification::centredLeft, true);
    g.setColour (bright);
    g.setFont (getFont (11.0f, true));
    g.drawText (value, box, juce::Justification::centredRight, true);
}
} // namespace

// The order matters here: children are configured and attached first, then setSize triggers
// resized(), then the labels are filled, and the timer starts last so that its first tick meets a
// complete editor.
NotaroEditor::NotaroEditor (NotaroProcessor& p)
    : tolva::KitEditor (p), processor (p), graph (p), noteStrip (p)
{
    lookAndFeel.setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff141417));
    lookAndFeel.setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff2a2a30));
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, bright);
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1a1a1f));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, bright);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2a2416));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, accent);
    // Children without a look of their own find this one through their parent. It is a member of
    // the editor, so the destructor has to detach it before it is destroyed.
    setLookAndFeel (&lookAndFeel);
    titleTypeface = makeTitleTypeface();

    addAndMakeVisible (graph);
    addAndMakeVisible (noteStrip);
    // Toggling a note can turn a named scale into "Custom" or "No notes"; refreshing here updates
    // the scale pill without waiting for the next tick.
    noteStrip.onChange = [this] { refreshLabels(); };

    bypass.setFont (getFont (12.0f, false, 0.04f));
    bypass.setColours (accent, bright, muted);
    bypass.setClickingTogglesState (true);
    bypass.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    bypass.setTooltip ("Bypass: hear the original sound (in time with the processed one). The same switch as the host's bypass.");
    addAndMakeVisible (bypass);

    advancedLink.setButtonText (juce::String::fromUTF8 ("Advanced settings \xe2\x80\xba"));
    advancedLink.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    advancedLink.onClick = [this] { showAdvanced (true); };
    addAndMakeVisible (advancedLink);

    // Item ids are the key index plus one, because a JUCE menu reports 0 when it is dismissed. The
    // result arrives through a callback that may outlive the editor, hence the SafePointer instead
    // of a plain this.
    keyPill.onClick = [this] {
        juce::PopupMenu menu;
        for (int i = 0; i < 12; ++i)
            menu.addItem (i + 1, NotaroProcessor::keyNames[i], true, i == processor.getKey());
        tolva::showMenu (menu, keyPill, juce::PopupMenu::Options().withMinimumWidth (keyPill.getWidth()),
                         [safe = juce::Component::SafePointer<NotaroEditor> (this)] (int item) {
                             if (safe != nullptr)
                                 safe->menuChosen (0, item);
                         });
    };
    scalePill.onClick = [this] {
        juce::PopupMenu menu;
        // The stored scale index stays set even when the notes were edited by hand, so an entry is
        // ticked only if the current notes really match that scale. With custom notes the menu
        // shows no tick.
        const bool matches = processor.matchesScale();
        for (int i = 0; i < NotaroProcessor::scaleCount; ++i)
            menu.addItem (i + 1, NotaroProcessor::scales[(size_t) i].name, true, matches && i == processor.getScale());
        tolva::showMenu (menu, scalePill, juce::PopupMenu::Options().withMinimumWidth (scalePill.getWidth()),
                         [safe = juce::Component::SafePointer<NotaroEditor> (this)] (int item) {
                             if (safe != nullptr)
                                 safe->menuChosen (1, item);
                         });
    };
    addAndMakeVisible (keyPill);
    addAndMakeVisible (scalePill);

    struct KnobSetup
    {
        juce::Slider* knob;
        const char* name;
        double reset;
        bool bipolar;
        const char* tooltip;
    };
    const KnobSetup setups[] = {
        { &retuneKnob, "Retune", 25.0, false,
          "How fast a note is pulled to the nearest note that's on: 0 ms = at once (the hard, robotic sound), 20-50 ms natural, slower = gentle." },
        { &humanizeKnob, "Humanize", 0.0, false,
          "Lets long held notes keep more of their natural movement (the correction relaxes after a note has settled)." },
        { &vibratoKnob, "Vibrato", 100.0, false,
          "How much of the singer's own vibrato comes through: 0 % flat, 100 % as sung, 200 % twice as wide." },
        { &formantKnob, "Formant", 0.0, true, "Moves the voice's character (bigger / smaller) without changing the notes." },
    };
    for (const auto& s : setups)
    {
        // This is a reference because the table holds pointers to the member knobs; the settings
        // land on the real components that resized() and the attachments use later.
        auto& k = *s.knob;
        tolva::styleKnob (k);
        // A drag of 220 pixels covers the whole range.
        k.setMouseDragSensitivity (220);
        // The false argument keeps a held modifier key from switching the drag into velocity mode,
        // so the sensitivity above stays in force.
        k.setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::noModifiers);
        k.setName (s.name);
        k.setDoubleClickReturnValue (true, s.reset);
        if (s.bipolar)
            k.getProperties().set ("bipolar", true);
        k.setTooltip (s.tooltip);
        addAndMakeVisible (k);
    }

    struct BarSetup
    {
        juce::Slider* bar;
        double reset;
        bool bipolar;
    };
    const BarSetup bars[] = { { &depthSlider, 0.0, false }, { &rateSlider, 5.5, false }, { &mixSlider, 100.0, false },
                              { &outputSlider, 0.0, true } };
    for (const auto& b : bars)
    {
        b.bar->setSliderStyle (juce::Slider::LinearHorizontal);
        b.bar->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        b.bar->setDoubleClickReturnValue (true, b.reset);
        if (b.bipolar)
            b.bar->getProperties().set ("bipolar", true);
        // The number beside a bar is painted by the editor, not by the slider, so a value change
        // has to repaint the editor. The rectangle spans y 410 to 560 and so covers the four
        // readouts at y 444 and 486.
        b.bar->onValueChange = [this] { repaint (20, 410, 860, 150); };
        addAndMakeVisible (b.bar);
    }
    depthSlider.setTooltip ("Adds a vibrato of its own to held notes (eases in after a moment), on top of what Vibrato keeps.");
    addAndMakeVisible (keepFormants);

    doneButton.setColour (juce::TextButton::textColourOffId, bright);
    doneButton.onClick = [this] { showAdvanced (false); };
    scrim.onClick = [this] { showAdvanced (false); };
    // The scrim and panel are added without being made visible; they stay hidden until
    // showAdvanced (true).
    addChildComponent (scrim);
    addChildComponent (panel);
    refSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    refSlider.setDoubleClickReturnValue (true, 440.0);
    panel.addAndMakeVisible (doneButton);
    panel.addAndMakeVisible (refSlider);

    // getParameter returns null for an unknown id and the result is dereferenced at once, so the
    // ids below must match the processor's parameter ids exactly. The attachment also gives the
    // slider its range, which is why no range is set in this constructor.
    auto& tree = processor.getTree();
    auto attachSlider = [&] (juce::Slider& s, const char* id) {
        sliderAttachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*tree.getParameter (id), s));
    };
    attachSlider (retuneKnob, "retune");
    attachSlider (humanizeKnob, "humanize");
    attachSlider (vibratoKnob, "vibrato");
    attachSlider (formantKnob, "formant");
    attachSlider (depthSlider, "vibDepth");
    attachSlider (rateSlider, "vibRate");
    attachSlider (mixSlider, "mix");
    attachSlider (outputSlider, "output");
    attachSlider (refSlider, "ref");
    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter ("keepFormants"), keepFormants));
    buttonAttachments.push_back (std::make_unique<juce::ButtonParameterAttachment> (*tree.getParameter ("bypass"), bypass));

    // The callback is assigned after the attachment has already set the slider's first value, so
    // it is called once by hand below; otherwise the panel would have no reference text until the
    // slider moved.
    refSlider.onValueChange = [this] {
        panel.referenceText = juce::String (refSlider.getValue(), 1) + " Hz";
        panel.repaint();
    };
    refSlider.onValueChange();

    // This calls resized(), which positions the children created and added above.
    setSize (880, 560);
    refreshLabels();
    startTimerHz (30);
}

// Teardown runs against the flow of data: the timer stops first so that no tick arrives midway,
// then the look-and-feel is detached, then the attachments go while the sliders, buttons and
// parameters they refer to still exist.
NotaroEditor::~NotaroEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
    while (! buttonAttachments.empty())
        buttonAttachments.pop_back();
    while (! sliderAttachments.empty())
        sliderAttachments.pop_back();
    titleTypeface = nullptr;
}

// Other ids fall through to the reference slider, including "ref" itself, a misspelt id and the
// ids of the four knobs, which are reached through getKnob instead.
juce::Slider& NotaroEditor::getSlider (const juce::String& id) noexcept
{
    if (id == "vibDepth")
        return depthSlider;
    if (id == "vibRate")
        return rateSlider;
    if (id == "mix")
        return mixSlider;
    if (id == "output")
        return outputSlider;
    return refSlider;
}

// Changes one half of the key and scale pair and passes the other half back as it was. Item 10 of
// the key menu, for example, sets key index 9 and keeps the scale. The guard keeps item - 1 within
// 0 to 11 for both menus.
void NotaroEditor::menuChosen (int which, int item)
{
    if (item < 1 || item > 12)
        return; // dismissed
    if (which == 0)
        processor.setKeyAndScale (item - 1, processor.getScale());
    else
        processor.setKeyAndScale (processor.getKey(), item - 1);
    refreshLabels();
}

// The scrim is raised first and the panel second, so the panel ends up on top of it. Passing false
// leaves the keyboard focus where it was.
void NotaroEditor::showAdvanced (bool show)
{
    scrim.setVisible (show);
    panel.setVisible (show);
    if (show)
    {
        scrim.toFront (false);
        panel.toFront (false);
    }
    // The whole window is repainted because the maker's logo changes layer with the scrim: paint()
    // draws it while the scrim is visible, paintOverChildren() while it is not.
    repaint();
}

// Runs on each timer tick and also right after a key, scale or note change. The shown... fields
// remember what was last displayed; they start at values that cannot match a real state (-2 for
// the sung note), so the first call passes the note on.
void NotaroEditor::refreshLabels()
{
    keyPill.setValueText (NotaroProcessor::keyNames[processor.getKey()]);
    const auto mask = processor.getNoteMask();
    scalePill.setValueText (processor.matchesScale() ? juce::String (NotaroProcessor::scales[(size_t) processor.getScale()].name)
                                                     : (mask != 0 ? juce::String ("Custom") : juce::String ("No notes")));

    // Latency can change while the window is open. The repainted rectangle encloses the text box
    // that paint() uses at 712, 530, so the two have to move together.
    if (processor.getLatencySamples() != shownLatency)
    {
        shownLatency = processor.getLatencySamples();
        repaint (700, 526, 160, 22);
    }

    const int target = graph.getRecentTarget();
    // The note stays lit for up to five ticks without voice, about 170 ms at 30 Hz, which bridges
    // short gaps. Target 69 gives pitch class 9. The test for a negative target comes before the
    // remainder, and -1 means no key is marked.
    const int sung = graph.getTicksSinceVoiced() <= 5 && target >= 0 ? target % 12 : -1;
    if (sung != shownSung || mask != shownMask)
    {
        shownSung = sung;
        shownMask = mask;
        noteStrip.setSungNote (sung);
    }
}

juce::String NotaroEditor::latencyText() const
{
    // The floor of 8000 keeps the division valid when no sample rate has been set yet. For
    // example, 1024 samples at 48000 Hz are 21.3 ms and show as 21.
    const auto ms = juce::roundToInt (processor.getLatencySamples() * 1000.0 / juce::jmax (processor.getSampleRateInUse(), 8000.0));
    return "Latency " + juce::String (ms) + " ms";
}

// The two narrow rectangles limit the repaint to the meter columns, while the graph repaints
// itself in update(). The graph must be updated before refreshLabels(), or the note strip would
// lag one tick behind it.
void NotaroEditor::timerCallback()
{
    inputMeter.update (processor.takeInputPeak());
    outputMeter.update (processor.takeOutputPeak());
    repaint (24, 150, 44, 260);
    repaint (812, 150, 44, 260);
    graph.update();
    refreshLabels();
}

// Positions are fixed for the 880 x 560 window. The captions, readouts and meters are painted at
// matching coordinates in paint(), so moving a slider here means moving its readout there as well.
void NotaroEditor::resized()
{
    bypass.setBounds (614, 31, 70, 30);
    advancedLink.setBounds (702, 31, 150, 30);
    keyPill.setBounds (96, 106, 104, 30);
    scalePill.setBounds (206, 106, 196, 30);
    noteStrip.setBounds (472, 104, 334, 40);
    graph.setBounds (74, 156, 732, 246);
    depthSlider.setBounds (28, 462, 214, 14);
    rateSlider.setBounds (28, 504, 214, 14);
    // The knobs start at x 262, 372, 482 and 592; the last ends at 696, clear of the right-hand
    // column at 712.
    for (int i = 0; i < 4; ++i)
        knobs[(size_t) i]->setBounds (262 + 110 * i, 414, 104, 104);
    keepFormants.setBounds (712, 404, 140, 32);
    mixSlider.setBounds (712, 462, 140, 14);
    outputSlider.setBounds (712, 504, 140, 14);
    scrim.setBounds (getLocalBounds());
    panel.setBounds (580, 0, 300, 560);
    // The Done button and reference slider are children of the panel, so their coordinates count
    // from its corner: x 212 here is 792 in the window.
    doneButton.setBounds (212, 22, 64, 30);
    refSlider.setBounds (24, 100, 252, 14);
}

void NotaroEditor::drawMeter (juce::Graphics& g, float cx, float level, juce::Colour colour, const juce::String& label, float hold)
{
    const float top = 156.0f, height = 210.0f;
    const juce::Rectangle<float> trough (cx - 6.0f, top, 12.0f, height);
    drawTrack (g, trough, 6.0f, juce::Colour (0xff08080a));
    // Maps -60 to 0 dB onto 0 to 1 and clamps the rest. A level of -15 dB gives 0.75, which fills
    // 157.5 of the 210 pixels from the bottom up.
    const auto f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
    if (f > 0.0f)
    {
        // The clip rounds the ends of the plain rectangle fill. It is undone when this scope
        // closes, since the label and number below lie outside the trough and would be cut away.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (trough, 6.0f);
        g.reduceClipRegion (clip);
        g.setColour (colour);
        g.fillRect (cx - 6.0f, top + height - f * height, 12.0f, f * height);
    }
    g.setColour (muted);
    g.setFont (getFont (10.0f, true));
    g.drawText (label, juce::Rectangle<float> (std::round (cx - 20.0f), std::round (top + height + 6.0f), 40.0f, 12.0f),
                juce::Justification::centred, true);
    // The number shows the held peak rather than the moving level; it turns red above -0.5 dB, and
    // a hold of -99 dB or lower reads "-inf".
    g.setColour (hold > -0.5f ? juce::Colour (0xffff5a4a) : bright);
    g.setFont (getFont (10.0f));
    g.drawText (hold <= -99.0f ? juce::String ("-inf") : juce::String (hold, 1),
                juce::Rectangle<float> (std::round (cx - 22.0f), std::round (top + height + 20.0f), 44.0f, 12.0f),
                juce::Justification::centred, true);
}

void NotaroEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0b0d));
    drawPluginTitle (g, titleTypeface, "Notaro", accent);

    g.setColour (juce::Colour (0xff2e2a22));
    g.fillRect (28.0f, 90.5f, 381.5f, 1.0f);
    g.fillRect (470.5f, 90.5f, 381.5f, 1.0f);
    g.setColour (juce::Colour (0xff5c4a22));
    g.fillEllipse (409.5f, 88.5f, 5.0f, 5.0f);
    g.fillEllipse (465.5f, 88.5f, 5.0f, 5.0f);

    // Painting here puts the logo beneath the children, so the scrim covers it while the advanced
    // panel is open.
    if (scrim.isVisible())
        drawMakerLogo (*this, g);

    drawMeter (g, 45.0f, inputMeter.level, dimText, "IN", inputMeter.hold);
    drawMeter (g, 835.0f, outputMeter.level, accent, "OUT", outputMeter.hold);

    g.setColour (muted);
    g.setFont (getFont (11.0f, true, 0.18f));
    g.drawText ("NOTES", juce::Rectangle<float> (28.0f, 114.0f, 60.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("ADD VIBRATO", juce::Rectangle<float> (28.0f, 420.0f, 140.0f, 14.0f), juce::Justification::centredLeft, true);

    const auto out = (float) outputSlider.getValue();
    drawReadout (g, "Depth", juce::String (juce::roundToInt (depthSlider.getValue())) + " ct", { 28.0f, 444.0f, 214.0f, 14.0f });
    drawReadout (g, "Rate", juce::String (rateSlider.getValue(), 1) + " Hz", { 28.0f, 486.0f, 214.0f, 14.0f });
    drawReadout (g, "Mix", juce::String (juce::roundToInt (mixSlider.getValue())) + " %", { 712.0f, 444.0f, 140.0f, 14.0f });
    // The plus sign needs more than 0.05 dB, so a tiny positive value such as 0.04 reads "0.0 dB"
    // and not "+0.0 dB".
    drawReadout (g, "Output", (out > 0.05f ? "+" : "") + juce::String (out, 1) + " dB", { 712.0f, 486.0f, 140.0f, 14.0f });

    g.setColour (dimText);
    g.setFont (getFont (10.0f));
    g.drawText (latencyText(), juce::Rectangle<float> (712.0f, 530.0f, 140.0f, 14.0f), juce::Justification::centredRight, true);
}

// Runs after the children have been painted, which puts the logo on top of them in the normal
// view.
void NotaroEditor::paintOverChildren (juce::Graphics& g)
{
    if (! scrim.isVisible())
        drawMakerLogo (*this, g);
}
