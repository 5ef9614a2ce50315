// The export's fuzz target as the normal build makes it (replaying inputs): it leaves nothing
// in the scratch folder it is given, however many inputs it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "loader_test_access.h"
#include "process_runner.h"

namespace {

TEST(FuzzExport, ReplayedInputsLeaveNoScratchBehind) {
  export_test::TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  // Inputs that build documents with groups, actors and textures: the export's fixtures.
  const auto r = test_process::run_program(std::string(PEL_BIN_DIR) + "/fuzz_export",
                                           {std::string(PEL_FIXTURES_DIR) + "/export"},
                                           {"TMPDIR=" + scratch.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replayed "), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

}  // namespace
