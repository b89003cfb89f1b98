/*
 * Walks the arguments once, left to right, and overwrites the matching fields of an Options that
 * starts at its defaults, so a repeated flag's last value wins. Flags that carry a value pull it
 * through one shared helper, and an unknown flag ends the process.
 */
#include "bench/plugins/BenchOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace bench
{
Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves the loop's own index, so the value is not read again as a flag. With no argument
        // left it yields "", which atof and atoi turn into 0: a bare --seconds becomes 0.1.
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--seconds")
            o.seconds = std::max (0.1, std::atof (next().c_str()));
        else if (a == "--rounds")
            o.rounds = std::max (1, std::atoi (next().c_str()));
        else if (a == "--blocks")
        {
            o.blockSizes.clear();
            std::istringstream list (next());
            // Items that are not positive numbers are dropped: "64,x,512" gives 64 and 512.
            for (std::string item; std::getline (list, item, ',');)
                if (std::atoi (item.c_str()) > 0)
                    o.blockSizes.push_back (std::atoi (item.c_str()));
        }
        else if (a == "--row")
            o.rowFilter = next();
        else if (a == "--settings")
            o.showSettings = true;
        else if (a == "--plugins")
            o.pluginsDir = juce::File (next());
        else if (a == "--idle")
            o.idleSeconds = std::max (1.0, std::atof (next().c_str()));
        else if (a == "--null")
            o.nullAgainst = juce::File (next());
        else if (a == "--null-hosts")
            o.nullHosts = true;
        else if (a == "--signal")
            o.voice = next() == "voice";
        else if (a == "--vst3-host")
        {
            const auto host = next();
            // Each word switches off the other host; anything else, "both" included, leaves both
            // on.
            o.juceHost = host != "thin";
            o.thinHost = host != "juce";
        }
        else
        {
            std::cout << "tolva_bench_plugins [--seconds 60] [--rounds 5] [--blocks 64,512] [--row text] [--settings]\n"
                         "                    [--plugins <folder of our VST3 bundles>] [--idle <seconds>] [--null <folder>]\n"
                         "                    [--null-hosts] [--vst3-host both|thin|juce] [--signal pink|voice]\n";
            std::exit (a == "--help" ? 0 : 2);
        }
    }
    return o;
}
} // namespace bench
