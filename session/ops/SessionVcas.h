#pragma once

#include "session/ops/PartPeers.h"

#include "engine/hosting/AutomatableParameter.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

class Session;
struct TrackRouting;

/** The VCAs of the mixer: groups of inserts with one extra level, one mute and
    one colour. A VCA moves no audio itself: every member's channel strip has a
    "vca" parameter that scales that insert, and each member's parameter holds
    the VCA's level (by the fader law of the mixer's volumes, position =
    exp ((dB - 6) / 20)). The level reaches TolvaStripPlugin::vcaTopDb.

    The level lives twice: in the record (vcaDb, saved with the project) and in
    the members' parameters (saved with the strips). rebuildVcaFollowers writes
    the record into the parameters; a follower on the leading (first) member's
    parameter writes it back and carries it to the other members.

    Everything here runs on the message thread; the followers too, since the
    engine calls parameter listeners there only (a value set on another thread
    reaches them on the next turn of the message loop).

    Reached as Session::getVcas(). */
class SessionVcas
{
public:
    SessionVcas (Session&, InsertFaders&, VcaDependents&, TrackRouting& routing);
    ~SessionVcas();

    /** A new VCA ("VCA n" when the name is empty) holding those of the inserts
        that exist and have a track, taken out of any other VCA; its index. One
        undo step. */
    int addVca (const juce::String& name, const std::vector<int>& inserts);
    /** Removes the VCA with its bus; automation clips and controller links of
        it go, those of later VCAs are renumbered. One undo step. */
    void deleteVca (int vca);
    /** Takes the insert out of every VCA and, when `vca` is one and the insert
        has a track, puts it into that one. One undo step when anything moved. */
    void assignInsertToVca (int insert, int vca);

    /** The level limited to -100..TolvaStripPlugin::vcaTopDb, on every member.
        No undo step (it is a parameter move), no change message. */
    void setVcaLevelDb (int vca, float dB);
    /** What the leading member's strip holds, else the record; 0 for no VCA. */
    float getVcaLevelDb (int vca) const;
    void setVcaMute (int vca, bool muted);
    void setVcaLinked (int vca, bool linked);
    /** Trimmed; an empty name is refused. */
    void setVcaName (int vca, const juce::String& name);
    void setVcaColour (int vca, juce::Colour);

    /** Moves the VCA's level into its members' faders (each limited to +6 dB;
        members at -99 dB or below stay) and sets the VCA to 0 dB: the same
        sound with the VCA at rest. One undo step when anything changes. */
    void applyVcaToFaders (int vca);
    /** Sets an insert's fader (0: the master's); in a linked VCA the other
        members move by as much as it did. No undo step. */
    void setInsertFaderDb (int insert, float dB);

    /** Tidies the member lists, writes each VCA's level and mute into its
        members' strips (an insert in no VCA gets 0 dB and no mute), makes the
        followers again and brings the VCA buses, formats and curves up to
        date. Marks the project modified and sends a change message. */
    void rebuildVcaFollowers();
    /** The first steps of rebuildVcaFollowers alone (member lists, levels and
        mutes on the strips, the followers), for undo, which puts the buses,
        formats and curves back itself. */
    void writeRecordsToStrips();
    /** The followers alone, for a project just opened, whose strips hold the
        levels they were saved with. */
    void makeFollowers();
    /** Deletes the VCA's bus track (its effects' states kept for undo) and
        points the inserts that fed it where the bus went. */
    void removeVcaBus (int vca);

    /** A "vca:" target text with the VCA's number as it is after deleting
        VCA `deletedVca`: later ones one lower; `namesDeleted` is set for a text
        of the deleted VCA itself. Other texts come back as they are. */
    static juce::String renumberVcaTarget (const juce::String& target, int deletedVca, bool& namesDeleted);

    /** How many followers listen now (one per VCA whose first member has a strip). */
    int getFollowerCount() const noexcept               { return (int) followers.size(); }

private:
    Session& session;
    TrackRouting& routingPart;
    InsertFaders& faders;
    VcaDependents& dependents;

    class Follower;
    std::vector<std::unique_ptr<Follower>> followers;

    bool isVca (int vca) const;
    bool isInsertWithTrack (int insert) const;
    engine::AutomatableParameter* vcaParameterOf (int insert) const;
    void setMemberPosition (int insert, float position, juce::NotificationType);
    void writeMuteToStrips();

    JUCE_DECLARE_NON_COPYABLE (SessionVcas)
};
