/*
 * Checks that damaged stored values never reach the interface as nonsense. The two parsers take a
 * text and give either a value or nothing. The readers over the settings store and over a
 * project's UI tree are then given good, damaged and missing entries, and must fall back to the
 * caller's default for the last two.
 */
#include "ui/main/SavedState.h"

#include "tests/ui/kit/KitTesting.h"

#include <gtest/gtest.h>

namespace
{
TEST (SavedState, OnlyWholeNumbersReadAsNumbers)
{
    // The whole text has to be a number: blanks around it and a sign are accepted, but "12px" is
    // not read as 12, and 99999999999 is refused because it does not fit an int.
    const std::pair<const char*, std::optional<int>> cases[] = {
        { "256", 256 }, { " 324 ", 324 }, { "-3", -3 }, { "+7", 7 }, { "0", 0 },
        { "", std::nullopt }, { "wide", std::nullopt }, { "25.6", std::nullopt }, { "12px", std::nullopt },
        { "-", std::nullopt }, { "99999999999", std::nullopt }, { "1e3", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SavedState::parseInt (text), expected) << "'" << text << "'";
}

TEST (SavedState, OnlyStoredSwitchesReadAsSwitches)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        { "1", true }, { "0", false }, { "true", true }, { "FALSE", false },
        { "", std::nullopt }, { "yes", std::nullopt }, { "2", std::nullopt }, { "maybe", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (SavedState::parseBool (text), expected) << "'" << text << "'";
}

TEST (SavedState, DamagedStoredValuesGiveTheDefaultsAndStayStored)
{
    kittest::ScopedSettings store;
    store.set ("layout.browserWidth", "wide");
    store.set ("layout.sequencerHeight", "400");
    store.set ("open.browser", "maybe");
    store.set ("open.sequencer", false);

    // Stored and default values differ throughout, so each result shows its source: "wide" gives
    // the default 256, while "400" wins over 324.
    EXPECT_EQ (SavedState::readInt ("layout.browserWidth", 256), 256);
    EXPECT_EQ (SavedState::readInt ("layout.sequencerHeight", 324), 400);
    EXPECT_EQ (SavedState::readInt ("layout.missing", 17), 17);
    EXPECT_TRUE (SavedState::readBool ("open.browser", true));
    EXPECT_FALSE (SavedState::readBool ("open.sequencer", true));

    // Reading changes nothing in the store.
    EXPECT_EQ (store.store->getValue ("layout.browserWidth"), "wide");
    EXPECT_EQ (store.store->getValue ("open.browser"), "maybe");
}

TEST (SavedState, AProjectsDamagedInterfaceAttributesGiveTheDefaults)
{
    juce::ValueTree ui ("UI");
    ui.setProperty ("browser", false, nullptr);
    ui.setProperty ("sequencer", "sometimes", nullptr);
    ui.setProperty ("pianoRollTool", "pencil", nullptr);
    ui.setProperty ("tracksTool", 4, nullptr);

    EXPECT_FALSE (SavedState::uiBool (ui, "browser", true));
    EXPECT_TRUE (SavedState::uiBool (ui, "sequencer", true));
    EXPECT_EQ (SavedState::uiInt (ui, "pianoRollTool", 1), 1);
    EXPECT_EQ (SavedState::uiInt (ui, "tracksTool", 1), 4);
    // An invalid tree, as from a project without interface state, has no properties and so gives
    // the default too.
    EXPECT_EQ (SavedState::uiInt ({}, "tracksTool", 1), 1);
}
} // namespace
