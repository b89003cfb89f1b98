/*
 * Draws the loaded sound as a waveform with a playhead and a time ruler, and turns clicks and
 * drags into seeks. It keeps no state of its own: position, length and thumbnail are read from the
 * explorer at each paint, so whoever changes them has to trigger a repaint. Seeking and painting
 * share the 6 px side margin, which keeps the playhead under the mouse.
 */
#include "ui/panels/explorer/MediaExplorerViews.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

MediaExplorer::Wave::Wave (MediaExplorer& e) : explorer (e)
{
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

void MediaExplorer::Wave::seekTo (juce::Point<float> position)
{
    auto& player = explorer.getPlayer();
    const auto length = player.getLoadedLength();
    // Without a length there is nothing to seek in, and a width of 12 px or less would make the
    // divisor below zero or negative.
    if (length <= 0.0 || getWidth() <= 12)
        return;
    // In a view 212 px wide with a sound of 10 s, x 106 gives 100 / 200 * 10 = 5 s.
    player.seek ((double) (position.x - 6.0f) / (double) (getWidth() - 12) * length);
    explorer.updateButtons();
    repaint();
}

// Picks the smallest step that keeps ticks at least 70 px apart. For 60 s on 600 px, 5 s would
// give 50 px and 10 s gives 100, so the result is 10. Very long sounds and lengths of zero or less
// get 3600.
double MediaExplorer::Wave::tickStep (double lengthSeconds, float width)
{
    for (double step : { 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0, 3600.0 })
        if (lengthSeconds > 0.0 && step * (double) width / lengthSeconds >= 70.0)
            return step;
    return 3600.0;
}

juce::String MediaExplorer::Wave::tickLabel (double seconds, double step)
{
    const auto text = explorer::formatDuration (seconds);
    // Steps below one second need two decimals at most (0.25), so dropping the last digit loses
    // nothing.
    return step >= 1.0 ? text.upToFirstOccurrenceOf (".", false, false) : text.dropLastCharacters (1);
}

void MediaExplorer::Wave::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().withTrimmedBottom (16.0f);
    Theme::fillGlossy (g, box, 8.0f, juce::Colour (0xff08080a));
    auto& player = explorer.getPlayer();
    const auto length = player.getLoadedLength();
    // This return also protects the divisions by length further down.
    if (player.getLoadedFile() == juce::File() || length <= 0.0)
    {
        g.setFont (Theme::font (13.0f));
        g.setColour (Theme::textMuted);
        g.drawText ("Click a sound to hear it here", box, juce::Justification::centred, false);
        return;
    }

    const auto area = box.reduced (6.0f);
    const float playhead = area.getX() + (float) juce::jlimit (0.0, 1.0, player.getPosition() / length) * area.getWidth();
    auto& thumbnail = explorer.getThumbnail();
    if (thumbnail.getNumChannels() > 0)
    {
        // The same picture is drawn twice over the full area and only the clip differs, so the
        // wave does not shift as it plays. Both clips cut at the same whole pixel and leave no gap
        // or overlap. Each saved state must end before the next clip, since clips only ever
        // shrink.
        const auto whole = area.toNearestInt();
        {
            const juce::Graphics::ScopedSaveState keep (g);
            g.reduceClipRegion (whole.withRight ((int) playhead));
            g.setColour (Theme::accent);
            thumbnail.drawChannels (g, whole, 0.0, length, 1.0f);
        }
        {
            const juce::Graphics::ScopedSaveState keep (g);
            g.reduceClipRegion (whole.withLeft ((int) playhead));
            g.setColour (Theme::accentMid.withAlpha (0.42f));
            thumbnail.drawChannels (g, whole, 0.0, length, 1.0f);
        }
    }

    g.setColour (Theme::accentLight.withAlpha (0.25f));
    g.fillRect (juce::Rectangle<float> (playhead - 2.0f, box.getY() + 2.0f, 4.0f, box.getHeight() - 4.0f));
    g.setColour (Theme::accentLight);
    g.fillRect (juce::Rectangle<float> (playhead - 0.5f, box.getY() + 2.0f, 1.5f, box.getHeight() - 4.0f));

    // The time ruler under the box.
    const auto step = tickStep (length, area.getWidth());
    const float rulerY = box.getBottom();
    g.setFont (Theme::monoFont (10.0f));
    for (int i = 0;; ++i)
    {
        // Multiplying avoids the error that repeated adding builds up. The small allowance keeps
        // the last tick: 3 * 0.1 comes out slightly above 0.3 and would be lost for a sound of 0.3
        // s.
        const double t = step * i;
        if (t > length + 0.000000001)
            break;
        const float x = area.getX() + (float) (t / length) * area.getWidth();
        g.setColour (Theme::textMuted.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<float> (x, rulerY, 1.0f, 4.0f));
        const auto label = tickLabel (t, step);
        const int labelWidth = g.getCurrentFont().getStringWidth (label) + 4;
        // A label that would run past the right edge is left out, but its tick stays.
        if (x + 3.0f + (float) labelWidth > (float) getWidth())
            continue;
        g.setColour (Theme::textMuted);
        g.drawText (label, juce::Rectangle<float> (x + 3.0f, rulerY, (float) labelWidth, 16.0f), juce::Justification::centredLeft, false);
    }
}
