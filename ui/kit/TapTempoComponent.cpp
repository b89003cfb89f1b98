/*
 * Turns a series of taps, by mouse or key, into a tempo and hands the chosen value to onTempo.
 * Each tap appends a time in milliseconds to the taps list, from which the tempo is recomputed
 * whenever the buttons, the painting or a choice needs it. A tap also sets flash to full, and the
 * timer fades it and then stops itself.
 */
#include "ui/kit/TapTempoComponent.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

TapTempoComponent::TapTempoComponent (double tempo) : tempoNow (tempo)
{
    useButton.setEnabled (false);
    useWholeButton.setEnabled (false);
    useButton.setButtonText ("Use");
    useWholeButton.setButtonText ("Use whole");
    useButton.setColour (juce::TextButton::buttonColourId, Theme::accent);
    useButton.setColour (juce::TextButton::textColourOffId, Theme::bg);
    // Rounds to one decimal, as the button's text shows: 120.46 becomes 1204.6, then 1205, then
    // 120.5.
    useButton.onClick = [this] { apply (std::round (getTappedTempo() * 10.0) / 10.0); };
    useWholeButton.onClick = [this] { apply (std::round (getTappedTempo())); };
    addAndMakeVisible (useButton);
    addAndMakeVisible (useWholeButton);
    setWantsKeyboardFocus (true);
    setSize (250, 196);
}

// Averages the gaps by dividing the whole span by their number. Taps at 0, 490 and 1000 ms span
// 1000 ms over two gaps, so 500 ms a beat gives 120 BPM. Fewer than two taps return 0, which the
// callers treat as no tempo yet.
double TapTempoComponent::tempoOfTaps (const std::vector<double>& t)
{
    if (t.size() < 2)
        return 0.0;

    const auto interval = (t.back() - t.front()) / (double) (t.size() - 1);

    // Taps at one instant (or out of order) give no interval: the fastest tempo.
    if (interval <= 0.0)
        return 400.0;

    return juce::jlimit (20.0, 400.0, 60000.0 / interval);
}

double TapTempoComponent::getTappedTempo() const
{
    return tempoOfTaps (taps);
}

juce::Rectangle<int> TapTempoComponent::getTapArea() const
{
    return { 14, 36, juce::jmax (getWidth() - 28, 0), 86 };
}

void TapTempoComponent::tap()
{
    tapAt (Anim::nowMs());
}

void TapTempoComponent::tapAt (double ms)
{
    // A pause longer than forgetAfterMs starts a new count; kept in the list, it would stretch the
    // average gap and pull the tempo down.
    if (! taps.empty() && ms - taps.back() > forgetAfterMs)
        taps.clear();

    taps.push_back (ms);

    // Dropping the oldest tap keeps a sliding window, so the result follows a player who changes
    // speed.
    if ((int) taps.size() > maxTaps)
        taps.erase (taps.begin());

    flash = 1.0f;
    // At 30 steps a second, each taking 0.12 off, the flash is gone after nine steps, about 0.3 s.
    startTimerHz (30);
    updateButtons();
    repaint();
}

void TapTempoComponent::updateButtons()
{
    const auto tempo = getTappedTempo();
    const auto has = tempo > 0.0;
    useButton.setEnabled (has);
    useWholeButton.setEnabled (has);

    if (has)
    {
        useButton.setButtonText ("Use " + juce::String (tempo, 1));
        useWholeButton.setButtonText ("Use " + juce::String ((int) std::round (tempo)));
    }
}

void TapTempoComponent::apply (double tempo)
{
    // The return key comes here even while the buttons are disabled, so a tempo of 0 must be
    // turned away.
    if (tempo <= 0.0)
        return;

    if (onTempo != nullptr)
        onTempo (tempo);

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void TapTempoComponent::mouseDown (const juce::MouseEvent& e)
{
    if (getTapArea().contains (e.getPosition()))
        tap();
}

void TapTempoComponent::visibilityChanged()
{
    // A component can take the keyboard focus only while it is really on screen, and without the
    // focus key taps would not arrive.
    if (isVisible() && isShowing())
        grabKeyboardFocus();
}

bool TapTempoComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        apply (std::round (getTappedTempo() * 10.0) / 10.0);
    else if (key == juce::KeyPress::escapeKey)
    {
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }
    else
        tap();

    // Every key counts as handled, so tapping on a key that is a shortcut elsewhere does not
    // trigger it.
    return true;
}

void TapTempoComponent::resized()
{
    // The buttons start at y = 134 and keep 14 px below them, hence 148. The default height of 196
    // leaves 48, limited to 30; at 148 or less they shrink to nothing.
    const auto h = juce::jlimit (0, 30, getHeight() - 148);
    const auto a = juce::jmax (getWidth() - 28, 0);
    const auto useWidth = juce::jmin (a / 2 - 3, a);
    const auto gap = juce::jmin (a - useWidth, 6);
    useButton.setBounds (14, 134, useWidth, h);
    useWholeButton.setBounds (14 + useWidth + gap, 134, juce::jmax (a - useWidth - gap, 0), h);
}

void TapTempoComponent::timerCallback()
{
    flash = juce::jmax (flash - 0.12f, 0.0f);

    if (flash <= 0.0f)
        stopTimer();

    repaint (14, 36, getWidth() - 28, 86);
}

void TapTempoComponent::paint (juce::Graphics& g)
{
    Theme::drawSectionLabel (g, "Tap tempo", { 14, 14, getWidth() - 28, juce::jmin (getHeight() - 28, 16) });

    const auto box = getTapArea().toFloat();
    g.setColour (Theme::surface.interpolatedWith (Theme::accentDark, flash));
    g.fillRoundedRectangle (box, 10.0f);
    g.setColour (Theme::accent.withAlpha (0.25f + 0.75f * flash));
    g.drawRoundedRectangle ({ 14.5f, 36.5f, (float) getWidth() - 29.0f, 85.0f }, 10.0f, 1.0f + flash);

    const auto tempo = getTappedTempo();
    g.setFont (Theme::monoFont (30.0f));

    if (tempo > 0.0)
    {
        g.setColour (Theme::accent);
        g.drawText (juce::String (tempo, 1), box.withHeight (64.0f), juce::Justification::centred, false);
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.drawText ("TAP", box.withHeight (64.0f), juce::Justification::centred, false);
    }

    g.setFont (Theme::font (11.0f));
    g.setColour (Theme::textMuted);
    const auto n = (int) taps.size();
    const auto line = n == 0 ? juce::String ("Click here or press any key, in time")
                             : juce::String (n) + (n == 1 ? " tap" : " taps") + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 now "))
                                   + juce::String (tempoNow, 1);
    g.drawText (line, juce::Rectangle<float> (box.getX(), box.getY() + 62.0f, box.getWidth(), 24.0f),
                juce::Justification::centred, true);
}
