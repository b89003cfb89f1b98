/*
 * Lists the room library and makes a room's impulse response by computation. The table of ids is
 * expanded once into specifications: a hash of the id spreads the decays and ratios, and the
 * decays are ranked into fixed dry, medium and live classes. A response is then synthesised from a
 * specification by summing reflections, banded noise and a direct impulse, and rebuilding them
 * until the measured decay meets the specified one. The id also seeds the noise, so a renamed room
 * sounds different.
 */
#include "plugins/ambiro/dsp/AmbiroRoomCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

namespace ambiro
{
namespace
{
constexpr double storedRate = 48000.0;

struct CategoryRooms
{
    const char* category;
    double typicalRt; // seconds: where the category's rooms sit among the others
    const char* ids;  // blank-separated; "name-1..4" stands for every number in between
};

// A stereo room's id must carry its category after "stereo-", in lower case with dashes for
// blanks, since nameOf cuts that many characters off. The order here is also the catalogue's
// order.
const CategoryRooms categoryRooms[] = {
    { "Home", 0.45, "mit-a-frame-cabin mit-baby-s-room mit-bathroom-1..2 mit-bedroom-1..3 mit-cabin-living-room "
                    "mit-dining-room-1..2 mit-entrance-hall mit-home-gym but-hotel-room-far but-hotel-room-near "
                    "mit-house-hallway-1..2 mit-kitchen-1..2 mit-large-living-room mit-laundry-room mit-living-room-1..3 "
                    "mit-master-bedroom mit-shower mit-small-bathroom" },
    { "Offices & meeting rooms", 0.4, "mit-conference-room-1..2 mit-doctor-s-office mit-examination-room "
                    "mit-hospital-waiting-room but-hotel-conference-room-far but-hotel-conference-room-near "
                    "but-meeting-room-c236-far but-meeting-room-c236-near mit-office-1..2 but-office-l207-far "
                    "but-office-l207-near but-office-l212-far but-office-l212-near but-office-q301-far but-office-q301-near "
                    "mit-office-bathroom mit-office-foyer-1..2 mit-office-kitchen mit-small-office" },
    { "Classrooms & lecture halls", 0.7, "mit-auditorium mit-classroom-1..6 mit-computer-room mit-drama-room "
                    "but-lecture-room-d105-far but-lecture-room-d105-near but-lecture-room-e112-far but-lecture-room-e112-near" },
    { "Halls, corridors & stairs", 1.1, "mit-atrium-1..3 mit-hotel-ballroom mit-indoor-swimming-pool mit-long-corridor-1..2 "
                    "mit-public-library mit-school-hallway mit-school-stairwell mit-stairwell-1..2 but-stairwell-l227-far "
                    "but-stairwell-l227-near mit-student-lounge-1..2 mit-university-hallway-1..3 mit-weight-room" },
    { "Shops, bars & restaurants", 0.55, "mit-art-gallery-1..2 mit-bar-1..4 mit-bookstore mit-cafeteria "
                    "mit-camp-dining-hall-1..2 mit-coffee-shop-1..2 mit-department-store mit-dry-cleaners "
                    "mit-fast-food-restaurant mit-ice-cream-parlor-1..2 mit-mall-food-court mit-movie-theater mit-pizzeria-1..2 "
                    "mit-restaurant-1..2 mit-sandwich-shop mit-supermarket-1..2 mit-toy-store mit-wine-bar" },
    { "Cars & transit", 0.5, "mit-car-1..2 mit-home-garage mit-parking-garage mit-subway-station-large "
                    "mit-subway-station-small mit-subway-train-1..3 mit-train-station-hall" },
    { "Outside", 0.12, "mit-back-porch mit-bike-path mit-brick-amphitheater mit-bridge-over-a-river mit-campus-outdoors "
                    "mit-city-street-1..2 mit-courtyard mit-doorstep mit-driveway mit-field-1..2 mit-forest-1..3 mit-front-yard "
                    "mit-grassy-field mit-parking-lot mit-path-by-a-reservoir mit-suburban-street-1..3" },
    { "Studio room (variable)", 0.45, "arni-studio-room-1..6" },
    { "Cars", 0.07, "stereo-cars-firetruck stereo-cars-ford-ka stereo-cars-ibiza stereo-cars-opel-corsa stereo-cars-passat "
                    "stereo-cars-peugeot-partner stereo-cars-renault-kangoo stereo-cars-van" },
    { "Cathedrals", 4.5, "stereo-cathedrals-cathedral-1..8" },
    { "Concert Halls", 2.2, "stereo-concert-halls-concert-hall-1..8 stereo-concert-halls-orchestra-hall-1..6" },
    { "Indoors", 0.5, "stereo-indoors-attic-1..2 stereo-indoors-bathroom-1..3 stereo-indoors-bedroom-1..5 "
                    "stereo-indoors-classroom-1..3 stereo-indoors-garage-1..2 stereo-indoors-gym stereo-indoors-hall "
                    "stereo-indoors-kitchen-1..3 stereo-indoors-living-room-1..4 stereo-indoors-office-1..9 "
                    "stereo-indoors-room-1..2 stereo-indoors-storage-1..3 stereo-indoors-study-1..2" },
    { "Outdoors", 0.9, "stereo-outdoors-close-building stereo-outdoors-distant-building stereo-outdoors-forest-1..2 "
                    "stereo-outdoors-long-alley stereo-outdoors-street" },
    { "Through Wall", 0.6, "stereo-through-wall-through-wall-1..13" },
};

/** Rooms whose figures are fixed; the rest are spread around them. */
struct Pinned { const char* id; double rt, drr; };
const Pinned pinned[] = {
    { "mit-conference-room-1", 0.379, 4.4 },
    { "but-hotel-room-far", 0.888, -18.0 },
    { "but-hotel-room-near", 0.379, -0.3 },
    { "arni-studio-room-1", 0.436, -6.5 },
    { "stereo-concert-halls-concert-hall-1", 2.616, -20.4 },
    { "stereo-cathedrals-cathedral-8", 8.171, -25.9 },
    { "mit-front-yard", 0.011, 18.0 },
    { "mit-car-1", 0.05, 22.9 },
};

// The 32-bit FNV-1a hash, wrapping on overflow. It feeds the figures, the box and the noise seed,
// so a change here alters the whole library.
std::uint32_t hashOf (const std::string& s)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

// A value from 0 to 0.99999 in steps of 0.00001, fixed by the string and the salt. Different salts
// give one id separate values for its decay, ratio and box.
double unitOf (const std::string& s, std::uint32_t salt) { return (double) ((hashOf (s) ^ salt) * 2654435761u % 100000u) / 100000.0; }

std::vector<std::string> expandIds (const char* text)
{
    std::vector<std::string> ids;
    std::istringstream in (text);
    std::string word;
    while (in >> word)
    {
        const auto dots = word.find ("..");
        if (dots == std::string::npos)
        {
            ids.push_back (word);
            continue;
        }
        // For "mit-bedroom-1..3" the last dash before the dots ends the stem "mit-bedroom-", and 1
        // and 3 are read as the bounds, giving three ids. std::stoi throws if no number stands
        // there.
        const auto dash = word.rfind ('-', dots);
        const int from = std::stoi (word.substr (dash + 1, dots - dash - 1)), to = std::stoi (word.substr (dots + 2));
        for (int n = from; n <= to; ++n)
            ids.push_back (word.substr (0, dash + 1) + std::to_string (n));
    }
    return ids;
}

std::string nameOf (const std::string& id, const std::string& category, bool stereo)
{
    std::string rest = id;
    if (stereo)
    {
        // "stereo-" and the category's own words come first.
        std::string slug;
        for (char c : category)
            slug += c == ' ' ? '-' : (char) std::tolower ((unsigned char) c);
        // For "Concert Halls" this drops 7 + 13 + 1 = 21 characters, turning
        // "stereo-concert-halls-concert-hall-1" into "concert-hall-1".
        rest = id.substr (std::string ("stereo-").size() + slug.size() + 1);
    }
    else
        rest = id.substr (id.find ('-') + 1);
    std::string suffix;
    for (const char* end : { "-far", "-near" })
        if (rest.size() > std::strlen (end) && rest.compare (rest.size() - std::strlen (end), std::string::npos, end) == 0)
        {
            suffix = std::string (", ") + (end + 1);
            rest.resize (rest.size() - std::strlen (end));
        }
    std::string name;
    bool startOfWord = true;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        char c = rest[i];
        if (c == '-')
        {
            // "baby-s-room" is "Baby's room".
            if (i + 2 < rest.size() && rest[i + 1] == 's' && rest[i + 2] == '-')
            {
                name += "'s";
                // Steps over the "s" only; the dash after it comes round next and becomes the
                // blank.
                ++i;
                continue;
            }
            name += ' ';
            startOfWord = true;
            continue;
        }
        const bool capital = name.empty() || (stereo && startOfWord);
        name += capital ? (char) std::toupper ((unsigned char) c) : c;
        startOfWord = false;
    }
    // Room codes such as "c236" read in capitals.
    for (size_t i = 1; i + 1 < name.size(); ++i)
        if (name[i - 1] == ' ' && std::isalpha ((unsigned char) name[i]) && std::isdigit ((unsigned char) name[i + 1]))
            name[i] = (char) std::toupper ((unsigned char) name[i]);
    return name + suffix;
}

// Works in passes whose order matters: the ranking needs the nominal decays, the ratios need the
// ranked ones, and the feel and length need the final, rounded figure.
std::vector<RoomSpec> buildCatalogue()
{
    std::vector<RoomSpec> rooms;
    for (const auto& group : categoryRooms)
        for (const auto& id : expandIds (group.ids))
        {
            RoomSpec r;
            r.id = id;
            r.category = group.category;
            const bool stereo = id.rfind ("stereo-", 0) == 0;
            r.source = stereo ? "tolva" : id.substr (0, id.find ('-'));
            r.name = nameOf (id, r.category, stereo);
            r.channels = stereo ? 2 : 1;
            r.section = stereo ? "Stereo" : "";
            r.place = r.source == "mit" ? "Boston area, USA"
                    : r.source == "but" ? "Brno, Czech Republic"
                    : r.source == "arni" ? "Aalto Acoustics Lab, Espoo, Finland" : r.category;
            r.srcRate = r.source == "mit" ? 32000.0 : r.source == "but" ? 16000.0 : r.source == "arni" ? 44100.0 : 48000.0;
            // A nominal decay: the category's, spread by a factor of up to three.
            r.rt = group.typicalRt * std::pow (3.0, 2.0 * unitOf (id, 0x51) - 1.0);
            // Moves a far position up the ranking. The nominal decay is a sort key, replaced below
            // by the pinned or the ranked figure.
            if (id.find ("-far") != std::string::npos)
                r.rt *= 1.3;
            rooms.push_back (std::move (r));
        }

    // Decays: 77 dry (< 0.3 s), 99 medium (< 0.8 s) and 60 live rooms,
    // ordered as the nominal decays are, the pinned rooms where they are.
    std::map<std::string, const Pinned*> pins;
    for (const auto& p : pinned)
        pins[p.id] = &p;
    // Must add up to the number of rooms, 236 at present: a larger sum would index past the end of
    // free, a smaller one would leave the longest rooms on their nominal decays. A room added to
    // the table needs one of these raised by one.
    const int classSize[3] = { 77, 99, 60 };
    // The gaps between the ranges keep a ranked decay clear of the limits at 0.3 and 0.8 s, so the
    // feel worked out after rounding agrees with the class.
    const double bounds[3][2] = { { 0.02, 0.29 }, { 0.31, 0.79 }, { 0.82, 7.4 } };
    auto classOf = [] (double rt) { return rt < 0.3 ? 0 : rt < 0.8 ? 1 : 2; };
    int pinnedIn[3] {};
    std::vector<size_t> free;
    for (size_t i = 0; i < rooms.size(); ++i)
    {
        if (auto it = pins.find (rooms[i].id); it != pins.end())
        {
            rooms[i].rt = it->second->rt;
            rooms[i].drr = it->second->drr;
            ++pinnedIn[classOf (rooms[i].rt)];
        }
        else
            free.push_back (i);
    }
    std::stable_sort (free.begin(), free.end(), [&] (size_t a, size_t b) { return rooms[a].rt < rooms[b].rt; });
    size_t at = 0;
    for (int c = 0; c < 3; ++c)
    {
        const int n = classSize[c] - pinnedIn[c];
        for (int k = 0; k < n; ++k, ++at)
        {
            // Even steps in the logarithm: of the 75 dry places left by the pinned rooms, k = 37
            // gives u = 0.5 and sqrt (0.02 * 0.29), about 0.076 s. The test on n avoids dividing
            // by zero for a single place.
            const double u = n > 1 ? (double) k / (n - 1) : 0.5;
            rooms[free[at]].rt = bounds[c][0] * std::pow (bounds[c][1] / bounds[c][0], u);
        }
    }
    // Direct-to-reverberant ratios: falling with the decay, spread a little.
    for (size_t i : free)
    {
        auto& r = rooms[i];
        // A decay of 0.3 s gives 4 dB and one of 3 s gives -12 dB, each with up to 4 dB either way
        // from the hash.
        double drr = 4.0 - 16.0 * std::log10 (r.rt / 0.3) + 8.0 * (unitOf (r.id, 0x77) - 0.5);
        if (r.id.find ("-far") != std::string::npos)
            drr -= 6.0;
        r.drr = std::round (std::clamp (drr, -25.0, 22.0) * 10.0) / 10.0;
    }
    for (auto& r : rooms)
    {
        // A recording of at most 1.87 s carries a decay of at most about 1.6 s.
        if (r.channels == 1 && r.rt > 1.6 && pins.count (r.id) == 0)
            r.rt = 1.2 + 0.4 * unitOf (r.id, 0x99);
        // A mono decay shortened above lands between 1.2 and 1.6 s and is still live, so the class
        // counts hold.
        r.rt = std::round (r.rt * 1000.0) / 1000.0;
        r.feel = r.rt < 0.3 ? "Dry" : r.rt < 0.8 ? "Medium" : "Live";
        // Long enough for the decay to reach the floor of a recording.
        if (r.channels == 1)
            r.length = std::clamp (1.25 * r.rt + 0.037, 0.051, 1.87);
        else
            r.length = std::clamp (1.1 * r.rt + 0.25, 0.495, 6.0);
    }
    return rooms;
}

/** A uniform value in [-1, 1). */
double bipolar (std::mt19937& g) { return (double) (g() >> 8) * (2.0 / 16777216.0) - 1.0; }
} // namespace

const std::vector<RoomSpec>& roomCatalogue()
{
    // Built on the first call, while other threads wait, and kept until the program ends, so
    // references to it stay valid.
    static const std::vector<RoomSpec> rooms = buildCatalogue();
    return rooms;
}

const std::vector<std::string>& roomCredits()
{
    static const std::vector<std::string> credits {
        "Rooms after the MIT Acoustical Reverberation Scene Statistics Survey (2016): synthesised by Tolva, not recorded",
        "Rooms after the BUT ReverbDB database (2019): synthesised by Tolva, not recorded",
        "Rooms after the variable acoustics room Arni, Aalto Acoustics Lab (2022): synthesised by Tolva, not recorded",
        "Stereo rooms: Tolva's own IR library", // synthesised as well
    };
    return credits;
}

RoomFigures measureRoom (const Channels& channels, double rate)
{
    const auto envelope = rootSumSquareOf (channels);
    const double rt = decayTime (envelope, rate);
    // A decay that can't be measured arrives as NaN. Returned as 0 it counts as too short in
    // synthesiseRoom's search, which then tries a longer one; NaN would steer it shorter.
    return { std::isfinite (rt) ? rt : 0.0, directToReverberant (envelope, findOnset (envelope, rate), rate) };
}

// Fixes the reflections and the noise first, then searches for the design decay whose measured
// decay matches room.rt. The two differ because the bands decay at different rates and the direct
// sound and reflections are measured too.
Channels synthesiseRoom (const RoomSpec& room)
{
    const double rate = storedRate;
    const int length = std::max (16, (int) std::lround (room.length * rate));
    const int onset = (int) (0.001 * rate); // the file starts 1 ms before the direct sound
    const int start = onset + (int) (0.003 * rate); // reflections and tail come after the direct window
    // The noise is drawn through bipolar rather than a standard distribution, whose results may
    // differ between libraries; the generator's own output is fixed by the C++ standard.
    std::mt19937 random (hashOf (room.id));

    // The room's box, from its decay: a small room for a short decay.
    const double side = std::clamp (3.0 * std::sqrt (std::max (room.rt, 0.02) / 0.4), 1.5, 40.0);
    // A decay of 0.4 s gives a side of 3 m, four times that decay 6 m. The last dimension is half
    // the side up to 7.5 m and grows by a tenth of it beyond.
    const double box[3] = { side * (0.8 + 0.4 * unitOf (room.id, 1)), side * (0.7 + 0.3 * unitOf (room.id, 2)),
                            std::min (side * 0.5, 3.0 + side * 0.1) };
    struct Tap { int at; double gain; int channel; };
    std::vector<Tap> reflections;
    for (int c = 0; c < room.channels; ++c)
        for (int axis = 0; axis < 3; ++axis)
            for (int order = 1; order <= 3; ++order)
                for (int sign : { -1, 1 })
                {
                    // A distance in metres, 0.25 or 0.75 of the dimension per order; channel 1
                    // gets 0.05 more, which sets the sides apart. For 3 m, order 1, sign -1 and
                    // channel 0 it is 0.75 m: 2.19 ms or 104 samples after start, at gain 0.7 /
                    // 1.75 = 0.4.
                    const double extra = order * box[axis] * (0.5 + 0.25 * sign + 0.05 * c);
                    const double delay = std::max (extra / 343.0, 0.0002);
                    reflections.push_back ({ start + (int) (delay * rate), std::pow (0.7, order) / (1.0 + extra), c });
                }

    // Three bands of noise, each to decay at its own rate (lows longer).
    std::vector<std::array<Samples, 3>> bands;
    // Drawn and split once, ahead of the search: every trial reshapes the same noise, so the
    // measured decay moves with the design decay and not with a new draw.
    for (int c = 0; c < room.channels; ++c)
    {
        Samples noise ((size_t) length, 0.0f);
        for (int i = start; i < length; ++i)
            noise[(size_t) i] = (float) bipolar (random);
        bands.push_back (splitBands (noise, 300.0, 3000.0, rate));
    }
    const double tilt[3] = { 1.15, 1.0, 0.75 + 0.2 * unitOf (room.id, 3) };

    auto build = [&] (double design) {
        Channels x ((size_t) room.channels, Samples ((size_t) length, 0.0f));
        for (int c = 0; c < room.channels; ++c)
            for (int b = 0; b < 3; ++b)
            {
                // 6.9078 is the natural logarithm of 1000, so the amplitude is down 60 dB after
                // design * tilt seconds.
                const double perSample = -6.9078 / (design * tilt[b] * rate);
                for (int i = start; i < length; ++i)
                {
                    // Rises from 0.1 at start to 1 after 1.8 ms, or 87 samples.
                    const double buildUp = std::min (1.0, (i - start) / (0.002 * rate) + 0.1);
                    x[(size_t) c][(size_t) i] += (float) (bands[(size_t) c][(size_t) b][(size_t) i] * std::exp ((i - start) * perSample) * buildUp);
                }
            }
        for (const auto& t : reflections)
            if (t.at < length)
                x[(size_t) t.channel][(size_t) t.at] += (float) (t.gain * std::exp ((t.at - start) * -6.9078 / (design * rate)));
        // The direct sound at the level that gives the room's ratio.
        double reverberant = 0.0;
        for (auto& c : x)
            for (int i = onset + (int) (0.0025 * rate); i < length; ++i)
                reverberant += (double) c[(size_t) i] * c[(size_t) i];
        // The direct sound is one sample per channel, and the division shares its energy among
        // them. At -20 dB it holds a hundredth of the reverberant energy, which changes with the
        // decay, so each trial works it out afresh.
        const double direct = std::sqrt (std::pow (10.0, room.drr / 10.0) * reverberant / room.channels);
        for (auto& c : x)
            c[(size_t) onset] = (float) direct;
        return x;
    };

    // Search the design decay (in the logarithm) for the measured one.
    double lo = std::log (0.0005), hi = std::log (40.0);
    Channels best;
    for (int step = 0; step < 60; ++step)
    {
        // Halving in the logarithm starts at sqrt (0.0005 * 40), about 0.14 s. It relies on the
        // measured decay growing with the design decay.
        const double mid = 0.5 * (lo + hi);
        auto x = build (std::exp (mid));
        const double rt = measureRoom (x, rate).rt;
        // Kept before the test, so if 60 steps don't meet the tolerance the last trial is the one
        // returned.
        best = std::move (x);
        if (std::abs (rt - room.rt) < 2.5e-5 + 1e-5 * room.rt)
            break;
        (rt < room.rt ? lo : hi) = mid;
    }
    // Stored as 24-bit: the loudest sample at 0.9, every sample on a step of
    // 2^-23, so the room made here and the one read from its file are the
    // same to the bit (a 24-bit FLAC holds those values exactly).
    float peak = 0.0f;
    for (auto& c : best)
        for (auto v : c)
            peak = std::max (peak, std::abs (v));
    // One factor for all channels keeps the stereo balance and the direct-to-reverberant ratio; a
    // silent response is left alone, as its peak can't be divided by.
    if (peak > 0.0f)
        for (auto& c : best)
            for (auto& v : c)
                v = (float) storedStepsOf (v * (0.9f / peak)) * storedStep;
    return best;
}
} // namespace ambiro
