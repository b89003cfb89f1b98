/*
 * Shows the rooms in three columns (categories, list, details) and passes a choice to the
 * processor, either to load it or to audition it. After a change of category, query, chip or
 * match, refreshCounts renews the copies of user rooms and favourites where needed, rebuildList
 * fills visibleRooms, and selectRoom sets selectedId and the detail pane. In match mode a clip is
 * measured and the rooms are surveyed on two separate threads, whose results return through the
 * message queue. buildRoomMenu offers the same rooms as a popup menu.
 */
#include "plugins/ambiro/editor/RoomBrowser.h"

#include "plugins/ambiro/AmbiroRoomMatch.h"
#include "plugins/ambiro/editor/RoomPicture.h"
#include "plugins/common/KitEditor.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "platform/DesktopOpener.h"

#include <cmath>
#include <mutex>

namespace ambiro
{
namespace
{
// The bytes are not ASCII, so they must pass through fromUTF8 rather than the plain char
// constructor.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
const juce::String favouritesName = "Favourites";
// Doubles as a category value: rebuildList finds the user's rooms by comparing this text with
// their category field, so those entries must carry the same words.
const juce::String yourRoomsName = "Your rooms";

/** A thread that runs one job and is joined when it goes. */
class JobThread : public juce::Thread
{
public:
    explicit JobThread (std::function<void()> j) : juce::Thread ("Ambiro browser job"), job (std::move (j)) {}
    // A limit of -1 waits as long as the job takes. The wait must be here and not in the base
    // class, as job is a member of this class and would be gone before the base destructor runs.
    ~JobThread() override { stopThread (-1); }
    void run() override { job(); }

private:
    std::function<void()> job;
};

/** Jobs still running when their browser went: kept until they end, and
    joined at the latest when the plug-in is unloaded, so closing the window
    never waits for the survey of all rooms. */
struct UnfinishedJobs
{
    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> threads;

    void keep (std::unique_ptr<juce::Thread> t)
    {
        if (t == nullptr)
            return;
        const std::lock_guard<std::mutex> l (lock);
        // Finished threads are dropped at each call, so the list doesn't keep growing as windows
        // open and close. Destroying them is quick, since there is nothing left to wait for.
        threads.erase (std::remove_if (threads.begin(), threads.end(), [] (auto& j) { return ! j->isThreadRunning(); }),
                       threads.end());
        if (t->isThreadRunning())
            threads.push_back (std::move (t));
    }
};

UnfinishedJobs& unfinishedJobs()
{
    static UnfinishedJobs jobs;
    return jobs;
}
} // namespace

RoomBrowser::RoomBrowser (AmbiroProcessor& p, DecaySurvey s) : processor (p), survey (std::move (s))
{
    if (! survey)
        survey = [] { return RoomLibrary::get().roomDecayTimes(); };

    // Sets the index rule the category column relies on: library categories first, then Your rooms
    // at n - 1. Favourites isn't in the array and takes the index n, one past the end.
    categories = RoomLibrary::get().categories;
    categories.add (yourRoomsName);
    for (const auto& c : categories)
    {
        // categorySections runs parallel to categories. The section comes from the first library
        // room of the category; a category without one gets an empty string, which means no
        // heading.
        juce::String section;
        for (const auto& r : RoomLibrary::get().rooms)
            if (r.category == c)
            {
                section = r.section;
                break;
            }
        categorySections.add (section);
    }

    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("Search rooms", AmColours::textMuted);
    searchBox.setFont (tolva::getFont (12.0f));
    // Leaves room on the left for the magnifier that paint() draws up to 22 px.
    searchBox.setIndents (26, 8);
    searchBox.onTextChange = [this] {
        matchActive = false;
        rebuildList();
    };
    searchBox.onEscapeKey = [this] {
        if (onClose)
            onClose();
    };

    // The order is fixed: rebuildList and resized reach the chips as indices 0, 1 and 2.
    for (auto* name : { "Dry", "Medium", "Live" })
    {
        auto* chip = feelChips.add (new PillButton (name));
        chip->setClickingTogglesState (true);
        chip->onClick = [this] { rebuildList(); };
        addAndMakeVisible (chip);
    }

    addAndMakeVisible (list);
    list.setRowHeight (28);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    list.getViewport()->setScrollBarThickness (8);

    auditionButton.icon = 4;
    auditionButton.setClickingTogglesState (true);
    clipButton.icon = 6;
    loadButton.primary = true;
    closeButton.icon = 7;
    closeButton.setTooltip ("Close (Esc)");
    backButton.icon = 1;
    backButton.cornerRadius = 14.0f;
    backButton.setTooltip ("Back to the rooms");
    addOwnButton.icon = 9;
    addOwnButton.cornerRadius = 8.0f;
    addOwnButton.setTooltip ("Load your own IR (WAV, AIFF, FLAC; mono or stereo). You can also drop a file on the window.");
    for (auto* b : std::initializer_list<juce::Component*> { &auditionButton, &clipButton, &loadButton, &closeButton,
                                                            &backButton, &addOwnButton, &star })
        addAndMakeVisible (b);

    // The button has already toggled when this runs. Switched on with no room selected, it starts
    // nothing yet; selectRoom sees the toggle and starts the audition with the next room chosen.
    auditionButton.onClick = [this] {
        if (! auditionButton.getToggleState())
            processor.stopAudition();
        else if (selectedId.isNotEmpty())
            processor.startAudition (selectedId);
        updateDetail();
    };
    clipButton.onClick = [this] { chooseMatchClip(); };
    loadButton.onClick = [this] {
        if (selectedId.isEmpty())
            return;
        processor.setRoom (selectedId);
        if (onClose)
            onClose();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    backButton.onClick = [this] {
        matchActive = false;
        rebuildList();
    };
    addOwnButton.onClick = [this] {
        if (onLoadOwnIr)
            onLoadOwnIr();
    };
    star.onClick = [this] {
        // refreshCounts has to run before rebuildList, which filters by the favourites copy it
        // renews. In the Favourites category an unstarred room so leaves the list at once.
        RoomLibrary::get().setFavourite (selectedId, star.getToggleState());
        refreshCounts();
        rebuildList();
    };
    setWantsKeyboardFocus (true);
    refreshCounts();
}

RoomBrowser::~RoomBrowser()
{
    *alive = false;
    // Handed over after alive is cleared, so a job that ends later returns without posting a
    // result. Moving a running thread out keeps this destructor from joining it.
    unfinishedJobs().keep (std::move (clipThread));
    unfinishedJobs().keep (std::move (surveyThread));
}

// ---------------------------------------------------------------------------------------------------------------------

void RoomBrowser::prepareForRoom (const juce::String& id)
{
    if (const auto room = RoomLibrary::get().describeRoom (id))
        category = room->category;
    matchActive = false;
    searchBox.setText ({}, juce::dontSendNotification);
    for (auto* chip : feelChips)
        chip->setToggleState (false, juce::dontSendNotification);
    // Must happen before selectRoom, which starts an audition when this toggle is on; opening the
    // browser would otherwise play the room at once.
    auditionButton.setToggleState (false, juce::dontSendNotification);
    refreshCounts();
    rebuildList();
    scrollCategoryIntoView (category);
    selectRoom (id, true);
}

void RoomBrowser::showNewUserRoom (const juce::String& id)
{
    category = yourRoomsName;
    matchActive = false;
    searchBox.setText ({}, juce::dontSendNotification);
    for (auto* chip : feelChips)
        chip->setToggleState (false, juce::dontSendNotification);
    // The new room reaches userRooms here; without it rebuildList wouldn't list the room and
    // selectRoom would find no row for it. The audition toggle is left alone, so an audition that
    // is on moves to the new room.
    refreshCounts();
    rebuildList();
    scrollCategoryIntoView (yourRoomsName);
    selectRoom (id, true);
}

void RoomBrowser::refreshCounts()
{
    auto& library = RoomLibrary::get();
    userRooms = library.listUserRooms();
    userRoomCount = userRooms.size();
    categoryCounts.clear();
    for (const auto& c : categories)
    {
        if (c == yourRoomsName)
        {
            categoryCounts.add (userRoomCount);
            continue;
        }
        int n = 0;
        for (const auto& r : library.rooms)
            n += r.category == c ? 1 : 0;
        categoryCounts.add (n);
    }
    favourites = library.getFavourites();
    int favouriteCount = 0;
    for (const auto& id : favourites)
    {
        // Favourites can outlast their rooms. Counting just the ids that still lead to a room
        // keeps the number equal to what the unfiltered list shows: three favourites with one
        // removed user room count 2.
        bool found = library.findRoom (id) != nullptr;
        if (! found && id.startsWith ("user:"))
            for (const auto& u : userRooms)
                found = found || u.id == id;
        favouriteCount += found ? 1 : 0;
    }
    categoryCounts.add (favouriteCount);
}

void RoomBrowser::rebuildList()
{
    auto& library = RoomLibrary::get();
    visibleRooms.clear();
    if (! matchActive)
    {
        const auto query = searchBox.getText().trim();
        const bool dry = feelChips[0]->getToggleState(), medium = feelChips[1]->getToggleState(),
                   live = feelChips[2]->getToggleState();
        const bool chipFilter = dry || medium || live;
        const auto passes = [&] (const RoomEntry& r) {
            bool ok;
            // A query searches the whole library and ignores the category; without one, Favourites
            // goes by id and the rest by category name.
            if (query.isNotEmpty())
                ok = r.name.containsIgnoreCase (query) || r.category.containsIgnoreCase (query)
                     || r.place.containsIgnoreCase (query) || r.file.containsIgnoreCase (query);
            else if (category == favouritesName)
                ok = favourites.contains (r.id);
            else
                ok = r.category == category;
            // Chips that are on add up: Dry and Live together keep both and drop Medium. A feel
            // other than Dry or Medium goes with the Live chip.
            if (ok && chipFilter)
                ok = r.feel == "Dry" ? dry : r.feel == "Medium" ? medium : live;
            return ok;
        };
        for (const auto& r : library.rooms)
            if (passes (r))
                visibleRooms.add (r);
        for (const auto& r : userRooms)
            if (passes (r))
                visibleRooms.add (r);
    }
    else if (decayTimes.has_value())
    {
        // The survey is at hand: rank every library room against the target.
        const auto& m = *decayTimes;
        std::vector<std::pair<double, int>> scores;
        for (int i = 0; i < library.rooms.size(); ++i)
        {
            // A room beyond the end of the survey is scored with a measure of 0.0 beside its
            // listed rt.
            const auto measure = i < (int) m.size() ? m[(size_t) i] : 0.0;
            const auto rt = library.rooms.getReference (i).rt;
            scores.push_back ({ matchScore (measure, rt, matchTarget), i });
        }
        // The smallest score is the best match. The stable sort keeps rooms with equal scores in
        // library order, so the ranking doesn't change between calls.
        std::stable_sort (scores.begin(), scores.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        for (int k = 0; k < std::min (24, (int) scores.size()); ++k)
            visibleRooms.add (library.rooms.getReference (scores[(size_t) k].second));
    }
    else if (surveyThread == nullptr)
    {
        // The survey of all rooms takes seconds the first time: it runs on a
        // thread of its own and the list is made again when it arrives.
        juce::Component::SafePointer<RoomBrowser> self (this);
        auto job = survey;
        auto flag = alive;
        // Once the thread exists this branch is closed, so rebuilds while the survey runs start no
        // second one; the list stays empty until then.
        surveyThread = std::make_unique<JobThread> ([self, job, flag] {
            auto times = job();
            if (! *flag)
                return;
            // Components belong to the message thread, so the times travel there. The pointer is
            // checked again on arrival, as the browser can go between the post and the call.
            juce::MessageManager::callAsync ([self, times = std::move (times)]() mutable {
                if (auto* b = self.getComponent())
                    b->surveyArrived (std::move (times));
            });
        });
        surveyThread->startThread (juce::Thread::Priority::low);
    }

    // The list box must learn the new row count first, since selectRow ignores rows beyond the
    // count it knows.
    list.updateContent();
    // The selection follows the room's id, not its row number. If the filter hides the room, the
    // highlight goes but selectedId and the detail pane stay.
    int row = -1;
    for (int i = 0; i < visibleRooms.size(); ++i)
        if (visibleRooms.getReference (i).id == selectedId)
            row = i;
    if (row >= 0)
        list.selectRow (row, true, true);
    else
        list.deselectAllRows();
    list.repaint();
    updateVisibility();
    repaint();
}

void RoomBrowser::surveyArrived (std::vector<double> times)
{
    // Kept even if the user has left the match view, so a later match in this browser ranks at
    // once.
    decayTimes = std::move (times);
    if (! matchActive)
        return;
    rebuildList();
    // While the title still starts with "Listening" the clip isn't measured and the ranking rests
    // on a provisional target, so no room is picked. startMatch must keep that word at the front
    // of its title.
    if (! visibleRooms.isEmpty() && ! matchTitle.startsWith ("Listening"))
        selectRoom (visibleRooms.getReference (0).id, true);
}

void RoomBrowser::selectRoom (const juce::String& id, bool scroll)
{
    // Set before the list is touched: selectRow calls selectedRowsChanged, which does nothing when
    // the row's id equals selectedId, and so doesn't come back in here.
    selectedId = id;
    int row = -1;
    for (int i = 0; i < visibleRooms.size(); ++i)
        if (visibleRooms.getReference (i).id == id)
            row = i;
    if (row >= 0)
    {
        list.selectRow (row, ! scroll, true);
        if (scroll)
            list.scrollToEnsureRowIsOnscreen (row);
    }
    else
    {
        list.deselectAllRows();
    }
    // An audition that is on follows the selection. An empty id clears the details but starts
    // nothing.
    if (auditionButton.getToggleState() && id.isNotEmpty())
        processor.startAudition (id);
    updateDetail();
}

void RoomBrowser::updateDetail()
{
    auto& library = RoomLibrary::get();
    detailRoom.reset();
    detailShown = false;
    if (selectedId.isNotEmpty())
        if (auto room = library.describeRoom (selectedId))
        {
            detailRoom = *room;
            detailShown = true;
        }
    decayPicture.clear();
    if (detailShown)
    {
        Channels channels;
        if (detailRoom->isUser)
        {
            if (auto u = library.getUserIR (selectedId))
                channels = u->channels;
        }
        else
        {
            channels = library.loadRoomChannels (selectedId, true);
        }
        if (! channels.empty())
        {
            // The picture is the mean of the channels over the length of the first one: samples
            // 0.4 and 0.2 give 0.6 / 2 = 0.3. A shorter channel adds nothing past its end, and a
            // longer one is cut.
            decayPicture.assign (channels[0].size(), 0.0f);
            for (const auto& c : channels)
                for (size_t i = 0; i < std::min (c.size(), decayPicture.size()); ++i)
                    decayPicture[i] += c[i];
            if (channels.size() > 1)
                for (auto& v : decayPicture)
                    v /= (float) channels.size();
        }
    }
    star.setToggleState (library.getFavourites().contains (selectedId), juce::dontSendNotification);
    auditionButton.setButtonText (auditionButton.getToggleState() ? "Hearing it on the track" : "Hear it on the track");
    updateVisibility();
    repaint();
}

void RoomBrowser::updateVisibility()
{
    searchBox.setVisible (! matchActive);
    for (auto* chip : feelChips)
        chip->setVisible (! matchActive);
    backButton.setVisible (matchActive);
    star.setVisible (detailShown);
}

// ---------------------------------------------------------------------------------------------------------------------
// The category column.

juce::String RoomBrowser::sectionHeaderFor (int i) const
{
    const auto n = categories.size();
    if (i < 0 || i >= n - 1)
        return {};
    const auto& s = categorySections[i];
    if (s.isEmpty())
        return {};
    // A heading stands where the section changes: the sections "", A, A, B give headings at rows 1
    // and 3. Your rooms and Favourites have returned above without one.
    if (i == 0 || categorySections[i - 1] != s)
        return s;
    return {};
}

float RoomBrowser::categoryRowTop (int i) const
{
    const auto n = categories.size();
    int headings = 0;
    for (int j = 0; j <= i; ++j)
        headings += sectionHeaderFor (j).isNotEmpty() ? 1 : 0;
    // Rows are 31 px apart, each heading up to this row adds 30, and the last two entries get
    // extra gaps. With five categories and headings at rows 1 and 3, row 3 starts at 40 + 93 + 60
    // = 193, Your rooms (4) at 232 and Favourites (5) at 269, all before scrolling.
    return 40.0f + 31.0f * (float) i + 30.0f * (float) headings + (i >= n - 1 ? 8.0f : 0.0f) + (i == n ? 6.0f : 0.0f);
}

int RoomBrowser::categoryAt (juce::Point<int> p) const
{
    const auto h = getHeight();
    // The same strip that paint() clips to, so a row scrolled out of it can't be hit.
    if (p.x < 0 || p.x >= 214 || p.y < 36 || p.y >= h - 14)
        return -1;
    int hit = -1;
    // Goes one past the array for Favourites. A row is 29 px high, so the 2 px between plain rows
    // hit nothing.
    for (int i = 0; i <= categories.size(); ++i)
    {
        const auto top = categoryRowTop (i) - categoryScroll;
        if (p.x >= 14 && p.x < 202 && (float) p.y >= top && (float) p.y < top + 29.0f)
        {
            hit = i;
            break;
        }
    }
    return hit;
}

float RoomBrowser::largestCategoryScroll() const
{
    const auto h = (float) getHeight();
    // Content bottom less visible bottom. With Favourites at 269 the content ends at 304; a height
    // of 290 shows down to 276, leaving 28 px to scroll, while a height of 400 gives 0.
    return std::max (0.0f, categoryRowTop (categories.size()) + 29.0f + 6.0f - (h - 50.0f + 36.0f));
}

void RoomBrowser::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = categoryAt (e.getPosition());
    if (hit != hoverCategory)
    {
        hoverCategory = hit;
        repaint (0, 0, 214, getHeight());
    }
}

void RoomBrowser::mouseExit (const juce::MouseEvent&)
{
    if (hoverCategory != -1)
    {
        hoverCategory = -1;
        repaint();
    }
}

void RoomBrowser::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = categoryAt (e.getPosition());
    if (hit < 0)
        return;
    category = hit == categories.size() ? favouritesName : categories[hit];
    // The match view and the query must both go, as either would override the category in
    // rebuildList. The feel chips stay on.
    matchActive = false;
    searchBox.setText ({}, juce::dontSendNotification);
    refreshCounts();
    rebuildList();
    if (visibleRooms.isEmpty())
        return;
    // A room that is also in the new list stays selected; otherwise the first row is taken. An
    // empty list has returned above and leaves the details as they are.
    for (const auto& r : visibleRooms)
        if (r.id == selectedId)
            return;
    selectRoom (visibleRooms.getReference (0).id, true);
}

void RoomBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel up has a positive deltaY and lowers the scroll: 0.25 moves the column by 30 px.
    if (e.x < 214)
        setCategoryScroll (categoryScroll - wheel.deltaY * 120.0f);
}

void RoomBrowser::setCategoryScroll (float v)
{
    categoryScroll = v < 0.0f ? 0.0f : std::min (v, largestCategoryScroll());
    // The + button is a child component and doesn't move with the painted rows, so it is placed
    // again on each scroll.
    placeAddButton();
    repaint (0, 0, 216, getHeight());
}

void RoomBrowser::scrollCategoryIntoView (const juce::String& name)
{
    const auto entry = name == favouritesName ? categories.size() : categories.indexOf (name);
    if (entry < 0)
        return;
    const auto h = (float) getHeight();
    // A row with a heading is taken from 30 px higher, so the heading comes into view with it.
    const auto t = categoryRowTop (entry) - (sectionHeaderFor (entry).isNotEmpty() ? 30.0f : 0.0f);
    if (t - categoryScroll < 40.0f)
        setCategoryScroll (t - 40.0f);
    else if (t + 29.0f - categoryScroll > (h - 50.0f + 36.0f) - 4.0f)
        setCategoryScroll (t + 29.0f - (h - 50.0f + 36.0f) + 4.0f);
}

void RoomBrowser::placeAddButton()
{
    const auto y = (int) (categoryRowTop (categories.size() - 1) - categoryScroll + 4.0f);
    addOwnButton.setBounds (172, y, 24, 22);
    // Shown while it lies fully inside the strip. The clip region that paint() sets doesn't apply
    // to a child, which would otherwise show over the column's margins.
    addOwnButton.setVisible (y >= 36 && 172 + 24 <= 214 && y + 22 <= getHeight() - 14);
}

// ---------------------------------------------------------------------------------------------------------------------

bool RoomBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // Goes through the button's own handler, so Return with no room selected does nothing.
        loadButton.triggerClick();
        return true;
    }
    return false;
}

void RoomBrowser::resized()
{
    const auto w = getWidth(), h = getHeight();
    searchBox.setBounds (228, 14, 236, 30);
    feelChips[0]->setBounds (470, 15, 40, 28);
    feelChips[1]->setBounds (514, 15, 60, 28);
    feelChips[2]->setBounds (578, 15, 36, 28);
    // Overlaps the second and third chips; updateVisibility shows either the chips or this button.
    backButton.setBounds (548, 15, 66, 28);
    list.setBounds (228, 70, 386, h - 84);
    closeButton.setBounds (w - 40, 10, 26, 26);
    // From here on the x positions follow the detail pane that paint() draws from 626 to 810, so
    // both have to change together.
    star.setBounds (784, 90, 22, 22);
    auditionButton.setBounds (626, 246, 184, 30);
    clipButton.setBounds (626, 284, 184, 30);
    loadButton.setBounds (626, h - 48, 184, 34);
    placeAddButton();
    updateVisibility();
}

int RoomBrowser::getNumRows() { return visibleRooms.size(); }

void RoomBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (row < 0 || row >= visibleRooms.size())
        return;
    // A copy, since the menu's callback runs later, when visibleRooms may have been rebuilt.
    const auto room = visibleRooms.getReference (row);
    selectRoom (room.id, false);
    if (! e.mods.isPopupMenu() || ! room.isUser)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Remove from Your rooms");
    menu.addItem (2, "Show the folder");
    juce::Component::SafePointer<RoomBrowser> self (this);
    tolva::showMenu (menu, *this, juce::PopupMenu::Options().withMousePosition(), [self, room] (int result) {
        auto* b = self.getComponent();
        if (b == nullptr)
            return;
        if (result == 1)
        {
            // The removal comes first, then the counts, then the list, as each step reads what the
            // one before wrote. With no rooms left an empty id is selected, which clears the
            // details.
            RoomLibrary::get().removeUserRoom (room.id);
            b->refreshCounts();
            b->rebuildList();
            b->selectRoom (b->visibleRooms.isEmpty() ? juce::String() : b->visibleRooms.getReference (0).id, true);
        }
        else if (result == 2)
        {
            platform::DesktopOpener::openFile (userRoomsFolder());
        }
    });
}

void RoomBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= visibleRooms.size())
        return;
    processor.setRoom (visibleRooms.getReference (row).id);
    if (onClose)
        onClose();
}

void RoomBrowser::selectedRowsChanged (int row)
{
    // Arrow keys arrive here as well as the browser's own selectRow calls. The id check lets the
    // keys through and stops the calls, which would otherwise run selectRoom again.
    if (row >= 0 && row < visibleRooms.size() && visibleRooms.getReference (row).id != selectedId)
        selectRoom (visibleRooms.getReference (row).id, false);
}

// ---------------------------------------------------------------------------------------------------------------------
// The match view.

void RoomBrowser::chooseMatchClip()
{
    // Held as a member because the dialog is asynchronous and its chooser must live until it
    // closes.
    matchChooser = std::make_unique<juce::FileChooser> ("A clip recorded in the room you want to match", juce::File(),
                                                        "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg", true);
    juce::WeakReference<RoomBrowser> self (this);
    matchChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [self] (const juce::FileChooser& chooser) {
                                   if (auto* b = self.get())
                                       b->matchClipChosen (chooser.getResult());
                               });
}

void RoomBrowser::matchClipChosen (const juce::File& file)
{
    // A cancelled dialog returns an empty file and ends here.
    if (! file.existsAsFile())
        return;
    // Opens the match view before the measuring begins. This also sets off the room survey if it
    // hasn't run yet, so the two jobs can overlap.
    startMatch (file.getFileName());
    juce::Component::SafePointer<RoomBrowser> safe (this);
    auto flag = alive;
    // Assigning over a running thread would join it and freeze the window, so the earlier one is
    // parked first.
    unfinishedJobs().keep (std::move (clipThread));
    clipThread = std::make_unique<JobThread> ([safe, flag, file] {
        const auto m = readClip (file);
        if (! *flag)
            return;
        juce::MessageManager::callAsync ([safe, m, name = file.getFileName()] {
            auto* browser = safe.getComponent();
            if (browser == nullptr)
                return;
            // On failure the measurement's own message becomes the detail line. A decay of 0.08 s
            // is told in words as a very dry place, one of 0.63 s as a number.
            if (! m.ok)
                browser->showMatchResult (false, 0.5, "Couldn't measure " + name, m.message);
            else
                browser->showMatchResult (true, m.decaySeconds, "Rooms like " + name,
                                          m.decaySeconds <= 0.1
                                              ? "A very dry place (from " + juce::String (m.pauses) + " pauses)."
                                              : "Its room decays in about " + juce::String (m.decaySeconds, 2) + " s (from "
                                                    + juce::String (m.pauses) + " pauses).");
        });
    });
    clipThread->startThread();
}

void RoomBrowser::startMatch (const juce::String& fileName)
{
    matchTitle = "Listening to " + fileName + "...";
    matchDetail = {};
    matchActive = true;
    // Provisional until the clip is measured; when the survey is at hand the rooms are already
    // ranked against it.
    matchTarget = 0.5;
    rebuildList();
}

void RoomBrowser::showMatchResult (bool measured, double seconds, const juce::String& title, const juce::String& detail)
{
    matchActive = true;
    matchTarget = measured ? seconds : 0.5;
    matchTitle = title;
    matchDetail = detail;
    rebuildList();
    // While the survey is still running the list is empty here, and surveyArrived picks the first
    // room later; the new title tells it that the clip is done.
    if (measured && ! visibleRooms.isEmpty())
        selectRoom (visibleRooms.getReference (0).id, true);
}

// ---------------------------------------------------------------------------------------------------------------------
// Painting.

void RoomBrowser::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto n = categories.size();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff131314), 0.0f, 0.0f, juce::Colour (0xff080809), 0.0f,
                                             std::min (420.0f, h), false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    g.setColour (AmColours::accent.withAlpha (0.12f));
    g.fillRect (12.0f, 1.0f, std::max (0.0f, w - 24.0f), 1.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 12.0f, 1.0f);

    const auto headingFont = tolva::getFont (10.0f, true, 0.18f);
    g.setColour (AmColours::label);
    g.setFont (headingFont);
    g.drawText ("ROOMS" + dot + juce::String (RoomLibrary::get().rooms.size() + userRoomCount),
                juce::Rectangle<float> (24.0f, 14.0f, 170.0f, 18.0f), juce::Justification::centredLeft, true);

    {
        // The saved state ends the clip at the closing brace, so the rest can draw outside the
        // column.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (0, 36, 214, (int) h - 50);
        for (int i = 0; i <= n; ++i)
        {
            const auto top = categoryRowTop (i) - categoryScroll;
            const auto heading = sectionHeaderFor (i);
            if (heading.isNotEmpty())
            {
                g.setColour (AmColours::label);
                g.setFont (headingFont);
                g.drawText (heading.toUpperCase(), juce::Rectangle<float> (24.0f, top - 22.0f, 170.0f, 18.0f),
                            juce::Justification::centredLeft, true);
                g.setColour (AmColours::divider);
                g.fillRect (14.0f, top - 26.0f, 188.0f, 1.0f);
            }
            const auto label = i == n ? favouritesName : categories[i];
            // No category is marked during a query or a match, since the list then isn't that
            // category.
            const bool active = ! matchActive && searchBox.getText().isEmpty() && label == category;
            juce::Colour labelColour = AmColours::text;
            if (active)
            {
                g.setColour (AmColours::selectedFill);
                g.fillRoundedRectangle (14.0f, top, 188.0f, 29.0f, 7.0f);
                g.setColour (AmColours::selection);
                g.drawRoundedRectangle (14.5f, top + 0.5f, 187.0f, 28.0f, 7.0f, 1.0f);
                labelColour = AmColours::accent;
            }
            else if (i == hoverCategory)
            {
                g.setColour (juce::Colour (0xff17171b));
                g.fillRoundedRectangle (14.0f, top, 188.0f, 29.0f, 7.0f);
            }
            float x = 24.0f;
            if (i == n)
            {
                juce::Path s;
                s.addStar ({ 30.0f, top + 14.5f }, 5, 2.64f, 6.0f);
                g.setColour (AmColours::accent);
                g.fillPath (s);
                x = 43.0f;
            }
            // Your rooms leaves more space on the right for the + button: its label stops at 140
            // and its count at 164, left of the button at 172.
            const auto k = i == n - 1 ? 62.0f : 34.0f;
            g.setColour (labelColour);
            g.setFont (tolva::getFont (12.0f));
            g.drawText (label, juce::Rectangle<float> (x, top, 202.0f - k - x, 29.0f), juce::Justification::centredLeft, true);
            const auto m = i == n - 1 ? 38.0f : 10.0f;
            g.setColour (AmColours::textMuted);
            g.setFont (tolva::getFont (10.5f));
            g.drawText (juce::String (i < categoryCounts.size() ? categoryCounts[i] : 0),
                        juce::Rectangle<float> (14.0f, top, std::max (0.0f, 188.0f - m), 29.0f),
                        juce::Justification::centredRight, false);
            if (i >= n - 1)
            {
                g.setColour (AmColours::divider);
                g.fillRect (14.0f, top - 4.0f, 188.0f, 1.0f);
            }
        }
    }
    const auto G = h - 50.0f;
    const auto H = categoryRowTop (n) + 29.0f + 6.0f - (G + 36.0f);
    if (H > 0.0f)
    {
        // The thumb's length is the visible share of the content. With G = 240 and H = 28 it is
        // 240 * 240 / 268 = 214.9, and a full scroll of 28 puts its end at the strip's bottom,
        // 276.
        const auto L = G * G / (H + G);
        g.setColour (juce::Colour (0x40c9a24a));
        g.fillRoundedRectangle (205.0f, (G - L) * categoryScroll / H + 36.0f, 3.0f, L, 1.5f);
    }
    g.setColour (AmColours::divider);
    g.fillRect (214.0f, 14.0f, 1.0f, h - 28.0f);

    if (! matchActive)
    {
        const auto field = searchBox.getBounds().toFloat();
        tolva::drawTrack (g, field, 8.0f, AmColours::well);
        const auto x = field.getX(), c = field.getCentreY();
        g.setColour (AmColours::textMuted);
        g.drawEllipse (x + 10.5f, c - 5.5f, 9.0f, 9.0f, 1.4f);
        g.drawLine (x + 18.0f, c + 2.0f, x + 22.0f, c + 6.0f, 1.5f);
    }
    else
    {
        g.setColour (AmColours::accent);
        g.setFont (tolva::getFont (12.0f, true));
        g.drawText (matchTitle, juce::Rectangle<float> (228.0f, 14.0f, 312.0f, 15.0f), juce::Justification::centredLeft, true);
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (10.5f));
        g.drawText (matchDetail, juce::Rectangle<float> (228.0f, 29.0f, 312.0f, 14.0f), juce::Justification::centredLeft, true);
    }

    const auto lx = (float) list.getX();
    const auto scrollBarShown = list.getViewport() != nullptr && list.getViewport()->isVerticalScrollBarShown();
    // The row width without the scroll bar, as paintListBoxItem gets it, so these headings and the
    // row columns share their offsets from the right: 386 - 8 = 378 puts DECAY 182 px into the
    // list.
    const auto rw = (float) list.getWidth() - (scrollBarShown ? (float) list.getViewport()->getScrollBarThickness() : 0.0f);
    g.setColour (AmColours::textFaint);
    g.setFont (tolva::getFont (9.0f, true, 0.14f));
    g.drawText ("ROOM", juce::Rectangle<float> (lx + 30.0f, 54.0f, 120.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("DECAY", juce::Rectangle<float> (lx + rw - 196.0f, 54.0f, 48.0f, 14.0f), juce::Justification::centredRight, false);
    g.drawText ("FEEL", juce::Rectangle<float> (lx + rw - 136.0f, 54.0f, 60.0f, 14.0f), juce::Justification::centredLeft, false);
    g.drawText ("SOURCE", juce::Rectangle<float> (lx + rw - 92.0f, 54.0f, 72.0f, 14.0f), juce::Justification::centredRight, false);

    if (visibleRooms.isEmpty())
    {
        juce::String text = "No rooms match.";
        if (matchActive && ! surveyReady())
            text = "Measuring the library's rooms...";
        else if (! matchActive && searchBox.getText().isEmpty())
        {
            if (category == favouritesName)
                text = "No favourites yet: the star next to a room's name keeps it here.";
            else if (category == yourRoomsName)
                text = "No rooms of your own yet. Load an IR with the + next to Your rooms, or drop a WAV / AIFF / FLAC "
                       "file on the window.";
        }
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (12.0f));
        g.drawFittedText (text, juce::Rectangle<int> (240, 90, 360, 60), juce::Justification::centred, 3, 1.0f);
    }

    if (! detailShown || ! detailRoom.has_value())
        return;
    const auto& room = *detailRoom;
    g.setColour (AmColours::white);
    g.setFont (tolva::getFont (15.0f, true));
    g.drawFittedText (room.name, juce::Rectangle<int> (626, 12, 150, 22), juce::Justification::centredLeft, 1, 0.75f);
    juce::String source;
    if (room.isUser)
        source = "Your IR" + (room.file.isNotEmpty() ? dot + room.file : juce::String());
    else
        source = room.place + dot
                 + (room.source == "mit"     ? juce::String ("MIT Acoustical Reverberation Scene Statistics Survey")
                    : room.source == "but"   ? juce::String ("BUT Speech@FIT Reverb Database")
                    : room.source == "arni"  ? juce::String ("Arni variable acoustics room, Aalto Acoustics Lab")
                    : room.source == "tolva" ? juce::String ("Tolva's stereo IR library")
                                             : room.source);
    // Without its room files the plug-in makes each room itself: the same
    // rooms, but a broken install the user should hear of.
    if (! room.isUser && RoomLibrary::get().roomsMadeHere)
        source << dot << "made here, the room files are missing";
    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (11.0f));
    g.drawFittedText (source, juce::Rectangle<int> (626, 36, 184, 46), juce::Justification::topLeft, 3);
    tolva::drawTrack (g, { 626.0f, 86.0f, 184.0f, 82.0f }, 8.0f, AmColours::well);
    if (! decayPicture.empty())
    {
        // Asks for a little more than the decay: 0.5 s gives 0.6 s, while 5 s would give 5.55 and
        // is held at 4.
        const auto span = pictureSpan (juce::jlimit (0.1, 4.0, room.rt * 1.1 + 0.05));
        g.setColour (AmColours::accent.withAlpha (0.9f));
        g.fillPath (roomPicturePath (decayPicture, room.rate, span, { 630.0f, 92.0f, 176.0f, 70.0f }, 0));
    }
    const auto line = [&g] (float y, const juce::String& key, const juce::String& value) {
        g.setColour (AmColours::textMuted);
        g.setFont (tolva::getFont (11.0f));
        g.drawText (key, juce::Rectangle<float> (626.0f, y, 110.0f, 16.0f), juce::Justification::centredLeft, true);
        g.setColour (AmColours::white);
        g.setFont (numberFont (11.5f));
        g.drawText (value, juce::Rectangle<float> (702.0f, y, 108.0f, 16.0f), juce::Justification::centredRight, true);
    };
    line (176.0f, "Decay (RT60)", juce::String (room.rt, 2) + " s");
    line (196.0f, "Direct / room", (room.drr >= 0.0 ? "+" : "") + juce::String (room.drr, 1) + " dB");
    line (216.0f, room.isUser ? "File" : "Made at",
          khzToText (room.srcRate) + ", "
              + (room.channels < 2 ? "mono" : room.channels < 4 ? "stereo" : "true stereo"));
}

void RoomBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the end of the data, to fill its empty space.
    if (row < 0 || row >= visibleRooms.size())
        return;
    const auto& room = visibleRooms.getReference (row);
    const auto rw = (float) width, rh = (float) height;
    juce::Colour nameColour = AmColours::textBright;
    if (selected)
    {
        g.setColour (AmColours::selectedFill);
        g.fillRoundedRectangle (0.0f, 0.0f, rw - 10.0f, rh - 1.0f, 6.0f);
        g.setColour (AmColours::selection);
        g.drawRoundedRectangle (0.5f, 0.5f, rw - 11.0f, rh - 2.0f, 6.0f, 1.0f);
        juce::Path pointer;
        pointer.addTriangle (10.0f, rh / 2.0f - 5.0f, 19.0f, rh / 2.0f, 10.0f, rh / 2.0f + 5.0f);
        g.setColour (AmColours::accent);
        g.fillPath (pointer);
        nameColour = AmColours::white;
    }
    else if (row % 2 == 0)
    {
        g.setColour (juce::Colour (0xff101013));
        g.fillRoundedRectangle (0.0f, 0.0f, rw - 10.0f, rh - 1.0f, 6.0f);
    }
    g.setColour (nameColour);
    g.setFont (tolva::getFont (11.5f, selected));
    // Ends 8 px before the decay column: with rw = 378 the name runs from 30 to 174 and the decay
    // starts at 182.
    g.drawText (room.name, juce::Rectangle<float> (30.0f, 0.0f, rw - 234.0f, rh - 1.0f), juce::Justification::centredLeft, true);
    g.setColour (AmColours::label);
    g.setFont (numberFont (10.5f));
    g.drawText (juce::String (room.rt, 2) + " s", juce::Rectangle<float> (rw - 196.0f, 0.0f, 48.0f, rh - 1.0f),
                juce::Justification::centredRight, true);
    g.setColour (room.feel == "Dry" ? AmColours::blue : room.feel == "Live" ? AmColours::coral : AmColours::accentDim);
    g.fillEllipse (rw - 136.0f, rh / 2.0f - 3.0f, 6.0f, 6.0f);
    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (10.5f));
    g.drawText (room.feel, juce::Rectangle<float> (rw - 125.0f, 0.0f, 48.0f, rh - 1.0f), juce::Justification::centredLeft, true);
    // 44100 Hz reads 44k and 88200 Hz reads 88k.
    const auto k = (int) std::nearbyint (room.srcRate / 1000.0); // halves to even
    juce::String source;
    if (room.isUser)
    {
        source = (room.channels > 1 ? "Stereo " : "Mono ") + juce::String (k) + "k";
        g.setColour (AmColours::accentDim);
    }
    else
    {
        source = sourceTag (room) + " " + juce::String (k) + "k";
        g.setColour (AmColours::textMuted);
    }
    g.setFont (tolva::getFont (10.0f));
    g.drawText (source, juce::Rectangle<float> (rw - 88.0f, 0.0f, 68.0f, rh - 1.0f), juce::Justification::centredRight, true);
}

// ---------------------------------------------------------------------------------------------------------------------

juce::PopupMenu buildRoomMenu (const juce::String& currentId, juce::StringArray& ids)
{
    auto& library = RoomLibrary::get();
    const auto current = library.describeRoom (currentId);
    ids.clear();
    // The menu number is the entry's place in ids counted from 1, because a popup menu returns 0
    // when it is dismissed. A room that is also a favourite gets two numbers leading to the same
    // id. The numbers must stay below 10000, where the fixed commands begin.
    const auto item = [&ids, &currentId] (juce::PopupMenu& menu, const RoomEntry& r, const juce::String& text) {
        ids.add (r.id);
        menu.addItem (ids.size(), text, true, r.id == currentId);
    };
    const auto roomText = [] (const RoomEntry& r) { return r.name + "   " + juce::String (r.rt, 2) + " s"; };
    const auto categoryMenu = [&] (const juce::String& c) {
        juce::PopupMenu sub;
        for (const auto& r : library.rooms)
            if (r.category == c)
                item (sub, r, roomText (r));
        return sub;
    };
    const auto sectionOf = [&library] (const juce::String& c) -> juce::String {
        for (const auto& r : library.rooms)
            if (r.category == c)
                return r.section;
        return {};
    };

    juce::PopupMenu menu;
    juce::StringArray sectionsAdded;
    for (const auto& c : library.categories)
    {
        const auto s = sectionOf (c);
        if (s.isEmpty())
        {
            menu.addSubMenu (c, categoryMenu (c), true, nullptr, current && current->category == c);
            continue;
        }
        // The first category of a section builds the whole submenu, also from categories further
        // down the list; later ones are skipped, or the section would appear twice.
        if (sectionsAdded.contains (s))
            continue;
        sectionsAdded.add (s);
        juce::PopupMenu section;
        for (const auto& c2 : library.categories)
            if (sectionOf (c2) == s)
                section.addSubMenu (c2, categoryMenu (c2), true, nullptr, current && current->category == c2);
        menu.addSubMenu (s, section, true, nullptr, current && current->section == s);
    }

    juce::PopupMenu yours;
    const auto users = library.listUserRooms();
    for (const auto& r : users)
        item (yours, r, roomText (r));
    if (! users.isEmpty())
        yours.addSeparator();
    // The same number as the entry near the foot of the menu, so the caller can handle both as one
    // command.
    yours.addItem (10001, "Load your own IR...");
    menu.addSubMenu (yourRoomsName, yours, true, nullptr, current && current->isUser);

    juce::PopupMenu favs;
    // Favourites whose room can't be described are passed over, and with none left the submenu is
    // omitted.
    for (const auto& id : library.getFavourites())
        if (const auto r = library.describeRoom (id))
            item (favs, *r, r->name);
    if (favs.getNumItems() > 0)
        menu.addSubMenu (favouritesName, favs);

    menu.addSeparator();
    menu.addItem (10001, "Load your own IR...");
    menu.addItem (10000, "Browse rooms...");
    return menu;
}
} // namespace ambiro
