#include "session/document/ProjectFileSchema.h"

#include <algorithm>

using namespace ProjectFileFields;
using namespace ProjectEncodings;
using R = SessionRecords;

namespace
{
    // The values spelt as lists inside one attribute.

    juce::String monitorDevicesText (const ProjectFileSchema::ProjectLevel& p)
    {
        return p.model->monitorDevices.joinIntoString ("|");
    }

    void readMonitorDevices (ProjectFileSchema::ProjectLevel& p, const juce::String& text)
    {
        auto& devices = p.model->monitorDevices;
        devices = split (text, '|');
        while (devices.size() < 3)
            devices.add ({});
    }

    juce::String membersText (const R::Vca& v)
    {
        juce::StringArray members;
        for (auto m : v.members)
            members.add (juce::String (m));
        return members.joinIntoString (",");
    }

    void readMembers (R::Vca& v, const juce::String& text)
    {
        v.members.clear();
        for (const auto& entry : split (text, ','))
            if (auto m = entry.getIntValue(); m > 0)
                v.members.push_back (m);
    }

    juce::String outputChannelsText (const R::Channel& c)
    {
        juce::StringArray entries;
        for (const auto& [output, insert] : c.outputChannels)
            entries.add (juce::String (output) + ":" + juce::String (insert));
        return entries.joinIntoString (";");
    }

    // Later entries for the same output win.
    void readOutputChannels (R::Channel& c, const juce::String& text)
    {
        c.outputChannels.clear();
        for (const auto& entry : split (text, ';'))
            if (entry.containsChar (':'))
                c.outputChannels[entry.upToFirstOccurrenceOf (":", false, false).getIntValue()]
                    = entry.fromFirstOccurrenceOf (":", false, false).getIntValue();
    }

    // Where a take came from is shown to the user as it is stored. Desktop
    // audio was once named for Windows' own sound; a project saved then shows
    // it in the words the recorder uses now.
    juce::String recordedFromText (const R::AudioItem& item)
    {
        return item.recordedFrom;
    }

    void readRecordedFrom (R::AudioItem& item, const juce::String& text)
    {
        if (text == "Windows sound")
            item.recordedFrom = "Desktop audio, without Tolva's own";
        else if (text == "All Windows sound")
            item.recordedFrom = "All desktop audio";
        else
            item.recordedFrom = text;
    }

    juce::String fxText (const R::AudioItem& item)
    {
        return item.fx.joinIntoString (",");
    }

    void readFx (R::AudioItem& item, const juce::String& text)
    {
        item.fx.clear();
        for (const auto& entry : split (text, ','))
            if (entry.trim().isNotEmpty())
                item.fx.add (entry);
    }

    // Lists of points: entries "first<between>second" parted by ';'.
    template <typename Point, typename Spell>
    juce::String pointsText (const std::vector<Point>& points, Spell&& spell)
    {
        juce::StringArray entries;
        for (const auto& p : points)
            entries.add (spell (p));
        return entries.joinIntoString (";");
    }

    /** Calls `take` with the halves of each entry; `second` is null for an entry without the separator. */
    template <typename Take>
    void forEachPoint (const juce::String& text, juce::juce_wchar between, Take&& take)
    {
        for (const auto& entry : split (text, ';'))
        {
            const auto at = entry.indexOfChar (between);
            const auto second = entry.substring (at + 1);
            take (at < 0 ? entry : entry.substring (0, at), at < 0 ? nullptr : &second);
        }
    }

    juce::String envelopePointsText (const R::Envelope& e)
    {
        return pointsText (e.points, [] (const R::EnvelopePoint& p) { return number (p.time) + ":" + number (p.value); });
    }

    // An entry without a value is left out.
    void readEnvelopePoints (R::Envelope& e, const juce::String& text)
    {
        e.points.clear();
        forEachPoint (text, ':', [&e] (const juce::String& first, const juce::String* second)
        {
            if (second != nullptr)
                e.points.push_back ({ textToReal (first), (float) juce::jlimit (0.0, 1.0, textToReal (*second)) });
        });
        std::stable_sort (e.points.begin(), e.points.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });
    }

    // A value is held in single precision (the reader rounds it so), and is spelt so.
    juce::String automationPointsText (const R::AutomationClip& clip)
    {
        return pointsText (clip.points, [] (const R::AutomationPoint& p) { return number (p.position) + "," + number ((float) p.value); });
    }

    // An entry without a value is a point at zero.
    void readAutomationPoints (R::AutomationClip& clip, const juce::String& text)
    {
        clip.points.clear();
        forEachPoint (text, ',', [&clip] (const juce::String& first, const juce::String* second)
        {
            R::AutomationPoint p;
            p.position = textToReal (first);
            if (second != nullptr)
                p.value = (double) (float) textToReal (*second);
            clip.points.push_back (p);
        });
    }

    juce::String controllerPointsText (const ProjectFileSchema::ControllerEvents& e)
    {
        return pointsText (e.points, [] (const R::ControllerPoint& p) { return number (p.beat) + ":" + juce::String (p.value); });
    }

    // An entry without a value is a point at zero.
    void readControllerPoints (ProjectFileSchema::ControllerEvents& e, const juce::String& text)
    {
        e.points.clear();
        forEachPoint (text, ':', [&e] (const juce::String& first, const juce::String* second)
        {
            R::ControllerPoint p;
            p.beat = textToReal (first);
            if (second != nullptr)
                p.value = second->getIntValue();
            e.points.push_back (p);
        });
    }

    juce::String overlaysText (const VideoLink& v)            { return v.overlaysText(); }
    void readOverlays (VideoLink& v, const juce::String& text) { v.setOverlaysFromText (text); }

    bool isMasterFormat (int channels) { return channels == 1 || channels == 2 || channels == 6 || channels == 8; }
    bool isMonitorMode (int mode)      { return mode == 0 || mode == 1; }
}

namespace ProjectFileSchema
{
    using P = ProjectLevel;
    using M = SessionModel;
    using W = WindowLayout;

    const Table<ProjectLevel>& project()
    {
        // "version" is written by the document itself; "originalFile" by saving.
        // Undo leaves what saving sets and where the loudness window is.
        static const Table<ProjectLevel> table { "TOLVA_PROJECT", {
            integer<&P::model, &M::currentSequence> ("currentSequence", 0).atLeast (0),
            boolean<&P::model, &M::routeToMixer> ("routeToMixer", false),
            integer<&P::model, &M::scaleRoot> ("scaleRoot", 0).within (0, 11),
            boolean<&P::layout, &W::masterDocked> ("masterDocked", false),
            colour<&P::model, &M::masterColour> ("masterColour", M::defaultMasterColour),
            integer<&P::model, &M::loudnessPreset> ("loudnessPreset", 0).within (0, M::loudnessPresetCount - 1),
            integer<&P::model, &M::loudnessDialogue> ("loudnessDialogue", 0),
            boolean<&P::layout, &W::loudnessShown> ("loudnessShown", true).keptOutOfUndo(),
            boolean<&P::model, &M::ownFolder> ("ownFolder", false).keptOutOfUndo(),
            boolean<&P::layout, &W::loudnessFloating> ("loudnessFloating", false).keptOutOfUndo(),
            text<&P::layout, &W::loudnessWindow> ("loudnessWindow").omittedAtDefault().keptOutOfUndo(),
            integer<&P::model, &M::masterFormat> ("masterFormat", 2).accepting (isMasterFormat),
            integer<&P::model, &M::monitorMode> ("monitorMode", 0).accepting (isMonitorMode),
            custom<P> ("monitorDevices", monitorDevicesText, readMonitorDevices),
            integer<&P::model, &M::scaleType> ("scaleType", 0).within (0, 12),
        }, { "version", "originalFile" }, rootChildren };
        return table;
    }

    const Table<R::Vca>& group()
    {
        using V = R::Vca;
        static const Table<V> table { "GROUP", {
            text<&V::name> ("name"),
            colour<&V::colour> ("colour"),
            custom<V> ("members", membersText, readMembers),
            boolean<&V::link> ("link", true),
            single<&V::vcaDb> ("vcaDb", 0.0),
            boolean<&V::mute> ("mute", false),
            track<&V::bus> ("bus"),
            integer<&V::busOutput> ("busOutput", 0),
        }, {}, {}, "GROUPS" };
        return table;
    }

    const Table<R::Channel>& channel()
    {
        using C = R::Channel;
        constexpr auto isControl = [] (const C& c) { return c.control; };
        // The relative form of "sample" is added by saving. Undo leaves the
        // sample, which the sampler holds and relinking and saving move.
        static const Table<C> table { "CHANNEL", {
            text<&C::name> ("name"),
            boolean<&C::instrument> ("instrument", false),
            custom<C> ("outputChannels", outputChannelsText, readOutputChannels)
                .writtenWhen ([] (const C& c) { return ! c.outputChannels.empty(); }),
            flag<&C::control> ("control"),
            integer<&C::port> ("port", 1).within (1, 16).writtenWhen (isControl),
            integer<&C::controlChannel> ("controlChannel", 1).within (1, 16).writtenWhen (isControl),
            integer<&C::midiIn> ("midiIn", 0),
            boolean<&C::enabled> ("enabled", true),
            real<&C::rackKey> ("rackKey", 0.0).defaultFromRecord(),
            text<&C::sample> ("sample").keptOutOfUndo(),
            integer<&C::rootNote> ("rootNote", 60),
            integer<&C::mixer> ("mixer", 0),
            colour<&C::colour> ("colour"),
            track<&C::track> ("track"),
        }, { "sampleRel" }, {}, "CHANNELS" };
        return table;
    }

    const Table<InsertEntry>& insert()
    {
        using E = InsertEntry;
        using I = R::Insert;
        static const Table<E> table { "INSERT", {
            text<&E::insert, &I::name> ("name"),
            colour<&E::insert, &I::colour> ("colour"),
            track<&E::insert, &I::track> ("track"),
            flag<&E::docked> ("docked"),
            integer<&E::insert, &I::format> ("format", 2).omittedAtDefault(),
        }, {}, {}, "INSERTS" };
        return table;
    }

    const Table<R::Lane>& lane()
    {
        using L = R::Lane;
        static const Table<L> table { "LANE", {
            text<&L::name> ("name"),
            colour<&L::colour> ("colour"),
            boolean<&L::mute> ("mute", false),
            boolean<&L::solo> ("solo", false),
            integer<&L::mixer> ("mixer", 0),
            integer<&L::monitor> ("monitor", 2),
            integer<&L::height> ("height", 54).within (34, 300),
            integer<&L::input> ("input", 0).atLeast (0),
            integer<&L::inputChannel> ("inputChannel", 0).within (0, 2),
            integer<&L::playChannel> ("playChannel", -1),
            text<&L::systemSound> ("systemSound").omittedAtDefault(),
            integer<&L::channels> ("channels", 2).within (1, 64),
            boolean<&L::parentSend> ("parentSend", true),
            flag<&L::video> ("video"),
            track<&L::bus> ("bus").omittedAtDefault(),
        }, {}, { "SEND" }, "LANES" };
        return table;
    }

    const Table<R::Send>& send()
    {
        using S = R::Send;
        static const Table<S> table { "SEND", {
            integer<&S::kind> ("kind", 0).within (0, 2),
            integer<&S::dest> ("dest", 0),
            text<&S::device> ("device"),
            single<&S::gain> ("gain", 0.0),
            boolean<&S::muted> ("muted", false),
            integer<&S::source> ("source", 0).within (0, 63),
            integer<&S::count> ("count", 0).within (0, 64),
            integer<&S::destChannel> ("destChannel", 0).within (0, 63),
        } };
        return table;
    }

    const Table<R::Sequence>& sequence()
    {
        using S = R::Sequence;
        static const Table<S> table { "SEQUENCE", {
            text<&S::name> ("name"),
        }, {}, { notes().element, events().element }, "SEQUENCES" };
        return table;
    }

    const Table<R::Placement>& placement()
    {
        using Pl = R::Placement;
        static const Table<Pl> table { "P", {
            integer<&Pl::seq> ("seq", 0),
            integer<&Pl::lane> ("lane", 0),
            real<&Pl::start> ("start", 0.0),
            real<&Pl::offset> ("offset", 0.0),
            real<&Pl::length> ("length", 0.0),
            boolean<&Pl::muted> ("muted", false),
        }, {}, {}, "PLACEMENTS" };
        return table;
    }

    const Table<R::AudioChannel>& audioChannel()
    {
        using A = R::AudioChannel;
        static const Table<A> table { "ACH", {
            text<&A::name> ("name"),
            integer<&A::mixer> ("mixer", 0),
            track<&A::track> ("track"),
        }, {}, {}, "AUDIOCHANNELS" };
        return table;
    }

    const Table<R::AudioItem>& item()
    {
        using I = R::AudioItem;
        // "gain" is the one volume of older files (read beside the table);
        // the relative form of "file" is added by saving.
        static const Table<I> table { "ITEM", {
            text<&I::file> ("file"),
            integer<&I::lane> ("lane", 0),
            integer<&I::channel> ("channel", 0),
            real<&I::start> ("start", 0.0),
            real<&I::offset> ("offset", 0.0),
            real<&I::length> ("length", 0.0),
            real<&I::fadeIn> ("fadeIn", 0.0),
            real<&I::fadeOut> ("fadeOut", 0.0),
            integer<&I::fadeInType> ("fadeInType", 1),
            integer<&I::fadeOutType> ("fadeOutType", 1),
            single<&I::edgeVolume> ("edgeVolume", 0.0),
            single<&I::waveVolume> ("waveVolume", 0.0).omittedAtDefault(),
            single<&I::knobGain> ("knobGain", 0.0).omittedAtDefault(),
            boolean<&I::muted> ("muted", false),
            single<&I::pan> ("pan", 0.0),
            single<&I::pitch> ("pitch", 0.0),
            real<&I::speed> ("speed", 1.0),
            integer<&I::stretch> ("stretch", 0),
            integer<&I::channelMode> ("channelMode", 0).atLeast (0).omittedAtDefault(),
            flag<&I::invertPhase> ("invertPhase"),
            boolean<&I::reverse> ("reverse", false),
            boolean<&I::locked> ("locked", false),
            boolean<&I::loop> ("loop", false),
            boolean<&I::followTempo> ("followTempo", false),
            real<&I::tempoBpm> ("tempoBpm", 0.0),
            real<&I::snapOffset> ("snapOffset", 0.0),
            custom<I> ("recordedFrom", recordedFromText, readRecordedFrom),
            single<&I::lowCut> ("lowCut", 0.0).omittedAtDefault(),
            single<&I::highCut> ("highCut", 0.0).omittedAtDefault(),
            integer<&I::declick> ("declick", 0).within (-3, 3).omittedAtDefault(),
            custom<I> ("fx", fxText, readFx).writtenWhen ([] (const I& i) { return ! i.fx.isEmpty(); }),
            flag<&I::video> ("video"),
        }, { "gain", "fileRel" }, { "ENVELOPE" }, "AUDIOITEMS" };
        return table;
    }

    const Table<R::Envelope>& envelope()
    {
        using E = R::Envelope;
        static const Table<E> table { "ENVELOPE", {
            text<&E::plugin> ("plugin"),
            text<&E::param> ("param"),
            text<&E::name> ("name"),
            boolean<&E::visible> ("visible", true),
            custom<E> ("points", envelopePointsText, readEnvelopePoints),
        } };
        return table;
    }

    const Table<R::ControllerLink>& link()
    {
        using L = R::ControllerLink;
        static const Table<L> table { "LINK", {
            text<&L::target> ("target"),
            integer<&L::type> ("type", 0).within (0, 2),
            integer<&L::channel> ("channel", 1).within (1, 16),
            integer<&L::number> ("number", 0).within (0, 127),
            text<&L::device> ("device"),
        }, {}, {}, "CONTROLLERS" };
        return table;
    }

    const Table<R::AutomationClip>& automation()
    {
        using A = R::AutomationClip;
        static const Table<A> table { "AUTO", {
            text<&A::target> ("target"),
            text<&A::name> ("name"),
            integer<&A::lane> ("lane", 0),
            real<&A::start> ("start", 0.0),
            real<&A::length> ("length", 0.0),
            boolean<&A::muted> ("muted", false),
            custom<A> ("points", automationPointsText, readAutomationPoints),
        }, {}, {}, "AUTOMATION" };
        return table;
    }

    const Table<R::Marker>& marker()
    {
        using Mk = R::Marker;
        static const Table<Mk> table { "MARKER", {
            real<&Mk::start> ("start", 0.0).atLeast (0.0),
            real<&Mk::end> ("end", -1.0).writtenWhen ([] (const Mk& m) { return m.isRegion(); }),
            text<&Mk::name> ("name"),
            hexColour<&Mk::colour> ("colour"),
        }, {}, {}, "MARKERS" };
        return table;
    }

    const Table<VideoLink>& video()
    {
        using V = VideoLink;
        // The relative form of "file" is added by saving.
        static const Table<V> table { "VIDEO", {
            text<&V::file> ("file"),
            real<&V::fps> ("fps", 25.0),
            real<&V::startTimecode> ("startTimecode", 0.0),
            real<&V::offset> ("offset", 0.0),
            boolean<&V::locked> ("locked", true),
            boolean<&V::sound> ("sound", false),
            integer<&V::pull> ("pull", 0),
            custom<V> ("overlays", overlaysText, readOverlays).missingReadsAs ("1100"),
            integer<&V::audioChannel> ("audioChannel", -1),
            single<&V::volume> ("volume", 0.0),
            boolean<&V::muted> ("muted", false),
            real<&V::duration> ("duration", 0.0),
            text<&V::soundFile> ("soundFile").omittedAtDefault(),
            integer<&V::soundChannel> ("soundChannel", -1),
            boolean<&V::cutsScanned> ("cutsScanned", false),
            text<&V::cutsFrom> ("cutsFrom").omittedAtDefault(),
        }, { "fileRel" }, { cut().element, shot().element } };
        return table;
    }

    const Table<NoteList>& notes()
    {
        using N = NoteList;
        static const Table<N> table { "NOTES", {
            integer<&N::channel> ("channel", -1),
            text<&N::data> ("data"),
        } };
        return table;
    }

    const Table<ControllerEvents>& events()
    {
        using E = ControllerEvents;
        static const Table<E> table { "EVENTS", {
            integer<&E::channel> ("channel", 0),
            integer<&E::controller> ("controller", 0),
            custom<E> ("data", controllerPointsText, readControllerPoints),
            optionalText<&E::target> ("target"),
        } };
        return table;
    }

    const Table<Cut>& cut()
    {
        static const Table<Cut> table { "CUT", {
            real<&Cut::time> ("time", 0.0),
        } };
        return table;
    }

    const Table<Shot>& shot()
    {
        static const Table<Shot> table { "SHOT", {
            integer<&Shot::index> ("index", 0).within (0, 9999),
            text<&Shot::name> ("name"),
        } };
        return table;
    }
}
