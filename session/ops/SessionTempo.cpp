// The tempo map and time signature of the project, and the conversions
// through the Edit's tempo sequence.

#include "session/ops/SessionTempo.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "engine/model/Edit.h"

#include <cmath>

namespace
{
    // The comparison is exact, so the smallest difference counts as a change. This form of
    // std::equal also compares the lengths, so a map that is only the beginning of the other is
    // not the same.
    bool sameTempoMap (const std::vector<engine::TempoPoint>& a, const std::vector<engine::TempoPoint>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const engine::TempoPoint& x, const engine::TempoPoint& y)
                           { return x.startBeat == y.startBeat && x.bpm == y.bpm && x.curve == y.curve; });
    }

    bool sameSignatures (const std::vector<engine::TimeSigPoint>& a, const std::vector<engine::TimeSigPoint>& b)
    {
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const engine::TimeSigPoint& x, const engine::TimeSigPoint& y)
                           { return x.startBeat == y.startBeat && x.numerator == y.numerator && x.denominator == y.denominator; });
    }

    constexpr double minimumGap = 0.25;   // beats between neighbouring tempo changes

    double clampBpm (double bpm)
    {
        return juce::jlimit (engine::TempoSequence::minBPM, engine::TempoSequence::maxBPM, bpm);
    }
}

// With three tempo points the changes are 0 and 1. The test for change >= 0 is needed because -1 +
// 1 is 0, a valid point: the project tempo, which is no change and must not be moved or deleted as
// one.
bool SessionTempo::isChange (int change) const
{
    return juce::isPositiveAndBelow (change + 1, session.getEdit().tempoSequence.getNumTempos()) && change >= 0;
}

int SessionTempo::getNumTempoChanges() const
{
    return std::max (0, session.getEdit().tempoSequence.getNumTempos() - 1);
}

// Called inside the caller's applyEdit, once the sequence already holds the new map; `before` is a
// copy taken ahead of the edit. Items are moved first and the followers told afterwards, so that
// they rebuild from the final positions.
void SessionTempo::followMapChange (const engine::TempoMap& before)
{
    auto& tempo = session.getEdit().tempoSequence;

    if (! session.getUndo().isSuspended())
    {
        // An item that follows the tempo is a stretch of music between two
        // beats: both ends are read on the old map and placed on the new one,
        // and its speed and fades follow the stretch. With one tempo this is
        // the ratio of the tempos; with changes inside or before the item each
        // end lands where the new map puts its beat.
        const auto after = tempo.getTempoMap();
        bool anyChanged = false;
        for (auto& item : session.editModel().audioItems)
        {
            // The length divides below, so an empty item is left alone.
            if (! item.followTempo || item.length <= 0.0)
                continue;

            // Going from 120 to 60 BPM, an item from 4 s to 6 s covers beats 8 to 12 and lands on
            // 8 s to 12 s. The stretch is 2: a speed of 1 becomes 0.5 and a fade of 0.1 s becomes
            // 0.2 s.
            const auto start = after.toTime (before.toBeats (item.start));
            const auto end = after.toTime (before.toBeats (item.end()));
            // An item before every change the edit made is where it was (the
            // round trip through beats may differ in the last digits).
            if (! std::isfinite (start) || ! std::isfinite (end) || end <= start
                || (std::abs (start - item.start) < 1.0e-9 && std::abs (end - item.end()) < 1.0e-9))
                continue;

            const auto stretch = (end - start) / item.length;
            item.start = start;
            item.length = end - start;
            item.fadeIn *= stretch;
            item.fadeOut *= stretch;
            // The length follows the beats even where the speed reaches its limit: 0.08 with a
            // stretch of 2 would be 0.04 and stays at 0.05.
            item.speed = juce::jlimit (0.05, 20.0, item.speed / stretch);
            anyChanged = true;
        }
        if (anyChanged)
            followers.tempoItemsMoved();
    }

    // Takes no undo step of its own, because each caller already runs inside applyEdit.
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
    // Note clips and automation clips stay on their beats, so they move in seconds.
    followers.tempoMapChanged();
}

void SessionTempo::setTempo (double bpm)
{
    auto& tempo = session.getEdit().tempoSequence;
    // NaN passes through jlimit unchanged and equals nothing, so it would get past both the clamp
    // and the comparison below.
    if (! std::isfinite (bpm))
        return;

    const auto newBpm = clampBpm (bpm);
    // Compared after clamping: asking for more than the maximum when the tempo is already there is
    // no edit.
    if (newBpm == tempo.getTempo (0).bpm)
        return;

    session.applyEdit ("tempo", [&] (SessionModel&)
    {
        // The old map has to be copied before the sequence changes; without it the beats under the
        // items could no longer be found.
        const auto before = tempo.getTempoMap();
        tempo.setTempoBpm (0, newBpm);
        followMapChange (before);
    });
}

int SessionTempo::addTempoChange (double beat, double bpm)
{
    auto& tempo = session.getEdit().tempoSequence;
    if (! std::isfinite (beat) || ! std::isfinite (bpm))
        return -1;

    // A bar length that is not positive counts as four beats.
    const auto bar = session.editModel().beatsPerBar > 0.0 ? session.editModel().beatsPerBar : 4.0;
    // The inner max keeps the upper limit from falling below the lower one when the sequence ends
    // within the first bar. In 3/4 a change asked for at beat 1 goes to beat 3.
    const auto at = juce::jlimit (bar, std::max (bar, tempo.getLatestBeat()), beat);
    const auto newBpm = clampBpm (bpm);

    // The same change again returns the existing index without an edit. The curve is compared too,
    // since the insert below writes 0: a curved point with the same beat and tempo is still
    // replaced.
    for (int i = 1; i < tempo.getNumTempos(); ++i)
        if (const auto p = tempo.getTempo (i); std::abs (p.startBeat - at) < 1.0e-9 && p.bpm == newBpm && p.curve == 0.0f)
            return i - 1;

    int index = -1;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto before = tempo.getTempoMap();
        index = tempo.insertTempo (at, newBpm, 0.0f);
        followMapChange (before);
    });
    // Point 3 of the sequence is change 2. Index 0 would be the project tempo and -1 means nothing
    // was inserted, so both return -1.
    return index > 0 ? index - 1 : -1;
}

void SessionTempo::setTempoChangeBpm (int change, double bpm)
{
    auto& tempo = session.getEdit().tempoSequence;
    // The index is checked first, because the last test reads the point it names.
    if (! isChange (change) || ! std::isfinite (bpm) || clampBpm (bpm) == tempo.getTempo (change + 1).bpm)
        return;

    session.applyEdit ("tempovalue", [&] (SessionModel&)
    {
        const auto before = tempo.getTempoMap();
        tempo.setTempoBpm (change + 1, clampBpm (bpm));
        followMapChange (before);
    });
}

void SessionTempo::moveTempoChange (int change, double beat)
{
    auto& tempo = session.getEdit().tempoSequence;
    if (! isChange (change) || ! std::isfinite (beat))
        return;

    // A change stops a sixteenth short of its neighbours: on the same beat as
    // another it would take that one's place, and one of the two would be lost.
    const auto old = tempo.getTempo (change + 1).startBeat;
    // For change 0 the neighbour ahead is the project tempo, point 0. With neighbours on beats 4
    // and 8 the change can go from 4.25 to 7.75, so a request for beat 10 ends on 7.75.
    const auto previous = tempo.getTempo (change).startBeat + minimumGap;
    const auto next = change + 2 < tempo.getNumTempos() ? tempo.getTempo (change + 2).startBeat - minimumGap : tempo.getLatestBeat();
    // Neighbours less than half a beat apart leave no room between the two gaps; the change then
    // stays where it is, and jlimit is not given reversed limits.
    if (next < previous)
        return;
    const auto target = juce::jlimit (previous, next, std::max (beat, 1.0));
    if (target == old)
        return;

    session.applyEdit ("tempomove", [&] (SessionModel&)
    {
        const auto before = tempo.getTempoMap();
        // Takes the distance to move, not the new beat.
        tempo.moveTempoStart (change + 1, target - old, true);
        followMapChange (before);
    });
}

void SessionTempo::deleteTempoChange (int change)
{
    auto& tempo = session.getEdit().tempoSequence;
    // This also protects the project tempo, as no valid change index leads to point 0.
    if (! isChange (change))
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto before = tempo.getTempoMap();
        tempo.removeTempo (change + 1, false);
        followMapChange (before);
    });
}

void SessionTempo::setTimeSignature (int numerator, int denominator)
{
    numerator = juce::jlimit (1, 32, numerator);
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        denominator = 4;

    auto& tempo = session.getEdit().tempoSequence;
    const auto present = tempo.getTimeSig (0);
    // Beats are quarter notes: 6/8 gives 3 beats to a bar and 7/8 gives 3.5. The 4.0 keeps the
    // division from being a whole-number one.
    const auto beatsPerBar = numerator * 4.0 / denominator;
    // The bar length is checked beside the signature because the model holds its own value, which
    // may differ from what the Edit's signature implies.
    if (present.numerator == numerator && present.denominator == denominator && session.editModel().beatsPerBar == beatsPerBar)
        return;

    session.applyEdit ("timesig", [&] (SessionModel&)
    {
        tempo.setTimeSig (0, numerator, denominator);
        // Set before the followers are told, so that whatever they rebuild sees the new bar
        // length. The tempo points are not touched, so no audio item has to be moved here.
        session.editModel().beatsPerBar = beatsPerBar;
        session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
        followers.tempoMapChanged();
    });
}

juce::String SessionTempo::getTimeSignatureText() const
{
    const auto sig = session.getEdit().tempoSequence.getTimeSig (0);
    return juce::String (sig.numerator) + "/" + juce::String (sig.denominator);
}

double SessionTempo::beatsToTime (double beats) const     { return session.getEdit().tempoSequence.toTime (beats); }
double SessionTempo::timeToBeats (double seconds) const   { return session.getEdit().tempoSequence.toBeats (seconds); }
double SessionTempo::getBpm() const                       { return session.getEdit().tempoSequence.getTempo (0).bpm; }
double SessionTempo::getBpmAt (double beats) const        { return session.getEdit().tempoSequence.getBpmAtBeat (beats); }

//==============================================================================
juce::ValueTree SessionTempo::createTempoMapTree() const
{
    const auto& tempo = session.getEdit().tempoSequence;
    juce::ValueTree tree ("TEMPOMAP");
    // Written in sequence order with the project tempo first; applyTempoMapTree relies on that and
    // takes the first entry for the start of the map.
    for (const auto& p : tempo.getTempos())
        tree.appendChild (juce::ValueTree ("TEMPO", { { "beat", p.startBeat }, { "bpm", p.bpm }, { "curve", p.curve } }), nullptr);
    for (const auto& sig : tempo.getTimeSigs())
        tree.appendChild (juce::ValueTree ("TIMESIG", { { "beat", sig.startBeat }, { "num", sig.numerator }, { "den", sig.denominator } }), nullptr);
    return tree;
}

bool SessionTempo::applyTempoMapTree (const juce::ValueTree& tree)
{
    if (! tree.hasType ("TEMPOMAP"))
        return false;

    std::vector<engine::TempoPoint> tempos;
    std::vector<engine::TimeSigPoint> sigs;
    for (const auto& c : tree)
    {
        if (c.hasType ("TEMPO"))
            tempos.push_back ({ (double) c.getProperty ("beat"), (double) c.getProperty ("bpm"), (float) c.getProperty ("curve") });
        else if (c.hasType ("TIMESIG"))
            sigs.push_back ({ (double) c.getProperty ("beat"), (int) c.getProperty ("num"), (int) c.getProperty ("den") });
    }
    // Point 0 and the first signature need a value each, so a tree lacking either kind is refused
    // before the Edit is touched.
    if (tempos.empty() || sigs.empty())
        return false;

    auto& tempo = session.getEdit().tempoSequence;
    bool changed = false;
    if (! sameTempoMap (tempos, tempo.getTempos()))
    {
        changed = true;
        // Removed from the last down to 1, so the remaining indices stay valid and point 0
        // survives.
        for (int i = tempo.getNumTempos(); --i > 0;)
            tempo.removeTempo (i, false);
        // Inserting on beat 0 takes the place of point 0 and, unlike setTempoBpm, carries the
        // curve as well. The first entry goes to beat 0 whatever its stored beat.
        tempo.insertTempo (0.0, tempos.front().bpm, tempos.front().curve);
        for (size_t i = 1; i < tempos.size(); ++i)
            tempo.insertTempo (tempos[i].startBeat, tempos[i].bpm, tempos[i].curve);
    }

    // Compared apart from the tempos, so a map that differs only in tempo leaves the signatures
    // alone.
    if (! sameSignatures (sigs, tempo.getTimeSigs()))
    {
        changed = true;
        for (int i = tempo.getNumTimeSigs(); --i > 0;)
            tempo.removeTimeSig (i);
        tempo.setTimeSig (0, sigs.front().numerator, sigs.front().denominator);
        for (size_t i = 1; i < sigs.size(); ++i)
            tempo.insertTimeSig (sigs[i].startBeat, sigs[i].numerator, sigs[i].denominator);
    }

    // Done even when the map was the same, as the model's bar length may differ on its own. That
    // alone does not make the result true.
    session.editModel().beatsPerBar = tempo.getTimeSig (0).beatsPerBar();
    return changed;
}
