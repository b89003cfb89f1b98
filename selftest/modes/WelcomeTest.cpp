#include "selftest/modes/WelcomeTest.h"

#include "selftest/SelfTestConsole.h"

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "settings/Settings.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectLife.h"
#include "ui/main/RecentFiles.h"
#include "ui/main/StandIns.h"
#include "ui/main/Welcome.h"
#include "ui/main/WelcomeStart.h"
#include "selftest/feature/UiDriving.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace SelfTest
{
namespace
{
const char* const rememberedKeys[] { "folder.templates", "recent.projects", "welcome.atStartup", "welcome.saveNow", "welcome.folder" };

// Sample channels whose sound is really there: a template whose samples were
// not written out, or copied somewhere else than the channels say, shows here.
int samplesFound (const Session& session)
{
    int found = 0;
    for (const auto& channel : session.getModel().channels)
    {
        if (channel.instrument || channel.sample.isEmpty())
            continue;
        const auto file = juce::File::isAbsolutePath (channel.sample) ? juce::File (channel.sample)
                                                                      : session.getProjectFolder().getChildFile (channel.sample);
        if (file.existsAsFile())
            ++found;
    }
    return found;
}

// The length of a written sample: the long bass drum must be there whole,
// not cut short or left empty by its writing out.
double secondsOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
}

void writePng (juce::Component& content, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f), out);
}

class Run
{
public:
    explicit Run (const WelcomeTestHost& h) : host (h) {}

    const WelcomeTestHost& host;
    bool passed = true;

    Session& session() const { return host.life.getSession(); }
    WelcomeWindow* window() const { return host.welcome.getWindow(); }

    void check (const juce::String& label, bool ok, const juce::String& detail = {})
    {
        printLine (label + ": " + (ok ? "ok" : "WRONG") + (! ok && detail.isNotEmpty() ? "  (" + detail + ")" : juce::String()));
        passed = passed && ok;
    }

    // A start from the welcome screen: the open in the background and the
    // window's closing a turn later, then the windows the project brings back.
    void waitForStart() const
    {
        FeatureTests::pump (200);
        for (int i = 0; i < 80 && (host.life.isLoading() || window() != nullptr); ++i)
            FeatureTests::pump (100);
        FeatureTests::pump (600);
    }

    void openWelcome() const
    {
        host.welcome.show();
        FeatureTests::pump (300);
    }
};

void saveEmptyProject (engine::Engine& engine, const juce::File& file, int keepLanes = -1)
{
    file.getParentDirectory().createDirectory();
    Session project (engine);
    if (keepLanes >= 0)
        while ((int) project.getModel().lanes.size() > keepLanes)
            if (! project.getLanes().deleteLane ((int) project.getModel().lanes.size() - 1))
                break;
    project.getDocument().saveToFile (file);
}
} // namespace

bool welcomeTest (const WelcomeTestHost& host)
{
    static bool ran = false;
    if (ran)
        return false;
    ran = true;

    Run run (host);

    // 1. The user's settings kept aside; a scratch templates folder; the
    //    built-in templates gone, so that they are written out again.
    juce::StringArray remembered;
    for (const auto* key : rememberedKeys)
        remembered.add (settings::getString (key, {}));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolva-welcome-test");
    folder.deleteRecursively();
    const auto templates = folder.getChildFile ("Templates");
    templates.createDirectory();
    settings::set ("folder.templates", templates.getFullPathName());
    WelcomeComponent::builtInTemplatesFolder().deleteRecursively();

    // 2. Four recent projects, one of which has gone; the newest added again.
    juce::StringArray recent;
    for (const auto* name : { "Gone", "Old", "Middle", "Newest" })
    {
        const auto file = folder.getChildFile ("Projects").getChildFile (juce::String (name) + ".tlv");
        if (juce::String (name) != "Gone")
            saveEmptyProject (host.engine, file);
        recent.insert (0, file.getFullPathName());
    }
    settings::set ("recent.projects", recent.joinIntoString ("|"));
    const auto newest = folder.getChildFile ("Projects/Newest.tlv"), middle = folder.getChildFile ("Projects/Middle.tlv");
    RecentFiles::add (newest);

    // 3. Gone is the oldest, so a limit of 3 alone would never meet it: the
    //    whole list must leave it out too, while the setting keeps it.
    const auto listed = RecentFiles::list (3);
    const auto all = RecentFiles::list();
    juce::StringArray names;
    for (const auto& file : all)
        names.add (file.getFileNameWithoutExtension());
    run.check ("recent projects: the three that exist, newest first",
               listed.size() == 3 && listed[0].getFileNameWithoutExtension() == "Newest" && listed[2].getFileNameWithoutExtension() == "Old"
                   && all.size() == 3 && settings::getString ("recent.projects", {}).contains ("Gone.tlv"),
               names.joinIntoString (", "));

    // 4. A template of the user's own, and one named like a mode.
    saveEmptyProject (host.engine, templates.getChildFile ("Trailer mix.tlv"));
    saveEmptyProject (host.engine, templates.getChildFile ("Film Scoring.tlv"), 3);

    // 5.
    run.openWelcome();
    auto* w = run.window();
    run.check ("the Welcome screen shows, 1240 x 560", w != nullptr && w->isVisible() && w->getContent().getWidth() == 1240
                                                            && w->getContent().getHeight() == 560);
    run.check ("...Recent lists 3", w != nullptr && w->getContent().recentCount() == 3);
    run.check ("...Your templates: Trailer mix (Film Scoring is the mode's)", w != nullptr && w->getContent().templateCount() == 1);

    // 6.
    if (const auto picture = juce::SystemStats::getEnvironmentVariable ("TOLVA_WELCOME_PNG", {}); picture.isNotEmpty() && w != nullptr)
        writePng (w->getContent(), juce::File::getCurrentWorkingDirectory().getChildFile (picture));

    // 7. The built-in template as the program writes it, and the user's in its place.
    const auto beat = WelcomeComponent::templateFileForMode ("Beat Making");
    const auto media = beat.getSiblingFile ("Beat Making");
    const double bassSeconds = secondsOf (media.getChildFile ("808_D#.wav"));
    run.check ("Beat Making written out from the app, its samples next to it",
               beat.existsAsFile() && beat.isAChildOf (WelcomeComponent::builtInTemplatesFolder())
                   && ! beat.loadFileAsString().contains ("%TEMPLATE_MEDIA%") && media.getChildFile ("Kick.wav").existsAsFile()
                   && bassSeconds >= 1.4 - 0.001,
               beat.getFullPathName() + ", 808 " + juce::String (bassSeconds, 3) + " s");
    run.check ("...a mode of yours is used instead (Film Scoring)",
               WelcomeComponent::templateFileForMode ("Film Scoring") == templates.getChildFile ("Film Scoring.tlv"));
    run.check ("...an unknown name: nothing", WelcomeComponent::templateFileForMode ("Polka") == juce::File());

    // 8. A mode card: an untitled project from the mode's template.
    if (auto* open = run.window())
        open->getContent().clickMode (1);
    run.waitForStart();
    {
        const auto& s = run.session();
        const int channels = (int) s.getModel().channels.size(), found = samplesFound (s);
        run.check ("click Beat Making: the window closes, an untitled project with its 4 samples",
                   run.window() == nullptr && s.getProjectFile() == juce::File() && channels == 4 && found == 4 && ! s.isModified(),
                   juce::String (channels) + " channels, " + juce::String (found) + " samples found");
        run.check ("...its 8 Tracks", s.getModel().lanes.size() == 8);
    }

    // 9. Named and saved at once, in a folder of its own with its media.
    run.openWelcome();
    if (auto* open = run.window())
    {
        open->getContent().setFields (true, "Beat test", folder.getChildFile ("Saved").getFullPathName(), true);
        open->getContent().clickMode (1);
    }
    run.waitForStart();
    {
        const auto saved = folder.getChildFile ("Saved/Beat test/Beat test.tlv");
        const auto& s = run.session();
        run.check ("Save it now + Make a folder: saved there, its own folder",
                   s.getProjectFile() == saved && saved.existsAsFile() && s.isOwnFolderProject(), s.getProjectFile().getFullPathName());
        run.check ("...Audio, Renders and Video made", saved.getSiblingFile ("Audio").isDirectory()
                                                           && saved.getSiblingFile ("Renders").isDirectory()
                                                           && saved.getSiblingFile ("Video").isDirectory());
        const auto& channels = s.getModel().channels;
        const auto firstSample = channels.empty() ? juce::String() : channels.front().sample;
        run.check ("...the samples copied into Samples and used from there",
                   channels.size() == 4 && juce::File::isAbsolutePath (firstSample)
                       && juce::File (firstSample).isAChildOf (saved.getSiblingFile ("Samples")) && samplesFound (s) == 4,
                   firstSample);
        const auto first = RecentFiles::list (3);
        run.check ("...first in Recent", ! first.isEmpty() && first[0] == saved);
    }

    // 10. 5.1 Surround: its Master, its routing and its windows.
    run.openWelcome();
    if (auto* open = run.window())
    {
        open->getContent().setFields (false, "x", folder.getFullPathName(), true);
        open->getContent().clickMode (3);
    }
    run.waitForStart();
    {
        const auto& s = run.session();
        const auto& model = s.getModel();
        run.check ("5.1 Surround: 10 Tracks, 5.1 Master, Route to Mixer on, untitled",
                   model.lanes.size() == 10 && model.getInsertFormat (0) == 6 && model.routeToMixer && s.getProjectFile() == juce::File(),
                   juce::String ((int) model.lanes.size()) + " Tracks");
        auto* mixer = host.main.getMixerWindow();
        run.check ("...its windows: the Mixer open", mixer != nullptr && mixer->isVisible());
    }

    // 11. The user's own Film Scoring stands for the mode.
    run.openWelcome();
    if (auto* open = run.window())
        open->getContent().clickMode (0);
    run.waitForStart();
    run.check ("Film Scoring of yours: your 3 Tracks", run.session().getModel().lanes.size() == 3,
               juce::String ((int) run.session().getModel().lanes.size()));

    // 12.
    run.openWelcome();
    if (auto* open = run.window())
        open->getContent().clickEmpty();
    FeatureTests::pump (500);
    {
        const auto& s = run.session();
        run.check ("Empty: a new project with the defaults", run.window() == nullptr && s.getProjectFile() == juce::File()
                                                                 && s.getModel().lanes.size() == 8 && s.getModel().channels.empty());
    }

    // 13.
    WelcomeComponent::Choice reopen;
    reopen.kind = 1;
    reopen.file = middle.getFullPathName();
    reopen.name = "Middle";
    host.welcome.start (reopen);
    run.waitForStart();
    run.check ("a recent project opens", run.session().getProjectFile() == middle);

    // 14. The keys: Ctrl+N asks for the screen, Esc takes it away again.
    host.main.getKeyBindings().keyPressed (juce::KeyPress ('N', juce::ModifierKeys::ctrlModifier, 0));
    FeatureTests::pump (300);
    run.check ("Ctrl+N: the Welcome screen", run.window() != nullptr);
    if (auto* open = run.window())
    {
        open->getContent().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        FeatureTests::pump (300);
        run.check ("...Esc closes it, the project stays", run.window() == nullptr && run.session().getProjectFile() == middle);
    }

    // 15. The start-up setting, over an untitled project: a project with a
    //     file never gets the screen at start-up, whatever the setting says,
    //     so only an untitled one tells whether the setting is read.
    WelcomeComponent::Choice empty;
    empty.name = "Empty";
    host.welcome.start (empty);
    FeatureTests::pump (500);
    settings::set ("welcome.atStartup", false);
    if (host.showAtStartup)
        host.showAtStartup();
    FeatureTests::pump (600);
    run.check ("Settings off: not at startup", run.window() == nullptr);
    host.welcome.close();
    settings::set ("welcome.atStartup", true);
    if (host.showAtStartup)
        host.showAtStartup();
    FeatureTests::pump (600);
    run.check ("...on: at startup", run.window() != nullptr);
    host.welcome.close();
    FeatureTests::pump (100);

    // 16. The user's settings back, the scratch folder gone.
    settings::set ("folder.templates", remembered[0]);
    settings::set ("recent.projects", remembered[1]);
    settings::set ("welcome.atStartup", remembered[2].isNotEmpty() ? juce::var (remembered[2]) : juce::var (true));
    settings::set ("welcome.saveNow", remembered[3].isNotEmpty() ? juce::var (remembered[3]) : juce::var (false));
    settings::set ("welcome.folder", remembered[4]);
    folder.deleteRecursively();

    printLine (run.passed ? "PASS" : "FAIL");
    return run.passed;
}
} // namespace SelfTest
