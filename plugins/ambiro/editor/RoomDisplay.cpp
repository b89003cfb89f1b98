/*
 * Paints one panel with three views and lays out the controls that belong to them. setView stores
 * a clamped view index and shows the matching child controls, and paint picks its painter by the
 * same index. The Room and Damping painters work from one snapshot of the room description, held
 * for the whole paint, while the EQ painter reads eqGraph and needs no room. The slider values and
 * the EQ rows are painted by the panel itself, so a changed value has to trigger a repaint. Pixel
 * positions are repeated in resized, mouseDown and the painters, and must be moved together.
 */
#include "plugins/ambiro/editor/RoomDisplay.h"

#include "plugins/ambiro/AmbiroParameters.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/editor/RoomPicture.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

#include <cmath>

namespace ambiro
{
namespace
{
// The plot rectangle shared by the Room and Damping views. resized gives eqGraph the same left,
// top and width as plain numbers, so the plots line up when the view changes.
constexpr float plotX = 14.0f, plotY = 46.0f, plotW = 520.0f, plotH = 132.0f;

// Reads the plain, not normalised, value of a parameter. An id the tree does not know gives 0,
// which the callers here treat as off or as no part chosen.
float rawValue (const AmbiroProcessor& p, const char* id)
{
    const auto* v = p.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

// The cast is needed because getTextFromValue is not a const method. Using it keeps the painted
// text in the slider's own format.
juce::String valueText (const juce::Slider& s) { return const_cast<juce::Slider&> (s).getTextFromValue (s.getValue()); }
} // namespace

// eqGraph is declared before processor in the class and so is built first. It must take its tree
// from the argument p, as the processor reference is not yet bound at that point.
RoomDisplay::RoomDisplay (AmbiroProcessor& p) : eqGraph (p.apvts), processor (p)
{
    flatButton.cornerRadius = 8.0f;
    // The second band starts selected, so the EQ view opens with a highlighted row. -1 means that
    // no point is being dragged.
    eqGraph.selectedBand = 1;
    eqGraph.dragBand = -1;

    const char* names[] = { "Room", "Damping", "EQ" };
    for (int i = 0; i < 3; ++i)
    {
        auto* b = viewButtons.add (new SegButton (names[i]));
        // i is captured by value, because the loop variable is gone by the time a button is
        // clicked.
        b->onClick = [this, i] { setView (i); };
        addAndMakeVisible (b);
    }

    // Low, mid and high damping, then the two crossovers. resized and paintDampingView list the
    // sliders in the same order, which ties each slider to its row and label.
    auto sliders = std::array<juce::Slider*, 5> { &dampingSliders[0], &dampingSliders[1], &dampingSliders[2],
                                                  &crossoverLowSlider, &crossoverHighSlider };
    for (auto* s : sliders)
    {
        s->setSliderStyle (juce::Slider::LinearHorizontal);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The sliders have no text box. Their values are drawn in paintDampingView, so without
        // this repaint the figures would stay stale during a drag.
        s->onValueChange = [this] { repaint(); };
        // Added without being made visible; the setView call at the end of the constructor decides
        // what shows.
        addChildComponent (s);
    }
    const char* bandNames[] = { "Low", "Mid", "High" };
    for (int i = 0; i < 3; ++i)
    {
        dampingSliders[(size_t) i].getProperties().set ("centred", true);
        // A double-click, or a single click with alt held, returns the slider to 0, which is the
        // centre of the damping control.
        dampingSliders[(size_t) i].setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        dampingSliders[(size_t) i].setTooltip (juce::String (bandNames[i])
                                               + " band: shorter (damped) or longer (enhanced) than the room");
    }
    crossoverLowSlider.setDoubleClickReturnValue (true, 300.0, juce::ModifierKeys::altModifier);
    crossoverHighSlider.setDoubleClickReturnValue (true, 2500.0, juce::ModifierKeys::altModifier);

    addChildComponent (eqGraph);
    addChildComponent (eqSwitch);
    addChildComponent (flatButton);
    eqSwitch.setClickingTogglesState (true);
    eqSwitch.setButtonText ("EQ on the reverb");
    // Sets four parameters to a plain value of 0, skipping an id that is not found.
    // setValueNotifyingHost expects a normalised value, hence convertTo0to1, and the begin and end
    // calls let the host record each change as one complete gesture.
    flatButton.onClick = [this] {
        for (auto* id : { "lsg", "m1g", "m2g", "hsg" })
            if (auto* param = processor.apvts.getParameter (id))
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (param->convertTo0to1 (0.0f));
                param->endChangeGesture();
            }
        repaint();
    };
    eqGraph.onChange = [this] { repaint(); };

    // Comes last because setView touches the buttons and the child controls made above. A tree
    // without the property opens the Room view.
    setView ((int) processor.apvts.state.getProperty ("view", 0));
}

// The one place where the view changes, for clicks and for the stored property alike. It keeps the
// index, the tree property, the button states and the visible controls in step.
void RoomDisplay::setView (int v)
{
    // Stored state can hold any number, so it is clamped first: 7 becomes 2 and -1 becomes 0. The
    // clamped value is then written back, without an undo manager, so a view change is not an undo
    // step.
    view = juce::jlimit (0, 2, v);
    processor.apvts.state.setProperty ("view", view, nullptr);
    // dontSendNotification matters here: a notifying toggle would fire onClick, which calls
    // setView again.
    for (int i = 0; i < viewButtons.size(); ++i)
        viewButtons[i]->setToggleState (i == view, juce::dontSendNotification);
    for (auto& s : dampingSliders)
        s.setVisible (view == 1);
    crossoverLowSlider.setVisible (view == 1);
    crossoverHighSlider.setVisible (view == 1);
    eqGraph.setVisible (view == 2);
    eqSwitch.setVisible (view == 2);
    flatButton.setVisible (view == 2);
    repaint();
}

// The right-hand column is 164 pixels wide and ends 16 pixels from the edge. The buttons are 64
// wide at a pitch of 66, so the third one ends at w - 212 + 132 + 64 = w - 16, in line with that
// column.
void RoomDisplay::resized()
{
    const auto w = getWidth();
    for (int i = 0; i < viewButtons.size(); ++i)
        viewButtons[i]->setBounds (w - 212 + 66 * i, 12, 64, 22);
    juce::Slider* sliders[] = { &dampingSliders[0], &dampingSliders[1], &dampingSliders[2], &crossoverLowSlider,
                                &crossoverHighSlider };
    // Each slider sits 2 pixels below its painted label: paintDampingView puts label i at 42 + 29
    // * i with a height of 14, so label 0 ends at 56 and slider 0 starts at 58.
    for (int i = 0; i < 5; ++i)
        sliders[i]->setBounds (w - 180, 58 + 29 * i, 164, 14);
    eqGraph.setBounds (14, 46, 520, 148);
    eqSwitch.setBounds (w - 180, 44, 164, 22);
    flatButton.setBounds (w - 180, 172, 56, 22);
}

// Selects an EQ band by a click on its row. The rows are painted rather than being components, so
// the hit test repeats the geometry of paintEqView. Row 0 covers y 74 to 95 and row 1 starts at
// 97, so a click at 96 falls in the gap and changes nothing.
void RoomDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (view != 2)
        return;
    const auto w = getWidth();
    for (int i = 0; i < 4; ++i)
        if (e.x >= w - 180 && e.x < w - 16 && e.y >= 74 + 23 * i && e.y < 96 + 23 * i)
        {
            eqGraph.selectedBand = i;
            repaint();
            return;
        }
}

// The raw value of a switch is a float of 0 or 1, so it is compared with the midpoint.
bool RoomDisplay::bypassed() const { return rawValue (processor, "bypass") > 0.5f; }

// Picks an axis length that shows both the early/tail split and the audible tail. With a split of
// 80 ms and a tail ending at 1.3 s, the larger of 0.128 and 1.404 is 1.404, which pictureSpan
// rounds up to 1.5 s.
double RoomDisplay::roomSpan (const Info& info)
{
    const auto& x = info.monoImpulse;
    const auto onset = findOnset (x, info.sampleRate);
    // The tiny floor keeps the peak above zero for a silent response, in which case no sample
    // passes the test below and the split alone sets the span.
    float peak = 1e-9f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    double tailEnd = 0.0;
    // Walks back from the end to the last sample above 0.4% of the peak, about -48 dB, which is
    // also where the scale of roomPicturePath reaches its centre line. The index is signed so that
    // an empty response gives -1 and an onset of 0 can still end the loop.
    for (auto i = (long long) x.size() - 1; i >= (long long) onset; --i)
        if (std::abs (x[(size_t) i]) > 0.004f * peak)
        {
            tailEnd = (double) (i - onset) / info.sampleRate;
            break;
        }
    // The factor 1.6 keeps the split within the first 62.5% of the axis, as long as the 8 s limit
    // does not cut in, and 1.08 leaves some room after the tail.
    const auto s = juce::jlimit (0.1, 8.0, std::max (info.splitMs * 0.001 * 1.6, tailEnd * 1.08));
    return pictureSpan (s);
}

// trueStereo is tested before stereo, so a description with both flags set reads as true stereo.
// Within each kind, mono chooses the wording for a room that is not played wide.
juce::String RoomDisplay::channelLine (const Info& i)
{
    if (i.trueStereo)
        return i.mono ? "True-stereo room, summed to mono." : "True-stereo room (4 channels).";
    if (i.stereo)
        return i.mono ? "Stereo room, summed to mono." : "Stereo room, as recorded.";
    return i.mono ? "Mono room, kept mono." : "Mono room, widened.";
}

// rebuilt takes precedence over the rate test. The band edge is shown as 0.42 of the source rate,
// so a 16000 Hz source gives 6720 Hz. Sources at 40000 Hz or more just state their rate.
juce::String RoomDisplay::bandwidthLine (const Info& i)
{
    if (i.rebuilt)
        return "Top end above " + hzToText (i.sourceRate * 0.42) + " rebuilt.";
    if (i.sourceRate < 40000.0)
        return "Full band up to " + hzToText (i.sourceRate * 0.42) + ".";
    return "Sampled at " + khzToText (i.sourceRate) + ".";
}

void RoomDisplay::paint (juce::Graphics& g)
{
    tolva::drawTrack (g, getLocalBounds().toFloat(), 10.0f, juce::Colour (0xff0b0b0e));
    // The track leaves a 2 pixel margin around the row of buttons, which is why it adds 4 to their
    // joint width.
    if (viewButtons.size() == 3)
    {
        const auto first = viewButtons[0]->getBounds(), third = viewButtons[2]->getBounds();
        tolva::drawTrack (g, { (float) first.getX() - 2.0f, 10.0f, (float) (third.getRight() - first.getX() + 4), 26.0f },
                          8.0f, juce::Colour (0xff0a0a0c));
    }
    // Handled before the room is fetched, so the EQ can be used while a room is still loading.
    if (view == 2)
    {
        paintEqView (g);
        return;
    }
    // The shared pointer is held until paint returns, so the description stays alive even if the
    // processor publishes a new one meanwhile. The painters below can therefore take it by
    // reference, and they may rely on a response that is not empty.
    const auto info = copyInfo();
    if (info == nullptr || info->monoImpulse.empty())
    {
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (12.0f));
        g.drawText ("Loading the room...", getLocalBounds(), juce::Justification::centred, false);
        return;
    }
    if (view == 1)
        paintDampingView (g, *info);
    else
        paintRoomView (g, *info);
}

// Draws from left to right and back to front: chips, auditioned room, early area, split line,
// response, labels, then the band column at c. The order matters because the picture has to cover
// the early fill and the centre line.
void RoomDisplay::paintRoomView (juce::Graphics& g, const Info& info)
{
    const auto w = (float) getWidth();
    const auto c = w - 16.0f - 164.0f;
    const bool off = bypassed();
    const auto accent = off ? AmColours::textFaint : AmColours::accent;

    // The chips.
    float x = 14.0f;
    // Draws one chip at x and then moves x past it, so the order of the calls is the order on
    // screen. The width is the label plus the bold value plus 9 pixels of padding on each side; an
    // empty value gives a chip with a label alone.
    const auto chip = [&] (const juce::String& label, const juce::String& value) {
        const auto f = tolva::getFont (11.0f), fb = tolva::getFont (11.0f, true);
        const auto lw = f.getStringWidthFloat (label);
        const auto width = lw + (value.isNotEmpty() ? fb.getStringWidthFloat (" " + value) : 0.0f) + 18.0f;
        g.setColour (AmColours::panel);
        g.fillRoundedRectangle (x, 12.0f, width, 22.0f, 6.0f);
        g.setColour (AmColours::text);
        g.setFont (f);
        g.drawText (label, juce::Rectangle<float> (x + 9.0f, 12.0f, width - 9.0f, 22.0f), juce::Justification::centredLeft, false);
        if (value.isNotEmpty())
        {
            g.setColour (AmColours::white);
            g.setFont (fb);
            g.drawText (" " + value, juce::Rectangle<float> (x + 9.0f + lw, 12.0f, width - 9.0f - lw, 22.0f),
                        juce::Justification::centredLeft, false);
        }
        x += width + 8.0f;
    };
    chip ("RT60", juce::String (info.rt60, 2) + " s");
    // A negative number brings its own minus sign, so a plus is added for zero and above.
    chip ("Direct / room", (info.drr >= 0.0 ? "+" : "") + juce::String (info.drr, 1) + " dB");
    chip (juce::String (info.feel) + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (info.tone), {});

    // The room being tried.
    const auto trial = processor.getAuditionRoomId();
    // Fills the space between the last chip and the view buttons while a room is being auditioned.
    // An id with no entry draws nothing, and the width is held at 0 or more when the chips leave
    // no space.
    if (trial.isNotEmpty())
        if (const auto entry = RoomLibrary::get().describeRoom (trial))
        {
            g.setColour (AmColours::accent);
            g.setFont (tolva::getFont (11.0f));
            const auto right = viewButtons.size() > 0 ? (float) viewButtons[0]->getX() - 12.0f : w;
            g.drawText (juce::String::fromUTF8 ("Hearing \xe2\x80\x9c") + entry->name + juce::String::fromUTF8 ("\xe2\x80\x9d"),
                        juce::Rectangle<float> (x + 4.0f, 12.0f, std::max (0.0f, right - x - 4.0f), 22.0f),
                        juce::Justification::centredLeft, true);
        }

    const auto span = roomSpan (info);
    // Milliseconds to pixels from the left of the plot: 80 ms on a 1.5 s span lies 0.08 / 1.5 *
    // 520, or about 28 pixels, in.
    const auto splitX = (float) (info.splitMs * 0.001 / span * plotW);
    // 1 dims the TAIL label, and 2 dims the EARLY label and the early fill. The response itself is
    // drawn in full either way.
    const auto part = (int) rawValue (processor, "part");

    g.setColour (accent.withAlpha (part == 2 ? 0.025f : 0.07f));
    g.fillRect (plotX, plotY, std::max (splitX, 0.0f), plotH);
    {
        juce::Path split, dashed;
        split.startNewSubPath (plotX + splitX, plotY);
        split.lineTo (plotX + splitX, plotY + plotH);
        const float dashes[] = { 3.0f, 3.0f };
        // The dashed stroke comes back as an outline, which is why it is filled and not stroked.
        // The last argument is the number of entries in dashes.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, split, dashes, 2);
        g.setColour (accent.withAlpha (0.4f));
        g.fillPath (dashed);
    }
    g.setColour (AmColours::divider);
    // The centre line of the picture, 46 + 132 / 2 = 112. It is a plain number, so it has to
    // follow plotY and plotH by hand.
    g.fillRect (plotX, 112.0f, plotW, 1.0f);

    const auto onset = findOnset (info.monoImpulse, info.sampleRate);
    // Starts half a millisecond ahead of the onset, 24 samples at 48 kHz, so that the rising edge
    // is in view. An onset nearer the start than that begins at sample 0.
    const auto first = std::max (onset - (int) (info.sampleRate * 0.0005), 0);
    const auto picture = roomPicturePath (info.monoImpulse, info.sampleRate, span, { plotX, plotY, plotW, plotH }, first);
    juce::ColourGradient gradient (off ? AmColours::text : juce::Colour (0xffffd877), plotX, 0.0f,
                                   off ? AmColours::scrollThumb : juce::Colour (0xff7a5a18), plotX + plotW, 0.0f, false);
    gradient.addColour (0.25, accent);
    g.setGradientFill (gradient);
    // Opacity applies to the fill in force, so it has to come after setGradientFill.
    g.setOpacity (0.92f);
    g.fillPath (picture);
    g.setOpacity (1.0f);

    const auto small = tolva::getFont (9.0f, true, 0.12f);
    g.setFont (small);
    g.setColour (part == 2 ? AmColours::textFaint : AmColours::accentDim);
    g.drawText ("EARLY", juce::Rectangle<float> (18.0f, 48.0f, 60.0f, 12.0f), juce::Justification::centredLeft, false);
    // TAIL sits 6 pixels right of the split. With a very early split it would run into EARLY, so
    // it starts no nearer than 10 pixels after that word.
    const auto tailX = std::max (small.getStringWidthFloat ("EARLY") + 28.0f, plotX + splitX + 6.0f);
    g.setColour (part == 1 ? AmColours::textFaint.withAlpha (0.6f) : AmColours::textMuted);
    g.drawText ("TAIL", juce::Rectangle<float> (tailX, 48.0f, 60.0f, 12.0f), juce::Justification::centredLeft, false);

    drawTimeLabels (g, { plotX, plotY, plotW, plotH }, span);

    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (9.0f, true, 0.14f));
    g.drawText ("DECAY BY BAND", juce::Rectangle<float> (c, 42.0f, 164.0f, 14.0f), juce::Justification::centredLeft, false);
    // The floor keeps R above zero when no band has a decay figure.
    double largest = 0.05;
    for (auto v : info.bandRt60)
        largest = std::max (largest, v);
    // Bars are scaled to this room's own longest band, so heights do not compare between rooms.
    // With a longest decay of 2 s, R is 2.3 and a 1 s band is 1 * 66 / 2.3, or about 29 pixels,
    // high.
    const auto R = 1.15 * largest;
    const char* bandNames[] = { "125", "250", "500", "1k", "2k", "4k", "8k" };
    for (int k = 0; k < 7; ++k)
    {
        const auto bx = c + 10.0f + 24.0f * (float) k;
        tolva::drawTrack (g, { bx - 4.0f, 60.0f, 8.0f, 70.0f }, 3.0f, juce::Colour (0xff0a0a0c));
        const auto v = info.bandRt60[(size_t) k];
        // A band without a positive decay shows an empty track. A very short one still gets 3
        // pixels, so the two can be told apart. Bars grow upwards from y = 130, the foot of the
        // track.
        if (v > 0.0)
        {
            const auto b = std::max ((float) (v * 66.0 / R), 3.0f);
            g.setGradientFill (juce::ColourGradient (accent, 0.0f, 130.0f - b, accent.darker (0.9f), 0.0f, 130.0f, false));
            g.fillRoundedRectangle (bx - 4.0f, 130.0f - b, 8.0f, b, 3.0f);
        }
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (8.5f));
        g.drawText (bandNames[k], juce::Rectangle<float> (bx - 12.0f, 133.0f, 24.0f, 12.0f), juce::Justification::centred, false);
    }
    g.setColour (AmColours::textFaint);
    g.setFont (tolva::getFont (9.5f));
    g.drawFittedText (channelLine (info) + "\n" + bandwidthLine (info), juce::Rectangle<float> (c, 156.0f, 164.0f, 30.0f).toNearestInt(),
                      juce::Justification::topLeft, 2, 1.0f);
}

// Draws each band's decay as a straight line in decibels, from 0 dB at the top left to -60 dB at
// the time given by its RT60.
void RoomDisplay::paintDampingView (juce::Graphics& g, const Info& info)
{
    const auto w = (float) getWidth();
    const auto c = w - 180.0f;
    const bool off = bypassed();

    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (10.0f, true, 0.16f));
    g.drawText ("DAMPING", juce::Rectangle<float> (16.0f, 12.0f, 200.0f, 22.0f), juce::Justification::centredLeft, false);
    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (11.0f));
    g.drawText ("How long each band rings: dashed as the room was, solid as it plays now.",
                juce::Rectangle<float> (96.0f, 12.0f, 420.0f, 22.0f), juce::Justification::centredLeft, false);

    // Natural and shaped decays both count, so the axis does not rescale to one and cut off the
    // other. A longest decay of 1.2 s gives 1.38, hence a 1.5 s axis; the cap is 8 s.
    double top = 0.1;
    for (int k = 0; k < 3; ++k)
        top = std::max ({ top, info.shapedBandRt60[(size_t) k], info.naturalBandRt60[(size_t) k] });
    const auto span = pictureSpan (std::min (8.0, 1.15 * top));

    for (const int level : { -20, -40, -60 })
    {
        // The plot height stands for 60 dB, so -20, -40 and -60 land at y = 90, 134 and 178, the
        // last being the bottom edge.
        const auto y = plotY + plotH * (float) level / -60.0f;
        g.setColour (AmColours::divider);
        g.fillRect (plotX, y, plotW, 1.0f);
        g.setColour (AmColours::textFaint);
        g.setFont (tolva::getFont (8.5f));
        g.drawText (juce::String (level) + " dB", juce::Rectangle<float> (494.0f, y - 11.0f, 40.0f, 10.0f),
                    juce::Justification::centredRight, false);
    }

    const juce::Colour colours[] = { off ? AmColours::textFaint : juce::Colour (0xffb0843a),
                                     off ? AmColours::textFaint : AmColours::accent,
                                     off ? AmColours::textFaint : juce::Colour (0xfff6e2a8) };
    // A decay that fits ends on the bottom edge at its own time: 1.2 s on a 1.5 s axis reaches 416
    // of 520 pixels. A longer one is cut at the right edge with its slope kept: 10 s on an 8 s
    // axis ends 80% of the way down, at -48 dB.
    const auto decayLine = [&] (double r) {
        juce::Path p;
        p.startNewSubPath (plotX, plotY);
        if (span >= r)
            p.lineTo (plotX + plotW * (float) (r / span), plotY + plotH);
        else
            p.lineTo (plotX + plotW, plotY + plotH * (float) (span / r));
        return p;
    };
    for (int k = 0; k < 3; ++k)
    {
        const auto natural = info.naturalBandRt60[(size_t) k], shaped = info.shapedBandRt60[(size_t) k];
        // A figure of zero or less has no line to draw, and the same holds for the shaped decay
        // below.
        if (natural > 0.0)
        {
            juce::Path dashed;
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, decayLine (natural), dashes, 2);
            g.setColour (colours[k].withAlpha (0.55f));
            g.fillPath (dashed);
        }
        if (shaped > 0.0)
        {
            g.setColour (colours[k]);
            g.strokePath (decayLine (shaped), juce::PathStrokeType (1.8f));
        }
    }
    const char* legend[] = { "Low ", "Mid ", "High " };
    for (int k = 0; k < 3; ++k)
    {
        const auto lx = 274.0f + 88.0f * (float) k;
        g.setColour (colours[k]);
        g.fillRect (lx, 54.0f, 12.0f, 2.0f);
        g.setColour (AmColours::text);
        g.setFont (tolva::getFont (10.5f));
        g.drawText (legend[k] + juce::String (info.shapedBandRt60[(size_t) k], 2) + " s",
                    juce::Rectangle<float> (lx + 16.0f, 48.0f, 76.0f, 14.0f), juce::Justification::centredLeft, false);
    }
    drawTimeLabels (g, { plotX, plotY, plotW, plotH }, span);

    // Same order as the sliders array, since one index picks both the label and the value.
    const char* rows[] = { "Low", "Mid", "High", "Low / mid", "Mid / high" };
    const juce::Slider* sliders[] = { &dampingSliders[0], &dampingSliders[1], &dampingSliders[2], &crossoverLowSlider,
                                      &crossoverHighSlider };
    for (int i = 0; i < 5; ++i)
    {
        const auto y = 42.0f + 29.0f * (float) i;
        g.setColour (AmColours::text);
        g.setFont (tolva::getFont (10.5f));
        g.drawText (rows[i], juce::Rectangle<float> (c, y, 80.0f, 14.0f), juce::Justification::centredLeft, false);
        g.setColour (AmColours::white);
        g.setFont (tolva::getFont (10.5f, true));
        g.drawText (valueText (*sliders[i]), juce::Rectangle<float> (w - 120.0f, y, 104.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }
}

void RoomDisplay::paintEqView (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto c = w - 16.0f - 164.0f;
    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (10.0f, true, 0.16f));
    g.drawText ("EQ", juce::Rectangle<float> (16.0f, 12.0f, 60.0f, 22.0f), juce::Justification::centredLeft, false);
    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (11.0f));
    g.drawText ("On the reverb only. Drag a point; the wheel on a mid point sets its width.",
                juce::Rectangle<float> (46.0f, 12.0f, 460.0f, 22.0f), juce::Justification::centredLeft, false);

    // Row position and height must match the hit test in mouseDown.
    for (int i = 0; i < 4; ++i)
    {
        const auto y = 74.0f + 23.0f * (float) i;
        const auto b = eqGraph.band (i);
        if (i == eqGraph.selectedBand)
        {
            g.setColour (AmColours::selectedFill);
            g.fillRoundedRectangle (c, y, 164.0f, 22.0f, 5.0f);
        }
        g.setColour (i == eqGraph.selectedBand ? AmColours::accent : AmColours::text);
        g.setFont (tolva::getFont (10.5f));
        g.drawText (juce::String (i + 1) + "  " + EqGraph::bandName (i), juce::Rectangle<float> (c + 6.0f, y, 158.0f, 22.0f),
                    juce::Justification::centredLeft, false);
        g.setColour (AmColours::white);
        g.setFont (numberFont (10.0f));
        // The plus sign starts above 0.04 because smaller gains print as 0.0 with one decimal.
        g.drawText (hzToText (b.frequency) + "  " + (b.gainDb > 0.04 ? "+" : "") + juce::String (b.gainDb, 1),
                    juce::Rectangle<float> (c, y, 158.0f, 22.0f), juce::Justification::centredRight, false);
    }
    const auto sel = eqGraph.selectedBand;
    // widthId returns null for a band without a width, and then nothing is drawn beside the Flat
    // button. The range check comes first, so an index outside the four bands is not passed on.
    if (sel >= 0 && sel < 4 && EqGraph::widthId (sel) != nullptr)
    {
        const auto f = flatButton.getBounds().toFloat();
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (10.5f));
        g.drawText ("Width (Q)", juce::Rectangle<float> (f.getRight() + 10.0f, f.getY(), 60.0f, f.getHeight()),
                    juce::Justification::centredLeft, false);
        g.setColour (AmColours::white);
        g.setFont (numberFont (10.0f));
        const auto left = f.getRight() + 66.0f;
        g.drawText (juce::String (eqGraph.band (sel).q, 2),
                    juce::Rectangle<float> (left, f.getY(), std::max (0.0f, w - 22.0f - left), f.getHeight()),
                    juce::Justification::centredRight, false);
    }
}
} // namespace ambiro
