#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/EditItemID.h"
#include "engine/hosting/PluginHost.h"
#include "engine/hosting/PluginIdentifiers.h"
#include "engine/hosting/PluginWindowState.h"
#include "engine/hosting/Selectable.h"
#include "engine/util/MidiMessageArray.h"
#include "engine/time/TempoMap.h"
#include "engine/time/TimeRange.h"

namespace engine
{

class PluginList;

/** The list a plug-in sits in (a track's, a clip's or the Edit's master list), as
    the plug-in sees it. The Edit's PluginList implements it; the track or clip
    of a list is the model's to tell (engine::getTrackOf, getClipOf in
    model/PluginList.h), so hosting names neither. Message thread. */
class PluginOwner
{
public:
    virtual ~PluginOwner() = default;

    virtual bool isMasterList() const = 0;
};

/** What a plug-in is made from: its host (the Edit), its PLUGIN state and whether
    it is new (true) or loaded from a saved state (false). */
struct PluginCreationInfo
{
    PluginCreationInfo (PluginHost& h, const juce::ValueTree& s, bool isNew) : host (h), state (s), isNewPlugin (isNew) {}

    PluginHost& host;
    juce::ValueTree state;
    bool isNewPlugin;
};

struct PluginInitialisationInfo
{
    double startTime = 0.0;
    double sampleRate = 44100.0;
    int blockSizeSamples = 512;
};

/** One block of processing handed to Plugin::applyToBuffer. */
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr;     // may be null: then there is nothing to do
    juce::AudioChannelSet destBufferChannels;
    int bufferStartSample = 0;
    int bufferNumSamples = 0;                           // -1 means the whole buffer
    MidiMessageArray* bufferForMidiMessages = nullptr;
    double midiBufferOffset = 0.0;                      // seconds to add to message time stamps
    TimeRange editTime;                                 // the block's Edit time
    bool isPlaying = false, isScrubbing = false, isRendering = false;
    bool allowBypassedProcessing = false;
    bool isBufferClear = false;                         // the destination holds silence
    /** The call is one piece of a block cut where automation or modulation moves
        the plug-in's parameters (a new value for each piece): a plug-in that
        smooths its parameters ramps across the piece, so it follows the curve
        rather than trailing it by its smoothing time. */
    bool parametersMoving = false;
    /** While parameters move: the call is the rest of the piece the last call
        started (a block ended inside it), at the same values; a plug-in carries on
        its ramp instead of starting one. */
    bool continuesPiece = false;
    /** While parameters move: the length of the whole piece this call starts (a
        plug-in that ramps reaches the piece's values at its end; the block may cut
        it, and the next call continues it); 0: the call's own length. */
    int pieceLength = 0;
    /** More pieces of the same block follow this call, each starting where this
        one ends, and the caller reads none of the buffer until the call without
        the flag: a plug-in may hold this call's work until then and do the
        block's pieces together. */
    bool morePiecesFollow = false;

    /** Where the plug-in is on the timeline, for a hosted plug-in's play head: plain
        data the graph holds, never the live model. */
    struct Position
    {
        juce::int64 timelineSample = 0;                 // at destBuffer's sample 0 (not bufferStartSample)
        double sampleRate = 44100.0;
        bool isLooping = false;
        juce::int64 loopStartSample = 0, loopEndSample = 0;
        const TempoMap* tempoMap = nullptr;             // null: no musical position is known
    };
    Position position;

    /** What came in, delayed by the plug-in's latency and laid out like destBuffer
        (the same sample positions), for a dry path that lines up with the processed
        signal; null when the caller keeps none. */
    const juce::AudioBuffer<float>* delayedDry = nullptr;
    /** The plug-in is switched off but handles that itself (getsBypassedByItself). */
    bool bypassed = false;

    int getNumSamples() const noexcept
    {
        return bufferNumSamples >= 0 ? bufferNumSamples
                                     : (destBuffer != nullptr ? destBuffer->getNumSamples() - bufferStartSample : 0);
    }
};

/** One piece of a block that a moving curve of a single parameter cut, handed
    over with the block's other pieces (Plugin::applyToPieces): the samples
    [start, start + length) of the block at `value`, as one applyToBuffer call
    with parametersMoving, continuesPiece and pieceLength would have had them. */
struct AutomationPiece
{
    int start = 0, length = 0, pieceLength = 0;
    bool continues = false;
    float value = 0.0f;
};

/** Base of every processor on a track, a clip or the master list: the engine's own
    (volume and pan, level meter, aux send and return), hosted outside plug-ins and
    the program's built-in types.

    A plug-in is reference counted and lives in its PLUGIN state tree: every setting
    is a property there, so saving, loading and undoing the Edit saves, loads and
    undoes the plug-in. Created, changed and deleted on the message thread;
    applyToBuffer runs on audio threads between initialise and deinitialise. */
class Plugin : public juce::ReferenceCountedObject,
               public Selectable,
               protected juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;
    using Array = juce::ReferenceCountedArray<Plugin>;

    explicit Plugin (const PluginCreationInfo&);
    ~Plugin() override;

    /** The Edit it belongs to, as far as a plug-in needs to know it. */
    PluginHost& host;
    juce::ValueTree state;

    EditItemID itemID;
    EditItemID getItemID() const noexcept                   { return itemID; }

    /** A PLUGIN element of a type, for creating a plug-in. */
    static juce::ValueTree create (const juce::String& type);

    //==============================================================================
    // Identity
    virtual juce::String getName() const                     { return const_cast<Plugin*> (this)->getPluginType(); }
    virtual juce::String getPluginType() = 0;
    juce::String getSelectableDescription() override        { return getName(); }
    virtual juce::String getShortName (int suggestedMaxLength);
    virtual juce::String getVendor()                        { return "Tolva"; }
    virtual juce::String getIdentifierString()              { return getPluginType(); }

    //==============================================================================
    // Processing
    virtual void initialise (const PluginInitialisationInfo&) {}
    virtual void deinitialise() {}
    /** Silence at once (playback restarted or jumped). Message thread, or whoever
        owns the plug-in while nothing processes it. */
    virtual void reset() {}
    /** Audio thread: playback stopped or jumped. A plug-in that cannot reset there
        asks for it where it can (a hosted one, on the message thread). */
    virtual void resetRequestedByPlayback() noexcept {}
    /** Message thread: an offline render runs it (true) or it is back to real time. */
    virtual void setNonRealtime (bool) {}
    /** Message thread: whether, switched off, it still runs and makes its own dry
        signal (a VST3 with a bypass parameter), so the graph need not. */
    virtual bool getsBypassedByItself()                     { return false; }
    virtual void applyToBuffer (const PluginRenderContext&) {}
    /** Message thread: whether, with this parameter the only one automated and
        `numChannels` channels to work on, the plug-in takes a block's pieces in one
        call (applyToPieces) rather than a call a piece; the parameter's value is
        then set once, to the last piece's, after the call. */
    virtual bool takesPiecesOf (const AutomatableParameter&, int /*numChannels*/) const { return false; }
    /** Audio thread: the block of `rc` (its whole buffer, no MIDI) in the pieces
        given, in order, each at its value of the parameter takesPiecesOf agreed to;
        the same sound as one applyToBuffer call a piece. */
    virtual void applyToPieces (const PluginRenderContext&, const AutomationPiece*, int /*numPieces*/) {}

    virtual int getNumOutputChannelsGivenInputs (int numInputChannels)  { return numInputChannels; }
    virtual bool producesAudioWhenNoAudioInput()            { return isSynth(); }
    virtual void getChannelNames (juce::StringArray* ins, juce::StringArray* outs);
    virtual bool takesAudioInput()                          { return true; }
    virtual bool takesMidiInput()                           { return false; }
    virtual bool isSynth()                                  { return false; }
    virtual double getLatencySeconds()                      { return 0.0; }
    virtual double getTailLength() const                    { return 0.0; }

    /** Prepares the plug-in for playback: records the rate and block size, then
        calls initialise. The playback graph calls this, and so may tests. */
    void baseClassInitialise (const PluginInitialisationInfo&);
    void baseClassDeinitialise();
    bool isInitialised() const noexcept                     { return initialiseCount > 0; }
    double getSampleRate() const noexcept                   { return sampleRate; }
    int getBlockSize() const noexcept                       { return blockSizeSamples; }

    /** Processing time scaled to the block time, 0..1, updated by audio threads. */
    float getCpuUsage() const noexcept                      { return cpuUsage.load (std::memory_order_relaxed); }
    void applyToBufferWithTiming (const PluginRenderContext&);
    /** applyToPieces, timed as a whole block is. */
    void applyToPiecesWithTiming (const PluginRenderContext&, const AutomationPiece*, int numPieces);

    //==============================================================================
    // State
    /** Writes anything the plug-in keeps outside its tree (a hosted instance's chunk)
        into the tree. */
    virtual void flushPluginStateToValueTree() {}
    /** Applies a saved state (a preset, a paste, a recreated plug-in). */
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&) {}

    juce::UndoManager* getUndoManager() const noexcept;

    /** Tells the host that the plug-in changed in a way that needs saving. */
    void changed() override;
    /** True when changed since its state was last flushed. */
    bool hasChangedSinceLastFlush() const noexcept          { return changedSinceFlush.load(); }
    void markFlushed() noexcept                             { changedSinceFlush = false; }
    /** Any thread: the plug-in's outside state moved (a hosted instance's settings). */
    void markStateChanged() noexcept                        { changedSinceFlush = true; }

    //==============================================================================
    // Enable and processing switches
    virtual bool canBeDisabled()                            { return true; }
    bool isEnabled() const;
    void setEnabled (bool);
    /** Any thread (the audio thread too): isEnabled, as the tree last said. */
    bool isEnabledForAudio() const noexcept                 { return enabledForAudio.load (std::memory_order_relaxed); }

    /** Off releases what the plug-in holds (a hosted instance); on loads it again. */
    bool isProcessingEnabled() const;
    virtual void setProcessingEnabled (bool);

    //==============================================================================
    // Parameters
    AutomatableParameter::Ptr addParam (const juce::String& paramID, const juce::String& name,
                                        juce::NormalisableRange<float> range,
                                        std::function<juce::String (float)> valueToText = {},
                                        std::function<float (const juce::String&)> textToValue = {});
    void addAutomatableParameter (AutomatableParameter::Ptr);

    int getNumAutomatableParameters() const noexcept        { return automatableParams.size(); }
    AutomatableParameter::Ptr getAutomatableParameter (int index) const     { return automatableParams[index]; }
    AutomatableParameter::Ptr getAutomatableParameterByID (const juce::String& paramID) const;
    AutomatableParameter::Ptr getAutomatableParameterByName (const juce::String& name) const;
    const AutomatableParameter::Array& getAutomatableParameters() const noexcept { return automatableParams; }

    //==============================================================================
    // Where it sits
    PluginOwner* getOwnerList() const noexcept              { return ownerList; }

    /** Takes the plug-in out of its list; it stays alive while references hold it and
        can be inserted into another list (also on a clip). */
    void removeFromParent();
    /** Takes it out and closes its window. */
    void deleteFromParent();

    //==============================================================================
    // Side-chain
    /** Not in a rack and either more than 2 inputs or more inputs than outputs. */
    virtual bool canSidechain();
    EditItemID getSidechainSourceID() const;
    void setSidechainSourceID (EditItemID);

    struct Wire { int sourceChannel = 0, destChannel = 0; };
    int getNumWires() const;
    Wire getWire (int index) const;
    void makeConnection (int sourceChannel, int destChannel, juce::UndoManager* = nullptr);
    bool breakConnection (int sourceChannel, int destChannel);
    /** Chooses a default side-chain wiring: the source's first two channels into the
        inputs after the main ones. */
    void guessSidechainRouting();

    //==============================================================================
    // Window
    struct WindowState;
    std::unique_ptr<WindowState> windowState;
    void showWindowExplicitly();
    void closeWindowExplicitly();
    bool isWindowShowing() const;

    struct EditorComponent;
    virtual std::unique_ptr<EditorComponent> createEditor()  { return {}; }

protected:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    AutomatableParameter::Array automatableParams;

private:
    friend class PluginList;
    PluginOwner* ownerList = nullptr;
    double sampleRate = 44100.0;
    int blockSizeSamples = 512;
    int initialiseCount = 0;
    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<bool> changedSinceFlush { false };
    std::atomic<bool> enabledForAudio { true };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Plugin)
    JUCE_DECLARE_NON_COPYABLE (Plugin)
};

/** The window state that knows its plug-in. */
struct Plugin::WindowState : public PluginWindowState
{
    /** Takes the window's place from the plug-in's state when it keeps one. */
    explicit WindowState (Plugin&);
    Plugin& plugin;

    /** Also writes the top-left into the plug-in's state (windowX, windowY,
        outside the undo history) and tells the host the plug-in changed. */
    void recordWindowBounds (juce::Rectangle<int>) override;
};

/** Base of the editors of built-in plug-ins, shown inside the program's plug-in window. */
struct Plugin::EditorComponent : public juce::Component
{
    virtual bool allowWindowResizing()                       { return false; }
    virtual juce::ComponentBoundsConstrainer* getBoundsConstrainer() { return nullptr; }
};

} // namespace engine
