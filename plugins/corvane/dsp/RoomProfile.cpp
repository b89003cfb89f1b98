/*
 * Converts a room record to a JSON object and back, with text forms for one line and for files.
 * Non-finite numbers are written as null, since JSON has no form for them, and reading turns null
 * into the default of the particular field. Reading does not fail: a missing key or a value of the
 * wrong type also ends in a default. A new field has to be added to both toVar and fromVar, or it
 * is lost on a round trip.
 */
#include "plugins/corvane/dsp/RoomProfile.h"

#include <cmath>

namespace corvane
{
namespace
{
template <std::size_t N>
juce::var floatsToVar (const std::array<float, N>& values)
{
    juce::Array<juce::var> list;
    // A null keeps its place in the list, so later values stay with their own bands.
    for (float v : values)
        list.add (std::isfinite (v) ? juce::var ((double) v) : juce::var());
    return list;
}

// Text and booleans are refused here because juce::var would otherwise quietly convert them to
// numbers.
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

template <std::size_t N>
void varToFloats (const juce::var& value, std::array<float, N>& out)
{
    // Filling first covers a missing key, a value that is no array and a short list; entries
    // beyond N are ignored.
    out.fill (RoomProfile::notMeasured);
    if (const auto* list = value.getArray())
        for (int i = 0; i < juce::jmin ((int) N, list->size()); ++i)
            if (isNumber (list->getReference (i)))
                out[(std::size_t) i] = (float) (double) list->getReference (i);
}

juce::String jsonOf (const RoomProfile& p, bool oneLine)
{
    return juce::JSON::toString (RoomProfile::toVar (p), oneLine, 15);
}
} // namespace

RoomProfile RoomProfile::initial()
{
    RoomProfile p;
    p.rt60.fill (0.3f);
    p.ltas_db.fill (notMeasured);
    p.adr_ltas_db.fill (notMeasured);
    return p;
}

juce::var RoomProfile::toVar (const RoomProfile& p)
{
    // The juce::var returned at the end takes over this reference-counted object, so nothing here
    // deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("version", 1);
    o->setProperty ("name", p.name);
    o->setProperty ("hasRoom", p.hasRoom);
    o->setProperty ("rt60", floatsToVar (p.rt60));
    o->setProperty ("drr_db", std::isfinite (p.drr_db) ? juce::var ((double) p.drr_db) : juce::var());
    o->setProperty ("noise_db", std::isfinite (p.noise_db) ? juce::var ((double) p.noise_db) : juce::var());
    o->setProperty ("ltas_db", floatsToVar (p.ltas_db));
    o->setProperty ("hasAdr", p.hasAdr);
    o->setProperty ("adr_ltas_db", floatsToVar (p.adr_ltas_db));
    o->setProperty ("confidence", p.confidence);
    o->setProperty ("seconds", std::isfinite (p.seconds) ? juce::var (p.seconds) : juce::var());
    o->setProperty ("decays", p.decays);
    return juce::var (o);
}

RoomProfile RoomProfile::fromVar (const juce::var& v)
{
    RoomProfile p;
    p.name = v["name"].isString() ? v["name"].toString() : juce::String();
    p.hasRoom = (bool) v["hasRoom"];

    // varToFloats marks gaps as NaN, but a band time needs a usable number, so a separate array is
    // read and patched. [0.5, null] gives 0.5 s and then 0.3 s in the six other bands.
    std::array<float, octaveBands> rt {};
    varToFloats (v["rt60"], rt);
    for (std::size_t b = 0; b < rt.size(); ++b)
        p.rt60[b] = std::isfinite (rt[b]) ? rt[b] : 0.3f;

    const auto drr = v["drr_db"];
    p.drr_db = isNumber (drr) && std::isfinite ((double) drr) ? (float) (double) drr : 0.0f;
    // Indexing gives an empty value both for a missing key and for null, so hasProperty tells them
    // apart; a missing key keeps the member's -60.
    if (const auto* object = v.getDynamicObject(); object != nullptr && object->hasProperty ("noise_db"))
    {
        const auto noise = v["noise_db"];
        p.noise_db = isNumber (noise) && std::isfinite ((double) noise) ? (float) (double) noise : 0.0f;
    }

    varToFloats (v["ltas_db"], p.ltas_db);
    p.hasAdr = (bool) v["hasAdr"];
    varToFloats (v["adr_ltas_db"], p.adr_ltas_db);
    p.confidence = v["confidence"].isString() ? v["confidence"].toString() : juce::String();
    const auto seconds = v["seconds"];
    p.seconds = isNumber (seconds) && std::isfinite ((double) seconds) ? (double) seconds : 0.0;
    const auto decays = v["decays"];
    // The limit is applied to the double because converting one outside the int range is
    // undefined; 1e12 becomes 1,000,000,000.
    p.decays = isNumber (decays) ? (int) juce::jlimit (-1.0e9, 1.0e9, (double) decays) : 0;
    return p;
}

juce::String RoomProfile::toJsonLine (const RoomProfile& p)
{
    return jsonOf (p, true);
}

// Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn them
// into CR CR LF.
juce::String RoomProfile::toJsonFile (const RoomProfile& p)
{
    // JUCE writes its own line ends; room files carry CR LF whatever it picks.
    return jsonOf (p, false).replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace corvane
