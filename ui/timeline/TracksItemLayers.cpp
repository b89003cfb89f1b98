/*
 * Draws the items of one lane per call and serves as the scene that its painters read. The paint
 * methods pick the items by lane and visible area, then hand this object to a painter, whose
 * questions the accessors answer from the panel and its Session's model. Fades, copy counts and
 * the waveform colour mode are gathered when the MIDI block layer starts a new paint, and the
 * audio layer after it relies on them. Outside painting, a timer closes idle readers and a change
 * message repaints the panel.
 */
#include "ui/timeline/TracksItemLayers.h"

#include "ui/timeline/TracksPanel.h"

#include "session/Session.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"

#include <cmath>

namespace
{
constexpr juce::uint32 missingCheckMs = 30000;
constexpr size_t maxMissingRemembered = 6000;
} // namespace

TracksItemLayers::TracksItemLayers (TracksPanel& p) : panel (p)
{
    // Without registered formats the manager could open no audio file, so this comes before the
    // waveform painter gets hold of it.
    formats.registerBasicFormats();
    cache = std::make_unique<media::PeakCache> (64, "128");
    // The ChangeListener base is private, so the conversion has to happen here, inside a member.
    // Passing `this` to make_unique would leave it to library code, which has no access to that
    // base.
    juce::ChangeListener* listener = this;
    waveforms = std::make_unique<tracks::WaveformPainter> (formats, *cache, listener);
    items = std::make_unique<tracks::ItemPainter> (*waveforms);
    startTimer (1000); // closes readers left idle while nothing draws
}

TracksItemLayers::~TracksItemLayers()
{
    // The timer stops first because its callback dereferences waveforms. The rest goes in reverse
    // order of construction: items was built on waveforms, and waveforms on cache.
    stopTimer();
    items.reset();
    waveforms.reset();
    cache.reset();
}

void TracksItemLayers::changeListenerCallback (juce::ChangeBroadcaster*) { panel.repaint(); }

void TracksItemLayers::timerCallback() { waveforms->closeIdleReaders(); }

void TracksItemLayers::beginPaintIfNew (int lane)
{
    // The panel draws the blocks' layer first, lanes in ascending order: a
    // lane not after the last one seen starts a new paint.
    if (lane <= lastBlockLane)
    {
        const auto& model = panel.getSession().getModel();
        // Both lists are indexed like model.audioItems. They hold until the next gathering, so
        // getItemFades and getItemCopyCount check their index against the list size, not against
        // the model.
        fades = model.computeItemFades();
        copyCounts.resize (model.audioItems.size());
        for (int i = 0; i < (int) model.audioItems.size(); ++i)
            copyCounts[(size_t) i] = model.countItemCopies (i);
        // Read once here so that the items of one paint share the same mode and the setting isn't
        // looked up per item.
        waveColourMode = settings::getInt ("ui.waveColour", 0);
        blocks.beginPaint();
    }
    lastBlockLane = lane;
}

void TracksItemLayers::paintMidiBlocks (juce::Graphics& g, const LaneContext& c)
{
    beginPaintIfNew (c.lane);
    const auto& list = getPlacements();
    const auto sequences = (int) getSequences().size();
    for (int b = 0; b < (int) list.size(); ++b)
    {
        const auto& p = list[(size_t) b];
        // A placement may carry a sequence index outside the current list; it is skipped here,
        // before its bounds are asked for or anything is drawn.
        if (p.lane != c.lane || p.seq < 0 || p.seq >= sequences)
            continue;
        const auto r = getMidiBlockBounds (p);
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || ! r.intersects (c.visible))
            continue;
        float glow = 0.0f, fill = 0.0f;
        // The saved state ends with the loop pass and takes the animation transform with it, so
        // one block's movement doesn't carry over to the next. The glow is drawn while the
        // transform still holds and therefore moves with its block.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (panel.getItemAnimation (false, b, r, glow, fill));
        blocks.drawBlock (g, *this, p, b);
        panel.drawItemGlow (g, r, glow, fill);
    }
    // Drawn after the loop, so the badges lie on top of the lane's blocks and outside their
    // animation transforms.
    blocks.drawOverlapBadges (g, *this, c.lane);
}

// Doesn't start a paint itself: the fades and copy counts used here come from the paintMidiBlocks
// call that precedes it in the layer order.
void TracksItemLayers::paintAudioItems (juce::Graphics& g, const LaneContext& c)
{
    const auto& list = getAudioItems();
    for (int i = 0; i < (int) list.size(); ++i)
    {
        const auto& item = list[(size_t) i];
        if (item.lane != c.lane)
            continue;
        const auto r = getAudioItemBounds (item);
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || ! r.intersects (c.visible))
            continue;
        float glow = 0.0f, fill = 0.0f;
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (panel.getItemAnimation (true, i, r, glow, fill));
        items->drawAudioItem (g, *this, item, i);
        panel.drawItemGlow (g, r, glow, fill);
    }
}

void TracksItemLayers::paintLiveTakesAndCrossfades (juce::Graphics& g, const LaneContext& c)
{
    items->drawLiveTakes (g, *this, c.lane);
    items->drawCrossfades (g, *this, c.lane);
}

void TracksItemLayers::paintAutomationClips (juce::Graphics& g, const LaneContext& c)
{
    clips.drawAutomationClips (g, *this, c.lane);
}

// --- the scene ------------------------------------------------------------------

double TracksItemLayers::beatToX (double beat) const { return panel.beatToX (beat); }
double TracksItemLayers::xToBeat (double x) const { return panel.xToBeat (x); }
double TracksItemLayers::getPixelsPerBeat() const { return panel.getView().pixelsPerBeat; }
double TracksItemLayers::timeToBeats (double seconds) const { return panel.getSession().getTempo().timeToBeats (seconds); }
double TracksItemLayers::beatsToTime (double beats) const { return panel.getSession().getTempo().beatsToTime (beats); }
juce::Rectangle<int> TracksItemLayers::getLanesArea() const { return panel.getLanesArea(); }
int TracksItemLayers::getLaneTop (int lane) const { return panel.getLaneTop (lane); }
int TracksItemLayers::getLaneHeight (int lane) const { return panel.getLaneHeight (lane); }

juce::Rectangle<float> TracksItemLayers::getAudioItemBounds (const AudioItem& i) const { return panel.getAudioItemBounds (i); }
juce::Rectangle<float> TracksItemLayers::getMidiBlockBounds (const Placement& p) const { return panel.getMidiBlockBounds (p); }
juce::Rectangle<float> TracksItemLayers::getAutomationClipBounds (const AutomationClip& c) const
{
    return panel.getAutomationClipBounds (c);
}

juce::Rectangle<float> TracksItemLayers::makeItemRect (double x, double right, double minWidth, float y, float height) const
{
    return panel.makeItemRect (x, right, minWidth, y, height);
}

float TracksItemLayers::meterYForDb (float dB, juce::Rectangle<float> r) const { return tracks::meterYForDb (dB, r); }

const std::vector<TracksItemLayers::AudioItem>& TracksItemLayers::getAudioItems() const
{
    return panel.getSession().getModel().audioItems;
}
const std::vector<TracksItemLayers::Placement>& TracksItemLayers::getPlacements() const
{
    return panel.getSession().getModel().placements;
}
const std::vector<TracksItemLayers::Sequence>& TracksItemLayers::getSequences() const
{
    return panel.getSession().getModel().sequences;
}
const std::vector<TracksItemLayers::AutomationClip>& TracksItemLayers::getAutomationClips() const
{
    return panel.getSession().getModel().automationClips;
}

int TracksItemLayers::getLaneCount() const { return panel.getNumLanes(); }

juce::Colour TracksItemLayers::getLaneColour (int lane) const
{
    const auto& lanes = panel.getSession().getModel().lanes;
    // An index outside the model's lanes gets a neutral grey instead of reading past the list.
    return lane >= 0 && lane < (int) lanes.size() ? lanes[(size_t) lane].colour : juce::Colour (0xff6e6e7c);
}

bool TracksItemLayers::isLaneAudible (int lane) const { return panel.getSession().getModel().isLaneAudible (lane); }

bool TracksItemLayers::isFileMissing (const juce::String& path) const
{
    // An item without a path has no file to miss, so it isn't reported as missing.
    if (path.isEmpty())
        return false;
    const auto now = juce::Time::getMillisecondCounter();
    // The whole map is dropped once it exceeds the limit, which bounds its memory at the price of
    // looking at the disk again for the paths still in use.
    if (missingFiles.size() > maxMissingRemembered)
        missingFiles.clear();
    auto [it, isNew] = missingFiles.try_emplace (path);
    // The unsigned difference stays right when the millisecond counter wraps: now 5 and at
    // 4294967290 give 11. isNew is tested separately because a fresh entry has at = 0, which a
    // counter still below 30000 would take for a recent look.
    if (isNew || now - it->second.at >= missingCheckMs)
        it->second = { ! juce::File (path).existsAsFile(), now };
    return it->second.missing;
}

int TracksItemLayers::getCurrentSequence() const { return panel.getSession().getModel().currentSequence; }

juce::String TracksItemLayers::formatVideoTimecode (double offsetSeconds) const
{
    const auto& video = panel.getSession().getModel().video;
    const auto fps = juce::jmax (1, juce::roundToInt (video.fps));
    // The real rate counts the frames and the rounded one splits them into fields. At 25 fps,
    // start 3600 s and offset 1.5 s give 90037 frames, shown as 01:00:01:12. The small addend
    // keeps a product that lands just under a whole frame from losing that frame.
    const auto frames = (juce::int64) std::floor ((video.startTimecode + offsetSeconds) * video.fps + 1.0e-6);
    const auto perHour = (juce::int64) fps * 3600;
    return juce::String::formatted ("%02d:%02d:%02d:%02d", (int) (frames / perHour), (int) (frames / (fps * 60) % 60),
                                    (int) (frames / fps % 60), (int) (frames % fps));
}

juce::String TracksItemLayers::formatEnvelopeValue (int, int, float value) const
{
    // Without the envelope's parameter at hand, the value as a percentage.
    return juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, value) * 100.0f)) + " %";
}

std::vector<tracks::ItemScene::LiveTake> TracksItemLayers::getLiveTakes() const
{
    std::vector<LiveTake> out;
    for (const auto& take : panel.getLiveTakes())
    {
        LiveTake t { take->lane, take->start, take->end, {} };
        t.levels.reserve (take->points.size());
        for (const auto& p : take->points)
            t.levels.emplace_back (p.time, p.level);
        out.push_back (std::move (t));
    }
    return out;
}

bool TracksItemLayers::isRecording() const { return panel.getTransportState().recording; }

std::pair<double, double> TracksItemLayers::getItemFades (int item) const
{
    // Prefers the fades gathered for this paint. An item beyond that list, such as one added
    // since, gets its overlaps from the model, and an invalid index gets two zeros.
    if (item >= 0 && item < (int) fades.size())
        return fades[(size_t) item];
    const auto& model = panel.getSession().getModel();
    return item >= 0 && item < (int) model.audioItems.size() ? model.getItemOverlaps (item) : std::pair<double, double> {};
}

int TracksItemLayers::getItemCopyCount (int item) const
{
    return item >= 0 && item < (int) copyCounts.size() ? copyCounts[(size_t) item] : 1;
}

int TracksItemLayers::getWaveColourMode() const { return waveColourMode; }

bool TracksItemLayers::isAudioItemSelected (int item) const
{
    // Two selections count: the single selected item, whose index is shared by audio items and
    // MIDI blocks and told apart by selectedItemIsAudio, and the set of selected audio items.
    return (panel.selectedItemIsAudio && panel.selectedItemIndex == item) || panel.selectedItems.count (item) > 0;
}

bool TracksItemLayers::isBlockSelected (int block) const
{
    return (! panel.selectedItemIsAudio && panel.selectedItemIndex == block) || panel.selectedBlocks.count (block) > 0;
}

bool TracksItemLayers::isClipSelected (int clip) const { return panel.selectedClips.count (clip) > 0; }

juce::Colour TracksItemLayers::getAccent() const { return Theme::accent; }
