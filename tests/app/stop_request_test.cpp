// A stop request reaches a projective cut, alone and as a corner file's:
// the cut ends unwritten, where without the request it is made.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/corner_job.h"
#include "app/projective_extraction.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

namespace fs = std::filesystem;

TEST(StopRequest, EndsAProjectiveCutUnwritten) {
  test::TempDir dir;
  // A JPEG (read in part, on a helper thread) and a PNG (loaded whole).
  const std::string jpeg = test::TestImage("jpeg/testorig.jpg");
  const std::string png = dir.file("picture.png");
  ASSERT_EQ(test::RunCommand("convert " + test::ShellQuote(jpeg) + " " + test::ShellQuote(png)).exit_code, 0);
  for (const std::string& picture : {jpeg, png}) {
    for (const bool stop : {true, false}) {
      SCOPED_TRACE(picture + (stop ? ", stopped" : ""));
      const std::atomic<bool> flag{stop};
      ProjectiveJob job;
      job.input = picture;
      job.output = dir.file("out.png");
      job.size = SizeRequest{std::nullopt, std::nullopt, 64};
      const ProjectiveResult r =
          RunProjectiveExtraction(job, ProjectiveThreads::kHelpers, nullptr, StopRequest(&flag));
      EXPECT_EQ(r.status, stop ? ProjectiveStatus::kStopped : ProjectiveStatus::kOk) << r.message;
      EXPECT_EQ(fs::exists(job.output), !stop);

      CornerFile cut;
      cut.picture.path = picture;
      cut.mapping = CutMapping::kProjective;
      cut.corners = CentredHalf(227, 149);
      cut.size = job.size;
      cut.output = dir.file("cut.png");
      CutOptions options;
      options.stop = StopRequest(&flag);
      const CutResult c = RunCornerFile(cut, options);
      EXPECT_EQ(c.status, stop ? CutStatus::kStopped : CutStatus::kOk) << c.message;
      EXPECT_EQ(fs::exists(cut.output), !stop);
      fs::remove(job.output);
      fs::remove(cut.output);
    }
  }
}

}  // namespace
}  // namespace texcut
