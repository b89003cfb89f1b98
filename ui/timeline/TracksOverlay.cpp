// What the mouse machine draws over the Tracks panel's picture: the drop
// highlight, blocks erased a moment ago fading out, the outlines of what a
// drag holds where it was at the mouse-down, the item edge handles under the
// pointer, the rubber band, the Slice tool's cut guide and the lane reorder
// line, and the speed label of a stretch drag. Message thread (inside paint).

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

#include "ui/kit/Anim.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include "session/Session.h"

namespace tracks
{
namespace
{
const juce::Colour accent { 0xffe8b84a };
const juce::Colour handle { 0xfff3cf78 };
} // namespace

juce::String TracksMouse::speedLabelText (const AudioItem& item)
{
    // The pitch stays where it was when the item is stretched, follows the
    // tempo, or has a pitch of its own; otherwise the speed takes it along.
    const bool keepsPitch = item.stretch == 1 || item.followTempo || std::abs (item.pitch) > 0.001f;
    return "Speed " + juce::String (item.speed * 100.0, 1) + " %" + juce::String::fromUTF8 (" \xc2\xb7 ")
         + (keepsPitch ? "keeps pitch" : "pitch follows");
}

namespace
{
juce::Font speedLabelFont() { return Theme::font (11.5f, true); }
} // namespace

juce::Rectangle<float> TracksMouse::getSpeedLabelBounds() const
{
    const auto& items = panel.getSession().getModel().audioItems;
    if ((dragMode != StretchItemStart && dragMode != StretchItemEnd) || ! juce::isPositiveAndBelow (dragIndex, (int) items.size()))
        return {};

    const auto r = panel.getAudioItemBoundsAt (dragIndex);
    const auto w = speedLabelFont().getStringWidthFloat (speedLabelText (items[(size_t) dragIndex])) + 18.0f;
    const auto anchor = dragMode == StretchItemStart ? r.getX() : r.getRight();
    const auto left = (float) panel.getHeaderWidth() + 2.0f;
    const auto x = left > anchor - w / 2.0f ? left : juce::jmin ((float) panel.getWidth() - w - 4.0f, anchor - w / 2.0f);
    return { x, juce::jmax (r.getY() - 25.0f, 2.0f), w, 22.0f };
}

void TracksMouse::paintOverlay (juce::Graphics& g) const
{
    const auto lanes = panel.getLanesArea();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (lanes);

    // The lane a drag hovers over.
    if (dropLane >= 0 && dropLane < panel.getNumLanes() && dropLaneFade > 0.0f)
    {
        const juce::Rectangle<int> row (lanes.getX(), panel.getLaneTop (dropLane), lanes.getWidth(), panel.getLaneHeight (dropLane));
        g.setColour (accent.withAlpha (0.14f * dropLaneFade));
        g.fillRect (row);
        g.setColour (accent.withAlpha (0.8f * dropLaneFade));
        g.drawRect (row, 2);
    }

    // Erased blocks fading out.
    const double now = Anim::nowMs();
    for (const auto& f : fadingBlocks)
    {
        const float life = (float) juce::jlimit (0.0, 1.0, (now - f.startMs) / fadingBlockMs);
        if (f.block.lane < 0 || f.block.lane >= panel.getNumLanes())
            continue;
        const auto r = panel.getMidiBlockBounds (f.block).expanded (4.0f * life);
        g.setColour (f.colour.withAlpha (0.6f * (1.0f - life)));
        g.fillRoundedRectangle (r, 4.0f);
    }

    // Where the dragged things were at the mouse-down.
    if (dragMode != None)
    {
        for (const auto& r : dragGhosts)
        {
            juce::Path outline, dashed;
            outline.addRoundedRectangle (r.reduced (0.5f), 4.0f);
            const float dashes[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (juce::Colours::white.withAlpha (0.55f));
            g.fillPath (dashed);
        }
    }

    // The edge handles of the audio item under the pointer.
    const auto& items = panel.getSession().getModel().audioItems;
    if (dragMode == None && hoverItem >= 0 && hoverItem < (int) items.size() && (hoverZone == TrimItemStart || hoverZone == TrimItemEnd || hoverZone == ItemGain))
    {
        const auto r = panel.getAudioItemBoundsAt (hoverItem);
        g.setColour (handle);
        if (hoverZone == TrimItemStart)
            g.fillRoundedRectangle (r.getX() + 1.0f, r.getCentreY() - 10.0f, 4.0f, 20.0f, 2.0f);
        else if (hoverZone == TrimItemEnd)
            g.fillRoundedRectangle (r.getRight() - 5.0f, r.getCentreY() - 10.0f, 4.0f, 20.0f, 2.0f);
        else
        {
            const float y = meterYForDb (items[(size_t) hoverItem].edgeVolume, r);
            g.drawLine (r.getX() + 4.0f, y, r.getRight() - 4.0f, y, 2.0f);
        }
    }

    // The rubber band.
    if (dragMode == Lasso && ! lassoRect.isEmpty())
    {
        g.setColour (accent.withAlpha (0.12f));
        g.fillRect (lassoRect);
        g.setColour (accent.withAlpha (0.9f));
        g.drawRect (lassoRect, 1);
    }

    // The Slice tool's cut.
    if (sliceGuideX >= 0.0f && dragMode == None)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawLine (sliceGuideX, sliceGuideItemRect.getY(), sliceGuideX, sliceGuideItemRect.getBottom(), 1.5f);
    }

    // The speed a stretch drag gives the item, over the lanes and the ruler.
    if (const auto box = getSpeedLabelBounds(); ! box.isEmpty())
    {
        const auto r = panel.getAudioItemBoundsAt (dragIndex);
        const auto anchor = dragMode == StretchItemStart ? r.getX() : r.getRight();
        g.setColour (accent.withAlpha (0.6f));
        g.fillRect (juce::Rectangle<float> (anchor - 0.75f, r.getY(), 1.5f, r.getHeight()));

        g.restoreState();
        g.saveState();
        Theme::fillGlossy (g, box, 6.0f, juce::Colour (0xf0070708));
        g.setColour (accent);
        g.setFont (speedLabelFont());
        g.drawText (speedLabelText (items[(size_t) dragIndex]), box, juce::Justification::centred, true);
    }

    // Where reordered lanes go.
    if (dragMode == ReorderLanes && laneDropIndex >= 0)
    {
        g.restoreState();
        g.saveState();
        const int y = panel.getLocalBounds().getY() + lanesTop + panel.getLaneOffset (laneDropIndex) - panel.getView().verticalScroll;
        g.setColour (accent);
        g.fillRect (panel.getLocalBounds().getX(), y - 1, panel.getWidth(), 3);
    }
}
} // namespace tracks
