#pragma once

// The rows of the plug-in bench: one of our bundles with its settings against
// one or more LV2 peers (run one after the other on the same audio, as a chain)
// with theirs. A new plug-in adds its rows to the table in BenchRows.cpp.

#include <string>
#include <utility>
#include <vector>

namespace bench
{
using Settings = std::vector<std::pair<std::string, std::string>>;

struct PeerSpec
{
    std::string uri;
    Settings ports; // control-port symbol, then a number or a scale-point label
    std::string fileProperty; // the file parameter given the row's room file (its label), if any
    // The key the plug-in takes that file by, where it differs from the
    // property its description declares (LSP 1.2.5 declares its convolvers'
    // files under a URI without the plug-in's path, and answers only to the
    // one with it). Empty: the declared property's URI.
    std::string fileKey;
};

struct Row
{
    std::string name;
    std::string bundle; // the bundle's file name in the Plugins folder
    Settings ours;      // parameter name as the host sees it, then the value as text
    std::vector<PeerSpec> peers;
    bool reference = false; // a peer shown for comparison, not a goal
    // A convolution row: the bench writes a stereo room of this many seconds to a
    // WAV file for the peers' file parameters and gives ours the same room in its state.
    double roomSeconds = 0.0;
    // A JACK program as the peer instead of LV2 plug-ins ("zita-rev1", or
    // "pass-through": the bench's own client that only copies, the floor of any
    // JACK client), run in a JACK server of the bench's own (JackPeer.h).
    std::string jackProgram;
    // The rate ours runs at (a row with peers keeps 48 kHz, theirs): the
    // same samples, taken as that many a second.
    double rate = 48000.0;
};

const std::vector<Row>& rows();
} // namespace bench
