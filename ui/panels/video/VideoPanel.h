#pragma once

// The video window's panel: the project's picture beside the timeline, frame
// exact with the transport. It opens a film through the project's media
// import, probes it in the background, and draws frames from the frame reader
// on every display refresh; overlays show the timecode, the shot's name, safe
// areas and streamers; a small transport steps by frames and cuts; three zoom
// modes (Fit, 50%, 100%) set the decode size.
//
// The panel does not listen for Session changes: it reads the Session's video
// record whenever it paints or ticks, and every change it makes is an edit of
// the Session followed by a refresh of the video's sound. Everything runs on
// the message thread; the probe's thread only probes and posts its result,
// which is dropped when the panel has gone or another film was opened since.
// The readers' threads are reached only through their target, cache and
// counters, so the message thread never waits on a pipe.

#include "ui/kit/IconButton.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/ParamSlider.h"
#include "video/PictureSync.h"
#include "video/VideoPicture.h"
#include "video/sound/VideoSound.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

class Session;

class VideoPanel : public juce::Component, private juce::Timer
{
public:
    class Filmstrip;
    class Thumbnailer;
    class CutFinder;
    class MuteLight;
    class AudioImportJob;

    explicit VideoPanel (Session&);
    ~VideoPanel() override;

    /** Enters or leaves full screen (F, Esc, a double-click); empty: the
        panel's own toggleFullScreen(). */
    std::function<void()> onFullScreen;
    /** Makes the window that holds the panel the desktop's kiosk window, or
        gives the desktop back; the decode size follows. */
    void toggleFullScreen();

    // --- used by the window and the tests -----------------------------------
    /** Opens a film (the panel starts from empty; a newer call voids older probes). */
    void openFile (const juce::File&);
    /** A probe's result, on the message thread; ignored unless `generation` is the current one. */
    void probeFinished (const juce::File&, const FFmpeg::MediaInfo&, int generation);
    /** Asks for a film with a file chooser and brings it in (bringFile). */
    void chooseFile();
    /** Brings a film into the project through the media import (which may copy
        it into the project's folder) and opens what it gives back. */
    void bringFile (const juce::File&);

    /** Picks the frame to show now; called on every display refresh. */
    void updateFrame();
    /** Makes or keeps the reader for the zoom mode and the picture's size. */
    void updateReaderSize();
    /** Moves the transport to show video time v. */
    void seekToVideoTime (double videoSeconds);
    /** Moves n frames (of the film without a Video track, of the project with one). */
    void stepFrames (int n);
    /** Moves to the next (+1) or previous (-1) picture cut. */
    void jumpToCut (int direction);

    double displayTime();
    double videoTime();

    // --- cuts, the filmstrip and the film's sound ----------------------------
    /** Starts looking for picture cuts (again when forced: the project's
        "cuts searched" mark is cleared first); a search running is stopped. */
    void findCuts (bool force);
    /** A finished search's cuts, on the message thread; dropped unless the
        film is still the project's. */
    void cutsFound (const juce::File&, const std::vector<double>& cuts);
    bool isFindingCuts() const noexcept                 { return cutFinder != nullptr; }
    /** How far the cuts are: searching, from the editor, counted, or not searched. */
    juce::String cutLine() const;
    /** Asks for a picture editor's cut list (EDL, AAF, OMF). */
    void chooseEditorCuts();
    /** Takes the picture cuts (V1) of an editor's cut list as the film's cuts,
        lined up by the start timecode; the number of cuts the film then has,
        or 0 with the reason in `message` (the film's cuts unchanged). */
    int applyEditorCuts (const juce::File&, juce::String& message);
    /** Shows or hides the filmstrip; kept in "video.filmstrip". */
    void setFilmstripShown (bool);
    bool isFilmstripShown() const noexcept              { return filmstripShown; }
    Filmstrip& getFilmstrip() noexcept                  { return *filmstrip; }
    VideoSound& getVideoSound() noexcept                { return videoSound; }

    // --- the side panel and the sound controls ----------------------------------
    /** Every control in line with the Session's video record. */
    void refreshControls();
    /** Takes the offset editor's text: a timecode (completed to four fields)
        or a number of frames, "+" or "-" in front. */
    void commitOffset();
    void commitStartTimecode();
    /** Puts the film's sound as a WAV beside the project on a "Video audio" lane. */
    void importAudio();
    void setSidePanelShown (bool);
    /** The top of side-panel section n (0 Sync, 1 Overlays, 2 Audio, 3 Decoder). */
    int sectionTop (int n) const;
    juce::String soundDescription() const;
    juce::String decoderText() const;
    static juce::String levelText (double dB);
    /** A click on a side-panel switch; false when it hit none. */
    bool sidePanelClick (juce::Point<int>);

    juce::TextEditor startTimecodeEditor, offsetEditor;
    juce::ComboBox rateBox, pullBox;
    juce::TextButton importAudioButton { "Import audio as track" }, findCutsButton { "Find cuts" },
                     editorCutsButton { "From EDL / AAF / OMF..." }, editVideoButton { "Edit video" };
    juce::ToggleButton videoSoundToggle { "Video sound" };
    NumberBox mixerBox { 0.0, 16.0, 0.0, 1.0 };
    Knob volumeKnob { "Video volume", -60.0, 12.0, 0.0 };

    // --- what the panel shows, for the window and the tests ------------------
    juce::Rectangle<int> sidePanelBounds() const;
    juce::Rectangle<int> pictureArea() const;
    juce::Rectangle<int> transportRow() const;
    juce::Rectangle<float> pictureBounds() const;
    juce::Rectangle<int> zoomBox (int k) const;

    bool isOpening() const noexcept                     { return opening; }
    bool hasFilm() const noexcept                       { return file != juce::File(); }
    const FFmpeg::MediaInfo& getInfo() const noexcept   { return info; }
    const juce::String& getStatus() const noexcept      { return status; }
    const VideoPicture& getPictures() const noexcept    { return pictures; }
    int getZoom() const noexcept                        { return zoom; }
    void setZoom (int newZoom);
    juce::String getInfoLine() const;

    bool fullScreen = false;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    Session& session;
    const bool ffmpegAvailable;
    const bool debug;

    FFmpeg::MediaInfo info;
    juce::File file;
    VideoPicture pictures;
    PictureSync::DisplayClock clock;
    bool opening = false;
    int generation = 0;
    int zoom = PictureSync::fit;
    juce::Point<float> pan, panAtMouseDown;
    juce::String status;
    juce::int64 lastTimecodeFrame = -1;
    int tickCounter = 0, statisticsTick = 0;
    double resizeDeadline = 0.0;
    bool videoLanePresent = false;
    double paintTotalMs = 0.0;
    int paintCount = 0;
    std::unique_ptr<juce::FileChooser> chooser, editorCutsChooser;
    std::unique_ptr<juce::VBlankAttachment> vblank;

    bool filmstripShown = true;
    std::unique_ptr<Filmstrip> filmstrip;
    std::unique_ptr<CutFinder> cutFinder;
    VideoSound videoSound;

    bool sidePanelShown = true;
    std::unique_ptr<MuteLight> muteLight;
    juce::uint32 lastRefreshMs = 0;

    IconButton openButton, fullScreenButton, sidePanelButton, filmstripButton;
    IconButton previousCutButton, backButton, stopButton, playButton, forwardButton, nextCutButton;

    void timerCallback() override;
    void fullScreenAsked();
    double frameRate() const;
    void changeVideo (const std::function<void (VideoLink&)>& change);
    void paintPicture (juce::Graphics&);
    void paintOverlays (juce::Graphics&, juce::Rectangle<float> picture);
    void paintTransportRow (juce::Graphics&);
    void writeStatistics();
    void styleFilmstripButton();
    void createSidePanelControls();
    void layoutSidePanel();
    void layoutSoundControls (int rightEdge);
    void paintSidePanel (juce::Graphics&);
    void paintLevelReadout (juce::Graphics&);
    void drawSwitch (juce::Graphics&, juce::Rectangle<int> row, bool on);
    juce::Rectangle<int> levelReadoutArea() const;
    juce::File audioImportTarget() const;
    void audioImported (const juce::File& target, bool ok, const juce::String& error);
    void updateFilmstripPlayhead();

    JUCE_DECLARE_WEAK_REFERENCEABLE (VideoPanel)
    JUCE_DECLARE_NON_COPYABLE (VideoPanel)
};

/** The window that holds the panel: hidden, not deleted, by its close button. */
class VideoWindow : public juce::DocumentWindow
{
public:
    explicit VideoWindow (Session&);

    void closeButtonPressed() override;
    VideoPanel& getPanel() noexcept                     { return *panel; }

private:
    VideoPanel* panel = nullptr;
};
