/*
 * Gives a test a fresh Session with a TracksPanel over it, plus short calls for laying out records
 * and reading them back. SetUp creates the session, prepare() strips it to the known layout, and
 * only then is the panel built on it. Tests append records straight to the edit model with
 * block(), item() and clip(), then compare blocks(), items() and clips() with lists of Placed. The
 * settings store is in place before the session exists, and TearDown removes the panel before the
 * session it was built on.
 */
#pragma once

// A Tracks panel on a Session whose records the test lays out itself: three
// lanes, two sequences, one audio channel, 120 bpm (half a second a beat),
// and nothing placed. Items are written as {lane, start, length} in beats.

#include "ui/timeline/TracksPanel.h"

#include "tests/session/SessionTestEngine.h"
#include "settings/Settings.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"

#include <tuple>

struct Placed
{
    int lane = 0;
    double start = 0.0, length = 0.0;   // beats
    // Compares the doubles exactly, with no tolerance, which is why items() rounds what it
    // converts from seconds.
    bool operator== (const Placed&) const = default;
};

inline std::ostream& operator<< (std::ostream& os, const Placed& p)
{
    return os << "{" << p.lane << ", " << p.start << ", " << p.length << "}";
}

/** An open settings store in a folder of its own, as settings::appSettings,
    and the peak files kept in that folder too. */
struct ScopedTracksSettings
{
    ScopedTracksSettings()
    {
        // createTempFile only picks an unused name, so the folder still has to be made before the
        // store gets a file in it.
        folder = juce::File::createTempFile ("tolva-tracks");
        folder.createDirectory();
        store = std::make_unique<settings::SettingsFile> (folder.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
        media::PeakCache::folderOverride = folder.getChildFile ("Peaks");
    }
    ~ScopedTracksSettings()
    {
        // Both globals are put back before the store and its folder go, so neither is left
        // pointing at something deleted.
        media::PeakCache::folderOverride = juce::File();
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }
    void set (const juce::String& key, const juce::var& value)  { store->setValue (key, value); }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> store;
};

class TracksTest : public SessionTest
{
protected:
    ScopedTracksSettings store;
    std::unique_ptr<Session> session;
    std::unique_ptr<TracksPanel> panel;

    void SetUp() override
    {
        SessionTest::SetUp();
        session = newSession();
        prepare (*session);
        panel = std::make_unique<TracksPanel> (*session);
        panel->setSize (1000, 400);
    }

    void TearDown() override
    {
        panel.reset();
        session.reset();
        SessionTest::TearDown();
    }

    static void prepare (Session& s, int lanes = 3)
    {
        auto& m = s.editModel();
        s.getTempo().setTempo (120.0);
        m.placements.clear();
        m.audioItems.clear();
        m.automationClips.clear();
        m.markers.clear();
        m.lanes.resize ((size_t) lanes);
        for (int i = 0; i < lanes; ++i)
        {
            m.lanes[(size_t) i].name = "Lane " + juce::String (i + 1);
            m.lanes[(size_t) i].colour = SessionModel::getLaneColour (i + 1);
            m.lanes[(size_t) i].height = 54;
        }
        // Only tops up: a session that already has more than two sequences keeps them.
        while (m.sequences.size() < 2)
            m.sequences.push_back ({});
        if (m.audioChannels.empty())
            s.getItems().getAudio().addAudioChannel ("Audio 1", 0, true);
        // Comes last, so undo steps left by the calls above are gone and a test's first undo can't
        // reach into the set-up.
        s.clearUndoHistory();
    }

    void block (int lane, double start, double length, int seq = 0)
    {
        SessionRecords::Placement p;
        p.seq = seq;
        p.lane = lane;
        p.start = start;
        p.length = length;
        session->editModel().placements.push_back (p);
    }

    /** An audio item placed in beats (at 120 bpm: half a second a beat). */
    SessionRecords::AudioItem& item (int lane, double startBeats, double lengthBeats, bool locked = false)
    {
        SessionRecords::AudioItem i;
        i.file = "/nonexistent/tone.wav";
        i.lane = lane;
        i.channel = 0;
        // The record holds seconds: 4 beats are stored as 2.0.
        i.start = startBeats * 0.5;
        i.length = lengthBeats * 0.5;
        i.locked = locked;
        session->editModel().audioItems.push_back (i);
        // Use the reference before adding another item: growing the list may move its records.
        return session->editModel().audioItems.back();
    }

    void clip (int lane, double start, double length)
    {
        SessionRecords::AutomationClip c;
        c.lane = lane;
        c.start = start;
        c.length = length;
        session->editModel().automationClips.push_back (c);
    }

    std::vector<Placed> blocks() const
    {
        std::vector<Placed> out;
        for (const auto& p : session->getModel().placements)
            out.push_back ({ p.lane, p.start, p.length });
        return out;
    }

    // Turns seconds back into beats and rounds to a millionth of a beat, because Placed compares
    // exactly: 0.15000000000000002 s gives 0.3, not 0.30000000000000004. The factor 2 holds at 120
    // bpm only.
    std::vector<Placed> items() const
    {
        std::vector<Placed> out;
        for (const auto& i : session->getModel().audioItems)
            out.push_back ({ i.lane, std::round (i.start * 2.0 * 1.0e6) / 1.0e6, std::round (i.length * 2.0 * 1.0e6) / 1.0e6 });
        return out;
    }

    std::vector<Placed> clips() const
    {
        std::vector<Placed> out;
        for (const auto& c : session->getModel().automationClips)
            out.push_back ({ c.lane, c.start, c.length });
        return out;
    }

    double playhead() const { return session->getPlayheadBeats(); }
    void setPlayhead (double beats) { session->getTransport().setPlayheadBeats (beats); }
};
