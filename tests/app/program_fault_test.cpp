#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace texcut {
namespace {

// A run whose first present faults ends through the message program: the
// error message is shown and the exit code is 0.
TEST(ProgramFault, FaultAfterTheSurfaceOpensShowsTheErrorAndExitsWithZero) {
  const auto run = test::RunCommand(std::string(TEXCUT_FAULT_RUN) + " " +
                                    test::ShellQuote(TEXCUT_FAULT_MESSAGE) + " " +
                                    test::ShellQuote(test::Fixture("jpeg/baseline.jpg")));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "presenting\nERROR|Can't create BackBuffer.(Use a smaller size)\n");
}

}  // namespace
}  // namespace texcut
