/*
 * Opens single project windows, or draws the synth pictures, straight from the command line. Each
 * build function makes a Session of its own, fills it with what the window is to show and returns
 * it with the visible window; the matching run function reads the options and puts both into the
 * application's slots, where they outlive the call. The windows are built on that Session, so it
 * must outlast them. The render and import runs end when their window is hidden, the video run
 * ends by timer, and the synth pictures are finished before the call returns.
 */
#include "app/WindowModes.h"

#include "app/CommandLineModes.h"
#include "app/TolvaDAWApplication.h"
#include "app/shell/Later.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "platform/SafeFileWriter.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVideoLane.h"
#include "ui/main/ImportTimelineWindow.h"
#include "ui/main/RenderWindow.h"
#include "ui/panels/video/VideoPanel.h"
#include "ui/plugins/SynthEditor.h"

namespace CommandLineModes::Interface
{
namespace
{
juce::Point<int> topLeftOfScreen()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getTopLeft();
    return {};
}

// An empty argument has to stay an empty File, because getChildFile with empty text gives the
// working folder itself. An absolute path comes back unchanged.
juce::File fileNamed (const juce::String& argument)
{
    if (argument.trim().isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

void showAtTopLeft (juce::Component& window)
{
    window.setTopLeftPosition (topLeftOfScreen());
    window.setVisible (true);
}

// The windows of these modes only hide on their close button: hiding one
// ends the program, as the other interface modes do.
class QuitWhenHidden final : private juce::ComponentListener
{
public:
    // No one holds this object: it is made with new, lives as long as the window it listens to and
    // deletes itself in componentBeingDeleted.
    explicit QuitWhenHidden (juce::Component& w) : window (w)   { window.addComponentListener (this); }

private:
    juce::Component& window;
    bool done = false;

    void componentVisibilityChanged (juce::Component& c) override
    {
        // The exchange runs only for a hidden window, so quit is asked for once, however often the
        // window is shown and hidden again.
        if (! c.isVisible() && ! std::exchange (done, true))
            juce::JUCEApplicationBase::quit();
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        delete this;
    }
};

// Scale 1.0 gives one picture pixel per component unit. A component without area yields an invalid
// image, and false is returned without touching the file.
bool writePng (juce::Component& editor, const juce::File& file)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    return image.isValid() && platform::SafeFileWriter::write (file, [&image] (juce::OutputStream& out)
    {
        return juce::PNGImageFormat().writeImageToStream (image, out);
    });
}
} // namespace

//==============================================================================
RenderWindowMode buildRenderWindow (engine::Engine& engine, const juce::File& audio, const juce::File& video)
{
    RenderWindowMode result;
    result.session = std::make_shared<Session> (engine);
    auto& s = *result.session;

    // The guard ends the loop after eight tries should addInsert stop adding. A model that starts
    // with one insert takes two.
    for (int guard = 0; guard < 8 && s.getModel().inserts.size() < 3; ++guard)
        s.getInserts().addInsert();
    s.getInserts().setInsertFormat (0, 6);
    s.getLanes().addLane();
    s.getSends().setRouteToMixerFlag (true);
    s.getSends().setLaneInsert (0, 1);
    s.getSends().setLaneInsert (1, 2);
    if (audio.existsAsFile())
        for (int lane : { 0, 1 })
            s.getItems().getAudio().addAudioItem (audio, lane, 0.0);
    if (video.existsAsFile())
    {
        // A copy of the current link is changed and handed back, so its other fields keep their
        // values.
        auto link = s.getModel().video;
        link.file = video.getFullPathName();
        s.getVideoLane().setVideoLink (link);
    }

    result.window = std::make_unique<RenderWindow> (s);
    showAtTopLeft (*result.window);
    return result;
}

ImportWindowMode buildImportWindow (engine::Engine& engine, const juce::File& timeline)
{
    ImportWindowMode result;
    result.session = std::make_shared<Session> (engine);
    result.window = std::make_unique<ImportTimelineWindow> (*result.session, timeline);
    showAtTopLeft (*result.window);
    return result;
}

VideoWindowMode buildVideoWindow (engine::Engine& engine, const juce::String& videoFile)
{
    VideoWindowMode result;
    result.session = std::make_shared<Session> (engine);
    auto link = result.session->getModel().video;
    link.file = videoFile;
    link.overlays[2] = true;
    link.overlays[3] = true;
    result.session->getVideoLane().setVideoLink (link);
    result.window = std::make_unique<VideoWindow> (*result.session);
    showAtTopLeft (*result.window);
    return result;
}

const std::vector<double>& videoSteps()
{
    static const std::vector<double> steps { 6.2, 8.4, 9.0, 14.0, 40.0 };
    return steps;
}

bool writeSynthPictures (engine::Engine& engine, const juce::File& file, const juce::String& preset)
{
    if (file == juce::File())
        return false;
    Session session (engine);
    if (session.getChannels().addSynthChannel (preset).isNotEmpty())
        return false;
    auto* synth = dynamic_cast<TolvaSynthPlugin*> (session.getSynthPlugin ((int) session.getModel().channels.size() - 1));
    if (synth == nullptr)
        return false;

    // The editor refers to the session's synth; declared after the session, it is destroyed before
    // it.
    SynthEditor editor (*synth);
    editor.setSize (SynthEditor::width, SynthEditor::height);
    synth->queueNote (60, true, 0.8f);
    bool written = true;
    for (const bool browser : { false, true })
    {
        editor.showPresetBrowser (browser);
        // The message loop runs for 150 ms so that the editor can lay out and repaint before the
        // snapshot; other posted messages run meanwhile.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        // For /tmp/lead.png the second picture goes to /tmp/lead-presets.png.
        const auto target = browser ? file.getSiblingFile (file.getFileNameWithoutExtension() + "-presets.png") : file;
        // writePng stands first so that the second picture is tried even when the first failed;
        // the result is true only when both were written.
        written = writePng (editor, target) && written;
    }
    synth->queueNote (60, false, 0.0f);
    return written;
}

//==============================================================================
bool runRenderWindow (TolvaDAWApplication& app, const juce::String& commandLine)
{
    // Without the variable the name is empty, fileNamed gives an empty File and the project gets
    // no video.
    const auto video = juce::SystemStats::getEnvironmentVariable ("TOLVA_RENDER_VIDEO", {});
    auto built = buildRenderWindow (*app.getEngine(), fileNamed (argumentOf (commandLine, "--render-ui")), fileNamed (video));
    app.testSession = built.session;
    // The listener refers to the window object itself, which stays where it is when the unique_ptr
    // moves into the slot.
    new QuitWhenHidden (*built.window);
    app.renderWindow = std::move (built.window);
    return true;
}

bool runImportWindow (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto built = buildImportWindow (*app.getEngine(), fileNamed (argumentOf (commandLine, "--import-ui")));
    app.testSession = built.session;
    new QuitWhenHidden (*built.window);
    app.importWindow = std::move (built.window);
    return true;
}

bool runVideoWindow (TolvaDAWApplication& app, const juce::String& commandLine)
{
    auto built = buildVideoWindow (*app.getEngine(), argumentOf (commandLine, "--video-ui"));
    // The delayed callbacks hold the project weakly: a late one finds nothing instead of keeping
    // the project alive after the run has ended.
    std::weak_ptr<Session> weak = built.session;
    app.testSession = built.session;
    app.videoWindow = std::move (built.window);

    // The window goes before its project, then the program ends.
    auto end = [&app]
    {
        app.playTimer.reset();
        app.videoWindow.reset();
        app.testSession.reset();
        app.setApplicationReturnValue (0);
        juce::JUCEApplicationBase::quit();
    };
    if (hasOption (commandLine, "--play"))
    {
        Later::call (4000, [weak] { if (auto s = weak.lock()) s->getTransport().togglePlayback(); });
        Later::call (24000, end);
        return true;
    }

    auto step = std::make_shared<size_t> (0);
    app.playTimer = std::make_unique<TolvaDAWApplication::LambdaTimer> ([&app, weak, step, end]
    {
        const auto& steps = videoSteps();
        if (*step >= steps.size())
        {
            // The timer is deleted by what ends the run, not from its own tick.
            app.playTimer->stopTimer();
            juce::MessageManager::callAsync (end);
            return;
        }
        if (auto s = weak.lock())
            s->getEdit().getTransport().setPosition (steps[(*step)++]);
    });
    // Ticks at 5, 10, 15, 20 and 25 s set the five positions; the one at 30 s finds the list used
    // up and ends the run.
    app.playTimer->startTimer (5000);
    return true;
}

bool runSynthPictures (TolvaDAWApplication& app, const juce::String& commandLine)
{
    const auto file = fileNamed (argumentOf (commandLine, "--synth-png"));
    const auto preset = juce::SystemStats::getEnvironmentVariable ("TOLVA_SYNTH_PRESET", "Warm saw lead");
    const bool ok = app.getEngine() != nullptr && writeSynthPictures (*app.getEngine(), file, preset);
    print (ok ? "wrote " + file.getFullPathName() + " and its -presets picture"
              : "FAIL: couldn't write the synth pictures to \"" + file.getFullPathName() + "\"");
    app.setApplicationReturnValue (ok ? 0 : 1);
    juce::JUCEApplicationBase::quit();
    return true;
}
} // namespace CommandLineModes::Interface
