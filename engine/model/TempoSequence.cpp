#include "engine/model/TempoSequence.h"
#include "engine/model/Edit.h"
#include "engine/util/ValueTreeUtils.h"

namespace engine
{

struct TempoSequence::Snapshot
{
    struct Section
    {
        double startBeat, startTime, bpm, slope;   // slope: BPM per beat (0 = constant)
    };

    struct SigSection
    {
        double startBeat;
        int startBar;
        TimeSigPoint sig;
    };

    std::vector<Section> sections;
    std::vector<SigSection> sigs;

    static double timeOfBeatsInSection (const Section& s, double beats)
    {
        if (s.slope == 0.0)
            return beats * 60.0 / s.bpm;

        return 60.0 / s.slope * std::log ((s.bpm + s.slope * beats) / s.bpm);
    }

    static double beatsOfTimeInSection (const Section& s, double seconds)
    {
        if (s.slope == 0.0)
            return seconds * s.bpm / 60.0;

        return s.bpm * (std::exp (s.slope * seconds / 60.0) - 1.0) / s.slope;
    }

    const Section& sectionForBeat (double beat) const
    {
        auto it = std::upper_bound (sections.begin(), sections.end(), beat,
                                    [] (double b, const Section& s) { return b < s.startBeat; });
        return it == sections.begin() ? sections.front() : *(it - 1);
    }

    const Section& sectionForTime (double t) const
    {
        auto it = std::upper_bound (sections.begin(), sections.end(), t,
                                    [] (double x, const Section& s) { return x < s.startTime; });
        return it == sections.begin() ? sections.front() : *(it - 1);
    }

    double toTime (double beats) const
    {
        auto& s = sectionForBeat (beats);

        // Before the first point the first tempo holds (also for negative beats).
        if (beats < s.startBeat)
            return s.startTime + (beats - s.startBeat) * 60.0 / s.bpm;

        return s.startTime + timeOfBeatsInSection (s, beats - s.startBeat);
    }

    double toBeats (double t) const
    {
        auto& s = sectionForTime (t);

        if (t < s.startTime)
            return s.startBeat + (t - s.startTime) * s.bpm / 60.0;

        return s.startBeat + beatsOfTimeInSection (s, t - s.startTime);
    }

    double bpmAtBeat (double beat) const
    {
        auto& s = sectionForBeat (beat);
        return beat <= s.startBeat ? s.bpm : s.bpm + s.slope * (beat - s.startBeat);
    }

    const SigSection& sigForBeat (double beat) const
    {
        auto it = std::upper_bound (sigs.begin(), sigs.end(), beat,
                                    [] (double b, const SigSection& s) { return b < s.startBeat; });
        return it == sigs.begin() ? sigs.front() : *(it - 1);
    }
};

// The fastest tempo the map plays, whatever a file asks for.
static constexpr double fastestBpm = 1000.0;

static double sanitiseBpm (double bpm)
{
    return std::isfinite (bpm) && bpm > 0.0 ? juce::jlimit (1.0, fastestBpm, bpm) : 120.0;
}

static float sanitiseCurve (double curve)
{
    // Only zero or not matters; the value is kept as near as a float holds it.
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return std::isfinite (curve) ? (float) juce::jlimit (-largest, largest, curve) : 0.0f;
}

static int toIntClamped (double d)
{
    if (! (d == d))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

static int sanitiseNumerator (int n)    { return juce::jlimit (1, 64, n); }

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
    state.removeListener (this);
    current = nullptr;
}

double TempoSequence::getLatestBeat() const
{
    // Bar numbers of the map stay far inside an int (a bar holds at least 1/8 beat).
    constexpr double beatsAlwaysAllowed = 1.0e8;
    auto seconds = edit.getEditLimits().maxEditLengthSeconds;

    if (! (std::isfinite (seconds) && seconds > 0.0))
        seconds = EditLimits().maxEditLengthSeconds;

    return std::min (beatsAlwaysAllowed, seconds * fastestBpm / 60.0);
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
    ensureDefaults();
    rebuildSnapshot();
    state.addListener (this);
}

void TempoSequence::ensureDefaults()
{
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

void TempoSequence::sortPoints (const juce::Identifier& type)
{
    // Keeps points of a type in beat order within the tree (other children stay put).
    juce::Array<juce::ValueTree> points;

    for (auto c : state)
        if (c.hasType (type))
            points.add (c);

    auto sorted = points;
    std::stable_sort (sorted.begin(), sorted.end(), [this] (const juce::ValueTree& a, const juce::ValueTree& b)
                      { return readBeat (a) < readBeat (b); });

    if (sorted == points)
        return;

    const juce::ScopedValueSetter<bool> svs (suppressRebuild, true);
    juce::Array<int> slots;

    for (auto& p : points)
        slots.add (state.indexOf (p));

    for (int i = 0; i < sorted.size(); ++i)
    {
        auto from = state.indexOf (sorted.getReference (i));

        if (from != slots[i])
            state.moveChild (from, slots[i], nullptr);
    }
}

//==============================================================================
void TempoSequence::rebuildSnapshot()
{
    auto snap = std::make_unique<Snapshot>();

    // Tempo sections, in beat order; the first always starts at beat 0.
    auto tempos = getTempos();
    std::stable_sort (tempos.begin(), tempos.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });

    if (tempos.empty())
        tempos.push_back ({});

    tempos.front().startBeat = 0.0;
    double time = 0.0;

    for (size_t i = 0; i < tempos.size(); ++i)
    {
        auto& t = tempos[i];
        Snapshot::Section s { std::max (0.0, t.startBeat), time, sanitiseBpm (t.bpm), 0.0 };

        if (i + 1 < tempos.size())
        {
            auto& next = tempos[i + 1];
            auto beats = next.startBeat - s.startBeat;

            if (t.curve != 0.0f && beats > 0.0)
            {
                s.slope = (sanitiseBpm (next.bpm) - s.bpm) / beats;

                // Points a few hundred orders of magnitude apart ramp no faster than a jump.
                if (! std::isfinite (s.slope))
                    s.slope = 0.0;
            }

            time += Snapshot::timeOfBeatsInSection (s, std::max (0.0, beats));
        }

        snap->sections.push_back (s);
    }

    // Time-signature sections; a signature that starts inside a bar starts a new bar.
    auto sigs = getTimeSigs();
    std::stable_sort (sigs.begin(), sigs.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });

    if (sigs.empty())
        sigs.push_back ({});

    sigs.front().startBeat = 0.0;
    int bar = 0;

    for (size_t i = 0; i < sigs.size(); ++i)
    {
        if (i > 0)
        {
            auto& prev = snap->sigs.back();
            auto bars = std::ceil ((sigs[i].startBeat - prev.startBeat) / prev.sig.beatsPerBar() - 1.0e-9);
            bar = toIntClamped (prev.startBar + bars);
        }

        snap->sigs.push_back ({ sigs[i].startBeat, bar, sigs[i] });
    }

    current = snap.get();
    snapshots.push_back (std::move (snap));

    while (snapshots.size() > 32)
        snapshots.pop_front();
}

const TempoSequence::Snapshot& TempoSequence::getSnapshot() const
{
    return *current.load();
}

//==============================================================================
int TempoSequence::getNumTempos() const             { return countOfType (IDs::TEMPO); }
juce::ValueTree TempoSequence::getTempoState (int i) const  { return childOfType (IDs::TEMPO, i); }

TempoPoint TempoSequence::getTempo (int index) const
{
    auto v = childOfType (IDs::TEMPO, index);
    return { readBeat (v), sanitiseBpm (getDouble (v, IDs::bpm, 120.0)), sanitiseCurve (getDouble (v, IDs::curve, 0.0)) };
}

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

        if (std::abs (readBeat (v) - beat) < 1.0e-9)
        {
            v.setProperty (IDs::bpm, bpm, nullptr);
            v.setProperty (IDs::curve, curve, nullptr);
            return i;
        }
    }

    int index = 0;

    while (index < getNumTempos() && readBeat (childOfType (IDs::TEMPO, index)) < beat)
        ++index;

    juce::ValueTree t (IDs::TEMPO);
    t.setProperty (IDs::startBeat, beat, nullptr);
    t.setProperty (IDs::bpm, bpm, nullptr);
    t.setProperty (IDs::curve, curve, nullptr);

    auto after = childOfType (IDs::TEMPO, index - 1);
    state.addChild (t, state.indexOf (after) + 1, nullptr);
    return index;
}

void TempoSequence::removeTempo (int index, bool remap)
{
    if (index <= 0 || index >= getNumTempos())
        return;

    auto before = std::make_unique<Snapshot> (getSnapshot());
    state.removeChild (childOfType (IDs::TEMPO, index), nullptr);

    if (remap)
        remapEdit (*before);
}

void TempoSequence::moveTempoStart (int index, double deltaBeats, bool remap)
{
    if (index <= 0 || index >= getNumTempos() || ! std::isfinite (deltaBeats))
        return;

    auto before = std::make_unique<Snapshot> (getSnapshot());
    auto v = childOfType (IDs::TEMPO, index);
    auto prevBeat = readBeat (childOfType (IDs::TEMPO, index - 1));
    auto nextBeat = index + 1 < getNumTempos() ? readBeat (childOfType (IDs::TEMPO, index + 1)) : getLatestBeat();
    auto newBeat = juce::jlimit (prevBeat, std::max (prevBeat, nextBeat), readBeat (v) + deltaBeats);
    v.setProperty (IDs::startBeat, newBeat, nullptr);

    if (remap)
        remapEdit (*before);
}

void TempoSequence::setTempoBpm (int index, double bpm)
{
    auto v = childOfType (IDs::TEMPO, index);

    if (v.isValid() && std::isfinite (bpm))
        setIfDifferent (v, IDs::bpm, juce::jlimit (minBPM, maxBPM, bpm));
}

double TempoSequence::getBpmAtBeat (double beat) const      { return getSnapshot().bpmAtBeat (beat); }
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
    return getSnapshot().sigForBeat (beat).sig;
}

//==============================================================================
double TempoSequence::toBeats (double seconds) const        { return getSnapshot().toBeats (seconds); }
double TempoSequence::toTime (double beats) const           { return getSnapshot().toTime (beats); }

BarsAndBeats TempoSequence::toBarsAndBeats (double seconds) const
{
    auto& snap = getSnapshot();
    auto beat = snap.toBeats (seconds);

    if (! (beat == beat))
        beat = 0.0;

    auto& s = snap.sigForBeat (beat);
    auto bpb = s.sig.beatsPerBar();
    auto rel = beat - s.startBeat;
    auto wholeBars = std::floor (rel / bpb + 1.0e-9);
    auto beats = rel - wholeBars * bpb;

    // Far from the start the bar count stops at the ends of an int, and the
    // beats stay within a bar (also when far out there is no precision left).
    return { toIntClamped (s.startBar + wholeBars), beats > 0.0 ? std::min (beats, bpb) : 0.0 };
}

double TempoSequence::toTime (BarsAndBeats bb) const
{
    auto& snap = getSnapshot();
    auto* s = &snap.sigs.front();

    for (auto& sig : snap.sigs)
        if (sig.startBar <= bb.bars)
            s = &sig;

    return snap.toTime (s->startBeat + ((double) bb.bars - s->startBar) * s->sig.beatsPerBar() + bb.beats);
}

//==============================================================================
void TempoSequence::remapEdit (const Snapshot& before)
{
    // Clips and automation keep their places in beats when the tempo map changes.
    auto& after = getSnapshot();
    auto remap = [&before, &after] (double t) { return after.toTime (before.toBeats (t)); };

    for (auto* track : edit.getAllTracks())
    {
        if (auto* ct = dynamic_cast<ClipTrack*> (track))
        {
            for (auto* c : ct->getClips())
            {
                auto pos = c->getPosition();
                pos.time = TimeRange (remap (pos.getStart()), remap (pos.getEnd()));
                c->setPosition (pos);
            }
        }
    }

    for (auto* p : edit.getAllAutomatableParams (true))
        if (p->getPlugin()->getOwnerClip() == nullptr)   // clip automation runs in clip time
            p->getCurve().remapTimes (remap);
}

//==============================================================================
void TempoSequence::valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier&)
{
    if (! suppressRebuild && v.getParent() == state)
        rebuildSnapshot();
}

void TempoSequence::valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&)
{
    if (! suppressRebuild && p == state)
        rebuildSnapshot();
}

void TempoSequence::valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int)
{
    if (! suppressRebuild && p == state)
        rebuildSnapshot();
}

void TempoSequence::valueTreeChildOrderChanged (juce::ValueTree& p, int, int)
{
    if (! suppressRebuild && p == state)
        rebuildSnapshot();
}

} // namespace engine
