#pragma once

// The feature checks this build has, in the runner's fixed order: the row of
// a check whose function is not set yet is one this build lacks, and the
// runner refuses it. Message thread.

#include "selftest/FeatureTestRunner.h"

namespace FeatureTests
{
const std::vector<SelfTest::FeatureTest>& table();
} // namespace FeatureTests
