// Every attribute a document table gives an undo snapshot comes back through
// undo and redo: a field added to a table is undone without the snapshot code
// naming it, and one the snapshot code drops shows here.

#include "tests/session/SessionTestEngine.h"

#include "session/document/ProjectFileSchema.h"
#include "engine/model/Track.h"
#include "session/ops/SessionChannels.h"
#include "engine/model/Edit.h"

#include <functional>
#include <map>

namespace
{
    namespace Schema = ProjectFileSchema;
    using ProjectFileFields::Spelling;

    // The values a custom attribute is spelt as, other than what a new record holds.
    const std::map<juce::String, juce::String> customSamples {
        { "TOLVA_PROJECT.monitorDevices", "out A|out B|out C" },
        { "GROUP.members", "1,3" },
        { "CHANNEL.outputChannels", "2:3;4:5" },
        { "ITEM.fx", "tolvaGate#1,tolvaEq#2" },
        { "ITEM.recordedFrom", "USB mic 1" },
        { "ENVELOPE.points", "0.500000:0.25000;1.000000:0.75000" },
        { "AUTO.points", "0.500000,0.25000;2.000000,0.75000" },
    };

    // Attributes whose meaning narrows the values the generic choice would make.
    const std::map<juce::String, juce::String> overrides {
        { "MARKER.end", "9.5" },   // a region ends after it starts
    };

    // Finds a number the field allows that differs from its default, or returns an empty string
    // when there is none, which the caller reports as a failure.
    template <typename R>
    juce::String numberOtherThanDefault (const ProjectFileFields::Field<R>& f)
    {
        if (f.spelling == Spelling::integer)
        {
            // Tries the neighbours of the default first, then the ends of the range. With a range
            // of 0 to 1 and a default of 1, the value 2 is out of range and 0 is taken. An end may
            // be infinite and could not be cast to int, hence the check for finite values.
            for (auto v : { f.fallback + 1, f.fallback - 1, f.low, f.high })
                if (std::isfinite (v) && v >= f.low && v <= f.high && v != f.fallback && (f.accepts == nullptr || f.accepts ((int) v)))
                    return juce::String ((int) v);
            return {};
        }
        // The limit can pull the value back onto the default: in a range of 0 to 1, a default of 0
        // gives 1, but a default of 1 gives 1 again and so an empty string. Such a field needs an
        // entry among the overrides.
        const auto v = juce::jlimit (f.low, f.high, f.fallback + 1.5);
        return v != f.fallback ? juce::String (v) : juce::String();
    }

    /** An element whose every snapshot attribute holds a value other than its default. */
    template <typename R>
    juce::ValueTree otherThanDefaults (const Schema::Table<R>& table)
    {
        juce::ValueTree t (table.element);
        for (const auto& f : table.fields)
        {
            // Attributes kept out of snapshots are not undone, so giving them a value would make
            // the comparison meaningless.
            if (! f.isInSnapshots())
                continue;
            const auto key = juce::String (table.element) + "." + f.name;
            juce::String value;
            // An override goes before the choice by spelling, for fields where a value can be in
            // range and still make no sense.
            if (auto o = overrides.find (key); o != overrides.end())
                value = o->second;
            else switch (f.spelling)
            {
                case Spelling::text:
                // The text contains the attribute's own key, so two text fields swapped by the
                // snapshot code would show.
                case Spelling::optionalText: value = "x " + key; break;
                case Spelling::integer:
                case Spelling::real:
                case Spelling::single:    value = numberOtherThanDefault (f); break;
                case Spelling::boolean:   value = f.fallback != 0.0 ? "0" : "1"; break;
                case Spelling::flag:      value = "1"; break;
                case Spelling::colour:    value = "FF123456"; break;
                case Spelling::hexColour: value = "ff123456"; break;
                // A custom attribute has a format of its own that cannot be made up here. Without
                // a sample the value stays empty and the check below names the missing key.
                case Spelling::custom:    if (auto c = customSamples.find (key); c != customSamples.end()) value = c->second; break;
                // No text is made up for a track, so a track attribute that did belong to
                // snapshots would be reported below as well.
                case Spelling::track:     break;
            }
            // Does not stop at the first gap, so one run names every attribute without a value. A
            // fatal assertion would not compile here anyway, as the function returns a tree.
            EXPECT_TRUE (value.isNotEmpty()) << "no value other than the default for " << key << ": add one to this test";
            t.setProperty (f.name, value, nullptr);
        }
        return t;
    }

    /** One record of a Session as the test reaches it: its table's name, its
        element as a snapshot holds it, and setting it from an element. */
    struct Place
    {
        juce::String element;
        // Both functions take the Session and look the record up on each call. Undo may replace
        // the records, so a reference kept from before it could point at one that is gone.
        std::function<juce::ValueTree (Session&)> form;
        std::function<void (Session&)> setOtherThanDefaults;
    };

    template <typename R>
    Place placeOf (const Schema::Table<R>& table, std::function<R& (Session&)> record)
    {
        // The table is captured by reference and must outlive the Place; the lookup function is
        // copied into both lambdas.
        return { table.element,
                 [&table, record] (Session& s) { return table.snapshotOf (record (s)); },
                 [&table, record] (Session& s) { table.readSnapshot (record (s), otherThanDefaults (table)); } };
    }
}

class SnapshotFieldTest : public SessionTest
{
protected:
    /** A Session with at least one record of every kind a snapshot holds. */
    std::unique_ptr<Session> sessionWithEveryRecord()
    {
        auto s = newSession();
        s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("kick.wav"), "Kick");
        s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("snare.wav"), "Snare");
        for (int n = 0; n < 2; ++n)
        {
            // Audio channels need a track in the Edit. The record holds only a plain pointer to
            // it, and the Edit keeps the track after the local pointer goes.
            auto track = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, true);
            SessionRecords::AudioChannel a;
            a.name = "Audio " + juce::String (n);
            a.track = track.get();
            s->editModel().audioChannels.push_back (a);
        }
        // The second sequence is a copy of the first under another name. The test changes this
        // one, so a restore that handled only the first record would fail.
        s->editModel().sequences.push_back (s->editModel().sequences.front());
        s->editModel().sequences.back().name = "Second";
        s->editModel().placements.push_back ({ 0, 0, 4.0, 0.0, 4.0, false, {} });
        // Sends and envelopes live inside a lane and an item, so their owners each get one with
        // default values for the test to change.
        s->editModel().lanes[0].sends.push_back ({});
        SessionRecords::AudioItem item;
        item.length = 2.0;
        item.envelopes.push_back ({});
        s->editModel().audioItems.push_back (item);
        s->editModel().automationClips.push_back ({});
        s->editModel().markers.push_back ({ 1.0, -1.0, "M", juce::Colours::red, {} });
        s->editModel().vcas.push_back ({});
        return s;
    }
};

TEST_F (SnapshotFieldTest, EveryTableAttributeComesBackThroughUndoAndRedo)
{
    using R = SessionRecords;
    // One row for each kind of record. The project and insert rows are written out by hand because
    // their attributes are split between the model and the window layout; the others reach a
    // single record and use placeOf.
    const Place places[] {
        { Schema::project().element,
          [] (Session& s) { return Schema::project().snapshotOf ({ &s.editModel(), &s.getWindowLayout() }); },
          [] (Session& s) { Schema::ProjectLevel level { &s.editModel(), &s.getWindowLayout() };
                            // The level holds pointers to the model and the layout, so reading
                            // into it changes the session directly and nothing has to be copied
                            // back.
                            Schema::project().readSnapshot (level, otherThanDefaults (Schema::project())); } },
        placeOf<R::Vca> (Schema::group(), [] (Session& s) -> R::Vca& { return s.editModel().vcas[0]; }),
        placeOf<R::Channel> (Schema::channel(), [] (Session& s) -> R::Channel& { return s.editModel().channels[1]; }),
        { Schema::insert().element,
          [] (Session& s) { return Schema::insert().snapshotOf ({ &s.editModel().inserts[2], s.getWindowLayout().isInsertDocked (3) }); },
          [] (Session& s) { Schema::InsertEntry entry { &s.editModel().inserts[2] };
                            // Index 2 in the list is insert number 3 for the window layout, which
                            // counts from 1.
                            Schema::insert().readSnapshot (entry, otherThanDefaults (Schema::insert()));
                            // The entry points at the insert but holds the docked state as a value
                            // of its own, so that state has to be handed to the layout separately.
                            // Without this line it would never change in the session.
                            s.getWindowLayout().setInsertDocked (3, entry.docked); } },
        placeOf<R::Lane> (Schema::lane(), [] (Session& s) -> R::Lane& { return s.editModel().lanes[1]; }),
        placeOf<R::Send> (Schema::send(), [] (Session& s) -> R::Send& { return s.editModel().lanes[0].sends[0]; }),
        placeOf<R::Sequence> (Schema::sequence(), [] (Session& s) -> R::Sequence& { return s.editModel().sequences[1]; }),
        placeOf<R::Placement> (Schema::placement(), [] (Session& s) -> R::Placement& { return s.editModel().placements[0]; }),
        placeOf<R::AudioChannel> (Schema::audioChannel(), [] (Session& s) -> R::AudioChannel& { return s.editModel().audioChannels[1]; }),
        placeOf<R::AudioItem> (Schema::item(), [] (Session& s) -> R::AudioItem& { return s.editModel().audioItems[0]; }),
        placeOf<R::Envelope> (Schema::envelope(), [] (Session& s) -> R::Envelope& { return s.editModel().audioItems[0].envelopes[0]; }),
        placeOf<R::AutomationClip> (Schema::automation(), [] (Session& s) -> R::AutomationClip& { return s.editModel().automationClips[0]; }),
        placeOf<R::Marker> (Schema::marker(), [] (Session& s) -> R::Marker& { return s.editModel().markers[0]; }),
    };

    for (const auto& place : places)
    {
        // A new session for each kind keeps the changes of one record out of the step and the
        // comparison of the next.
        auto s = sessionWithEveryRecord();
        const auto before = place.form (*s);
        s->takeUndoSnapshot ({});
        place.setOtherThanDefaults (*s);
        // Read back from the record instead of reusing the values written, so redo is compared
        // with what the record really held.
        const auto changed = place.form (*s);

        // Every attribute the test changed differs from the record's first state.
        for (int i = 0; i < changed.getNumProperties(); ++i)
        {
            const auto name = changed.getPropertyName (i);
            // An attribute missing from the first state reads as empty text, so one that is
            // written only when it differs from its default counts as changed. A value that equals
            // the old one fails, because undoing it would prove nothing.
            EXPECT_NE (changed[name].toString(), before[name].toString()) << place.element << "." << name.toString() << " did not change";
        }

        ASSERT_TRUE (s->undo()) << place.element;
        // Compares the whole element, so an attribute that undo adds or leaves out fails just as a
        // wrong value does.
        EXPECT_EQ (place.form (*s).toXmlString(), before.toXmlString()) << place.element << " after undo";
        ASSERT_TRUE (s->redo()) << place.element;
        EXPECT_EQ (place.form (*s).toXmlString(), changed.toXmlString()) << place.element << " after redo";
    }
}
