// The VCAs: their records, the level law that ties a VCA's dB to the members'
// "vca" parameters, the followers that keep the members together, linked
// fader moves, folding a VCA into the faders, and deleting a VCA with what
// names it by number.

#include "session/ops/SessionVcas.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/TrackRouting.h"
#include "session/SessionWriteAccess.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
    // Floor for the levels written below: setVcaLevelDb, applyVcaToFaders and linked moves in
    // setInsertFaderDb limit to it.
    constexpr float silentDb = -100.0f;
    constexpr float faderTopDb = 6.0f;
    /** A fader at or below this stays where it is when others move with it. */
    constexpr float restingFaderDb = -99.0f;

    // Writes a strip property unless it already holds that value. A property that is absent counts
    // as different, so a strip without "vcaMute" gets it even when the value is false.
    bool setIfDifferent (engine::Plugin& p, const juce::Identifier& name, const juce::var& value)
    {
        if (p.state.hasProperty (name) && p.state.getProperty (name) == value)
            return false;
        p.state.setProperty (name, value, nullptr);
        return true;
    }
}

//==============================================================================
/** Listens to the leading member's "vca" parameter and carries each move to the
    other members. Message thread: the engine calls parameter listeners there. */
class SessionVcas::Follower : private engine::AutomatableParameter::Listener
{
public:
    Follower (SessionVcas& o, int v, engine::AutomatableParameter& p)
        : owner (o), vca (v), parameter (&p)
    {
        // The follower holds the parameter through its Ptr, which keeps it alive until the
        // destructor has taken the listener off again.
        parameter->addListener (this);
    }

    ~Follower() override
    {
        parameter->removeListener (this);
    }

private:
    SessionVcas& owner;
    const int vca;
    engine::AutomatableParameter::Ptr parameter;
    // Set while a move is being carried on, so that a callback caused by those writes returns at
    // once instead of starting another round.
    bool busy = false;

    // The position goes into the record as dB and to the other members unchanged, so the
    // parameters agree exactly and are not rounded through dB and back.
    void parameterChanged (engine::AutomatableParameter& p, float position) override
    {
        // Only ever the message thread; anything else would race the edits.
        if (busy || ! owner.isVca (vca) || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;

        const juce::ScopedValueSetter<bool> guard (busy, true);
        // The record is looked up by number on each move, because adding or deleting a VCA can
        // shift the vector's elements. The number itself holds until the followers are made again,
        // which those edits do.
        auto& record = owner.session.editModel().vcas[(size_t) vca];
        record.vcaDb = engine::volumeFaderPositionToDB (position);
        for (auto member : record.members)
            if (auto* other = owner.vcaParameterOf (member); other != nullptr && other != &p)
                other->setParameter (position, juce::dontSendNotification);
    }
};

//==============================================================================
juce::String SessionVcas::renumberVcaTarget (const juce::String& target, int deletedVca, bool& namesDeleted)
{
    // Example with deletedVca 2: "vca:5:x" becomes "vca:4:x", "vca:1" comes back unchanged, and
    // "vca:2" comes back unchanged with namesDeleted set. The flag is reset first, so a caller may
    // reuse its variable.
    namesDeleted = false;
    if (! target.startsWith ("vca:"))
        return target;
    const auto rest = target.substring (4);
    const auto digits = rest.initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty())
        return target;
    const int number = digits.getIntValue();
    if (number == deletedVca)
    {
        namesDeleted = true;
        return target;
    }
    if (number < deletedVca)
        return target;
    // Whatever follows the digits is kept; only the number is written anew.
    return "vca:" + juce::String (number - 1) + rest.substring (digits.length());
}

//==============================================================================
SessionVcas::SessionVcas (Session& s, InsertFaders& f, VcaDependents& v, TrackRouting& routing)
    : session (s), routingPart (routing), faders (f), dependents (v) {}
// Defined here because the header only declares Follower, and destroying the unique_ptrs needs the
// complete class.
SessionVcas::~SessionVcas() = default;

bool SessionVcas::isVca (int vca) const
{
    return juce::isPositiveAndBelow (vca, (int) session.editModel().vcas.size());
}

bool SessionVcas::isInsertWithTrack (int insert) const
{
    return session.getMixer().getInsertTrack (insert) != nullptr;
}

// Null both for an insert without a strip and for a strip without a "vca" parameter, so callers
// need one check for the two cases.
engine::AutomatableParameter* SessionVcas::vcaParameterOf (int insert) const
{
    if (auto* strip = session.getMixer().getInsertStripPlugin (insert))
        return strip->getAutomatableParameterByID ("vca").get();
    return nullptr;
}

// Takes a fader position, not dB. With sendNotification on a leading member, that VCA's follower
// may run before this returns and write the record and the other members.
void SessionVcas::setMemberPosition (int insert, float position, juce::NotificationType notification)
{
    auto* strip = session.getMixer().getInsertStripPlugin (insert);
    if (strip == nullptr)
        return;
    if (auto param = strip->getAutomatableParameterByID ("vca"))
        param->setParameter (position, notification);
    else
        strip->state.setProperty ("vcaPos", position, nullptr);   // a strip this build does not know
}

// Inserts are numbered from 1, hence the inclusive upper bound. An insert in no VCA has a negative
// v, and the test on v comes first so that it never indexes the list.
void SessionVcas::writeMuteToStrips()
{
    const auto& model = session.getModel();
    for (int n = 1; n <= (int) model.inserts.size(); ++n)
        if (auto* strip = session.getMixer().getInsertStripPlugin (n))
        {
            const int v = session.getMixer().getVcaOfInsert (n);
            setIfDifferent (*strip, "vcaMute", v >= 0 && model.vcas[(size_t) v].mute);
        }
}

//==============================================================================
int SessionVcas::addVca (const juce::String& name, const std::vector<int>& inserts)
{
    auto& vcas = session.editModel().vcas;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        const auto count = (int) vcas.size();
        SessionRecords::Vca vca;
        vca.name = name.trim().isNotEmpty() ? name.trim() : "VCA " + juce::String (count + 1);
        const auto& palette = SessionInserts::getPalette();
        // Steps through the palette in threes so that neighbouring VCAs differ: the first takes
        // entry 1, the second 4, the third 7, wrapping round at the palette's end.
        vca.colour = palette[(size_t) ((3 * count + 1) % (int) palette.size())];

        for (auto n : inserts)
        {
            // Numbers below 1, inserts without a track and repeats are passed over before anything
            // is removed, so a refused insert keeps the VCA it was in.
            if (n < 1 || ! isInsertWithTrack (n)
                  || std::find (vca.members.begin(), vca.members.end(), n) != vca.members.end())
                continue;
            for (auto& other : vcas)
                other.members.erase (std::remove (other.members.begin(), other.members.end(), n), other.members.end());
            vca.members.push_back (n);
        }
        // The first member leads: its parameter is the one a follower listens to and getVcaLevelDb
        // reads. Sorting makes that the lowest insert number.
        std::sort (vca.members.begin(), vca.members.end());
        vcas.push_back (std::move (vca));

        // Comes after the push_back, since it writes the strips and makes the followers from the
        // list as it stands.
        rebuildVcaFollowers();
    });
    return (int) vcas.size() - 1;
}

void SessionVcas::deleteVca (int vca)
{
    if (! isVca (vca))
        return;

    auto& model = session.editModel();
    session.applyEdit ({}, [&] (SessionModel&)
    {

        // Clips and links of this VCA go; those of later VCAs follow their VCA down.
        auto& clips = model.automationClips;
        // No increment in the header: erase already returns the next clip, and stepping again
        // would pass over one.
        for (auto it = clips.begin(); it != clips.end();)
        {
            bool namesDeleted = false;
            auto renamed = renumberVcaTarget (it->target, vca, namesDeleted);
            if (namesDeleted)
            {
                it = clips.erase (it);
                continue;
            }
            it->target = renamed;
            ++it;
        }
        dependents.vcaDeleted (vca);

        // Must run before the erase below, because it finds the bus through the record at this
        // index.
        removeVcaBus (vca);
        // Later VCAs move down by one here, which is what the renumbered clip targets already say.
        model.vcas.erase (model.vcas.begin() + vca);
        // Followers carry their VCA's number, so those of later VCAs would be one too high without
        // this.
        rebuildVcaFollowers();
    });
}

void SessionVcas::assignInsertToVca (int insert, int vca)
{
    auto& vcas = session.editModel().vcas;
    const bool joins = isVca (vca) && insert >= 1 && isInsertWithTrack (insert);

    // Nothing to do when the insert is where it is asked to be already.
    bool changes = false;
    for (int v = 0; v < (int) vcas.size(); ++v)
    {
        const auto& m = vcas[(size_t) v].members;
        const bool holds = std::find (m.begin(), m.end(), insert) != m.end();
        // Compares, VCA by VCA, where the insert is with where it should be. Insert 3 in VCA 0,
        // asked into VCA 1, differs at both. A vca that does not exist, such as -1, means the
        // insert should be in none.
        changes = changes || holds != (joins && v == vca);
    }
    if (! changes)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Taken out everywhere first, the target included, so the push_back below cannot make a
        // duplicate.
        for (auto& v : vcas)
            v.members.erase (std::remove (v.members.begin(), v.members.end(), insert), v.members.end());
        if (joins)
        {
            auto& m = vcas[(size_t) vca].members;
            m.push_back (insert);
            std::sort (m.begin(), m.end());
        }
        rebuildVcaFollowers();
    });
}

//==============================================================================
void SessionVcas::setVcaLevelDb (int vca, float dB)
{
    // NaN has to be refused here: it compares false with both limits, so jlimit would let it
    // through into the record and the strips.
    if (! isVca (vca) || std::isnan (dB))
        return;

    auto& v = session.editModel().vcas[(size_t) vca];
    v.vcaDb = juce::jlimit (silentDb, TolvaStripPlugin::vcaTopDb, dB);
    // By the mixer's fader law 0 dB stands at exp (-6 / 20), about 0.74, and -6 dB at about 0.55.
    const auto position = engine::decibelsToVolumeFaderPosition (v.vcaDb);
    const auto members = v.members;     // the follower may run inside the loop
    // Each member is written directly rather than left to the follower, so the level also arrives
    // when the leading member has no "vca" parameter and the VCA therefore no follower.
    for (auto member : members)
        setMemberPosition (member, position, juce::sendNotification);
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

float SessionVcas::getVcaLevelDb (int vca) const
{
    if (! isVca (vca))
        return 0.0f;
    const auto& v = session.getModel().vcas[(size_t) vca];
    // Only the first member is asked. If it has no "vca" parameter the record answers, even when a
    // later member has one.
    if (! v.members.empty())
        if (auto* param = vcaParameterOf (v.members.front()))
            return engine::volumeFaderPositionToDB (param->getCurrentValue());
    return v.vcaDb;
}

void SessionVcas::setVcaMute (int vca, bool muted)
{
    if (! isVca (vca) || session.editModel().vcas[(size_t) vca].mute == muted)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().vcas[(size_t) vca].mute = muted;
        // Membership and levels are unchanged, so the mutes alone are written and the followers
        // stay.
        writeMuteToStrips();
    });
}

void SessionVcas::setVcaLinked (int vca, bool linked)
{
    if (! isVca (vca) || session.editModel().vcas[(size_t) vca].link == linked)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // Moves no fader; setInsertFaderDb reads the switch at the next fader move.
        session.editModel().vcas[(size_t) vca].link = linked;
    });
}

void SessionVcas::setVcaName (int vca, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (! isVca (vca) || trimmed.isEmpty() || session.editModel().vcas[(size_t) vca].name == trimmed)
        return;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& v = session.editModel().vcas[(size_t) vca];
        v.name = trimmed;
        if (v.bus != nullptr)
            v.bus->setName ("Tolva VCA bus: " + trimmed);
    });
}

void SessionVcas::setVcaColour (int vca, juce::Colour colour)
{
    if (! isVca (vca) || session.editModel().vcas[(size_t) vca].colour == colour)
        return;
    // The text holds the VCA's number, so colour edits of two VCAs are told apart; the other edits
    // here pass an empty text.
    session.applyEdit ("groupcolour" + juce::String (vca), [&] (SessionModel&)
    {
        session.editModel().vcas[(size_t) vca].colour = colour;
    });
}

//==============================================================================
void SessionVcas::applyVcaToFaders (int vca)
{
    if (! isVca (vca))
        return;
    // Read once, before any fader moves, so every member gets the same amount.
    const auto level = getVcaLevelDb (vca);
    if (std::abs (level) < 1.0e-4f)
        return;     // at rest already: the same sound, nothing to move

    session.applyEdit ({}, [&] (SessionModel&)
    {
        auto& v = session.editModel().vcas[(size_t) vca];
        for (auto member : v.members)
        {
            auto* track = session.getMixer().getInsertTrack (member);
            if (track == nullptr || track->getVolumePlugin() == nullptr)
                continue;
            const auto current = session.getMixer().getInsertVolumeDb (member);
            // With the VCA at -6 dB, faders at -3 and -10 go to -9 and -16. With it at +5, a fader
            // at +4 stops at +6.
            if (current > restingFaderDb)
                faders.setInsertVolumeDb (member, juce::jlimit (silentDb, faderTopDb, current + level));
        }

        v.vcaDb = 0.0f;
        const auto rest = engine::decibelsToVolumeFaderPosition (0.0f);
        const auto members = v.members;
        // Runs over all members, also those whose fader was passed over above, so that the VCA
        // stands at 0 dB on each strip.
        for (auto member : members)
            setMemberPosition (member, rest, juce::sendNotification);
    });
}

void SessionVcas::setInsertFaderDb (int insert, float dB)
{
    if (std::isnan (dB))
        return;
    // The master belongs to no VCA, so its move goes straight through without the linking below.
    if (insert <= 0)
    {
        faders.setInsertVolumeDb (insert, dB);
        return;
    }

    auto* track = session.getMixer().getInsertTrack (insert);
    auto* volume = track != nullptr ? track->getVolumePlugin() : nullptr;
    if (volume == nullptr)
        return;

    // Must be read before the move: it is the starting point for the amount the linked members
    // follow by.
    const auto before = volume->getVolumeDb();
    faders.setInsertVolumeDb (insert, dB);

    const int v = session.getMixer().getVcaOfInsert (insert);
    if (v < 0 || ! session.editModel().vcas[(size_t) v].link)
        return;

    // Measured from the fader as it now stands, not from the dB asked for, so the others follow
    // the move actually made. From -2 to -6 gives -4, and a member at -10 goes to -14.
    const auto delta = session.getMixer().getInsertVolumeDb (insert) - before;
    for (auto member : session.editModel().vcas[(size_t) v].members)
    {
        if (member == insert)
            continue;
        auto* other = session.getMixer().getInsertTrack (member);
        if (other == nullptr || other->getVolumePlugin() == nullptr)
            continue;
        const auto current = session.getMixer().getInsertVolumeDb (member);
        if (current > restingFaderDb)
            faders.setInsertVolumeDb (member, juce::jlimit (silentDb, faderTopDb, current + delta));
    }
}

//==============================================================================
void SessionVcas::rebuildVcaFollowers()
{
    writeRecordsToStrips();

    if (session.hasEdit())
        dependents.vcasChanged();
    // Takes no undo step of its own: addVca, deleteVca and assignInsertToVca call this inside
    // their applyEdit, which covers it.
    session.applyChange (Session::UndoRule::noStep);
}

void SessionVcas::writeRecordsToStrips()
{
    auto& model = session.editModel();

    // Each member at most once over all VCAs, and only inserts with a track.
    std::set<int> kept;
    for (auto& v : model.vcas)
    {
        std::vector<int> members;
        // The earlier VCA wins a duplicate: insert 4 listed in VCA 0 and VCA 2 stays in VCA 0. The
        // order within a VCA is kept, and so is its leader unless that one is dropped.
        for (auto m : v.members)
            if (m >= 1 && isInsertWithTrack (m) && kept.insert (m).second)
                members.push_back (m);
        v.members = std::move (members);
    }

    // The old followers go before the strips are written. Their numbers and leaders may be out of
    // date, and the writes below would make them put one VCA's level into another's record.
    followers.clear();

    for (int n = 1; n <= (int) model.inserts.size(); ++n)
    {
        auto* strip = session.getMixer().getInsertStripPlugin (n);
        if (strip == nullptr)
            continue;
        const int v = session.getMixer().getVcaOfInsert (n);
        if (v >= 0)
        {
            // The record is the source here: its dB overwrites whatever the strip held.
            setMemberPosition (n, engine::decibelsToVolumeFaderPosition (model.vcas[(size_t) v].vcaDb), juce::sendNotification);
            setIfDifferent (*strip, "vcaMute", model.vcas[(size_t) v].mute);
        }
        else
        {
            // Leaving a VCA gives the level and mute back.
            if (auto param = strip->getAutomatableParameterByID ("vca"))
                if (param->getCurve().getNumPoints() > 0)
                    param->getCurve().clear();
            // Applies to every insert outside a VCA, whether it has just left one or was never in
            // one.
            setMemberPosition (n, engine::decibelsToVolumeFaderPosition (0.0f), juce::sendNotification);
            setIfDifferent (*strip, "vcaMute", false);
        }
    }

    makeFollowers();
}

// A VCA that is empty, or whose first member has no "vca" parameter, gets no follower. An index
// into followers is therefore not a VCA number, which is why each follower stores its own.
void SessionVcas::makeFollowers()
{
    followers.clear();
    const auto& vcas = session.getModel().vcas;
    for (int v = 0; v < (int) vcas.size(); ++v)
        if (! vcas[(size_t) v].members.empty())
            if (auto* param = vcaParameterOf (vcas[(size_t) v].members.front()))
                followers.push_back (std::make_unique<Follower> (*this, v, *param));
}

void SessionVcas::removeVcaBus (int vca)
{
    if (! isVca (vca))
        return;
    auto& v = session.editModel().vcas[(size_t) vca];
    auto* bus = v.bus;
    if (bus == nullptr)
        return;

    // The effects go with the bus track, so their states are stored and their windows closed while
    // they still exist.
    for (auto* p : session.getMixer().getEffects (SessionModel::vcaEffectTargetBase + vca))
    {
        session.storePluginState (*p);
        if (p->isWindowShowing())
            p->closeWindowExplicitly();
    }

    // Inserts feeding the bus are sent on to the bus's own output before it is deleted, so none is
    // left pointing at a track that is gone.
    for (const auto& insert : session.editModel().inserts)
        if (insert.track != nullptr && insert.track->getOutput().outputsToDestTrack (*bus))
            routingPart.routeTrackToInsert (*insert.track, v.busOutput);

    // Cleared before the deletion, so the record holds no pointer to a deleted track while
    // deleteTrack runs.
    v.bus = nullptr;
    session.getEdit().deleteTrack (bus);
}
