/*
 * Answers the questions the item painters ask about positions, records, selection and hover,
 * reading them from the panel, its session and its mouse machine. Most calls pass straight
 * through, so they show the state at the moment of the call. Fades, copy counts and the wave
 * colour mode are different: refreshForPaint works them out once, and it has to run before a paint
 * that reads them. Those lists are indexed like the model's audio items, and their getters check
 * the index because the model may have changed since.
 */
#include "ui/timeline/TracksScene.h"

#include "ui/timeline/TracksPanel.h"

#include "session/Session.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include <unordered_map>

namespace tracks
{
void TracksScene::refreshForPaint()
{
    const auto& model = panel.getSession().getModel();
    // Computed for all items in one go and kept by item index for getItemFades.
    itemFades = model.computeItemFades();

    // One table keyed by audio channel and file, so that no item counts its
    // copies itself. Hashed rather than ordered: every full paint builds it,
    // and ordering long paths that share their folders compares them
    // character by character.
    struct ChannelFile
    {
        // The key points to the item's own file string instead of copying it. That holds because
        // the table lives only within this call, which does not change the items.
        int channel;
        const juce::String* file;
        // Compares the texts, not the pointers: two items that use the same file each have their
        // own string.
        bool operator== (const ChannelFile& o) const noexcept { return channel == o.channel && *file == *o.file; }
    };
    struct ChannelFileHash
    {
        size_t operator() (const ChannelFile& k) const noexcept
        {
            // Hashes the text for the same reason, as keys that compare equal must have equal
            // hashes.
            return std::hash<juce::String>() (*k.file) * 31u + (size_t) k.channel;
        }
    };
    itemCopyCounts.assign (model.audioItems.size(), 1);
    std::unordered_map<ChannelFile, int, ChannelFileHash> counts;
    counts.reserve (model.audioItems.size());
    // Two passes are needed, because a total is known only after the last item has been counted.
    // Two items on channel 1 and one on channel 2, all with the same file, get 2, 2 and 1.
    for (const auto& item : model.audioItems)
        ++counts[{ item.channel, &item.file }];
    for (size_t i = 0; i < model.audioItems.size(); ++i)
        itemCopyCounts[i] = counts[{ model.audioItems[i].channel, &model.audioItems[i].file }];

    // Read once per refresh, so all items of a paint use the same mode and none looks the setting
    // up itself.
    waveColourMode = settings::getInt ("ui.waveColour", 0);
}

double TracksScene::beatToX (double beat) const             { return panel.beatToX (beat); }
double TracksScene::xToBeat (double x) const                { return panel.xToBeat (x); }
double TracksScene::getPixelsPerBeat() const                { return panel.getView().pixelsPerBeat; }
double TracksScene::timeToBeats (double s) const            { return panel.getSession().getTempo().timeToBeats (s); }
double TracksScene::beatsToTime (double b) const            { return panel.getSession().getTempo().beatsToTime (b); }
juce::Rectangle<int> TracksScene::getLanesArea() const      { return panel.getLanesArea(); }
int TracksScene::getLaneTop (int lane) const                { return panel.getLaneTop (lane); }
int TracksScene::getLaneHeight (int lane) const             { return panel.getLaneHeight (lane); }

juce::Rectangle<float> TracksScene::getAudioItemBounds (const AudioItem& i) const           { return panel.getAudioItemBounds (i); }
juce::Rectangle<float> TracksScene::getMidiBlockBounds (const Placement& p) const           { return panel.getMidiBlockBounds (p); }
juce::Rectangle<float> TracksScene::getAutomationClipBounds (const AutomationClip& c) const { return panel.getAutomationClipBounds (c); }

juce::Rectangle<float> TracksScene::makeItemRect (double x, double right, double minWidth, float y, float height) const
{
    return panel.makeItemRect (x, right, minWidth, y, height);
}

// The namespace must be written out. The bare name would find this method itself and call it
// without end.
float TracksScene::meterYForDb (float dB, juce::Rectangle<float> r) const   { return tracks::meterYForDb (dB, r); }

const std::vector<ItemScene::AudioItem>& TracksScene::getAudioItems() const         { return panel.getSession().getModel().audioItems; }
const std::vector<ItemScene::Placement>& TracksScene::getPlacements() const         { return panel.getSession().getModel().placements; }
const std::vector<ItemScene::Sequence>& TracksScene::getSequences() const           { return panel.getSession().getModel().sequences; }
const std::vector<ItemScene::AutomationClip>& TracksScene::getAutomationClips() const { return panel.getSession().getModel().automationClips; }
int TracksScene::getLaneCount() const                       { return panel.getNumLanes(); }

juce::Colour TracksScene::getLaneColour (int lane) const
{
    const auto& lanes = panel.getSession().getModel().lanes;
    // A lane index outside the list gives a fixed grey, so an item whose lane does not exist can
    // still be drawn.
    return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].colour : juce::Colour (0xff6e6e7c);
}

bool TracksScene::isLaneAudible (int lane) const            { return panel.getSession().getModel().isLaneAudible (lane); }

bool TracksScene::isFileMissing (const juce::String& path) const
{
    // Looked up by path, so all items that share a missing file are reported together.
    return panel.getSession().getItems().getAudio().getMissingItemFiles().count (path) > 0;
}

int TracksScene::getCurrentSequence() const                 { return panel.getSession().getModel().currentSequence; }

juce::String TracksScene::formatVideoTimecode (double offsetSeconds) const
{
    return SessionTransport::formatTimecode (offsetSeconds, panel.getSession().getModel().video.fps);
}

juce::String TracksScene::formatEnvelopeValue (int item, int envelope, float value) const
{
    // An envelope bound to an effect parameter is shown in that parameter's own units: the value
    // from 0 to 1 is mapped to its range and the parameter formats it. Without one it becomes a
    // percentage, so 0.756 reads "76 %".
    if (auto* parameter = panel.getSession().getItems().getEffects().getItemEnvelopeParameter (item, envelope))
        return parameter->valueToString (parameter->getValueRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value)));
    return juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 100.0f)) + " %";
}

std::vector<ItemScene::LiveTake> TracksScene::getLiveTakes() const
{
    // Builds fresh copies on each call. The painters get lanes, times and levels only, never the
    // input tap, and their copy stays whole if the panel clears its takes.
    std::vector<LiveTake> takes;
    for (const auto& take : panel.getLiveTakes())
    {
        LiveTake t;
        t.lane = take->lane;
        t.start = take->start;
        t.end = take->end;
        for (const auto& p : take->points)
            t.levels.emplace_back (p.time, p.level);
        takes.push_back (std::move (t));
    }
    return takes;
}

bool TracksScene::isRecording() const                       { return panel.getTransportState().recording; }

std::pair<double, double> TracksScene::getItemFades (int item) const
{
    // The cached fades come first. An item added since the last refresh lies beyond the cached
    // list and falls back to the fades stored in its record; an index outside both gets no fades.
    if (juce::isPositiveAndBelow (item, (int) itemFades.size()))
        return itemFades[(size_t) item];
    const auto& items = panel.getSession().getModel().audioItems;
    return juce::isPositiveAndBelow (item, (int) items.size()) ? std::pair (items[(size_t) item].fadeIn, items[(size_t) item].fadeOut)
                                                              : std::pair (0.0, 0.0);
}

int TracksScene::getItemCopyCount (int item) const
{
    // An unknown index counts as 1, the item itself, so it is not shown as having copies.
    return juce::isPositiveAndBelow (item, (int) itemCopyCounts.size()) ? itemCopyCounts[(size_t) item] : 1;
}

bool TracksScene::isAudioItemSelected (int item) const
{
    // Selection is held in two places: the set of several items and the single selected index.
    // That index is shared with the MIDI blocks, and selectedItemIsAudio tells which list it
    // refers to.
    return panel.selectedItems.count (item) != 0 || (panel.selectedItemIsAudio && panel.selectedItemIndex == item);
}

bool TracksScene::isBlockSelected (int block) const
{
    // The mirror of the test above. Without the flag, selecting audio item 3 alone would also mark
    // block 3.
    return panel.selectedBlocks.count (block) != 0 || (! panel.selectedItemIsAudio && panel.selectedItemIndex == block);
}

bool TracksScene::isClipSelected (int clip) const           { return panel.selectedClips.count (clip) != 0; }
// Hover and drag state of the mouse machine: the handles shown under the pointer.
// The painters know the fade handles by the zone numbers the mouse machine gives them.
static_assert (ItemScene::fadeInHandleZone == TracksMouse::FadeIn && ItemScene::fadeOutHandleZone == TracksMouse::FadeOut);
int TracksScene::getHoverItem() const                   { return panel.getMouse().hoverItem; }
int TracksScene::getHoverZone() const                   { return panel.getMouse().hoverZone; }

ItemScene::EnvelopePointRef TracksScene::getHoverEnvelopePoint() const
{
    const auto& h = panel.getMouse().hoverEnvelope;
    return { h.item, h.envelope, h.point };
}

ItemScene::EnvelopePointRef TracksScene::getDraggedEnvelopePoint() const
{
    const auto& m = panel.getMouse();
    // The stored point counts only while it is being dragged. In any other mode a default
    // reference is returned, whatever dragEnvelopePoint holds.
    if (m.dragMode != TracksMouse::MoveEnvelopePoint)
        return {};
    return { m.dragEnvelopePoint.item, m.dragEnvelopePoint.envelope, m.dragEnvelopePoint.point };
}
} // namespace tracks
