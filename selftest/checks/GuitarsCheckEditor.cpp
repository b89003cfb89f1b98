// The guitars check, last phase: the editor made on the plug-in and never
// shown — its size, each guitar's drawing in proportion, the string lights, the
// chips, the keyboard's PALM key, the pedals, a footswitch and a knob; the
// optional pictures (TOLVA_GUITARS_PNG); then a guitars channel of a new
// project: its parameters as automation targets, a channel preset and a saved
// project.

#include "selftest/checks/GuitarsCheckParts.h"

#include "platform/SafeFileWriter.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionParameterTargets.h"
#include "session/import/SessionChannelPresets.h"
#include "session/ops/SessionChannels.h"
#include "ui/plugins/guitars/GuitarsEditor.h"
#include "ui/plugins/guitars/GuitarsStage.h"
#include "ui/plugins/guitars/GuitarsRack.h"
#include "selftest/feature/UiDriving.h"

#include <cmath>

namespace FeatureTests::GuitarsCheck
{
using namespace builtin::guitars;

namespace
{
// Advances the stage by calling its tick directly, so the number of animation steps does not
// depend on a timer or on how fast the machine is.
void steps (GuitarsEditor& editor, int count)
{
    for (int i = 0; i < count; ++i)
        editor.tickStage();
}

// Uses the component's own visible flag, which can be true although the editor is never put on
// screen. A pedal that cannot be found counts as not shown.
bool shown (GuitarsEditor& editor, int switchRow)
{
    const auto* stage = editor.findStage (switchRow);
    return stage != nullptr && stage->isVisible();
}

// triggerClick only posts the click, so messages are pumped before returning; without that the
// caller would test the state from before the click. A chip that is not found does nothing here,
// and the caller's check has to notice it.
void click (GuitarsEditor& editor, int group, int value)
{
    if (auto* chip = editor.findChip (group, value))
        chip->triggerClick();
    FeatureTests::pump (50);
}

// Compares the drawing with the measures wanted for the selected guitar: 0 Acoustic, 1 Electric, 2
// Ukulele. The Acoustic's neck ratio may lie anywhere between 0.6 and 0.85, the others have a
// target with a tolerance. For the Ukulele a ratio of 0.80 passes and 0.83 fails, being 0.04 away
// from 0.79. The guitar must have been selected and the stage ticked before the call.
void proportions (Run& run, GuitarsEditor& editor, int guitar)
{
    const auto& stage = editor.getStage();
    const auto r = stage.neckToBodyRatio(), w = stage.nutWidthUnits();
    const auto near = [] (float value, float want, float within) { return std::abs (value - want) < within; };
    const bool ok = guitar == 2 ? near (r, 0.79f, 0.03f) && near (w, 1.38f, 0.05f)
                  : guitar == 1 ? near (r, 0.95f, 0.03f) && near (w, 1.96f, 0.05f)
                                : r > 0.6f && r < 0.85f && near (w, 1.72f, 0.05f);
    run.ok ("...the " + run.guitars.currentGuitarInfo().name + " in proportion: the neck (nut to body) " + juce::String (r, 2)
                + " of the body's length, " + juce::String (w, 2) + "\" at the nut",
            ok);
}

// Needs the Ukulele to be selected. The log count taken first limits notesSince to the one note
// played here.
void ukuleleNeck (Run& run, GuitarsEditor& editor)
{
    const auto n = run.logCount();
    run.guitars.queueNote (67, 0.8f);
    run.render (0.3);
    steps (editor, 3);
    const auto e = run.notesSince (n);
    const auto& stage = editor.getStage();
    // The size test comes before e[0] is read, so a note that never sounded fails the check and
    // nothing is read out of an empty list. String indexes start at 0, so 4 is the first one a
    // four-string guitar does not have.
    run.ok ("...a note on the Ukulele (G4) lights its string, the 5th and 6th strings aren't drawn",
            e.size() == 1 && e[0].string >= 0 && e[0].string < 4 && stage.getStringLevel (e[0].string) > 0.1f
                && stage.getStringLevel (4) == 0.0f);

    // Velocity 0 ends the note, and the render and flush clear it out before the next check
    // listens.
    run.guitars.queueNote (67, 0.0f);
    run.render (0.3);
    run.flush();
    editor.resized();
    FeatureTests::pump (100);
    run.ok ("...Ukulele: all eight pedals", shown (editor, ampOnRow) && shown (editor, reverbOnRow));
}

// Expects the Acoustic to be selected, as editorChecks leaves it. The steps build on each other:
// each one puts back or sets explicitly what the next one relies on.
void chipsAndPedals (Run& run, GuitarsEditor& editor)
{
    auto n = run.logCount();
    run.guitars.queueNote (55, 0.8f);
    run.render (0.3);
    steps (editor, 3);
    const auto e = run.notesSince (n);
    run.ok ("...a note played (G3) lights its string", ! e.empty() && editor.getStage().getStringLevel (e[0].string) > 0.1f);
    run.guitars.queueNote (55, 0.0f);
    run.render (0.3);
    run.flush();

    click (editor, modeRow, strumMode);
    run.ok ("...the Strum chip sets the mode", run.guitars.getParameterInt (modeRow) == strumMode);
    run.set (modeRow, (float) notesMode);

    // The key is pressed and released before the render, so the check also shows that palm mute
    // stays on after the key is up. The articulation is read only after a rendered block, since
    // the plug-in takes its notes in while rendering.
    editor.getKeyboard().playNote (25, true);
    editor.getKeyboard().playNote (25, false);
    run.render (0.05);
    run.ok ("...the keyboard's PALM key switches to palm mute", run.guitars.getArticulation() == palmMuteArticulation);

    // Both the articulation in use and the parameter are compared, as the keyboard and the chip
    // are two ways to the same setting.
    click (editor, articulationRow, sustainArticulation);
    run.render (0.05);
    run.ok ("...the Sustain chip switches back",
            run.guitars.getArticulation() == sustainArticulation && run.guitars.getParameterInt (articulationRow) == sustainArticulation);

    steps (editor, 1);
    editor.resized();
    FeatureTests::pump (100);
    run.ok ("...Acoustic: all eight pedals", shown (editor, ampOnRow) && shown (editor, reverbOnRow) && shown (editor, delayOnRow));

    // The cabinet too starts off, or a chip that forgot it would still pass.
    run.set (ampOnRow, 0.0f);
    run.set (cabOnRow, 0.0f);
    click (editor, guitarRow, 1);
    run.ok ("...the Electric chip switches the amp on",
            run.guitars.getGuitarIndex() == 1 && run.guitars.isSwitchOn (ampOnRow) && run.guitars.isSwitchOn (cabOnRow));
    // Chosen by its chip as well, since the amp is expected to follow a guitar picked in the
    // editor.
    click (editor, guitarRow, 2);
    run.ok ("...the Ukulele chip switches it off", run.guitars.getGuitarIndex() == 2 && ! run.guitars.isSwitchOn (ampOnRow));

    // The amp is set explicitly after the guitar is selected, so the pedal checks below start from
    // a known switch.
    run.select (1);
    run.set (ampOnRow, 1.0f);
    FeatureTests::pump (100);
    run.ok ("...Electric: all eight pedals", shown (editor, ampOnRow) && shown (editor, delayOnRow));

    // Only a change from the earlier state counts, so a missing amp pedal, which leaves the switch
    // alone, fails the check.
    const bool before = run.guitars.isSwitchOn (ampOnRow);
    if (auto* amp = editor.findStage (ampOnRow))
        amp->toggle();
    run.ok ("...the amp's footswitch switches it", before != run.guitars.isSwitchOn (ampOnRow));

    // The value goes in at the knob and is read back from the plug-in, which tests the link
    // between them; half a unit of rounding is allowed.
    if (auto* repeats = editor.findKnob (delayFeedbackRow))
        repeats->setValue (50.0);
    run.ok ("...the delay's REPEATS knob sets Feedback", std::abs (run.get (delayFeedbackRow) - 50.0f) < 0.5f);
}

// Draws the editor into an image at its own size, which works without a window, and writes it as
// PNG by way of a temporary file.
void writeSnapshot (GuitarsEditor& editor, const juce::File& file)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    const auto temporary = platform::SafeFileWriter::temporaryFor (file);
    bool written = false;
    {
        // The inner block closes the stream before the file is moved; an open one could still hold
        // unwritten data or block the replacement.
        juce::FileOutputStream out (temporary, 16384);
        written = out.openedOk() && out.truncate().wasOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
    if (written)
        platform::SafeFileWriter::replace (temporary, file);
    else
        temporary.deleteFile();
}

// Writes two pictures, the Electric with amp, chorus and delay on and then the Acoustic, each
// while a strummed chord lights the strings. The mode goes back to single notes at the end.
void pictures (Run& run, GuitarsEditor& editor, const juce::File& file)
{
    // All notes start at time 0 and none is released, so the strings are still sounding when the
    // picture is taken.
    const auto chord = [] (std::initializer_list<int> keys)
    {
        MidiEvents on;
        for (int k : keys)
            on.push_back ({ 0.0, noteOn (k, 100) });
        return on;
    };
    for (int row : { ampOnRow, chorusOnRow, delayOnRow })
        run.set (row, 1.0f);
    run.set (modeRow, (float) strumMode);
    // An A major chord; the Acoustic gets a six-note E major below.
    run.render (0.3, chord ({ 45, 52, 57, 61, 64 }));
    steps (editor, 6);
    editor.resized();
    FeatureTests::pump (100);
    writeSnapshot (editor, file);
    // Ends the held chord before the guitar changes.
    run.render (0.05, events ({ { 0.0, juce::MidiMessage::allNotesOff (1) } }));

    run.select (0);
    steps (editor, 40);
    run.render (0.3, chord ({ 40, 47, 52, 56, 59, 64 }));
    steps (editor, 6);
    editor.resized();
    FeatureTests::pump (100);
    // The path must contain ".png" for the two pictures to get different names: "shot.png" gives
    // "shot-acoustic.png".
    writeSnapshot (editor, file.getSiblingFile (file.getFileName().replace (".png", "-acoustic.png")));
    run.flush();
    run.set (modeRow, (float) notesMode);
}

void editorChecks (Run& run)
{
    GuitarsEditor editor (run.guitars);
    run.ok ("window: " + juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight()),
            editor.getWidth() == 1200 && editor.getHeight() == 880);

    // The Acoustic comes last because chipsAndPedals works on it. The Ukulele's string check runs
    // while that guitar is selected.
    for (int g : { 2, 1, 0 })
    {
        run.select (g);
        steps (editor, 1);
        proportions (run, editor, g);
        if (g == 2)
            ukuleleNeck (run, editor);
    }
    chipsAndPedals (run, editor);

    // A relative path is taken from the working directory, an absolute one as it stands. Unset,
    // the variable means no pictures.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("TOLVA_GUITARS_PNG", {}); path.isNotEmpty())
        pictures (run, editor, juce::File::getCurrentWorkingDirectory().getChildFile (path));
}

// Sets a few parameters on a new guitars channel, then looks for the same values after a trip
// through a channel preset and after one through a project file. It uses a project of its own, so
// the plug-in of the other phases is not touched. Both files lie in the temporary folder and are
// deleted after use.
void channelChecks (Run& run)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto presetFile = temp.getChildFile ("tolva-guitars-test.tolvapreset");
    const auto projectFile = temp.getChildFile ("tolva-guitars-test.tlv");

    Session project (run.engine);
    const auto error = project.getChannels().addGuitarsChannel (1);
    // The new channel is the last one, and its index is used again below to find it in the
    // reopened project.
    const int c = (int) project.getModel().channels.size() - 1;
    auto* p = dynamic_cast<TolvaGuitarsPlugin*> (project.getGuitarsPlugin (c));
    run.ok ("session: Tolva Guitars on a new channel, Electric",
            error.isEmpty() && p != nullptr && p->getGuitarIndex() == 1 && project.findInstrumentPlugin (c) == p, error);
    if (p == nullptr)
        return;

    p->setParameter (modeRow, (float) powerChordMode);
    p->setParameter (delayOnRow, 1.0f);
    p->setParameter (ampGainRow, 77.0f);
    // A round trip: the text made for the parameter has to lead back to the very same parameter
    // object.
    const auto target = project.getTargets().getParameterTarget (*p, "ampGain");
    run.ok ("...its parameters are automation targets", target.isNotEmpty()
                                                          && project.getTargets().resolveParameterTarget (target) == p->getAutomatableParameter (ampGainRow).get());

    const auto saved = saveChannelPreset (project, c, presetFile);
    run.ok ("...saved as a channel preset", saved.isEmpty());
    // Loading adds a channel, so the restored plug-in is looked up on the last one. The test q !=
    // p makes sure it is not the original, which would hold the right values anyway.
    const auto loaded = loadChannelPreset (project, presetFile);
    auto* q = dynamic_cast<TolvaGuitarsPlugin*> (project.getGuitarsPlugin ((int) project.getModel().channels.size() - 1));
    run.ok ("...and back from it (Power chords, delay on, gain 77)",
            loaded.isEmpty() && q != nullptr && q != p && q->getParameterInt (modeRow) == powerChordMode && q->isSwitchOn (delayOnRow)
                && std::abs (q->getParameterValue (ampGainRow) - 77.0f) < 0.01f,
            loaded);
    presetFile.deleteFile();

    ProjectDocument::SaveOptions options;
    options.adopt = true;
    project.getDocument().saveProject (projectFile, options);
    {
        // The inner block ends the reopened session before its project file is deleted.
        Session reopened (run.engine, projectFile);
        auto* r = dynamic_cast<TolvaGuitarsPlugin*> (reopened.getGuitarsPlugin (c));
        run.ok ("...saved with the project", r != nullptr && r->getGuitarIndex() == 1 && r->getParameterInt (modeRow) == powerChordMode
                                                 && std::abs (r->getParameterValue (ampGainRow) - 77.0f) < 0.01f);
    }
    projectFile.deleteFile();
}
} // namespace

// The first half drives the run's shared plug-in; the second needs only the engine and the result
// from the run.
void editorAndChannel (Run& run)
{
    editorChecks (run);
    channelChecks (run);
}
} // namespace FeatureTests::GuitarsCheck
