// Every attribute of every descriptor table of the project document, walked
// generically: an element with each attribute at a value other than the one a
// missing attribute reads as is read into a record and written again, and each
// attribute must come back as it was. An attribute that is written but not
// read (or read into another member) comes back as its default and fails here.
#include "session/document/ProjectFileSchema.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace
{
    using namespace ProjectFileFields;
    namespace Schema = ProjectFileSchema;

    // Track ids "101".."164" name fake track pointers the tables only store and compare.
    struct FakeTracks
    {
        char storage[64] {};

        Tracks directory()
        {
            Tracks d;
            d.idOf = [this] (const engine::AudioTrack* t)
            {
                return juce::String (101 + (int) (reinterpret_cast<const char*> (t) - storage));
            };
            d.find = [this] (const juce::String& id) -> engine::AudioTrack*
            {
                auto i = id.getIntValue() - 101;
                return juce::isPositiveAndBelow (i, 64) ? reinterpret_cast<engine::AudioTrack*> (&storage[i]) : nullptr;
            };
            return d;
        }
    };

    // A fresh record of each kind; the views get storage of their own.
    template <typename R>
    void withFresh (const std::function<void (R&)>& use)
    {
        R record;
        use (record);
    }

    template <>
    void withFresh<Schema::ProjectLevel> (const std::function<void (Schema::ProjectLevel&)>& use)
    {
        SessionModel model;
        WindowLayout layout;
        Schema::ProjectLevel level { &model, &layout };
        use (level);
    }

    template <>
    void withFresh<Schema::InsertEntry> (const std::function<void (Schema::InsertEntry&)>& use)
    {
        SessionRecords::Insert insert;
        Schema::InsertEntry entry { &insert };
        use (entry);
    }

    // Attributes spelt by a function of their own need an example text here;
    // the others get one from their spelling, range and default. A region
    // marker's end must lie after its start.
    const std::map<juce::String, juce::String> examples {
        { "TOLVA_PROJECT.monitorDevices", "Out A||Out C" },
        { "GROUP.members", "1,3" },
        { "CHANNEL.outputChannels", "1:2;3:4" },
        { "ITEM.fx", "12!,15" },
        { "ITEM.recordedFrom", "Input 1 + 2" },
        { "ENVELOPE.points", "0:0;1.25:1" },
        { "AUTO.points", "0,0.5;4,1" },
        { "VIDEO.overlays", "0110" },
        { "MARKER.end", "9.5" },
        { "EVENTS.data", "0.5:64;1:-8192" },
    };

    template <typename R>
    juce::String exampleFor (const Table<R>& table, const Field<R>& f)
    {
        if (auto found = examples.find (juce::String (table.element) + "." + f.name); found != examples.end())
            return found->second;

        switch (f.spelling)
        {
            case Spelling::text:
            case Spelling::optionalText: return "a text";
            case Spelling::boolean:   return f.fallback != 0.0 ? "0" : "1";
            case Spelling::flag:      return "1";
            case Spelling::colour:    return "80123456";
            case Spelling::hexColour: return "ff00ff00";
            case Spelling::track:     return "105";
            case Spelling::real:
            case Spelling::single:    return juce::String (juce::jlimit (f.low, f.high, f.fallback + 1.5));
            case Spelling::integer:
                for (int step = 1; step < 20; ++step)
                    for (auto candidate : { (int) f.fallback + step, (int) f.fallback - step })
                        if (candidate >= f.low && candidate <= f.high && (f.accepts == nullptr || f.accepts (candidate)))
                            return juce::String (candidate);
                break;
            case Spelling::custom:
                break;
        }
        ADD_FAILURE() << table.element << "." << f.name << " needs an example text in this test";
        return {};
    }

    bool sameText (Spelling spelling, const juce::var& written, const juce::String& expected)
    {
        const bool numeric = spelling == Spelling::integer || spelling == Spelling::real || spelling == Spelling::single;
        return numeric ? written.toString().getDoubleValue() == expected.getDoubleValue() : written.toString() == expected;
    }

    template <typename R>
    void checkEveryAttributeComesBack (const Table<R>& table)
    {
        SCOPED_TRACE (table.element);
        FakeTracks fakeTracks;
        const auto tracks = fakeTracks.directory();

        juce::ValueTree given (table.element);
        for (const auto& f : table.fields)
            given.setProperty (f.name, exampleFor (table, f), nullptr);

        juce::ValueTree written (table.element), writtenAgain (table.element), fromNothing (table.element);
        withFresh<R> ([&] (R& r) { table.read (r, given, tracks); table.write (r, written, tracks); });
        withFresh<R> ([&] (R& r) { table.read (r, written, tracks); table.write (r, writtenAgain, tracks); });
        withFresh<R> ([&] (R& r) { table.read (r, juce::ValueTree (table.element), tracks); table.write (r, fromNothing, tracks); });

        for (const auto& f : table.fields)
        {
            const auto example = exampleFor (table, f);
            ASSERT_TRUE (written.hasProperty (f.name)) << f.name << " was not written";
            EXPECT_TRUE (sameText (f.spelling, written[f.name], example))
                << f.name << ": \"" << example << "\" came back as \"" << written[f.name].toString() << "\"";
            EXPECT_FALSE (fromNothing.hasProperty (f.name) && sameText (f.spelling, fromNothing[f.name], example))
                << f.name << ": the example is what a missing attribute reads as, so it proves nothing";
        }
        EXPECT_TRUE (written.isEquivalentTo (writtenAgain)) << "a second round changed " << written.toXmlString();

        // Each attribute is named once, so each is kept apart from unknown content once.
        std::set<juce::String> names;
        for (auto* n : table.knownAttributes())
            EXPECT_TRUE (names.insert (n).second) << n << " is named twice";
    }
}

TEST (ProjectFileTables, EveryAttributeOfEveryTableIsReadBackAsWritten)
{
    checkEveryAttributeComesBack (Schema::project());
    checkEveryAttributeComesBack (Schema::group());
    checkEveryAttributeComesBack (Schema::channel());
    checkEveryAttributeComesBack (Schema::insert());
    checkEveryAttributeComesBack (Schema::lane());
    checkEveryAttributeComesBack (Schema::send());
    checkEveryAttributeComesBack (Schema::sequence());
    checkEveryAttributeComesBack (Schema::placement());
    checkEveryAttributeComesBack (Schema::audioChannel());
    checkEveryAttributeComesBack (Schema::item());
    checkEveryAttributeComesBack (Schema::envelope());
    checkEveryAttributeComesBack (Schema::link());
    checkEveryAttributeComesBack (Schema::automation());
    checkEveryAttributeComesBack (Schema::marker());
    checkEveryAttributeComesBack (Schema::video());
    checkEveryAttributeComesBack (Schema::notes());
    checkEveryAttributeComesBack (Schema::events());
    checkEveryAttributeComesBack (Schema::cut());
    checkEveryAttributeComesBack (Schema::shot());
}
