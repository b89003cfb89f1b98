/*
 * Shows and edits one MIDI control channel: two faders, three knobs, the CC each one sends, the
 * channel it plays, and a panel with the two faders' response curves. Edits go through the
 * session's operations, addressed by channel number, and the plug-in is looked up again each time
 * instead of being kept. Changes come back by two routes: a session change message rebuilds names,
 * numbers and curves through refresh, and a 25 Hz timer follows the control values. The curve
 * panel lies over the controls, works on its owner's channel and is built when first opened. The
 * window owns the component and hides when the channel stops being a MIDI control.
 */
#include "ui/editors/MidiControlWindow.h"

#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionMidiControl.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Theme.h"

namespace
{
using Curve = TolvaMidiControlPlugin::Curve;

constexpr int numOnScreen = 5;     // the plug-in's controls 0..4; Volume has none here
// Indexed by control number, with -1 meaning that no CC is sent. The menu code checks the control
// against numOnScreen before it indexes here, so the sixth entry is not reached from the screen.
constexpr int defaultCcs[] = { 1, 11, -1, -1, -1, 7 };
const juce::String rightArrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

// The first preset within isNear's tolerance wins. An empty result means that no preset matches,
// which the curve panel shows as "Custom".
juce::String presetNear (const Curve& c)
{
    for (auto& p : Curve::presets())
        if (c.isNear (p.curve()))
            return p.name;
    return {};
}

// Gives the combo box id that belongs to a curve: preset index plus one, as JUCE keeps id 0 for
// "nothing selected", or 100 for a curve that matches no preset. Ids 50 and 100 have their own
// meaning in the curve panel, so the preset list has to stay shorter than 50.
int presetIdNear (const Curve& c)
{
    const auto& presets = Curve::presets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (c.isNear (presets[i].curve()))
            return (int) i + 1;
    return 100;
}

/** Text followed by a small down-pointing triangle (the interface fonts have no
    glyph for one), the two centred or left-aligned in the area as a line. */
void textWithMenuArrow (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, bool centred)
{
    const float arrowGap = font.getHeight() * 0.4f, arrowW = font.getHeight() * 0.55f;
    // The text gives way before the arrow does, so a long name is cut off and the triangle still
    // shows. With a font height of 10 the gap is 4 and the arrow 5.5, which leaves at most 54.5
    // pixels for text in a box 64 wide.
    const float textW = std::min (font.getStringWidthFloat (text), (float) area.getWidth() - arrowGap - arrowW);
    const float left = centred ? (float) area.getCentreX() - (textW + arrowGap + arrowW) / 2.0f : (float) area.getX();

    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (left, (float) area.getY(), textW, (float) area.getHeight()),
                juce::Justification::centredLeft, true);

    const float ax = left + textW + arrowGap, ay = (float) area.getCentreY() - arrowW * 0.25f;
    juce::Path arrow;
    arrow.addTriangle (ax, ay, ax + arrowW, ay, ax + arrowW / 2.0f, ay + arrowW * 0.55f);
    // Text and arrow both use the colour that is current in g, so the caller sets it before the
    // call.
    g.fillPath (arrow);
}

void smallLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    auto f = Theme::font (10.0f, true);
    f.setExtraKerningFactor (0.08f);
    g.setFont (f);
    g.setColour (Theme::textMuted);
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace

//==============================================================================
FaderCurveEditor::FaderCurveEditor()
{
    setTooltip ("Drag the two handles to shape the curve. Double-click: back to a straight line.");
}

// Maps curve coordinates, 0 to 1 with y pointing up, to pixels inside a margin of 10. In an editor
// 236 pixels square the plot is 216 wide, so (0.25, 1) lands on (64, 10). mouseDrag holds the
// inverse of this formula and paint insets its plot by the same 10, so the three must change
// together.
juce::Point<float> FaderCurveEditor::toScreen (float cx, float cy) const
{
    const float w = (float) getWidth() - 20.0f, h = (float) getHeight() - 20.0f;
    return { 10.0f + w * cx, 10.0f + h * (1.0f - cy) };
}

// Returns 0 or 1 for the handle within 14 pixels of the point, or -1 for none. When the handles
// lie on top of each other the distances are equal and handle 0 is taken.
int FaderCurveEditor::hitTestHandle (juce::Point<float> p) const
{
    const float d0 = p.getDistanceFrom (toScreen (curve.x1, curve.y1));
    const float d1 = p.getDistanceFrom (toScreen (curve.x2, curve.y2));
    const int nearer = d1 < d0 ? 1 : 0;
    return std::min (d0, d1) <= 14.0f ? nearer : -1;
}

// The same choice as in hitTestHandle but without the distance limit, for presses on the open
// plot.
int FaderCurveEditor::nearerHandle (juce::Point<float> p) const
{
    return p.getDistanceFrom (toScreen (curve.x2, curve.y2)) < p.getDistanceFrom (toScreen (curve.x1, curve.y1)) ? 1 : 0;
}

void FaderCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    const int h = hitTestHandle (e.position);
    // Cursor and painting are touched only when the hovered handle changes, not on each mouse
    // move.
    if (h != hovered)
    {
        hovered = h;
        setMouseCursor (h >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void FaderCurveEditor::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void FaderCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    dragged = hitTestHandle (e.position);

    // A press in the plot, or up to 4 pixels outside it, takes the nearer handle even when it is
    // far away. A press further out leaves dragged at -1, and mouseDrag then does nothing.
    if (dragged < 0 && getLocalBounds().toFloat().reduced (10.0f).expanded (4.0f).contains (e.position))
        dragged = nearerHandle (e.position);

    // Running the drag step at once makes the handle jump to the pointer on the press, so a single
    // click is enough to change the curve and report it.
    if (dragged >= 0)
        mouseDrag (e);
}

void FaderCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;

    const float w = (float) getWidth() - 20.0f, h = (float) getHeight() - 20.0f;
    // The pointer may leave the component during a drag, so both coordinates are clamped to 0..1.
    // Keeping x1 and x2 in that range also means the curve's x never runs backwards, so each fader
    // position has one output value. In a 236 pixel square a pointer at (64, 10) gives (0.25, 1).
    const float cx = juce::jlimit (0.0f, 1.0f, (e.position.x - 10.0f) / w);
    const float cy = juce::jlimit (0.0f, 1.0f, (10.0f + h - e.position.y) / h);

    (dragged == 0 ? curve.x1 : curve.x2) = cx;
    (dragged == 0 ? curve.y1 : curve.y2) = cy;
    repaint();

    // Reported on each drag step, not just at the end. The curve panel sends it to the session and
    // then refreshes, and that refresh leaves the curve of an editor being dragged alone.
    if (onChange)
        onChange (curve);
}

void FaderCurveEditor::mouseUp (const juce::MouseEvent&)
{
    // No onChange here, since the last drag step has already reported the final curve.
    dragged = -1;
}

void FaderCurveEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    // The clicks that make up the double-click have already moved a handle through mouseDown, and
    // the whole curve is replaced here. The drag is ended before onChange runs, so the refresh
    // that follows may load the stored curve into this editor.
    dragged = -1;
    curve = {};
    repaint();

    if (onChange)
        onChange (curve);
}

void FaderCurveEditor::paint (juce::Graphics& g)
{
    const auto plot = getLocalBounds().toFloat().reduced (10.0f);
    g.setColour (juce::Colour (0xff08080a));
    g.fillRoundedRectangle (plot.expanded (6.0f), 4.0f);

    g.setColour (Theme::outline);
    for (float f : { 0.25f, 0.5f, 0.75f })
    {
        g.drawVerticalLine ((int) (plot.getX() + plot.getWidth() * f), plot.getY(), plot.getBottom());
        g.drawHorizontalLine ((int) (plot.getY() + plot.getHeight() * f), plot.getX(), plot.getRight());
    }

    g.setColour (Theme::textMuted.withAlpha (0.25f));
    g.drawRect (plot, 1.0f);

    // The end points are fixed at (0, 0) and (1, 1), and only the two inner control points belong
    // to the curve's data. The dashed line between the ends shows the straight response for
    // comparison.
    const auto p0 = toScreen (0, 0), p3 = toScreen (1, 1);
    const auto h1 = toScreen (curve.x1, curve.y1), h2 = toScreen (curve.x2, curve.y2);

    const float dashes[] = { 4.0f, 4.0f };
    g.setColour (Theme::textMuted.withAlpha (0.5f));
    g.drawDashedLine ({ p0, p3 }, dashes, 2, 1.0f);

    g.setColour (Theme::textDim.withAlpha (0.8f));
    g.drawLine ({ p0, h1 }, 1.0f);
    g.drawLine ({ p3, h2 }, 1.0f);

    juce::Path path;
    path.startNewSubPath (p0);
    path.cubicTo (h1, h2, p3);
    g.setColour (Theme::accent.withAlpha (0.18f));
    g.strokePath (path, juce::PathStrokeType (6.0f));
    g.setColour (Theme::accent);
    g.strokePath (path, juce::PathStrokeType (2.2f));

    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (p0));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (p3));

    for (int i = 0; i < 2; ++i)
    {
        const auto c = i == 0 ? h1 : h2;
        // While a handle is dragged only that one is enlarged, even if the pointer last hovered
        // over the other.
        const bool big = dragged == i || (dragged < 0 && hovered == i);
        const float size = big ? 14.0f : 12.0f;
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (c.translated (0.0f, 1.5f)));
        g.setColour (Theme::accentLight);
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (c));
    }

    // A negative marker means that there is no position to show. Otherwise marker is the fader's
    // position as 0..1, and the two thin lines lead from the axes to the point where the curve
    // turns it into an output.
    if (marker >= 0.0f)
    {
        const auto m = toScreen (marker, curve.valueAt (marker));
        g.setColour (Theme::text.withAlpha (0.35f));
        g.drawLine (m.x, p0.y, m.x, m.y, 1.0f);
        g.drawLine (p0.x, m.y, m.x, m.y, 1.0f);
        g.setColour (Theme::text);
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (m));
    }
}

//==============================================================================
MidiControlComponent::HFader::HFader (const juce::String& name) : ParamSlider (name, 100.0)
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Whole steps from 0 to 127, the range of a MIDI controller value.
    setRange (0.0, 127.0, 1.0);
}

void MidiControlComponent::HFader::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The track is inset by 12 pixels on each side. The thumb is 18 wide, so half of it, 9 pixels,
    // still fits inside the component at both ends of the travel.
    const auto trackArea = b.reduced (12.0f, 0.0f).withSizeKeepingCentre (b.getWidth() - 24.0f, 6.0f);
    const float pos = (float) valueToProportionOfLength (getValue());
    const float x = trackArea.getX() + trackArea.getWidth() * pos;

    g.setColour (Theme::track);
    g.fillRoundedRectangle (trackArea, 3.0f);
    g.setColour (Theme::accent.withAlpha (0.85f));
    g.fillRoundedRectangle (trackArea.withRight (x), 3.0f);

    g.setColour (Theme::textMuted);
    // Nine ticks divide the track into eighths. Numbers 0, 4 and 8 are longer and mark the two
    // ends and the middle.
    for (int i = 0; i <= 8; ++i)
    {
        const float tx = trackArea.getX() + trackArea.getWidth() * (float) i / 8.0f;
        const float len = i % 4 == 0 ? 5.0f : 3.0f;
        g.drawLine (tx, trackArea.getBottom() + 4.0f, tx, trackArea.getBottom() + 4.0f + len, 1.0f);
    }

    const auto thumb = juce::Rectangle<float> (18.0f, 26.0f).withCentre ({ x, b.getCentreY() });
    g.setColour (Theme::raised.brighter (0.3f));
    g.fillRoundedRectangle (thumb, 4.0f);
    g.setColour (Theme::outlineLight);
    g.drawRoundedRectangle (thumb, 4.0f, 1.0f);
    g.setColour (Theme::accent);
    g.fillRect (juce::Rectangle<float> (1.5f, 14.0f).withCentre (thumb.getCentre()));
}

//==============================================================================
MidiControlComponent::MidiControlComponent (Session& s, int c)
    : gearButton ("Settings", Icons::gear(), false), session (s), channel (c)
{
    for (auto* box : { &portBox, &channelBox })
    {
        box->font = Theme::monoFont (22.0f);
        addAndMakeVisible (*box);
    }

    portBox.setTooltip ("Port: the instrument channel whose MIDI IN has this number (set MIDI IN in its Channel window). "
                        "Scroll or drag to change, or click the instrument name to pick one.");
    channelBox.setTooltip ("The MIDI channel, 1-16, on which the notes and controls go out: it chooses one of the "
                           "instruments of a multi-timbral sampler.");
    // The box callbacks read channel when they run, not when they are set up, so they keep working
    // after setChannel. Without a plug-in an edit is dropped.
    portBox.onChange = [this] (double v) { if (plugin() != nullptr) session.getMidiControl().setMidiControlPort (channel, (int) v); };
    channelBox.onChange = [this] (double v) { if (plugin() != nullptr) session.getMidiControl().setMidiControlChannel (channel, (int) v); };

    // Controls 0 and 1 become horizontal faders and 2 to 4 knobs. resized and paint split the
    // array at the same index, and the curve panel exists for the first two only.
    for (int i = 0; i < numOnScreen; ++i)
    {
        const auto name = TolvaMidiControlPlugin::controlName (i);
        if (i < 2)
            controls[(size_t) i] = std::make_unique<HFader> (name);
        else
            controls[(size_t) i] = std::make_unique<Knob> (name, 0.0, 127.0, TolvaMidiControlPlugin::defaultControlValue (i));

        auto& slider = *controls[(size_t) i];
        slider.setRange (0.0, 127.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The begin and end calls bracket a drag, so that whoever listens to the parameter can
        // treat the moves in between as one gesture.
        slider.onDragStart = [this, i] { if (auto* p = plugin()) p->getControlParameter (i).parameterChangeGestureBegin(); };
        slider.onDragEnd = [this, i] { if (auto* p = plugin()) p->getControlParameter (i).parameterChangeGestureEnd(); };
        slider.onValueChange = [this, i]
        {
            if (plugin() != nullptr)
            {
                // The value goes out as 0..127, not scaled to 0..1. The repaint is needed because
                // the number next to the control is drawn by this component and not by the slider.
                session.getMidiControl().setMidiControlValue (channel, i, (float) controls[(size_t) i]->getValue());
                repaint();
            }
        };
        addAndMakeVisible (slider);
    }

    gearButton.setTooltip ("Settings: fader curves");
    gearButton.onClick = [this] { showCurves (! isShowingCurves()); };
    addAndMakeVisible (gearButton);

    pianoRollButton.onClick = [this] { if (onPianoRoll) onPianoRoll (channel); };
    showInstrumentButton.onClick = [this] { showInstrument(); };
    addAndMakeVisible (pianoRollButton);
    addAndMakeVisible (showInstrumentButton);

    // Setting the size calls resized at once, and that dereferences each entry of controls, so it
    // has to come after the loop that creates them.
    setSize (520, 500);
    session.addChangeListener (this);
    startTimerHz (25);
    // There is no parent window yet at this point, so this call fills in the controls but cannot
    // set the window's title. The window calls refresh again once it holds the component.
    refresh();
}

MidiControlComponent::~MidiControlComponent()
{
    // The controls' callbacks read the session and channel, declared after
    // them: a running reset or drag ends its hold now, while they are there.
    // A reset stops where it stands, as the window's number may no longer be
    // its channel's when the window goes; a drag stays where it was left.
    ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::stop);
    ParamSlider::finishDragsIn (*this);
    // The session keeps a plain pointer to its listeners, so the component has to take itself off
    // the list before it is gone.
    session.removeChangeListener (this);
}

// Looked up on each call because the channel can change and its plug-in can go away. The result
// can be null, so callers test it before use.
TolvaMidiControlPlugin* MidiControlComponent::plugin() const
{
    return session.getMidiControl().getPlugin (channel);
}

void MidiControlComponent::setChannel (int c)
{
    // A running reset belongs to the plug-in it began on.
    if (c != channel)
        ParamSlider::finishResetsIn (*this, ParamSlider::ResetEnding::land);
    // Assigned only after the resets have finished, because the slider callbacks read channel when
    // they run and would otherwise write the old channel's values into the new one. Passing the
    // same channel again still refreshes.
    channel = c;
    refresh();
}

void MidiControlComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Brings the numbers, names, button state, curves and values in line with the session. It runs
// after each session change message, so it must cope with the channel having been deleted or
// turned into something else.
void MidiControlComponent::refresh()
{
    auto* p = plugin();

    if (p == nullptr || ! session.getMidiControl().isMidiControlChannel (channel))
    {
        // Nothing is left to control, so the window hides instead of showing another channel's
        // data. It is not destroyed here, and the model is indexed by channel only below this
        // check.
        if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
            window->setVisible (false);
        return;
    }

    const auto& record = session.getModel().channels[(size_t) channel];
    portBox.setValue (record.port, false);
    channelBox.setValue (record.controlChannel, false);

    for (int i = 0; i < numOnScreen; ++i)
    {
        auto& slider = *controls[(size_t) i];
        // Rebuilt on each refresh because both parts can change: the channel through setChannel
        // and the name through the session. For channel 3 the target starts with "ch:3:p:" and
        // ends with the control's key.
        slider.target = "ch:" + juce::String (channel) + ":p:" + TolvaMidiControlPlugin::controlKey (i);
        slider.setTitle (record.name + " " + TolvaMidiControlPlugin::controlName (i));
    }

    const int controlled = session.getModel().findControlledChannel (channel);
    // The same two conditions that showInstrument tests, so the button is enabled just when a
    // click has a window to open.
    showInstrumentButton.setEnabled (controlled >= 0 && session.findInstrumentPlugin (controlled) != nullptr);

    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName ("MIDI control  -  " + record.name);

    // The panel is kept after it is closed, so it is refreshed here even while hidden.
    if (curves != nullptr)
        curves->refresh();

    followParameters();
    repaint();
}

void MidiControlComponent::timerCallback()
{
    followParameters();
}

// Copies the plug-in's values to the sliders, both on the timer and at the end of refresh, so that
// moves made elsewhere show up here.
void MidiControlComponent::followParameters()
{
    auto* p = plugin();
    if (p == nullptr)
        return;

    for (int i = 0; i < numOnScreen; ++i)
    {
        auto& slider = *controls[(size_t) i];
        // Rounded to the slider's whole steps, so 63.6 shows as 64. The 0.1 tolerance below then
        // merely asks whether the step has changed.
        const double v = juce::roundToInt (p->getControlValue (i));

        // A slider held by the mouse is left alone, or the plug-in's value would pull it away from
        // the pointer.
        if (! slider.isMouseButtonDown() && std::abs (slider.getValue() - v) > 0.1)
        {
            // Without notification, since onValueChange would send the rounded number back and
            // overwrite the plug-in's finer value.
            slider.setValue (v, juce::dontSendNotification);
            // The area is enlarged because the name and number are painted by this component,
            // outside the slider: up to 48 pixels to the right of a fader and 20 below a knob.
            repaint (slider.getBounds().expanded (60, 30));
        }
    }
}

void MidiControlComponent::showInstrument()
{
    const int controlled = session.getModel().findControlledChannel (channel);
    if (controlled < 0)
        return;

    if (auto* instrument = session.findInstrumentPlugin (controlled))
        instrument->showWindowExplicitly();
}

//==============================================================================
juce::PopupMenu MidiControlComponent::buildCCMenu (int control) const
{
    juce::PopupMenu menu;
    auto* p = plugin();
    if (p == nullptr || ! juce::isPositiveAndBelow (control, numOnScreen))
        return menu;

    const int current = p->getControlCc (control);
    auto& operations = session.getMidiControl();

    auto item = [&] (juce::PopupMenu& m, int number)
    {
        // The item id is the CC number plus one, because a JUCE menu returns 0 when it is
        // dismissed and CC 0 is a valid choice. Numbers 0 to 119 therefore use ids 1 to 120, clear
        // of the special ids 200 and 300.
        m.addItem (number + 1, operations.describeMidiControl (channel, number), true, number == current);
    };

    menu.addSectionHeader (TolvaMidiControlPlugin::controlName (control) + " sends");

    // A short list for quick access. Each of these also appears in the "Any CC" submenus, so the
    // current one is ticked in both places.
    for (int number : { 1, 2, 11, 21, 22, 7, 17, 18, 19, 20 })
        item (menu, number);

    menu.addSeparator();
    juce::PopupMenu any;

    // Groups of 32: 0-31, 32-63, 64-95 and a shorter 96-119. The list stops at 119 because MIDI
    // reserves controller numbers 120 to 127 for channel mode messages.
    for (int first = 0; first < 120; first += 32)
    {
        const int last = std::min (first + 31, 119);
        juce::PopupMenu range;
        for (int number = first; number <= last; ++number)
            item (range, number);
        any.addSubMenu ("CC " + juce::String (first) + " - " + juce::String (last), range);
    }

    menu.addSubMenu ("Any CC", any);
    menu.addItem (300, "No CC (sends nothing)", true, current < 0);
    menu.addItem (200, "Default (" + TolvaMidiControlPlugin::ccName (defaultCcs[control]) + ")");
    return menu;
}

void MidiControlComponent::chooseCC (int control, int itemId)
{
    if (itemId <= 0 || ! juce::isPositiveAndBelow (control, numOnScreen))
        return;

    // Turns the menu id back into a CC number. Id 12 gives CC 11, id 300 gives -1, and id 200
    // gives the control's default, which is CC 1 for control 0 but -1, so nothing sent, for
    // control 2.
    const int number = itemId == 200 ? defaultCcs[control] : itemId == 300 ? -1 : itemId - 1;
    session.getMidiControl().setMidiControlCc (channel, control, number);
    repaint();
}

void MidiControlComponent::showCCMenu (int control)
{
    // The menu is asynchronous and the component may be deleted while it is open, so the callback
    // holds a pointer that turns null in that case.
    juce::Component::SafePointer<MidiControlComponent> safe (this);
    buildCCMenu (control).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (getCCBox (control))),
                                         [safe, control] (int id) { if (safe != nullptr) safe->chooseCC (control, id); });
}

juce::PopupMenu MidiControlComponent::buildTargetMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Play this channel");

    const auto& channels = session.getModel().channels;
    const int controlled = session.getModel().findControlledChannel (channel);

    for (int t = 0; t < (int) channels.size(); ++t)
    {
        // Control channels are left out, as they cannot be a target. The ids come from the
        // channel's place in the model and not in the menu, so they can have gaps.
        const auto& c = channels[(size_t) t];
        if (c.control)
            continue;

        auto text = c.name;
        // The instrument's name is added only if it differs from the channel's. A channel without
        // an instrument is listed all the same.
        if (auto* instrument = session.findInstrumentPlugin (t); instrument != nullptr && instrument->getName() != c.name)
            text << "  (" << instrument->getName() << ")";
        text << (c.midiIn > 0 ? "    MIDI IN " + juce::String (c.midiIn) : juce::String ("    no MIDI IN yet"));
        menu.addItem (t + 1, text, true, t == controlled);
    }

    return menu;
}

// Connects this control to the chosen channel by setting the port to that channel's MIDI IN
// number. The id is checked against the model again, because the channels may have changed while
// the menu was open.
void MidiControlComponent::chooseTarget (int itemId)
{
    const auto& channels = session.getModel().channels;
    const int t = itemId - 1;
    if (! juce::isPositiveAndBelow (t, (int) channels.size()) || channels[(size_t) t].control)
        return;

    // A target with MIDI IN 0 has no number to address, so it first gets the lowest one that no
    // other instrument channel uses. If the others hold 1, 2 and 4 it gets 3; if 1 to 15 are all
    // taken the search ends at 16.
    if (channels[(size_t) t].midiIn == 0)
    {
        int free = 1;
        auto used = [&] (int n)
        {
            for (int i = 0; i < (int) channels.size(); ++i)
                if (i != t && ! channels[(size_t) i].control && channels[(size_t) i].midiIn == n)
                    return true;
            return false;
        };
        while (free < 16 && used (free))
            ++free;
        session.getChannels().setChannelMidiIn (t, free);
    }

    // The number is read from the channel and not from the search above, so this line serves both
    // a target that already had one and a target that was just given one.
    session.getMidiControl().setMidiControlPort (channel, channels[(size_t) t].midiIn);
}

void MidiControlComponent::showTargetMenu()
{
    juce::Component::SafePointer<MidiControlComponent> safe (this);
    buildTargetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (getTargetBox())),
                                     [safe] (int id) { if (safe != nullptr && id > 0) safe->chooseTarget (id); });
}

//==============================================================================
void MidiControlComponent::showCurves (bool show)
{
    if (show)
    {
        if (curves == nullptr)
        {
            curves = std::make_unique<CurvesPanel> (*this);
            addChildComponent (*curves);
        }

        curves->setVisible (true);
        // A new panel has no bounds yet, because resized skips it while it does not exist, so the
        // layout is run again before the panel is filled and brought to the front.
        resized();
        curves->refresh();
        curves->toFront (false);
    }
    else if (curves != nullptr)
    {
        curves->setVisible (false);
    }

    // The button's state is taken from what is really visible, so it is right whether the panel
    // was switched by a click or by another caller.
    gearButton.setToggleState (isShowingCurves(), juce::dontSendNotification);
    gearButton.setTooltip (isShowingCurves() ? "Back to the controls" : "Settings: fader curves");
}

bool MidiControlComponent::isShowingCurves() const
{
    return curves != nullptr && curves->isVisible();
}

//==============================================================================
juce::Rectangle<int> MidiControlComponent::getTargetBox() const     { return targetBox; }
// An index out of range gives an empty rectangle, not an error.
juce::Rectangle<int> MidiControlComponent::getCCBox (int control) const
{
    return juce::isPositiveAndBelow (control, numOnScreen) ? ccBoxes[(size_t) control] : juce::Rectangle<int>();
}

// Places the child components and also works out targetBox and ccBoxes, which are only painted
// areas. paint and mouseUp use the stored rectangles, so what is drawn and what reacts to a click
// stay the same.
void MidiControlComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int header = std::min (54, h);

    gearButton.setBounds (w - 50, 12, 30, 30);
    portBox.setBounds (24, header + 22, 56, 44);
    channelBox.setBounds (portBox.getRight() + 16, portBox.getY(), 56, 44);
    targetBox = { channelBox.getRight() + 24, portBox.getY() + 6, w - 20 - (channelBox.getRight() + 24), 44 };

    int y = header + 78 + 14;
    for (int i = 0; i < 2; ++i)
    {
        // At the normal width of 520 the fader runs from 116 to 388. paint puts the name in the 96
        // pixels to its left and the value at 392 to 436, right up to the CC box, so these offsets
        // belong together.
        controls[(size_t) i]->setBounds (116, y + 6, w - 248, 40);
        ccBoxes[(size_t) i] = { w - 84, y + 27 - 11, 64, 22 };
        y += 54;
    }

    y += 16;
    const int column = (w - 40) / 3;
    for (int i = 2; i < numOnScreen; ++i)
    {
        // The centre of each of three equal columns: at width 520 a column is 160 wide and the
        // knobs are centred at 100, 260 and 420. The CC box starts 26 pixels below the knob to
        // leave room for the name and value line.
        const int cx = 20 + column * (i - 2) + column / 2;
        controls[(size_t) i]->setBounds (cx - 32, y, 64, 64);
        ccBoxes[(size_t) i] = { cx - 32, y + 64 + 22 + 4, 64, 20 };
    }

    auto buttons = juce::Rectangle<int> (0, h - 52, w, 52).reduced (20, 10);
    // Buttons are cut from the right, so the first one placed stands outermost. The minimum keeps
    // a width from exceeding what is left of the row.
    showInstrumentButton.setBounds (buttons.removeFromRight (std::min (140, buttons.getWidth())));
    buttons.removeFromRight (8);
    pianoRollButton.setBounds (buttons.removeFromRight (std::min (110, buttons.getWidth())));

    if (curves != nullptr)
        curves->setBounds (0, header, w, h - header);
}

void MidiControlComponent::mouseUp (const juce::MouseEvent& e)
{
    // The target and CC boxes are not components of their own, so clicks on them are found here by
    // position. The curve panel covers them while it is open and receives those clicks itself.
    if (targetBox.contains (e.getPosition()))
        return showTargetMenu();

    for (int i = 0; i < numOnScreen; ++i)
        if (ccBoxes[(size_t) i].contains (e.getPosition()))
            return showCCMenu (i);
}

void MidiControlComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    auto* p = plugin();
    // Only the background is painted if the channel is no longer a MIDI control, since the record
    // and plug-in read below would not belong to one.
    if (p == nullptr || ! session.getMidiControl().isMidiControlChannel (channel))
        return;

    const auto& record = session.getModel().channels[(size_t) channel];
    const int w = getWidth(), h = getHeight();
    const int header = std::min (54, h);

    // Header
    g.setColour (Theme::deep);
    g.fillRect (0, 0, w, header);
    g.setColour (record.colour);
    g.fillRoundedRectangle (20.0f, (float) (header - 26) / 2.0f, 6.0f, 26.0f, 3.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, true));
    g.drawText (record.name, 36, 10, w - 100, 18, juce::Justification::centredLeft, true);
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f));
    g.drawText ("MIDI control", 36, 29, w - 100, 14, juce::Justification::centredLeft, true);

    smallLabel (g, "PORT", portBox.getBounds().translated (0, -18).withHeight (14));
    smallLabel (g, "CHANNEL", channelBox.getBounds().translated (0, -18).withHeight (14).withWidth (80));

    // Target box
    const bool connected = session.getModel().findControlledChannel (channel) >= 0;
    const bool overTarget = targetBox.contains (getMouseXYRelative()) && isMouseOver (true);
    g.setColour (overTarget ? Theme::raised.brighter (0.1f) : Theme::surface);
    g.fillRoundedRectangle (targetBox.toFloat(), 6.0f);
    if (! connected)
    {
        g.setColour (Theme::red.withAlpha (0.6f));
        g.drawRoundedRectangle (targetBox.toFloat().reduced (0.5f), 6.0f, 1.0f);
    }
    smallLabel (g, connected ? "PLAYS" : "NOT CONNECTED", targetBox.reduced (12, 0).withTrimmedTop (4).withHeight (14));
    g.setColour (Theme::text);
    textWithMenuArrow (g, session.getMidiControl().getControlTargetText (channel), Theme::font (12.5f, true),
                       targetBox.reduced (12, 0).withTrimmedTop (20).withHeight (18), false);

    // Faders: name on the left, value (and what is sent) on the right.
    for (int i = 0; i < 2; ++i)
    {
        const auto& b = controls[(size_t) i]->getBounds();
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f, true));
        g.drawText (TolvaMidiControlPlugin::controlName (i), 20, b.getY(), 90, b.getHeight(), juce::Justification::centredLeft, true);

        const int value = juce::roundToInt (p->getControlValue (i));
        const auto valueArea = juce::Rectangle<int> (b.getRight() + 4, b.getY(), 44, b.getHeight());
        g.setColour (Theme::accent);
        // With a straight curve position and output are the same, so one centred number is enough.
        // Otherwise the upper half shows the position and the lower half, after the arrow, the
        // value that the curve makes of it.
        if (p->getCurve (i).isLinear())
        {
            g.setFont (Theme::monoFont (12.0f));
            g.drawText (juce::String (value), valueArea, juce::Justification::centred, false);
        }
        else
        {
            g.setFont (Theme::monoFont (12.0f));
            g.drawText (juce::String (value), valueArea.withHeight (b.getHeight() / 2), juce::Justification::centredBottom, false);
            g.setFont (Theme::monoFont (10.0f));
            g.setColour (Theme::textDim);
            g.drawText (rightArrow + juce::String (p->curveOutput (i, value)), valueArea.withTrimmedTop (b.getHeight() / 2),
                        juce::Justification::centredTop, false);
        }
    }

    // Knobs: name and value under each.
    for (int i = 2; i < numOnScreen; ++i)
    {
        const auto& b = controls[(size_t) i]->getBounds();
        auto line = juce::Rectangle<int> (b.getCentreX() - 60, b.getBottom() + 2, 120, 18);
        juce::AttributedString text;
        text.append (TolvaMidiControlPlugin::controlName (i) + "  ", Theme::font (12.0f, true), Theme::text);
        text.append (juce::String (juce::roundToInt (p->getControlValue (i))), Theme::monoFont (11.0f), Theme::accent);
        text.setJustification (juce::Justification::centred);
        text.draw (g, line.toFloat());
    }

    // CC boxes
    for (int i = 0; i < numOnScreen; ++i)
    {
        const auto box = ccBoxes[(size_t) i];
        const int cc = p->getControlCc (i);
        const bool over = box.contains (getMouseXYRelative()) && isMouseOver (true);
        g.setColour (over ? Theme::raised.brighter (0.1f) : Theme::surface);
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
        g.setColour (cc < 0 ? Theme::textMuted : Theme::textDim);
        textWithMenuArrow (g, TolvaMidiControlPlugin::ccName (cc), Theme::font (10.5f), box, true);
    }

    // Help
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawFittedText ("Select this channel and play: notes and controls go to the instrument above. Record (MIDI or "
                      "Automation ticked) records the notes and the control moves into the current Sequence; edit them "
                      "in the Piano roll.",
                      juce::Rectangle<int> (20, h - 96, w - 40, 46), juce::Justification::topLeft, 3);
}

//==============================================================================
MidiControlComponent::CurvesPanel::CurvesPanel (MidiControlComponent& o) : owner (o)
{
    for (int k = 0; k < 2; ++k)
    {
        editors[(size_t) k].onChange = [this, k] (const Curve& c) { apply (k, c); };
        combos[(size_t) k].setTooltip ("Default = the curve set in Settings > MIDI for every MIDI control. Or a ready-made "
                                       "curve, or drag the handles in the graph for this control's own (Custom).");
        combos[(size_t) k].onChange = [this, k] { choose (k, combos[(size_t) k].getSelectedId()); };
        addAndMakeVisible (editors[(size_t) k]);
        addAndMakeVisible (combos[(size_t) k]);
    }

    // The timer also runs while the panel is hidden; the callback then returns at once.
    startTimerHz (25);
}

MidiControlComponent::CurvesPanel::~CurvesPanel() = default;

// Loads both curves from the plug-in and rebuilds both combo boxes. The lists are rebuilt in full
// because the text of the first item names the current default curve, which can change in the
// settings.
void MidiControlComponent::CurvesPanel::refresh()
{
    auto* p = owner.plugin();
    if (p == nullptr)
        return;

    for (int k = 0; k < 2; ++k)
    {
        auto& editor = editors[(size_t) k];
        auto& combo = combos[(size_t) k];

        // During a drag the editor's own curve is the newest one, so it is not overwritten. The
        // combo box still follows the plug-in and can move to "Custom" while the handle is in
        // motion.
        if (! editor.isDragging())
            editor.curve = p->getCurve (k);

        const auto defaultName = presetNear (TolvaMidiControlPlugin::loadDefaultCurve (k));
        // Clearing and selecting without notification matters: a message would run choose, which
        // can call apply and so come back into refresh.
        combo.clear (juce::dontSendNotification);
        combo.addItem ("Default (" + (defaultName.isNotEmpty() ? defaultName : juce::String ("Custom")) + ", from Settings)", 50);
        combo.addSeparator();
        const auto& presets = Curve::presets();
        for (size_t i = 0; i < presets.size(); ++i)
            combo.addItem (presets[i].name, (int) i + 1);
        combo.addItem ("Custom", 100);

        // Following the default takes precedence over a match, so a control that uses the default
        // shows that item even when the curve equals a preset.
        const int selected = p->usesDefaultCurve (k) ? 50 : presetIdNear (p->getCurve (k));
        combo.setSelectedId (selected, juce::dontSendNotification);
        // "Custom" describes a curve shaped by hand and cannot be picked to produce one, so it is
        // enabled only while it is the current state. choose has no branch for its id.
        combo.setItemEnabled (100, selected == 100);
        editor.repaint();
    }

    repaint();
}

void MidiControlComponent::CurvesPanel::choose (int kind, int itemId)
{
    auto* p = owner.plugin();
    if (p == nullptr || itemId <= 0)
        return;

    if (itemId == 50)
    {
        // This drops the control's own curve and does not copy the default into it, so
        // usesDefaultCurve can report it and refresh can show "Default".
        owner.session.getMidiControl().resetMidiControlCurve (owner.channel, kind);
        refresh();
        owner.repaint();
    }
    else if (itemId >= 1 && itemId <= (int) Curve::presets().size())
    {
        apply (kind, Curve::presets()[(size_t) itemId - 1].curve());
    }
}

// The one route by which handle drags and chosen presets reach the session. The owner is repainted
// as well, because its fader numbers depend on the curve.
void MidiControlComponent::CurvesPanel::apply (int kind, const Curve& c)
{
    auto* p = owner.plugin();
    if (p == nullptr)
        return;

    owner.session.getMidiControl().setMidiControlCurve (owner.channel, kind, c);
    refresh();
    owner.repaint();
}

void MidiControlComponent::CurvesPanel::timerCallback()
{
    auto* p = owner.plugin();
    if (p == nullptr || ! isVisible())
        return;

    // Catches curves that were changed elsewhere. One refresh reloads both editors, hence the
    // break after the first difference.
    for (int k = 0; k < 2; ++k)
        if (! editors[(size_t) k].isDragging() && ! editors[(size_t) k].curve.isNear (p->getCurve (k)))
        {
            refresh();
            break;
        }

    for (int k = 0; k < 2; ++k)
    {
        // The position is rounded to a whole step and scaled to 0..1, so 64 becomes about 0.504.
        // One step is about 0.008, well above the 0.0001 tolerance, so repainting happens only
        // when the shown number changes.
        const float m = (float) juce::roundToInt (p->getControlValue (k)) / 127.0f;
        if (std::abs (m - editors[(size_t) k].marker) > 0.0001f)
        {
            editors[(size_t) k].marker = m;
            editors[(size_t) k].repaint();
            // The panel itself is repainted too, because it draws the "Fader ... sends ..." line
            // below the graph.
            repaint();
        }
    }
}

void MidiControlComponent::CurvesPanel::resized()
{
    const int w = getWidth();
    // Two columns with margins of 20 at the sides and between them. At width 520 each is 230 wide
    // and they start at 20 and 270. paint repeats this calculation for its text, so both need the
    // same change.
    const int column = (w - 60) / 2;

    for (int k = 0; k < 2; ++k)
    {
        const int x = 20 + k * (column + 20);
        combos[(size_t) k].setBounds (x, 64 + 26, column, 28);
        // The graph is square and at most 236 pixels wide; in a wider column it is centred.
        const int side = std::min (column, 236);
        editors[(size_t) k].setBounds (x + (column - side) / 2, 64 + 26 + 28 + 10, side, side);
    }
}

void MidiControlComponent::CurvesPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    auto* p = owner.plugin();
    if (p == nullptr)
        return;

    const int w = getWidth();
    const int column = (w - 60) / 2;
    smallLabel (g, "FADER CURVES", { 20, 16, w - 40, 14 });
    g.setColour (Theme::textDim);
    g.setFont (Theme::font (11.0f));
    g.drawText ("How a fader's position becomes the value it sends. Lanes and automation keep the position.",
                20, 34, w - 40, 16, juce::Justification::centredLeft, true);

    for (int k = 0; k < 2; ++k)
    {
        const int x = 20 + k * (column + 20);
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f, true));
        g.drawText (TolvaMidiControlPlugin::controlName (k), x, 64, column, 22, juce::Justification::centredLeft, false);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (10.5f));
        g.drawText (TolvaMidiControlPlugin::ccName (p->getControlCc (k)), x, 64, column, 22, juce::Justification::centredRight, false);

        const auto& editor = editors[(size_t) k];
        const auto& c = editor.curve;
        // Taken from the editor and not from the plug-in, so the four numbers match the handles as
        // they are drawn.
        g.drawText ("cubic-bezier(" + juce::String (c.x1, 2) + ", " + juce::String (c.y1, 2) + ", " + juce::String (c.x2, 2)
                        + ", " + juce::String (c.y2, 2) + ")",
                    x, editor.getBottom() + 6, column, 14, juce::Justification::centred, false);

        const int position = juce::roundToInt (p->getControlValue (k));
        g.setColour (Theme::text);
        g.drawText ("Fader " + juce::String (position) + "  " + rightArrow + "  sends " + juce::String (p->curveOutput (k, position)),
                    x, editor.getBottom() + 22, column, 14, juce::Justification::centred, false);
    }
}

//==============================================================================
MidiControlWindow::MidiControlWindow (Session& s, int channel)
    : juce::DocumentWindow ("MIDI control", Theme::bg, juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    content = new MidiControlComponent (s, channel);
    // The window takes ownership and deletes the component, so content is just a way to reach it
    // and must not be deleted separately. The true argument makes the window fit the size that the
    // component gave itself in its constructor.
    setContentOwned (content, true);
    centreWithSize (getWidth(), getHeight());
    // Now that the component has a parent window, this refresh can set the title to the channel's
    // name, or hide the window if the channel is not a MIDI control.
    content->refresh();
}
