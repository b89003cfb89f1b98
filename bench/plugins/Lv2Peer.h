#pragma once

// One LV2 plug-in of another maker, run through lilv as a measured peer: its
// control ports at their defaults with the row's settings over them, its atom
// ports fed an empty sequence, its audio ports on the bench's buffers, and a
// worker that does its work at once. Message thread only (the bench has one thread).

#include <lilv/lilv.h>
#include <lv2/worker/worker.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
/** The lilv world with every installed bundle loaded, and the host features
    (URID map and unmap, block-length options) peers are instantiated with. */
class Lv2World
{
public:
    Lv2World();
    ~Lv2World();

    LilvWorld* get() const noexcept { return world; }
    const LilvPlugin* find (const std::string& uri) const;

    /** A number for a URI (the URID map feature). */
    unsigned map (const std::string& uri);
    const char* unmap (unsigned id) const;

    /** The feature list for a sample rate and block size. */
    const LV2_Feature* const* features (double sampleRate, int maxBlockSize);

private:
    LilvWorld* world = nullptr;
    std::map<std::string, unsigned> ids;
    std::vector<std::string> uris;
    struct Features;
    std::unique_ptr<Features> f;
};

class Lv2Peer
{
public:
    /** Instantiates `uri` at the rate and block size; `error` says why not when
        it returns null. A setting names a control port by symbol and gives a
        number or one of the port's scale-point labels. `fileProperty`, when
        given, is the label (or the end of the URI) of one of the file
        parameters the plug-in declares writable (patch:writable, of range
        atom:Path): the first block's control input carries it a patch:Set of
        `filePath`, as a host's file chooser would send it, and the restored
        state holds it. `fileKey`, when given, is the URI both use in place of
        the declared property's. */
    static std::unique_ptr<Lv2Peer> create (Lv2World&, const std::string& uri,
                                            const std::vector<std::pair<std::string, std::string>>& settings,
                                            double sampleRate, int maxBlockSize, std::string& error,
                                            const std::string& fileProperty = {}, const std::string& filePath = {},
                                            const std::string& fileKey = {});
    ~Lv2Peer();

    std::string name() const;

    /** Processes one block: two channels in, two out (a mono peer's one channel
        is fed the left). `in` and `out` may not be the same buffers. */
    void process (const float* const* in, float* const* out, int numSamples);

    /** The settings as the ports hold them, for the bench's settings listing. */
    std::string describeSettings() const;

private:
    Lv2Peer() = default;
    void deliverWork();

    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;          // one per port (only control ports' are used)
    std::vector<std::string> symbols;
    std::vector<std::string> settingSymbols;
    std::vector<int> audioIns, audioOuts, atomIns, atomOuts;
    std::vector<std::vector<float>> scratch; // for audio and CV ports beyond the first two
    std::vector<std::vector<unsigned char>> atomBuffers;
    unsigned chunkType = 0, sequenceType = 0;
    // The file to send in the first block's control input (0: none, or sent).
    unsigned fileKey = 0;
    std::string fileLabel, filePath;
    Lv2World* world = nullptr;
    // The worker (LV2 worker extension), for peers that ask for one.
    LV2_Worker_Schedule schedule {};
    LV2_Feature scheduleFeature {};
    std::vector<const LV2_Feature*> featureList;
    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<unsigned char>> responses;
    int maxBlock = 0;
    bool active = false;
};
} // namespace bench
