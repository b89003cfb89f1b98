#pragma once

#include "session/document/ProjectEncodings.h"
#include "session/document/ProjectFile.h"

#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

/** The machinery of the project file's descriptor tables.

    Each element of the document that holds a record is described by one table:
    for every attribute its name, the member it holds, how it is spelt, the value
    a missing or damaged attribute reads as, and its range. One writer and one
    reader walk the table, so an attribute cannot be written and not read, and
    the attributes a table names are the ones kept apart from unknown content.
    The attributes are written in the table's order, which is the order the
    format has always had. Used on the message thread only. */
namespace ProjectFileFields
{
    using Tracks = ProjectFile::TrackDirectory;

    enum class Spelling
    {
        text,       // the text itself
        optionalText, // the text itself, absent when there is none
        integer,    // a whole number
        real,       // a double
        single,     // a number held in single precision, written as a float
        boolean,    // "1" or "0"
        flag,       // "1" when set, absent otherwise
        colour,     // eight upper-case hex digits
        hexColour,  // plain lower-case hex, absent when fully transparent
        track,      // the id text of an Edit track
        custom      // a text the field's own encode and decode make
    };

    template <typename R>
    struct Field
    {
        using Write = void (*) (const Field&, const R&, juce::ValueTree&, const Tracks&);
        using Read = void (*) (const Field&, R&, const juce::ValueTree&, const Tracks&);

        const char* name = "";
        Spelling spelling = Spelling::text;
        Write write = nullptr;
        Read read = nullptr;

        double fallback = 0.0;      // a missing (or not finite) number reads as this
        double low = -std::numeric_limits<double>::infinity();
        double high = std::numeric_limits<double>::infinity();
        bool omitDefault = false;   // not written while it holds the fallback (empty text, no track)
        bool fallbackFromRecord = false; // a missing number keeps what the record held before reading
        bool (*accepts) (int) = nullptr; // a whole number it refuses reads as the fallback
        bool (*when) (const R&) = nullptr; // written only when this holds
        bool outOfUndo = false;     // not in undo snapshots: undo leaves it as it is

        juce::String (*encode) (const R&) = nullptr;            // custom spelling
        void (*decode) (R&, const juce::String&) = nullptr;     // custom spelling
        const char* fallbackText = "";                          // custom: a missing attribute reads as this

        Field within (double lowest, double highest) const  { auto f = *this; f.low = lowest; f.high = highest; return f; }
        Field atLeast (double lowest) const                  { auto f = *this; f.low = lowest; return f; }
        Field omittedAtDefault() const                       { auto f = *this; f.omitDefault = true; return f; }
        Field defaultFromRecord() const                      { auto f = *this; f.fallbackFromRecord = true; return f; }
        Field accepting (bool (*test) (int)) const           { auto f = *this; f.accepts = test; return f; }
        Field writtenWhen (bool (*test) (const R&)) const    { auto f = *this; f.when = test; return f; }
        Field missingReadsAs (const char* text) const        { auto f = *this; f.fallbackText = text; return f; }
        Field keptOutOfUndo() const                          { auto f = *this; f.outOfUndo = true; return f; }

        /** Whether an undo snapshot holds it: every attribute but references to
            tracks (the Edit keeps its tracks through an undo) and those kept out. */
        bool isInSnapshots() const                           { return spelling != Spelling::track && ! outOfUndo; }
    };

    /** One element's table: its type, its attributes in the order they are
        written, the attributes and child types that code beside the table
        reads (older spellings, what saving adds), and the container the
        document keeps a list of these elements in. */
    template <typename R>
    struct Table
    {
        const char* element;
        std::vector<Field<R>> fields;
        UnknownContent::Names alsoKnown {};
        UnknownContent::Names children {};
        const char* container = "";

        UnknownContent::Names knownAttributes() const
        {
            UnknownContent::Names names;
            for (const auto& f : fields)
                names.push_back (f.name);
            names.insert (names.end(), alsoKnown.begin(), alsoKnown.end());
            return names;
        }

        void write (const R& record, juce::ValueTree& t, const Tracks& tracks = {}) const
        {
            for (const auto& f : fields)
                if (f.when == nullptr || f.when (record))
                    f.write (f, record, t, tracks);
        }

        void read (R& record, const juce::ValueTree& t, const Tracks& tracks = {}) const
        {
            for (const auto& f : fields)
                f.read (f, record, t, tracks);
        }

        /** Reads only the named attributes. */
        void read (R& record, const juce::ValueTree& t, std::initializer_list<const char*> names, const Tracks& tracks = {}) const
        {
            for (const auto& f : fields)
                for (auto* n : names)
                    if (juce::String (n) == f.name)
                        f.read (f, record, t, tracks);
        }

        /** The form an undo snapshot keeps of a record: the attributes
            Field::isInSnapshots() names, spelt as in the document. */
        void writeSnapshot (const R& record, juce::ValueTree& t) const
        {
            for (const auto& f : fields)
                if (f.isInSnapshots() && (f.when == nullptr || f.when (record)))
                    f.write (f, record, t, {});
        }

        void readSnapshot (R& record, const juce::ValueTree& t) const
        {
            for (const auto& f : fields)
                if (f.isInSnapshots())
                    f.read (f, record, t, {});
        }

        UnknownContent unknownIn (const juce::ValueTree& t) const
        {
            return UnknownContent::capture (t, knownAttributes(), children);
        }

        juce::ValueTree create (const R& record, const Tracks& tracks = {}) const
        {
            juce::ValueTree t (element);
            write (record, t, tracks);
            return t;
        }

        /** The element of a record that holds content this version does not
            know (R::unknown), with that content after the table's attributes. */
        juce::ValueTree createWithUnknown (const R& record, const Tracks& tracks = {}) const
        {
            auto t = create (record, tracks);
            record.unknown.restoreInto (t);
            return t;
        }

        R recordFrom (const juce::ValueTree& t, const Tracks& tracks = {}) const
        {
            R r;
            read (r, t, tracks);
            r.unknown = unknownIn (t);
            return r;
        }

        /** An element holding the snapshot form of a record (writeSnapshot). */
        juce::ValueTree snapshotOf (const R& record) const
        {
            juce::ValueTree t (element);
            writeSnapshot (record, t);
            return t;
        }

        R recordFromSnapshot (const juce::ValueTree& t) const
        {
            R r;
            readSnapshot (r, t);
            r.unknown = unknownIn (t);
            return r;
        }
    };

    //==============================================================================
    // A member, or a member reached through a pointer member of a view record
    // (`path<&View::model, &Model::value>`).
    template <typename> struct MemberOf;
    template <typename R, typename T> struct MemberOf<T R::*> { using Record = R; };

    template <auto First, auto... Rest>
    struct Path
    {
        using Record = typename MemberOf<decltype (First)>::Record;

        static auto& in (Record& r)
        {
            if constexpr (sizeof... (Rest) == 0)
                return r.*First;
            else
                return Path<Rest...>::in (*(r.*First));
        }

        static const auto& in (const Record& r)
        {
            if constexpr (sizeof... (Rest) == 0)
                return r.*First;
            else
                return Path<Rest...>::in (std::as_const (*(r.*First)));
        }
    };

    template <auto... M> using RecordOf = typename Path<M...>::Record;
    template <auto... M> using ValueOf = std::remove_cvref_t<decltype (Path<M...>::in (std::declval<RecordOf<M...>&>()))>;

    namespace detail
    {
        template <typename R>
        Field<R> make (const char* name, Spelling spelling, double fallback,
                       typename Field<R>::Write write, typename Field<R>::Read read)
        {
            Field<R> f;
            f.name = name;
            f.spelling = spelling;
            f.fallback = fallback;
            f.write = write;
            f.read = read;
            return f;
        }

        template <typename R>
        double numberFallback (const Field<R>& f, double current)
        {
            return f.fallbackFromRecord ? current : f.fallback;
        }

        // A number held as `Held`: a whole number as itself, a real in the
        // shortest text that reads back as the same `Held`.
        template <typename Held, auto... M>
        void writeNumber (const Field<RecordOf<M...>>& f, const RecordOf<M...>& r, juce::ValueTree& t, const Tracks&)
        {
            const auto v = (Held) Path<M...>::in (r);
            if (f.omitDefault && (double) v == f.fallback)
                return;
            if constexpr (std::is_floating_point_v<Held>)
                t.setProperty (f.name, ProjectEncodings::number (v), nullptr);
            else
                t.setProperty (f.name, v, nullptr);
        }

        template <auto... M>
        void readInteger (const Field<RecordOf<M...>>& f, RecordOf<M...>& r, const juce::ValueTree& t, const Tracks&)
        {
            auto& v = Path<M...>::in (r);
            const auto fallback = (int) numberFallback (f, (double) v);
            auto read = ProjectEncodings::readInt (t, f.name, fallback);
            if (f.accepts != nullptr && ! f.accepts (read))
                read = fallback;
            v = (int) juce::jlimit (f.low, f.high, (double) read);
        }

        template <typename Held, auto... M>
        void readReal (const Field<RecordOf<M...>>& f, RecordOf<M...>& r, const juce::ValueTree& t, const Tracks&)
        {
            auto& v = Path<M...>::in (r);
            const auto read = ProjectEncodings::readReal (t, f.name, numberFallback (f, (double) v));
            v = (ValueOf<M...>) (Held) juce::jlimit (f.low, f.high, read);
        }

        template <auto... M>
        void readBool (const Field<RecordOf<M...>>& f, RecordOf<M...>& r, const juce::ValueTree& t, const Tracks&)
        {
            Path<M...>::in (r) = ProjectEncodings::readBool (t, f.name, f.fallback != 0.0);
        }

        template <auto... M>
        void readColour (const Field<RecordOf<M...>>& f, RecordOf<M...>& r, const juce::ValueTree& t, const Tracks&)
        {
            Path<M...>::in (r) = t.hasProperty (f.name) ? ProjectEncodings::colourFromText (ProjectEncodings::readText (t, f.name))
                                                        : juce::Colour ((juce::uint32) f.fallback);
        }
    }

    template <auto... M>
    Field<RecordOf<M...>> text (const char* name)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::text, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                const auto& v = Path<M...>::in (r);
                if (! (f.omitDefault && v.isEmpty()))
                    t.setProperty (f.name, v, nullptr);
            },
            [] (const Field<R>& f, R& r, const juce::ValueTree& t, const Tracks&)
            {
                Path<M...>::in (r) = ProjectEncodings::readText (t, f.name);
            });
    }

    /** A text that may be missing altogether, which is not the same as empty. */
    template <auto... M>
    Field<RecordOf<M...>> optionalText (const char* name)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::optionalText, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                if (const auto& v = Path<M...>::in (r); v.has_value())
                    t.setProperty (f.name, *v, nullptr);
            },
            [] (const Field<R>& f, R& r, const juce::ValueTree& t, const Tracks&)
            {
                auto& v = Path<M...>::in (r);
                if (t.hasProperty (f.name))
                    v = ProjectEncodings::readText (t, f.name);
                else
                    v.reset();
            });
    }

    template <auto... M>
    Field<RecordOf<M...>> integer (const char* name, int fallback)
    {
        return detail::make<RecordOf<M...>> (name, Spelling::integer, fallback,
                                             detail::writeNumber<int, M...>, detail::readInteger<M...>);
    }

    template <auto... M>
    Field<RecordOf<M...>> real (const char* name, double fallback)
    {
        return detail::make<RecordOf<M...>> (name, Spelling::real, fallback,
                                             detail::writeNumber<double, M...>, detail::readReal<double, M...>);
    }

    /** A float member, or a double one kept in single precision. */
    template <auto... M>
    Field<RecordOf<M...>> single (const char* name, double fallback)
    {
        return detail::make<RecordOf<M...>> (name, Spelling::single, fallback,
                                             detail::writeNumber<float, M...>, detail::readReal<float, M...>);
    }

    template <auto... M>
    Field<RecordOf<M...>> boolean (const char* name, bool fallback)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::boolean, fallback ? 1.0 : 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                t.setProperty (f.name, (bool) Path<M...>::in (r), nullptr);
            },
            detail::readBool<M...>);
    }

    /** A switch that is off unless the element says "1". */
    template <auto... M>
    Field<RecordOf<M...>> flag (const char* name)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::flag, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                if (Path<M...>::in (r))
                    t.setProperty (f.name, "1", nullptr);
            },
            detail::readBool<M...>);
    }

    template <auto... M>
    Field<RecordOf<M...>> colour (const char* name, juce::uint32 fallback = 0)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::colour, (double) fallback,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                t.setProperty (f.name, ProjectEncodings::colourToText (Path<M...>::in (r)), nullptr);
            },
            detail::readColour<M...>);
    }

    /** A colour in plain lower-case hex, left out when fully transparent. */
    template <auto... M>
    Field<RecordOf<M...>> hexColour (const char* name)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::hexColour, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                const auto& c = Path<M...>::in (r);
                if (c.getAlpha() != 0)
                    t.setProperty (f.name, juce::String::toHexString ((juce::int64) c.getARGB()), nullptr);
            },
            detail::readColour<M...>);
    }

    template <auto... M>
    Field<RecordOf<M...>> track (const char* name)
    {
        using R = RecordOf<M...>;
        return detail::make<R> (name, Spelling::track, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks& tracks)
            {
                const auto* track = Path<M...>::in (r);
                if (! (f.omitDefault && track == nullptr))
                    t.setProperty (f.name, track != nullptr && tracks.idOf ? tracks.idOf (track) : juce::String(), nullptr);
            },
            [] (const Field<R>& f, R& r, const juce::ValueTree& t, const Tracks& tracks)
            {
                const auto ref = ProjectEncodings::readText (t, f.name);
                Path<M...>::in (r) = ref.isNotEmpty() && tracks.find ? tracks.find (ref) : nullptr;
            });
    }

    /** A value of the record that its own pair of functions spells as one text. */
    template <typename R>
    Field<R> custom (const char* name, juce::String (*encode) (const R&), void (*decode) (R&, const juce::String&))
    {
        auto f = detail::make<R> (name, Spelling::custom, 0.0,
            [] (const Field<R>& f, const R& r, juce::ValueTree& t, const Tracks&)
            {
                t.setProperty (f.name, f.encode (r), nullptr);
            },
            [] (const Field<R>& f, R& r, const juce::ValueTree& t, const Tracks&)
            {
                f.decode (r, t.hasProperty (f.name) ? ProjectEncodings::readText (t, f.name) : juce::String (f.fallbackText));
            });
        f.encode = encode;
        f.decode = decode;
        return f;
    }
}
