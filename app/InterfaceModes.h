#pragma once

// The interface and picture modes of the command line: a window opened on a
// generated project that stays up until the user quits ("--pianoroll-ui",
// "--item-ui", "--mixer-ui"), the controls picture ("--widgets-png") and the
// late hook TOLVA_JACK. Each mode has a builder that makes its objects and
// hands them back, so the tests build them in-process; the run functions put
// them into the application's mode slots, where shutdown deletes them in its
// fixed order (the windows and the feed before the project). Closing a mode's
// window quits the program: the windows themselves only hide on close, and a
// mode with nothing on screen would otherwise never end. Message thread.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioItemWindow;
class MixerWindow;
class PianoRollWindow;
class Session;
class SurroundPannerWindow;
class TolvaDAWApplication;
namespace engine { class DeviceManager; class Engine; }

namespace CommandLineModes::Interface
{
//==============================================================================
// The piano-roll picture.

/** The row height TOLVA_NOTE_H asks for: a positive integer clamped to
    3..240, else 0 (the piano roll keeps its own). */
int noteHeightFrom (const juce::String& value);

struct PianoRollPicture
{
    std::shared_ptr<Session> session;
    std::unique_ptr<PianoRollWindow> window;
};

/** Demo mode on, a new project, on the current channel's pattern four bars
    of chords, eight short notes (the first three selected) and controller
    lane 11 as 513 points; the piano roll of that channel showing lane 11,
    at the top left of the screen, visible. */
PianoRollPicture buildPianoRoll (engine::Engine&, const juce::String& noteHeight);

//==============================================================================
// The controls picture.

/** The 300 x 360 component of the shared controls with their values. */
std::unique_ptr<juce::Component> makeControls();
/** The controls painted at scale 2 into 600 x 720 on 0xFF111114. */
juce::Image paintControls();
/** Writes paintControls() as PNG over the file (through "<file>.saving", so
    a failed write leaves what was there). */
bool writeControlsPicture (const juce::File&);

//==============================================================================
// The audio-item window.

struct ItemWindow
{
    std::shared_ptr<Session> session;
    std::unique_ptr<AudioItemWindow> window;
    int item = -1;
};

/** A new project with an item of the file on lane 0 at 0 (low cut 80,
    declick 2, fades 0.12 / 0.34 s, the wave volume waveDb), the plug-in the
    effect file holds as its effect when there is one, and its window at the
    top left, visible. A file that is no audio gives the window without an item. */
ItemWindow buildItemWindow (engine::Engine&, const juce::File& audio, const juce::String& waveDb,
                            const juce::String& effectFile);

//==============================================================================
// The mixer picture.

struct MixerOptions
{
    bool preset1770 = false, floatLoudness = false, fold = false, panner = false, feed = false;
    juce::String effectFile;

    /** The sub-options "--1770-1", "--float-loudness", "--fold", "--panner",
        "--feed" as words of the command line, and the effect file given. */
    static MixerOptions from (const juce::String& commandLine, const juce::String& effectFile);
};

/** 30 ticks a second: six channels of 1600 samples of slowly beating tones
    into the master's loudness meter. It stands aside while the transport
    plays, since the meter then has the audio thread as its producer. */
class Feed final : public juce::Timer
{
public:
    explicit Feed (Session&);
    ~Feed() override;

    /** One tick's block; what the timer does. */
    void tick();
    int getTicks() const noexcept                   { return ticks; }
    void timerCallback() override                   { tick(); }

private:
    Session& session;
    double phase = 0.0;
    int ticks = 0;
    juce::AudioBuffer<float> block { 6, 1600 };
};

struct MixerPicture
{
    std::shared_ptr<Session> session;
    std::unique_ptr<MixerWindow> mixer;
    std::unique_ptr<SurroundPannerWindow> panner;
    std::unique_ptr<Feed> feed;
};

/** Demo mode on, a new project with eight named inserts, their formats,
    outputs, surround pans, two VCAs and insert 4 off (more with the
    options), the mixer window at 0, 0, 1900 x 900, and the master's loudness
    meter fed 40 s of a 997 Hz sine. With the fold, "mixer.fold" is on while
    the picture's mixer window lives and the user's own value comes back with
    its end. */
MixerPicture buildMixer (engine::Engine&, const MixerOptions&);

/** The 40 s feed of the master's loudness meter (prepared for 48 kHz and six
    channels, reset, 400 blocks of 4800 samples). False when the master has
    no loudness meter. */
bool feedLoudness (Session&);

//==============================================================================
/** Switches the audio device type when there is one of that name; when none
    of its devices opens, the type that was open before is opened again, so
    the program is never left without a device. The error, or empty. */
juce::String switchAudioDeviceType (engine::DeviceManager&, const juce::String& typeName);

/** Calls `onClose` once the window hides (its close button only hides it). */
void whenHidden (juce::Component& window, std::function<void()> onClose);

/** What closing a mode's window does: asks JUCE to quit (tests listen instead). */
extern std::function<void()> closeProgram;

//==============================================================================
// The modes on the application: each fills the slots it needs and returns true.

bool runPianoRoll (TolvaDAWApplication&, const juce::String& commandLine);
bool runControlsPicture (TolvaDAWApplication&, const juce::String& commandLine);
bool runItemWindow (TolvaDAWApplication&, const juce::String& commandLine);
bool runMixer (TolvaDAWApplication&, const juce::String& commandLine);

/** TOLVA_JACK on the normal path: the audio device type "JACK" at once. */
void armJackHook (TolvaDAWApplication&);
} // namespace CommandLineModes::Interface
