/*
 * Keeps fixed saved states side by side with the parameter readings that belong to them, as plain
 * constant data with no code to decode or compare it. Each entry ties a plug-in's name to one
 * encoded chunk and to the values that chunk stands for, so the two halves only make sense
 * together. To use an entry, join its lines in order, decode the result to bytes, load those into
 * the plug-in of that name, then compare its parameters with the list.
 */
#pragma once

// States as the plug-ins saved them before the chunk carried a version: the
// exact bytes of each plug-in's chunk (base64), saved with every parameter moved
// away from its default, and the normalised value of each parameter then, as
// the plug-in holds it (switches and choices on their steps). Never regenerate
// these: they stand for the projects saved back then.

#include <initializer_list>

namespace unversioned
{
// One expected reading. The name is unique only within its own entry: "Bypass" occurs under all
// three plug-ins and "Release" under two, so a lookup needs the plug-in as well.
struct ParameterValue
{
    // Compare this as text, not as a pointer: equal string literals need not share an address.
    const char* name;
    // Lies in 0..1 and is written to six decimals, so compare with a small tolerance. A choice on
    // the step 1/3 stands here as 0.333333f, which is a different float from 1.0f / 3.0f, and an
    // exact comparison would fail.
    float normalised;
};

// Entries fill these fields by position, so the field order is part of the data's format. The
// lists only refer to arrays that live as long as the object they were initialised in; copying a
// SavedState does not copy the elements. That holds for the static table below, but a SavedState
// built inside a function and returned would point at dead arrays.
struct SavedState
{
    const char* plugin;
    // The lines are separate elements and their order matters. Join them without any separator
    // before decoding; the "==" padding stands only at the end of the last one.
    std::initializer_list<const char*> base64; // one string, in lines
    // Nothing ties the length of this list to the plug-in's parameters: a parameter left out goes
    // unchecked, and a loop over an empty list passes without testing anything.
    std::initializer_list<ParameterValue> values;
};

// Being inline, this is one table shared by all sources that include the header. Its size comes
// from the braces, so a range-based loop picks up a new entry without a count to update.
inline const SavedState savedStates[] = {
    { "Tonvar",
      {
          "VkMyIVMFAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8U1RBVEUgcmFuZ2U9IjE4Ij48UEFSQU0g",
          "aWQ9ImFuYWx5c2VyIiB2YWx1ZT0iMS4wIi8+PFBBUkFNIGlkPSJhdXRvZ2FpbiIgdmFsdWU9IjAuMCIvPjxQQVJBTSBpZD0i",
          "YjFfZnJlcSIgdmFsdWU9IjIwOTAuMCIvPjxQQVJBTSBpZD0iYjFfZ2FpbiIgdmFsdWU9Ii0wLjM5OTk5OTYxODUzMDI3MzQi",
          "Lz48UEFSQU0gaWQ9ImIxX29uIiB2YWx1ZT0iMC4wIi8+PFBBUkFNIGlkPSJiMV9xIiB2YWx1ZT0iMC41Ii8+PFBBUkFNIGlk",
          "PSJiMV9zbG9wZSIgdmFsdWU9IjAuMCIvPjxQQVJBTSBpZD0iYjFfdHlwZSIgdmFsdWU9IjQuMCIvPjxQQVJBTSBpZD0iYjJf",
          "ZnJlcSIgdmFsdWU9IjI3OS4wIi8+PFBBUkFNIGlkPSJiMl9nYWluIiB2YWx1ZT0iLTE0LjM5OTk5OTYxODUzMDI3Ii8+PFBB",
          "UkFNIGlkPSJiMl9vbiIgdmFsdWU9IjEuMCIvPjxQQVJBTSBpZD0iYjJfcSIgdmFsdWU9IjYuOTY5OTk5NzkwMTkxNjUiLz48",
          "UEFSQU0gaWQ9ImIyX3Nsb3BlIiB2YWx1ZT0iMS4wIi8+PFBBUkFNIGlkPSJiMl90eXBlIiB2YWx1ZT0iMy4wIi8+PFBBUkFN",
          "IGlkPSJiM19mcmVxIiB2YWx1ZT0iOTMyMS4wIi8+PFBBUkFNIGlkPSJiM19nYWluIiB2YWx1ZT0iMTAuMCIvPjxQQVJBTSBp",
          "ZD0iYjNfb24iIHZhbHVlPSIwLjAiLz48UEFSQU0gaWQ9ImIzX3EiIHZhbHVlPSIxLjUyOTk5OTk3MTM4OTc3MSIvPjxQQVJB",
          "TSBpZD0iYjNfc2xvcGUiIHZhbHVlPSIxLjAiLz48UEFSQU0gaWQ9ImIzX3R5cGUiIHZhbHVlPSIxLjAiLz48UEFSQU0gaWQ9",
          "ImI0X2ZyZXEiIHZhbHVlPSIxMjQyLjAiLz48UEFSQU0gaWQ9ImI0X2dhaW4iIHZhbHVlPSItNC4wIi8+PFBBUkFNIGlkPSJi",
          "NF9vbiIgdmFsdWU9IjAuMCIvPjxQQVJBTSBpZD0iYjRfcSIgdmFsdWU9IjAuMzQwMDAwMDAzNTc2Mjc4NyIvPjxQQVJBTSBp",
          "ZD0iYjRfc2xvcGUiIHZhbHVlPSIyLjAiLz48UEFSQU0gaWQ9ImI0X3R5cGUiIHZhbHVlPSI0LjAiLz48UEFSQU0gaWQ9ImI1",
          "X2ZyZXEiIHZhbHVlPSIxNjUuMCIvPjxQQVJBTSBpZD0iYjVfZ2FpbiIgdmFsdWU9Ii0xOC4xMDAwMDAzODE0Njk3MyIvPjxQ",
          "QVJBTSBpZD0iYjVfb24iIHZhbHVlPSIxLjAiLz48UEFSQU0gaWQ9ImI1X3EiIHZhbHVlPSI0LjcxMDAwMDAzODE0Njk3MyIv",
          "PjxQQVJBTSBpZD0iYjVfc2xvcGUiIHZhbHVlPSIxLjAiLz48UEFSQU0gaWQ9ImI1X3R5cGUiIHZhbHVlPSIyLjAiLz48UEFS",
          "QU0gaWQ9ImJ5cGFzcyIgdmFsdWU9IjAuMCIvPjxQQVJBTSBpZD0ib3V0cHV0IiB2YWx1ZT0iLTIuODk5OTk5NjE4NTMwMjcz",
          "Ii8+PFBBUkFNIGlkPSJwaGFzZSIgdmFsdWU9IjEuMCIvPjxQQVJBTSBpZD0ic2NhbGUiIHZhbHVlPSIxMjYuMCIvPjwvU1RB",
          "VEU+AA==",
      },
      {
          { "Band 1 On", 0.000000f },
          { "Band 1 Shape", 0.800000f },
          { "Band 1 Frequency", 0.673039f },
          { "Band 1 Gain", 0.491667f },
          { "Band 1 Q", 0.309927f },
          { "Band 1 Slope", 0.000000f },
          { "Band 2 On", 1.000000f },
          { "Band 2 Shape", 0.600000f },
          { "Band 2 Frequency", 0.381525f },
          { "Band 2 Gain", 0.200000f },
          { "Band 2 Q", 0.817299f },
          { "Band 2 Slope", 0.500000f },
          { "Band 3 On", 0.000000f },
          { "Band 3 Shape", 0.200000f },
          { "Band 3 Frequency", 0.889477f },
          { "Band 3 Gain", 0.708333f },
          { "Band 3 Q", 0.525299f },
          { "Band 3 Slope", 0.500000f },
          { "Band 4 On", 0.000000f },
          { "Band 4 Shape", 0.800000f },
          { "Band 4 Frequency", 0.597697f },
          { "Band 4 Gain", 0.416667f },
          { "Band 4 Q", 0.235661f },
          { "Band 4 Slope", 1.000000f },
          { "Band 5 On", 1.000000f },
          { "Band 5 Shape", 0.400000f },
          { "Band 5 Frequency", 0.305485f },
          { "Band 5 Gain", 0.122917f },
          { "Band 5 Q", 0.741826f },
          { "Band 5 Slope", 0.500000f },
          { "Output Gain", 0.379167f },
          { "Auto Gain", 0.000000f },
          { "Processing", 1.000000f },
          { "Gain Scale", 0.630000f },
          { "Analyser", 0.500000f },
          { "Bypass", 0.000000f },
      } },
    { "Brukel",
      {
          "VkMyIXQCAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8QlJVS0VMPjxQQVJBTSBpZD0iYXR0YWNr",
          "IiB2YWx1ZT0iNC41NDU2NzA1MDkzMzgzNzkiLz48UEFSQU0gaWQ9ImF1dG9tYWtldXAiIHZhbHVlPSIxLjAiLz48UEFSQU0g",
          "aWQ9ImJ5cGFzcyIgdmFsdWU9IjAuMCIvPjxQQVJBTSBpZD0iY2hhcmFjdGVyIiB2YWx1ZT0iMS4wIi8+PFBBUkFNIGlkPSJk",
          "ZXRlY3QiIHZhbHVlPSIwLjAiLz48UEFSQU0gaWQ9ImtuZWUiIHZhbHVlPSIzLjEwMDAwMDE0MzA1MTE0NyIvPjxQQVJBTSBp",
          "ZD0ibWFrZXVwIiB2YWx1ZT0iMTQuODAwMDAxMTQ0NDA5MTgiLz48UEFSQU0gaWQ9Im1peCIgdmFsdWU9IjM4LjEyNzIwNDg5",
          "NTAxOTUzIi8+PFBBUkFNIGlkPSJyYXRpbyIgdmFsdWU9IjcuNjIwMzQ0NjM4ODI0NDYzIi8+PFBBUkFNIGlkPSJyZWxlYXNl",
          "IiB2YWx1ZT0iMjguNTI2MzMyODU1MjI0NjEiLz48UEFSQU0gaWQ9InNjX2hwZiIgdmFsdWU9IjE2OC42MjA5NDExNjIxMDk0",
          "Ii8+PFBBUkFNIGlkPSJzY19saXN0ZW4iIHZhbHVlPSIwLjAiLz48UEFSQU0gaWQ9InNjX3NvdXJjZSIgdmFsdWU9IjEuMCIv",
          "PjxQQVJBTSBpZD0idGhyZXNob2xkIiB2YWx1ZT0iLTguNzAwMDAwNzYyOTM5NDUzIi8+PC9CUlVLRUw+AA==",
      },
      {
          { "Character", 0.333333f },
          { "Threshold", 0.855000f },
          { "Ratio", 0.673068f },
          { "Attack", 0.491102f },
          { "Release", 0.309136f },
          { "Knee", 0.129167f },
          { "Makeup", 0.744444f },
          { "Auto makeup", 1.000000f },
          { "Mix", 0.381272f },
          { "Detection", 0.000000f },
          { "Key", 1.000000f },
          { "Key high-pass", 0.635374f },
          { "Listen to key", 0.000000f },
          { "Bypass", 0.000000f },
      } },
    { "Ostrel",
      {
          "VkMyIUUBAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVVEYtOCI/PiA8T1NUUkVMPjxQQVJBTSBpZD0iYnlwYXNz",
          "IiB2YWx1ZT0iMS4wIi8+PFBBUkFNIGlkPSJjZWlsaW5nIiB2YWx1ZT0iLTEuNjk5OTk5ODA5MjY1MTM3Ii8+PFBBUkFNIGlk",
          "PSJnYWluIiB2YWx1ZT0iNS43MDAwMDAyODYxMDIyOTUiLz48UEFSQU0gaWQ9Im1vZGUiIHZhbHVlPSIxLjAiLz48UEFSQU0g",
          "aWQ9InJlbGVhc2UiIHZhbHVlPSI5Ni45MzcyNzExMTgxNjQwNiIvPjxQQVJBTSBpZD0idGFyZ2V0IiB2YWx1ZT0iLTIxLjAi",
          "Lz48UEFSQU0gaWQ9InRydWVwZWFrIiB2YWx1ZT0iMC4wIi8+PC9PU1RSRUw+AA==",
      },
      {
          { "Gain", 0.237500f },
          { "Ceiling", 0.858333f },
          { "Mode", 0.500000f },
          { "Release", 0.491102f },
          { "True peak", 0.000000f },
          { "Target loudness", 0.117647f },
          { "Bypass", 1.000000f },
      } },
};
} // namespace unversioned
