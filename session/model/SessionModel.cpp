/*
 * Answers questions about the session from the model's own lists: colours, insert names, channel
 * order, routing, lengths and markers, with two free decibel conversions at the end. Answers are
 * worked out afresh from the lists on each call, so they follow an edit without any refresh step.
 * Three methods can write: getAudioItemUid hands out identities on demand, getControllerLane can
 * add an empty lane, and mergeDuplicatePlacements can replace the placement list. Indices count
 * from 0, except insert numbers, where 0 is the master and insert n sits at inserts[n - 1].
 */
#include "session/model/SessionModel.h"
#include "session/model/PlacementMerge.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// The key is the text before the first "!", or the whole entry when there is none, so an entry has
// the same key whether bypassed or not.
juce::String itemEffectKey (const juce::String& fxEntry)
{
    return fxEntry.upToFirstOccurrenceOf ("!", false, false);
}

bool isItemEffectBypassed (const juce::String& fxEntry)
{
    return fxEntry.containsChar ('!');
}

//==============================================================================
const std::vector<juce::Colour>& SessionModel::getPalette()
{
    static const std::vector<juce::Colour> palette {
        juce::Colour (0xffe8b84a), juce::Colour (0xffd9863a), juce::Colour (0xffcd3018), juce::Colour (0xff762e74),
        juce::Colour (0xff9a7ad8), juce::Colour (0xff6f9ad8), juce::Colour (0xff4fb8b0), juce::Colour (0xff1d6a1d),
        juce::Colour (0xffb1b15e), juce::Colour (0xffa6d65a), juce::Colour (0xffc9766c), juce::Colour (0xffc2405e),
        juce::Colour (0xff5a5fc8), juce::Colour (0xff458ca2), juce::Colour (0xffb8a27e), juce::Colour (0xff8a8a96)
    };
    return palette;
}

namespace
{
    constexpr float hueTableDegrees[] { 40.0f, 18.0f, 150.0f, 200.0f, 280.0f, 320.0f, 95.0f, 240.0f };

    float hueDegrees (int n)
    {
        // In C++ the remainder of a negative number is negative, so 8 is added before the second
        // remainder. For n = -1 that gives -1, then 7, the last hue; n = 8 wraps to the first.
        return hueTableDegrees[((n % 8) + 8) % 8];
    }
}

juce::Colour SessionModel::getChannelHueColour (int n)
{
    return juce::Colour::fromHSV (hueDegrees (n) / 360.0f, 0.45f, 0.78f, 1.0f);
}

juce::Colour SessionModel::getLaneColour (int laneNumber)
{
    return getChannelHueColour (laneNumber - 1);
}

juce::Colour SessionModel::getInsertHueColour (int insertNumber)
{
    // Shares its hue with the lane of the same number but is paler: saturation 0.45 x 0.6 = 0.27.
    return getChannelHueColour (insertNumber - 1).withMultipliedSaturation (0.6f);
}

const juce::StringArray& SessionModel::getScaleNames()
{
    static const juce::StringArray names {
        "Off (all notes)", "Major", "Minor", "Harmonic minor", "Melodic minor", "Dorian", "Phrygian",
        "Lydian", "Mixolydian", "Locrian", "Major pentatonic", "Minor pentatonic", "Blues"
    };
    return names;
}

//==============================================================================
juce::String SessionModel::getInsertName (int insert) const
{
    if (insert <= 0)
        return "Master";
    return insert <= (int) inserts.size() ? inserts[(size_t) insert - 1].name : juce::String();
}

juce::Colour SessionModel::getInsertColour (int insert) const
{
    if (insert >= 1 && insert <= (int) inserts.size())
        return inserts[(size_t) insert - 1].colour;
    return juce::Colour (defaultMasterColour);
}

int SessionModel::getInsertFormat (int insert) const
{
    if (insert < 1)
        return masterFormat;
    return insert <= (int) inserts.size() ? inserts[(size_t) insert - 1].format : 2;
}

//==============================================================================
int SessionModel::findControlledChannel (int channel) const
{
    // Only a control channel can control another; -1 also covers a bad index and a port nobody
    // listens on.
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || ! channels[(size_t) channel].control)
        return -1;

    const auto port = channels[(size_t) channel].port;
    // The first match in list order wins, so when several channels listen on one port the order of
    // the list decides.
    for (size_t i = 0; i < channels.size(); ++i)
        if (! channels[i].control && channels[i].track != nullptr && channels[i].midiIn == port)
            return (int) i;

    return -1;
}

std::vector<int> SessionModel::getChannelDisplayOrder() const
{
    const auto n = (int) channels.size();
    std::vector<int> controlled ((size_t) n, -1);
    // Looked up once per channel here, because each lookup scans the whole list and the loops
    // below ask repeatedly.
    for (int c = 0; c < n; ++c)
        if (channels[(size_t) c].control)
            controlled[(size_t) c] = findControlledChannel (c);

    std::vector<int> sorted ((size_t) n);
    std::iota (sorted.begin(), sorted.end(), 0);
    // The stable sort keeps channels with equal rack keys in list order.
    std::stable_sort (sorted.begin(), sorted.end(), [this] (int a, int b)
                      { return channels[(size_t) a].rackKey < channels[(size_t) b].rackKey; });

    // A control channel that plays another channel is listed right under it.
    std::vector<int> order;
    order.reserve ((size_t) n);
    for (auto c : sorted)
    {
        // Each channel is listed exactly once: one with a target is skipped here and added after
        // that target. The target is never a control channel itself, so it is always reached. With
        // an instrument 0 (key 2) and its control channel 1 (key 1), the sorted order 1, 0 becomes
        // 0, 1.
        if (controlled[(size_t) c] != -1)
            continue;

        order.push_back (c);
        if (! channels[(size_t) c].control)
            for (auto k : sorted)
                if (controlled[(size_t) k] == c)
                    order.push_back (k);
    }
    return order;
}

//==============================================================================
int SessionModel::getLaneInsert (int lane) const
{
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()))
        return 0;

    const auto& l = lanes[(size_t) lane];
    // Sources are tried in order: the lane's own insert (only with routeToMixer on), its record
    // channel's, then its items'. A mixer value of 0 or less counts as unset and passes to the
    // next; 0 is the final answer.
    if (routeToMixer && l.mixer > 0)
        return l.mixer;

    if (juce::isPositiveAndBelow (l.recordChannel, (int) audioChannels.size())
        && audioChannels[(size_t) l.recordChannel].mixer > 0)
        return audioChannels[(size_t) l.recordChannel].mixer;

    // First in list order, not in time; muted items count too.
    for (const auto& item : audioItems)
        if (item.lane == lane && juce::isPositiveAndBelow (item.channel, (int) audioChannels.size())
            && audioChannels[(size_t) item.channel].mixer > 0)
            return audioChannels[(size_t) item.channel].mixer;

    return 0;
}

std::vector<std::pair<int, int>> SessionModel::getSendsToLane (int lane) const
{
    std::vector<std::pair<int, int>> result;
    for (size_t l = 0; l < lanes.size(); ++l)
        for (size_t s = 0; s < lanes[l].sends.size(); ++s)
            if (lanes[l].sends[s].kind == 0 && lanes[l].sends[s].dest == lane)
                result.emplace_back ((int) l, (int) s);
    return result;
}

bool SessionModel::isAnyLaneArmed() const
{
    return std::any_of (lanes.begin(), lanes.end(), [] (const Lane& l) { return l.armed; });
}

bool SessionModel::isLaneAudible (int lane) const
{
    if (! juce::isPositiveAndBelow (lane, (int) lanes.size()))
        return true;

    const auto& l = lanes[(size_t) lane];
    if (l.mute)
        return false;

    const bool anySolo = std::any_of (lanes.begin(), lanes.end(), [] (const Lane& x) { return x.solo; });
    // Mute is tested first and so beats solo on the same lane. Once one lane is soloed, the others
    // fall silent.
    return ! anySolo || l.solo;
}

//==============================================================================
int SessionModel::countItemsOnAudioChannel (int audioChannel) const
{
    return (int) std::count_if (audioItems.begin(), audioItems.end(),
                                [audioChannel] (const AudioItem& i) { return i.channel == audioChannel; });
}

int SessionModel::countItemCopies (int item) const
{
    if (! juce::isPositiveAndBelow (item, (int) audioItems.size()))
        return 0;

    const auto& it = audioItems[(size_t) item];
    // The item matches itself, so a valid item gives at least 1.
    return (int) std::count_if (audioItems.begin(), audioItems.end(), [&it] (const AudioItem& other)
                                { return other.channel == it.channel && other.file == it.file; });
}

int SessionModel::getAudioItemUid (int item) const
{
    if (! juce::isPositiveAndBelow (item, (int) audioItems.size()))
        return 0;
    const auto& it = audioItems[(size_t) item];
    // An identity of 0 means none given yet. The counter is raised before use, so the first one
    // handed out is 1 and never collides with that mark.
    if (it.uid == 0)
        it.uid = ++audioItemUidCounter;
    return it.uid;
}

std::vector<int> SessionModel::findAudioItemsByUid (int uid) const
{
    std::vector<int> found;
    // Items never asked for an identity all hold 0, so searching for 0 would return unrelated
    // items.
    if (uid != 0)
        for (int i = 0; i < (int) audioItems.size(); ++i)
            if (audioItems[(size_t) i].uid == uid)
                found.push_back (i);
    return found;
}

double SessionModel::getLatestItemEnd() const
{
    double latest = 0.0;
    for (const auto& item : audioItems)
        latest = std::max (latest, item.end());
    return latest;
}

//==============================================================================
double SessionModel::getSequenceLength (int sequence) const
{
    double x = 0.0;
    if (juce::isPositiveAndBelow (sequence, (int) sequences.size()))
    {
        const auto& seq = sequences[(size_t) sequence];
        for (const auto& list : seq.notes)
            for (const auto& n : list)
                x = std::max (x, n.start + n.length);

        for (const auto& [channel, lanesOfChannel] : seq.controllerLanes)
            for (const auto& [id, points] : lanesOfChannel)
                if (! points.empty())
                    x = std::max (x, points.back().beat + 1e-6);
    }

    // Rounds up to whole bars, at least one, even for an unknown sequence. With 4 beats to the
    // bar, a note ending at 4 stays at 4 beats, since the 1e-9 absorbs rounding noise. A point at
    // beat 4 counts as 4.000001 and extends the sequence to 8, so that the point lies inside it.
    return beatsPerBar * std::max (1.0, std::ceil (x / beatsPerBar - 1e-9));
}

int SessionModel::getCurrentSequenceSteps() const
{
    // A step is a quarter of a beat: 3.5 beats to the bar give 14 steps.
    const auto barSteps = std::max (1, (int) std::lround (beatsPerBar * 4.0));
    const auto lengthSteps = (int) std::lround (getSequenceLength (currentSequence) * 4.0);
    return std::max (barSteps, lengthSteps);
}

bool SessionModel::isStepSet (int channel, int step) const
{
    if (! juce::isPositiveAndBelow (currentSequence, (int) sequences.size())
        || ! juce::isPositiveAndBelow (channel, (int) channels.size()))
        return false;

    const auto& notes = sequences[(size_t) currentSequence].notes;
    if (! juce::isPositiveAndBelow (channel, (int) notes.size()))
        return false;

    const auto root = channels[(size_t) channel].rootNote;
    const auto beat = step * 0.25;
    // Only notes on the channel's root note count, and they must start on the step: step 6 looks
    // for a start at beat 1.5.
    return std::any_of (notes[(size_t) channel].begin(), notes[(size_t) channel].end(), [&] (const Note& n)
                        { return n.note == root && std::abs (n.start - beat) <= 1e-6; });
}

double SessionModel::getSongLengthBeats() const
{
    double latest = 0.0;
    for (const auto& p : placements)
        latest = std::max (latest, p.start + p.length);
    return latest;
}

std::vector<SessionRecords::ControllerPoint>& SessionModel::getControllerLane (int sequence, int channel, int laneId)
{
    jassert (! sequences.empty());
    const auto s = juce::jlimit (0, (int) sequences.size() - 1, sequence);
    // Indexing creates missing entries, so even a caller that only reads leaves an empty lane
    // behind.
    return sequences[(size_t) s].controllerLanes[channel][laneId];
}

std::map<int, int> SessionModel::mergeDuplicatePlacements()
{
    // The leading :: is needed, as the member's own name hides the free function here.
    return ::mergeDuplicatePlacements (placements);
}

//==============================================================================
int SessionModel::getNextMarkerIndex (double seconds) const
{
    // Takes the first match, which is the nearest one only while markers are in time order. The
    // 0.001 s margin steps past a marker at the current position instead of finding it again.
    for (size_t i = 0; i < markers.size(); ++i)
        if (markers[i].start > seconds + 0.001)
            return (int) i;
    return -1;
}

int SessionModel::getPreviousMarkerIndex (double seconds) const
{
    for (int i = (int) markers.size(); --i >= 0;)
        if (markers[(size_t) i].start < seconds - 0.001)
            return i;
    return -1;
}

//==============================================================================
float gainToDb (double gain)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also takes this
    // branch.
    if (! (gain > 0.000001))
        return -100.0f;
    return (float) std::max (-100.0, 20.0 * std::log10 (gain));
}

float faderPositionToDb (double position)
{
    if (! (position > 0.0))
        return -100.0f;
    // Natural logarithm, unlike gainToDb: position 1 gives +6 dB, 0.5 about -7.9 dB, and 0 dB lies
    // near 0.74.
    return (float) (20.0 * std::log (position) + 6.0);
}
