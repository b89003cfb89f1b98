/*
 * Turns the TEMPO and TIMESIG children of a state tree into a TempoMap and answers time and beat
 * conversions from it. Editing methods write to the tree; the listener callbacks then call
 * rebuildMap(), which reads the children back through the sanitising helpers and swaps a new map
 * into an atomic pointer. Conversions go through read(), which counts readers so that a replaced
 * map is freed only at a count of zero. Until initialise() supplies a tree, a default map answers.
 * Removing or moving a tempo point can also shift clips and automation so that they keep their
 * beats.
 */
#include "engine/model/TempoSequence.h"
#include "engine/model/Edit.h"
#include "engine/util/ValueTreeUtils.h"
#include <thread>

namespace engine
{

static double sanitiseBpm (double bpm)    { return TempoMap::sanitiseBpm (bpm); }

static float sanitiseCurve (double curve)
{
    // Only zero or not matters; the value is kept as near as a float holds it.
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    // Casting a double beyond the range of float is undefined, so the value is clamped first.
    // Not-a-number and infinity become 0.
    return std::isfinite (curve) ? (float) juce::jlimit (-largest, largest, curve) : 0.0f;
}

static int sanitiseNumerator (int n)    { return juce::jlimit (1, 64, n); }

// An unlisted value is not rounded to a neighbour but replaced by 4: 8 stays 8, while 6 and 64
// both give 4.
static int sanitiseDenominator (int d)
{
    for (auto ok : { 1, 2, 4, 8, 16, 32 })
        if (d == ok)
            return d;

    return 4;
}

//==============================================================================
TempoSequence::TempoSequence (Edit& e) : edit (e) {}

TempoSequence::~TempoSequence()
{
    // The listener goes first, so no tree change can start a rebuild once the map is deleted.
    state.removeListener (this);

    // Whoever converts through this sequence is done by now.
    delete current.exchange (nullptr);
}

double TempoSequence::getLatestBeat() const
{
    // Bar numbers of the map stay far inside an int (a bar holds at least 1/8 beat).
    constexpr double beatsAlwaysAllowed = 1.0e8;
    auto seconds = edit.getEditLimits().maxEditLengthSeconds;

    // readBeat() needs a real upper bound, so a limit that is zero, negative or not finite is
    // replaced by the default one.
    if (! (std::isfinite (seconds) && seconds > 0.0))
        seconds = EditLimits().maxEditLengthSeconds;

    // Seconds times beats per minute over 60 gives beats: a limit of 3600 seconds allows 60 *
    // fastestBpm beats, unless the fixed cap is lower.
    return std::min (beatsAlwaysAllowed, seconds * TempoMap::fastestBpm / 60.0);
}

double TempoSequence::readBeat (const juce::ValueTree& point) const
{
    // Not a number reads as 0 (getDouble), and a point never lies before the
    // start or past the longest Edit.
    return juce::jlimit (0.0, getLatestBeat(), getDouble (point, IDs::startBeat, 0.0));
}

void TempoSequence::initialise (const juce::ValueTree& v)
{
    state.removeListener (this);
    state = v;
    // The defaults must be in the tree before the map is built from it. The listener comes last,
    // so loading a tree builds the map once.
    ensureDefaults();
    rebuildMap();
    state.addListener (this);
}

void TempoSequence::ensureDefaults()
{
    // While this is set the tree callbacks do not rebuild; the old value comes back when the
    // method is left.
    const juce::ScopedValueSetter<bool> svs (suppressRebuild, true);

    if (countOfType (IDs::TEMPO) == 0)
    {
        juce::ValueTree t (IDs::TEMPO);
        t.setProperty (IDs::startBeat, 0.0, nullptr);
        t.setProperty (IDs::bpm, 120.0, nullptr);
        t.setProperty (IDs::curve, 0.0, nullptr);
        state.addChild (t, 0, nullptr);
    }

    if (countOfType (IDs::TIMESIG) == 0)
    {
        juce::ValueTree t (IDs::TIMESIG);
        t.setProperty (IDs::startBeat, 0.0, nullptr);
        t.setProperty (IDs::numerator, 4, nullptr);
        t.setProperty (IDs::denominator, 4, nullptr);
        state.appendChild (t, nullptr);
    }
}

// The index counts children of the given type only, and the type is tested first so that the count
// drops only on a match. In TEMPO, TIMESIG, TEMPO, index 1 of TEMPO gives the third child. A
// negative index never meets 0 and gives an invalid tree, as does one past the end; insertTempo()
// relies on this when it asks for index - 1.
juce::ValueTree TempoSequence::childOfType (const juce::Identifier& type, int index) const
{
    for (auto c : state)
        if (c.hasType (type) && index-- == 0)
            return c;

    return {};
}

int TempoSequence::countOfType (const juce::Identifier& type) const
{
    int n = 0;

    for (auto c : state)
        if (c.hasType (type))
            ++n;

    return n;
}

//==============================================================================
void TempoSequence::rebuildMap()
{
    // The new map is complete before exchange() publishes it, and the old one is retired only
    // afterwards, so a reader that counts itself in after the swap cannot pick up the old map.
    std::unique_ptr<const TempoMap> replaced (current.exchange (new TempoMap (getTempos(), getTimeSigs())));

    // When retire() returns false, replaced still owns the old map, and this method has to free
    // it.
    if (! retiredMaps.retire (replaced))
    {
        // The bin is full only if readers never paused through many changes;
        // wait for this moment's ones (each is one conversion) and free it here.
        while (readers.load() != 0)
            std::this_thread::yield();

        // The map left current before the wait began, so once the count has been seen at zero no
        // reader can still hold it.
        replaced.reset();
    }

    freeMapsNoReaderHolds();
}

void TempoSequence::freeMapsNoReaderHolds()
{
    // Every map in the bin was replaced before this check; a reader that counts
    // itself in after it loads the current map.
    if (readers.load() == 0)
        retiredMaps.freeRetired();
}

TempoMap TempoSequence::getTempoMap() const
{
    // The copy is made inside read(), while this reader is still counted in; afterwards it depends
    // on no shared map.
    return read ([] (const TempoMap& m) { return m; });
}

//==============================================================================
int TempoSequence::getNumTempos() const             { return countOfType (IDs::TEMPO); }
juce::ValueTree TempoSequence::getTempoState (int i) const  { return childOfType (IDs::TEMPO, i); }

TempoPoint TempoSequence::getTempo (int index) const
{
    auto v = childOfType (IDs::TEMPO, index);
    return { readBeat (v), sanitiseBpm (getDouble (v, IDs::bpm, 120.0)), sanitiseCurve (getDouble (v, IDs::curve, 0.0)) };
}

// Points come in tree order and are not sorted by beat. insertTempo() and moveTempoStart() keep
// the children in beat order if they find them so.
std::vector<TempoPoint> TempoSequence::getTempos() const
{
    std::vector<TempoPoint> points;

    for (auto c : state)
        if (c.hasType (IDs::TEMPO))
            points.push_back ({ readBeat (c), sanitiseBpm (getDouble (c, IDs::bpm, 120.0)),
                                sanitiseCurve (getDouble (c, IDs::curve, 0.0)) });

    return points;
}

int TempoSequence::insertTempo (double beat, double bpm, float curve)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! std::isfinite (beat) || ! std::isfinite (bpm))
        return -1;

    beat = juce::jlimit (0.0, getLatestBeat(), beat);
    bpm = juce::jlimit (minBPM, maxBPM, bpm);

    for (int i = 0; i < getNumTempos(); ++i)
    {
        auto v = childOfType (IDs::TEMPO, i);

        // Beats closer than 1e-9 count as the same point, which is updated in place, so inserting
        // twice at beat 8 leaves one point there. Each property that changes triggers its own
        // rebuild.
        if (std::abs (readBeat (v) - beat) < 1.0e-9)
        {
            v.setProperty (IDs::bpm, bpm, nullptr);
            v.setProperty (IDs::curve, curve, nullptr);
            return i;
        }
    }

    int index = 0;

    // Stops at the first point that is not before the beat: with points at 0, 8 and 16, beat 12
    // gives index 2.
    while (index < getNumTempos() && readBeat (childOfType (IDs::TEMPO, index)) < beat)
        ++index;

    // The node gets its properties before it joins the tree, so the map is rebuilt once and from a
    // complete point.
    juce::ValueTree t (IDs::TEMPO);
    t.setProperty (IDs::startBeat, beat, nullptr);
    t.setProperty (IDs::bpm, bpm, nullptr);
    t.setProperty (IDs::curve, curve, nullptr);

    auto after = childOfType (IDs::TEMPO, index - 1);
    // The new child goes right behind the previous tempo point, whatever other children lie around
    // it. With no previous point, indexOf() gives -1 and the child goes to position 0.
    state.addChild (t, state.indexOf (after) + 1, nullptr);
    return index;
}

void TempoSequence::removeTempo (int index, bool remap)
{
    if (index <= 0 || index >= getNumTempos())
        return;

    // The copy has to be taken before the tree changes: removeChild() replaces the map through the
    // listener before it returns, and remapEdit() needs the old map to turn times into beats.
    const auto before = getTempoMap();
    state.removeChild (childOfType (IDs::TEMPO, index), nullptr);

    if (remap)
        remapEdit (before);
}

void TempoSequence::moveTempoStart (int index, double deltaBeats, bool remap)
{
    if (index <= 0 || index >= getNumTempos() || ! std::isfinite (deltaBeats))
        return;

    const auto before = getTempoMap();
    auto v = childOfType (IDs::TEMPO, index);
    auto prevBeat = readBeat (childOfType (IDs::TEMPO, index - 1));
    auto nextBeat = index + 1 < getNumTempos() ? readBeat (childOfType (IDs::TEMPO, index + 1)) : getLatestBeat();
    // The upper bound is raised to prevBeat in case the next point is stored before the previous
    // one, since jlimit() needs an ordered range. With neighbours at 4 and 12, a point at 8 moved
    // by 10 stops at 12, so two points may share a beat.
    auto newBeat = juce::jlimit (prevBeat, std::max (prevBeat, nextBeat), readBeat (v) + deltaBeats);
    v.setProperty (IDs::startBeat, newBeat, nullptr);

    if (remap)
        remapEdit (before);
}

void TempoSequence::setTempoBpm (int index, double bpm)
{
    auto v = childOfType (IDs::TEMPO, index);

    // These bounds apply to edits; values read from the tree go through TempoMap::sanitiseBpm()
    // instead.
    if (v.isValid() && std::isfinite (bpm))
        setIfDifferent (v, IDs::bpm, juce::jlimit (minBPM, maxBPM, bpm));
}

double TempoSequence::getBpmAtBeat (double beat) const      { return read ([=] (const TempoMap& m) { return m.getBpmAtBeat (beat); }); }
double TempoSequence::getBpmAtTime (double t) const         { return getBpmAtBeat (toBeats (t)); }

//==============================================================================
int TempoSequence::getNumTimeSigs() const                   { return countOfType (IDs::TIMESIG); }

TimeSigPoint TempoSequence::getTimeSig (int index) const
{
    auto v = childOfType (IDs::TIMESIG, index);
    return { readBeat (v), sanitiseNumerator (getInt (v, IDs::numerator, 4)),
             sanitiseDenominator (getInt (v, IDs::denominator, 4)) };
}

std::vector<TimeSigPoint> TempoSequence::getTimeSigs() const
{
    std::vector<TimeSigPoint> points;

    for (auto c : state)
        if (c.hasType (IDs::TIMESIG))
            points.push_back ({ readBeat (c), sanitiseNumerator (getInt (c, IDs::numerator, 4)),
                                sanitiseDenominator (getInt (c, IDs::denominator, 4)) });

    return points;
}

int TempoSequence::insertTimeSig (double beat, int numerator, int denominator)
{
    if (! std::isfinite (beat))
        return -1;

    beat = juce::jlimit (0.0, getLatestBeat(), beat);

    for (int i = 0; i < getNumTimeSigs(); ++i)
    {
        if (std::abs (getTimeSig (i).startBeat - beat) < 1.0e-9)
        {
            setTimeSig (i, numerator, denominator);
            return i;
        }
    }

    int index = 0;

    while (index < getNumTimeSigs() && getTimeSig (index).startBeat < beat)
        ++index;

    juce::ValueTree t (IDs::TIMESIG);
    t.setProperty (IDs::startBeat, beat, nullptr);
    t.setProperty (IDs::numerator, sanitiseNumerator (numerator), nullptr);
    t.setProperty (IDs::denominator, sanitiseDenominator (denominator), nullptr);
    auto after = childOfType (IDs::TIMESIG, index - 1);
    state.addChild (t, after.isValid() ? state.indexOf (after) + 1 : state.getNumChildren(), nullptr);
    return index;
}

void TempoSequence::removeTimeSig (int index)
{
    if (index > 0 && index < getNumTimeSigs())
        state.removeChild (childOfType (IDs::TIMESIG, index), nullptr);
}

void TempoSequence::setTimeSig (int index, int numerator, int denominator)
{
    auto v = childOfType (IDs::TIMESIG, index);

    if (v.isValid())
    {
        setIfDifferent (v, IDs::numerator, sanitiseNumerator (numerator));
        setIfDifferent (v, IDs::denominator, sanitiseDenominator (denominator));
    }
}

TimeSigPoint TempoSequence::getTimeSigAtBeat (double beat) const
{
    return read ([=] (const TempoMap& m) { return m.getTimeSigAtBeat (beat); });
}

//==============================================================================
double TempoSequence::toBeats (double seconds) const    { return read ([=] (const TempoMap& m) { return m.toBeats (seconds); }); }
double TempoSequence::toTime (double beats) const       { return read ([=] (const TempoMap& m) { return m.toTime (beats); }); }
BarsAndBeats TempoSequence::toBarsAndBeats (double t) const { return read ([=] (const TempoMap& m) { return m.toBarsAndBeats (t); }); }
double TempoSequence::toTime (BarsAndBeats bb) const    { return read ([=] (const TempoMap& m) { return m.toTime (bb); }); }

//==============================================================================
void TempoSequence::remapEdit (const TempoMap& before)
{
    // Clips and automation keep their places in beats when the tempo map changes.
    const auto after = getTempoMap();
    // The old map turns a time into beats, and the new map turns those beats into a time. If a
    // steady 120 bpm becomes 60, a clip start at 2 seconds is beat 4 and lands at 4 seconds. This
    // requires the tree change, and with it the rebuild, to be done already.
    auto remap = [&before, &after] (double t) { return after.toTime (before.toBeats (t)); };

    for (auto* track : edit.getAllTracks())
    {
        if (auto* ct = dynamic_cast<ClipTrack*> (track))
        {
            for (auto* c : ct->getClips())
            {
                auto pos = c->getPosition();
                // Start and end are mapped separately, so the length in seconds may change while
                // the length in beats stays. The clip's offset is passed on as it was.
                pos.time = TimeRange (remap (pos.getStart()), remap (pos.getEnd()));
                c->setPosition (pos);
            }
        }
    }

    for (auto* p : edit.getAllAutomatableParams (true))
        if (getClipOf (*p->getPlugin()) == nullptr)   // clip automation runs in clip time
            p->getCurve().remapTimes (remap);

    // The modifiers' own automation keeps its beats too.
    for (auto* track : edit.getAllTracks())
        for (auto* m : track->modifierList.getModifiers())
            for (auto* p : m->getAutomatableParameters())
                p->getCurve().remapTimes (remap);
}

//==============================================================================
void TempoSequence::valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier&)
{
    // The listener also hears of changes deeper in the tree and on the element itself; only
    // properties of its direct children feed the map.
    if (! suppressRebuild && v.getParent() == state)
        rebuildMap();
}

void TempoSequence::valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&)
{
    if (! suppressRebuild && p == state)
        rebuildMap();
}

void TempoSequence::valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int)
{
    if (! suppressRebuild && p == state)
        rebuildMap();
}

void TempoSequence::valueTreeChildOrderChanged (juce::ValueTree& p, int, int)
{
    if (! suppressRebuild && p == state)
        rebuildMap();
}

} // namespace engine
