/*
 * Builds, lays out and paints the large surround editor and puts it in a window that stays on top.
 * bindKnob ties each knob to a getter and a setter, and these run on whatever strip the pad finds
 * at that moment, so no knob holds on to a plug-in. Position changes go through the Session
 * instead, from the pad as well as from the button. paint draws the captions and values itself,
 * below the bounds that resized gave the knobs.
 */
#include "ui/mixer/SurroundPanner.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "ui/kit/Theme.h"

#include <cmath>

SurroundPannerComponent::SurroundPannerComponent (Session& s, int i)
    : session (s), insert (i), pad (s, i, false)
{
    addAndMakeVisible (pad);
    addAndMakeVisible (frontCentre);

    bindKnob (width, [] (TolvaStripPlugin& p, float v) { p.panWidth.set (v); },
              [] (TolvaStripPlugin& p) { return p.panWidth.get(); }, percentText);
    bindKnob (divergence, [] (TolvaStripPlugin& p, float v) { p.panDivergence.set (v); },
              [] (TolvaStripPlugin& p) { return p.panDivergence.get(); }, percentText);
    bindKnob (centre, [] (TolvaStripPlugin& p, float v) { p.panCentre.set (v); },
              [] (TolvaStripPlugin& p) { return p.panCentre.get(); }, percentText);
    // The bottom half decibel of the knob means off and is stored as -100. The getter lifts that
    // to -60, the knob's lowest value: -59.7 is stored as -100, reads back as -60 and shows as
    // "Off".
    bindKnob (lfe, [] (TolvaStripPlugin& p, float v) { p.panLfe.set (v <= -59.5f ? -100.0f : v); },
              [] (TolvaStripPlugin& p) { return juce::jmax (p.panLfe.get(), -60.0f); }, lfeText);

    width.setTooltip ("Width: how far apart a stereo source's L and R sit (0 = one point)");
    divergence.setTooltip ("Divergence: 100 % = a point, lower spreads it to every speaker");
    centre.setTooltip ("Centre: 100 % uses the C speaker, 0 % makes a phantom centre on L and R");
    lfe.setTooltip ("LFE send");

    frontCentre.onClick = [this]
    {
        session.getInserts().setInsertSurroundPan (insert, 0.0f, 1.0f);
        pad.repaint();
    };

    // Sizing comes after the knobs are bound, because it runs resized, which places them and
    // decides whether Width is enabled.
    setSize (420, 520);
    startTimerHz (20);
}

void SurroundPannerComponent::bindKnob (Knob& knob, std::function<void (TolvaStripPlugin&, float)> setter,
                                        std::function<float (TolvaStripPlugin&)> getter, std::function<juce::String (double)> text)
{
    // The value is set before the callback exists and without a notification, so opening the
    // editor writes nothing to the strip.
    if (auto* st = pad.strip())
        knob.setValue (getter (*st), juce::dontSendNotification);
    knob.textFromValueFunction = text;
    // The knob is captured by reference, so it has to live as long as its own callback; the
    // members of this component do.
    knob.onValueChange = [this, &knob, setter]
    {
        // The strip is looked up again at each change; when there is none, the knob moves but
        // nothing is written.
        if (auto* st = pad.strip())
            setter (*st, (float) knob.getValue());
        pad.repaint();
        // The value under the knob is drawn by this component's paint, so it needs its own repaint
        // beside the pad's.
        repaint();
    };
    addAndMakeVisible (knob);
}

juce::String SurroundPannerComponent::percentText (double v)
{
    // Rounded before the cast, because 0.29 * 100 comes out just under 29 and would be cut to 28.
    return juce::String ((int) std::nearbyint (v * 100.0)) + " %";
}

juce::String SurroundPannerComponent::lfeText (double v)
{
    // The threshold has to match the one in the LFE setter, so that "Off" appears exactly when off
    // is stored.
    return v <= -59.5 ? juce::String ("Off") : juce::String (v, 1) + " dB";
}

void SurroundPannerComponent::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const int W = juce::jmax (b.getWidth() - 32, 0), X = b.getX() + 16;
    g.fillAll (juce::Colour (0xff0b0b0d));

    const int t = juce::jmin (juce::jmax (b.getHeight() - 20, 0), 20);
    g.setColour (juce::Colour (0xffe6e6ea));
    g.setFont (Theme::font (13.0f, true));
    // Insert 0 has no name looked up; it is titled as the master.
    g.drawText (insert > 0 ? session.getModel().getInsertName (insert) : juce::String ("Master"),
                X, b.getY() + 10, W, t, juce::Justification::centredLeft, true);

    auto* st = pad.strip();
    auto subtitle = SessionInserts::getFormatName (session.getModel().getInsertFormat (insert)) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
                  + SessionInserts::getFormatName (st != nullptr ? st->stripOut.get() : 6);
    if (st != nullptr)
        subtitle << "    x " << juce::String (st->panXParam != nullptr ? st->panXParam->getCurrentValue() : 0.0f, 2)
                 << "  y " << juce::String (st->panYParam != nullptr ? st->panYParam->getCurrentValue() : 0.0f, 2);
    g.setColour (juce::Colour (0xffa2a2ac));
    g.setFont (Theme::font (11.0f));
    g.drawText (subtitle, X, b.getY() + 10 + t, W, juce::jmin (juce::jmax (b.getHeight() - 20 - t, 0), 16), juce::Justification::centredLeft, true);

    const std::pair<Knob*, const char*> captions[] { { &width, "WIDTH" }, { &divergence, "DIVERGENCE" }, { &centre, "CENTRE" }, { &lfe, "LFE" } };
    for (auto& [knob, caption] : captions)
    {
        const auto k = knob->getBounds();
        g.setColour (juce::Colour (0xff6e6e7c));
        g.setFont (Theme::font (9.5f, true));
        g.drawText (caption, k.getX(), k.getBottom(), k.getWidth(), 14, juce::Justification::centred, false);
        g.setColour (knob->isEnabled() ? juce::Colour (0xffe6e6ea) : juce::Colour (0xff6e6e7c));
        g.setFont (Theme::monoFont (11.0f));
        // Calls the function directly, so a knob listed here must have been through bindKnob:
        // calling an empty std::function throws.
        g.drawText (knob->textFromValueFunction (knob->getValue()), k.getX(), k.getBottom() + 14, k.getWidth(), 14, juce::Justification::centred, false);
    }
}

void SurroundPannerComponent::resized()
{
    const auto b = getLocalBounds();
    const int W = juce::jmax (b.getWidth() - 32, 0), H = juce::jmax (b.getHeight() - 20, 0), X = b.getX() + 16;
    const int header = juce::jmin (H, 40);
    const int top = b.getY() + 10 + header;
    const int rest = H - header;
    // The knob row takes up to 110 px and the pad gets the rest. At a height of 520, 500 remain
    // inside the margins, 460 below the header and 350 for the pad.
    const int row = juce::jmin (rest, 110);
    pad.setBounds (X, top, W, rest - row);

    const int band = juce::jmin (row, 64);
    const int y = top + (rest - row) + (band - 52) / 2;
    const int column = W / 4;
    Knob* knobs[] { &width, &divergence, &centre, &lfe };
    for (int i = 0; i < 4; ++i)
    {
        const int left = X + column * i;
        const int w = juce::jmin (column, X + W - left);
        knobs[i]->setBounds (juce::Rectangle<int> (left, y, w, 52).withSizeKeepingCentre (52, 52));
    }
    const int bh = juce::jmin (row - band, 26), bw = juce::jmin (W, 120);
    frontCentre.setBounds (X + W - bw, top + rest - bh, bw, bh);

    // Width spreads the two sides of a stereo source, so a mono strip has no use for it.
    if (auto* st = pad.strip())
        width.setEnabled (st->stripIn.get() >= 2);
}

SurroundPannerWindow::SurroundPannerWindow (Session& s, int i)
    : juce::DocumentWindow ("Surround panner", juce::Colour (0xff0b0b0d), juce::DocumentWindow::closeButton), insert (i)
{
    setUsingNativeTitleBar (true);
    panner = new SurroundPannerComponent (s, i);
    // The window takes ownership and will delete the component, so the panner member is only for
    // access. Passing true sizes the window to the content, which the centring below relies on.
    setContentOwned (panner, true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
}
