/*
 * Checks that stop_phase throws a PhaseStop holding the given text.
 */
#include "common/text/stop.h"

#include <gtest/gtest.h>

using kvq::common::PhaseStop;

// Returning without a throw fails too.
TEST(Stop, CarriesItsStopText) {
  try {
    kvq::common::stop_phase("RUN ABORTED");
    FAIL() << "stop_phase returned";
  } catch (const PhaseStop& s) {
    EXPECT_EQ(s.text, "RUN ABORTED");
  }
}
