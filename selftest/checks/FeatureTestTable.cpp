/*
 * Ties each command-line option of the feature checks to the function that runs it. The headers
 * above declare one check each, and the single function below hands all of them out as a list of
 * rows. Nothing runs here: the caller reads a row and calls the function stored in it. A new check
 * needs its header included and a row added, and its place among the rows matters because options
 * are tried in that order.
 */
#include "selftest/checks/FeatureTestTable.h"

#include "selftest/checks/ConsolidateCheck.h"
#include "selftest/checks/CutsTest.h"
#include "selftest/checks/DrumsTest.h"
#include "selftest/checks/GuitarsCheck.h"
#include "selftest/checks/InstrumentVolumeTest.h"
#include "selftest/checks/InterchangeCheck.h"
#include "selftest/checks/ItemFxCheck.h"
#include "selftest/checks/KeysCheck.h"
#include "selftest/checks/LoudnessCheck.h"
#include "selftest/checks/MediaCheck.h"
#include "selftest/checks/MidiImportCheck.h"
#include "selftest/checks/MonoItemCheck.h"
#include "selftest/checks/OrchestraCheck.h"
#include "selftest/checks/PadsCheck.h"
#include "selftest/checks/PeakCacheCheck.h"
#include "selftest/checks/RenderVideoCheck.h"
#include "selftest/checks/ResamplingCheck.h"
#include "selftest/checks/SaveAsCheck.h"
#include "selftest/checks/SettingsCheck.h"
#include "selftest/checks/StackedBlocksCheck.h"
#include "selftest/checks/StressCheck.h"
#include "selftest/checks/SurroundCheck.h"
#include "selftest/checks/SystemSoundCheck.h"
#include "selftest/checks/UndoCheck.h"
#include "selftest/checks/VcaCheck.h"
#include "selftest/checks/ZoomCheck.h"
#include "selftest/checks/actions/ActionsCheck.h"

namespace FeatureTests
{
// Returns a reference to a static list that is built on the first call and lives until the program
// ends, so callers may keep references to its rows. Most rows fill only the first function slot.
// The MIDI import and interchange rows put nullptr there and their function in the next slot, so a
// null first slot does not by itself mean the check is absent.
const std::vector<SelfTest::FeatureTest>& table()
{
    // A check's function goes into its row when it is built; the order is the
    // one the options are tried in (SelfTest::featureTestOptions).
    static const std::vector<SelfTest::FeatureTest> tests {
        { "--loudness-test", loudness },
        { "--surround-test", surround },
        { "--vca-test", vca },
        { "--undo-test", undo },
        { "--resampling-test", resampling },
        { "--itemfx-test", itemFx },
        { "--actions-test", actions },
        { "--instvolume-test", instrumentVolume },
        { "--stacked-test", stacked },
        { "--midiimport-test", nullptr, midiImport, true },
        { "--zoom-test", zoom },
        { "--saveas-test", saveAs },
        { "--keys-test", keys },
        { "--orchestra-test", orchestra },
        { "--drums-test", drums },
        { "--pads-test", pads },
        { "--stress-test", stress },
        { "--peaks-test", peaks },
        { "--systemsound-test", systemSound },
        { "--mono-item-test", monoItem },
        { "--settings-test", settings },
        { "--guitars-test", guitars },
        { "--media-test", mediaExplorer },
        { "--consolidate-test", consolidate },
        { "--render-video-test", renderVideo },
        { "--cuts-test", findCuts },
        { "--interchange-test", nullptr, interchange, true },
    };
    return tests;
}
} // namespace FeatureTests
