#pragma once

namespace engine
{
    class AudioTrack;
    class Plugin;
    class Track;
}

/** The three options on the Edit's own state that the engine's graph builder
    reads when it next builds a graph (engine/graph/GraphBuilder.h,
    GraphOptionIDs): `tolvaStereoOut` and `tolvaKeyOnly` on a track,
    `tolvaReduce` on a plug-in. They are saved with the project and set without
    undo; a missing one reads as false. Message thread. */
namespace SessionGraphOptions
{
    /** Takes a bus-only track's fader and meter off, so that a mono clip stays
        one channel through the chain, and has the track leave as two identical
        channels (`tolvaStereoOut`). Does nothing while the environment variable
        TOLVA_NO_LEAN is defined, with any value or none. */
    void makeLeanStereo (engine::AudioTrack&);

    /** The track's own output is silent while its sends and side-chain send
        still carry it (`tolvaKeyOnly`); off removes the property. */
    void setKeyOnly (engine::Track&, bool keyOnly);

    /** Sets the key-only option on a track for as long as it lives (a render
        of chosen tracks), and takes it off again, as it was, at the end. */
    class ScopedKeyOnly
    {
    public:
        explicit ScopedKeyOnly (engine::Track&);
        ~ScopedKeyOnly();

    private:
        engine::Track& track;
        bool hadIt;

        ScopedKeyOnly (const ScopedKeyOnly&) = delete;
        ScopedKeyOnly& operator= (const ScopedKeyOnly&) = delete;
    };
}
