#pragma once

namespace qmtest {

// Watches every test of the program: one that runs longer than the limit
// (QM_TEST_CASE_LIMIT seconds, 300 unless set) is named on standard error and
// the program ends with a failure, so that a test that hangs is told by name
// instead of the whole program being stopped by ctest's time-out without a word.
void installTestWatchdog();

} // namespace qmtest
