#pragma once

// Films made by ffmpeg for the video tests, and the check that a test leaves
// no child process behind.
//
// A numbered film carries its frame number in its top quarter as ten black or
// white cells, lowest bit at the left, over ffmpeg's own moving test picture:
// a frame read back at any size says which frame it is, so a reader that is
// off by one frame is caught by the number, not by eye.

#include "platform/ffmpeg/FFmpegProcess.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace videotest
{
struct FilmSpec
{
    juce::String rate = "25";           // as ffmpeg takes it: "24000/1001", "30000/1001", "60"
    double seconds = 2.0;
    int width = 160, height = 90;
    bool sound = false;
    int rotation = 0;                   // display rotation written into the file
    juce::String timecode;              // start timecode, "" for none
    juce::String extension = "mp4";
    juce::String name;                  // file name without extension; "" for one made from the rest
};

/** Makes the film once per test program (kept in a folder removed at exit)
    and returns it; fails the test when ffmpeg could not. */
juce::File film (const FilmSpec&);

/** The frame number a numbered film's picture carries; -1 when the cells are unreadable. */
int frameNumberIn (const juce::Image&);
/** The same from raw BGRA bytes of a picture of that size. */
int frameNumberIn (const juce::uint8* bgra, int width, int height);

/** A folder of the test's own, removed afterwards. */
struct Scratch
{
    Scratch();
    ~Scratch();
    juce::File folder;
};

/** The ids of the child processes of this program that are still there
    (zombies included), read from /proc. */
std::vector<int> childProcesses();

/** A test that checks at its end that every child it started has gone (and
    was reaped): waits a generous while for children that are ending. */
class NoChildrenLeft : public ::testing::Test
{
protected:
    void TearDown() override;
};

/** Runs with PATH set to a folder without the programs, and with the found
    programs forgotten before and after. */
struct WithoutFFmpeg
{
    WithoutFFmpeg();
    ~WithoutFFmpeg();
    juce::String oldPath;
    juce::File emptyFolder;
};
} // namespace videotest
