#pragma once

// The room browser: the library's categories, "Your rooms" and "Favourites"
// in a column at the left, a search field and three feel chips over the list
// of rooms, and the selected room's picture and facts at the right. Selecting
// a room changes only the browser; the room reaches the processor when the
// user loads it, or as a trial while "Hear it on the track" is on. The match
// view lists the rooms whose decay resembles a clip. Message thread; the
// library's survey of all rooms' decays runs on a thread of the browser's own.

#include "plugins/ambiro/AmbiroProcessor.h"
#include "plugins/ambiro/AmbiroRoomLibrary.h"
#include "plugins/ambiro/editor/AmLookAndFeel.h"

#include <functional>
#include <optional>

namespace ambiro
{
class RoomBrowser : public juce::Component, public juce::ListBoxModel
{
public:
    /** Where the match view takes every library room's decay measure from;
        called on a background thread. Tests give one of their own. */
    using DecaySurvey = std::function<std::vector<double>()>;

    explicit RoomBrowser (AmbiroProcessor&, DecaySurvey survey = {});
    ~RoomBrowser() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void prepareForRoom (const juce::String& id);
    void showNewUserRoom (const juce::String& id);
    void refreshCounts();
    void rebuildList();
    void selectRoom (const juce::String& id, bool scroll);
    void updateDetail();
    void updateVisibility();
    void scrollCategoryIntoView (const juce::String& name);
    void setCategoryScroll (float v);
    void placeAddButton();

    /** Opens the clip dialog; the clip is measured on a background thread. */
    void chooseMatchClip();
    /** What the dialog does with the chosen file: the match view at once, the
        clip measured on a thread of its own, the result posted back here. */
    void matchClipChosen (const juce::File& clip);
    /** Starts the match view for a clip being measured (named by `fileName`). */
    void startMatch (const juce::String& fileName);
    /** The clip's measure: the match view ranks the rooms against it. */
    void showMatchResult (bool measured, double seconds, const juce::String& title, const juce::String& detail);
    /** True once the decays of all rooms are at hand for the match view. */
    bool surveyReady() const noexcept { return decayTimes.has_value(); }

    // The category column's geometry.
    float categoryRowTop (int entry) const;
    juce::String sectionHeaderFor (int entry) const;
    int categoryAt (juce::Point<int> p) const;
    float largestCategoryScroll() const;

    std::function<void()> onClose;
    std::function<void()> onLoadOwnIr;
    AmbiroProcessor& processor;
    juce::StringArray categories;
    float categoryScroll = 0.0f;
    juce::Array<int> categoryCounts;
    juce::Array<RoomEntry> visibleRooms;
    juce::Array<RoomEntry> userRooms;
    int userRoomCount = 0;
    std::optional<RoomEntry> detailRoom;
    bool detailShown = false;
    juce::String category;
    juce::String selectedId;
    juce::String matchTitle, matchDetail;
    bool matchActive = false;
    double matchTarget = 0.5;
    int hoverCategory = -1;
    juce::TextEditor searchBox;
    juce::OwnedArray<PillButton> feelChips;
    juce::ListBox list { "Rooms", this };
    KeyButton auditionButton { "Hear it on the track" };
    KeyButton clipButton { "Rooms like a clip..." };
    KeyButton loadButton { "Load room" };
    KeyButton closeButton;
    KeyButton backButton { "Back" };
    KeyButton addOwnButton;
    StarButton star;
    std::vector<float> decayPicture;
    std::unique_ptr<juce::FileChooser> matchChooser;
    juce::StringArray favourites;

private:
    void surveyArrived (std::vector<double> times);

    juce::StringArray categorySections; // the section of each entry of `categories`, found once
    DecaySurvey survey;
    std::optional<std::vector<double>> decayTimes;
    std::unique_ptr<juce::Thread> surveyThread;
    std::unique_ptr<juce::Thread> clipThread;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    JUCE_DECLARE_WEAK_REFERENCEABLE (RoomBrowser)
};

/** The rooms menu: every room by category and section, the user's rooms, the
    favourites and the two actions. Item r (r >= 1, below 10000) chooses
    ids[r - 1]; 10000 opens the browser, 10001 loads an own IR. */
juce::PopupMenu buildRoomMenu (const juce::String& currentId, juce::StringArray& ids);
} // namespace ambiro
