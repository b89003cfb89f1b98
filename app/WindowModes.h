#pragma once

// The command-line modes that open one of the project windows on a generated
// project and keep it up ("--render-ui", "--import-ui", "--video-ui"), and the
// synth pictures ("--synth-png"). As in InterfaceModes.h, each has a builder
// that hands its objects back (so the tests build them in-process) and a run
// function that puts them into the application's mode slots. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ImportTimelineWindow;
class RenderWindow;
class Session;
class TolvaDAWApplication;
class VideoWindow;
namespace engine { class Engine; }

namespace CommandLineModes::Interface
{
struct RenderWindowMode
{
    std::shared_ptr<Session> session;
    std::unique_ptr<RenderWindow> window;
};

/** A new project with at least three mixer inserts, a six-channel master, a second
    lane, the lanes routed to the mixer (lane 0 to insert 1, lane 1 to insert
    2), the audio file as an item on both lanes when it exists, the video file
    as the project's video when it exists, and the render window at the top
    left, visible. */
RenderWindowMode buildRenderWindow (engine::Engine&, const juce::File& audio, const juce::File& video);

struct ImportWindowMode
{
    std::shared_ptr<Session> session;
    std::unique_ptr<ImportTimelineWindow> window;
};

/** An empty project and the import window of the timeline file for it, at the top left, visible. */
ImportWindowMode buildImportWindow (engine::Engine&, const juce::File& timeline);

struct VideoWindowMode
{
    std::shared_ptr<Session> session;
    std::unique_ptr<VideoWindow> window;
};

/** A new project whose video is the file (passed on unchanged, as the user
    named it) with the third and fourth overlays on, and its video window at
    the top left, visible. */
VideoWindowMode buildVideoWindow (engine::Engine&, const juce::String& videoFile);

/** The seconds the "--video-ui" run without "--play" moves the transport to,
    one every five seconds, before it quits on the sixth tick. */
const std::vector<double>& videoSteps();

/** The synth editor of a new synth channel with the preset, note 60 held, as
    two pictures: the file with the preset browser hidden, and
    "<name>-presets.png" beside it with it shown. False when the synth or a
    picture could not be made. */
bool writeSynthPictures (engine::Engine&, const juce::File&, const juce::String& preset);

bool runRenderWindow (TolvaDAWApplication&, const juce::String& commandLine);
bool runImportWindow (TolvaDAWApplication&, const juce::String& commandLine);
bool runVideoWindow (TolvaDAWApplication&, const juce::String& commandLine);
bool runSynthPictures (TolvaDAWApplication&, const juce::String& commandLine);
} // namespace CommandLineModes::Interface
