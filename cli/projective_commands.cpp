/*
 * Runs two commands on a quad in a photo: one cuts it out into a file, the other prints the
 * aspect, focal length and useful size it implies. Both settle their options before they test
 * whether the input is readable, using shared parsers that hand back nothing or false for
 * malformed text. The cutting command gathers its choices in one job, has that checked as a whole
 * and then runs it. The measuring one takes the corners through any lens correction first and
 * estimates from the result.
 */
#include "cli/projective_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "app/file_identity.h"
#include "app/job_list.h"
#include "app/projective_extraction.h"
#include "cli/commands.h"
#include "cli/finish_command.h"
#include "cli/filter_option.h"
#include "cli/lens_options.h"
#include "cli/material_options.h"
#include "rectify/aspect.h"
#include "rectify/lens_model.h"
#include "rectify/quad_check.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

namespace {

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

// Succeeds only if the number uses up the whole text, so "1.5px" and "1.5 " give nothing.
// from_chars ignores the locale and takes no leading space or plus sign, but it does accept "inf"
// and "nan", so a caller that needs a finite value has to test for it.
std::optional<double> ParseReal(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<Quad> ParseCorners(const std::string& text) {
  std::vector<double> v;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto x = ParseReal(item);
    if (!x) return std::nullopt;
    v.push_back(*x);
  }
  // A final comma leaves no item of its own, so eight numbers and a comma would otherwise count as
  // eight. An empty text has no numbers and is refused by the size test before back() is reached.
  if (v.size() != 8 || text.back() == ',') return std::nullopt;
  return Quad{{PointF{v[0], v[1]}, PointF{v[2], v[3]}, PointF{v[4], v[5]}, PointF{v[6], v[7]}}};
}

// The job is changed only once the text has proved valid. "16:9" splits at the first colon and
// gives about 1.7778; "1:2:3" fails because "2:3" is no number.
bool ParseAspect(const std::string& text, ProjectiveJob& job) {
  if (text == "auto") {
    job.aspect = AspectRule::kAuto;
    return true;
  }
  if (text == "square") {
    job.aspect = AspectRule::kSquare;
    return true;
  }
  const auto colon = text.find(':');
  std::optional<double> ratio;
  if (colon == std::string::npos) {
    ratio = ParseReal(text);
  } else {
    const auto w = ParseReal(std::string_view(text).substr(0, colon));
    const auto h = ParseReal(std::string_view(text).substr(colon + 1));
    // A zero or NaN height leaves the ratio empty, so the division never sees it.
    if (w && h && *h > 0) ratio = *w / *h;
  }
  // Catches what the parser lets through: "inf", "nan", zero, negatives and a quotient that
  // overflowed.
  if (!ratio || !std::isfinite(*ratio) || !(*ratio > 0)) return false;
  job.aspect = AspectRule::kFixed;
  job.ratio = *ratio;
  return true;
}

// --orient exif|none and --color srgb|none; false (with the message) when
// one has another value.
bool ParsePhotoOptions(const Arguments& a, PhotoOptions& photo, std::string& error) {
  if (auto it = a.options.find("--orient"); it != a.options.end()) {
    if (it->second != "exif" && it->second != "none") {
      error = "invalid orient '" + it->second + "': use exif or none";
      return false;
    }
    photo.orient = it->second == "exif";
  }
  if (auto it = a.options.find("--color"); it != a.options.end()) {
    if (it->second != "srgb" && it->second != "none") {
      error = "invalid color '" + it->second + "': use srgb or none";
      return false;
    }
    photo.convert_colour = it->second == "srgb";
  }
  return true;
}

int ProjectiveExtract(const Arguments& a, std::ostream& err, StopRequest stop) {
  if (a.operands.size() != 2) return UsageError(err, "extract needs IN and OUT");
  if (a.options.count("--texture")) {
    return UsageError(err, "--texture applies to the classic mapping only");
  }
  ProjectiveJob job;
  job.input = a.operands[0];
  job.output = a.operands[1];
  if (auto it = a.options.find("--corners"); it != a.options.end()) {
    job.corners = ParseCorners(it->second);
    if (!job.corners) {
      return UsageError(err, "invalid corners '" + it->second +
                                 "': give eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4 in picture pixels");
    }
  }
  if (auto it = a.options.find("--size"); it != a.options.end()) {
    const auto size = ParseSizeRequest(it->second);
    if (!size) {
      return UsageError(err, "invalid size '" + it->second + "': use N, WxH, Wx or xH, each 1 to " +
                                 std::to_string(kMaxOutputSide));
    }
    job.size = *size;
  }
  if (auto it = a.options.find("--aspect"); it != a.options.end()) {
    if (!ParseAspect(it->second, job)) {
      return UsageError(err, "invalid aspect '" + it->second + "': use auto, square, a number or W:H");
    }
  }
  if (std::string why; !ParsePhotoOptions(a, job.photo, why)) return UsageError(err, why);
  if (std::string why; !ParseFinishOptions(a, job.finish, why)) return UsageError(err, why);
  if (auto code = ApplyLensOptions(a, job.lens, err)) return *code;
  if (std::string why; !ParseMaterialOptions(a, job.maps, why)) return UsageError(err, why);
  if (auto code = ApplyFilterOption(a, job.filter, err)) return *code;
  // Looks at the job as a whole, so it has to follow the last option.
  if (auto reason = CheckProjectiveJob(job)) return UsageError(err, *reason);
  if (!CheckReadable(job.input, err)) return kExitFailure;
  // Needs the output and the maps settled, as the list of files to be written is made from both; a
  // clash ends the command before the cut starts.
  if (auto clash = FirstClash({{"the picture", job.input}}, WrittenFiles(job.output, job.maps))) {
    return UsageError(err, *clash);
  }
  // Left until the refusals above are past, so a rejected command does not get to clear anything
  // from the output folder.
  RemoveDeadTemporaries(FolderOf(job.output));

  const ProjectiveResult r = RunProjectiveExtraction(job, ProjectiveThreads::kHelpers, nullptr, stop);
  // These remarks go out before the status is looked at, so a cut that failed still gives those it
  // has.
  if (r.aspect && r.aspect->fell_back) {
    err << kProgram << ": aspect " << Fixed(r.aspect->aspect, 4)
        << " from the mean side lengths (" << r.aspect->reason << ")\n";
  }
  if (!r.warning.empty()) err << kProgram << ": warning: " << r.warning << "\n";
  if (r.lens) SayLens(err, std::string(kProgram) + ": ", *r.lens, r.line_bows);
  if (!r.note.empty()) err << kProgram << ": " << r.note << "\n";
  switch (r.status) {
    case ProjectiveStatus::kOk: return kExitOk;
    case ProjectiveStatus::kBadJob: return UsageError(err, r.message);
    default: return Failure(err, r.message);
  }
}

int Measure(const Arguments& a, std::ostream& out, std::ostream& err) {
  // Options that measure has no use for are refused here rather than silently ignored.
  for (const auto& [name, value] : a.options) {
    if (name != "--corners" && name != "--orient" && name != "--lens" && name != "--lines") {
      return UsageError(err, "measure takes --corners, --orient, --lens and --lines only");
    }
  }
  // --color was refused above, so only the orient can still change here.
  PhotoOptions photo{true, false};
  if (std::string why; !ParsePhotoOptions(a, photo, why)) return UsageError(err, why);
  LensSetting lens_setting;
  if (auto code = ApplyLensOptions(a, lens_setting, err)) return *code;
  if (a.operands.size() != 1) return UsageError(err, "measure needs IN");
  std::optional<Quad> quad;
  if (auto it = a.options.find("--corners"); it != a.options.end()) {
    quad = ParseCorners(it->second);
    if (!quad) {
      return UsageError(err, "invalid corners '" + it->second +
                                 "': give eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4 in picture pixels");
    }
    if (auto reason = CheckQuad(*quad)) return UsageError(err, "invalid corners: " + *reason);
  }
  const std::string& in = a.operands[0];
  if (!CheckReadable(in, err)) return kExitFailure;
  const auto size = ReadPictureSize(in, photo);
  if (!size) return Failure(err, "can't load image '" + in + "'");
  if (!quad) quad = CentredHalf(size->width, size->height);
  // Through a lens, the corners are taken onto the pinhole camera's picture.
  const Quad clicked = *quad;
  std::optional<FoundLens> found;
  if (lens_setting.source != LensSource::kNone) {
    auto f = FindLens(lens_setting, in, size->width, size->height);
    if (auto* refused = std::get_if<LensRefusal>(&f)) {
      // A refusal marked as not found is a failure of the run; any other is blamed on the
      // arguments.
      return refused->not_found ? Failure(err, refused->message) : UsageError(err, refused->message);
    }
    found = std::get<FoundLens>(f);
    std::string why;
    // Relies on FindLens having filled in both the model and the frame; neither is tested here.
    const LensDistortion lens(*found->setting.model, *found->setting.frame);
    const auto pinhole = UndistortQuad(lens, clicked, &why);
    if (!pinhole) return UsageError(err, "invalid corners: " + why);
    // From here on `quad` holds the corrected corners, which the aspect and size are worked out
    // from, while `clicked` keeps the ones in the photo for the edge bows.
    quad = *pinhole;
  }

  const AspectEstimate estimate = EstimateAspect(*quad, size->width, size->height);
  const OutputSize largest = LargestUsefulSize(*quad, estimate.aspect);
  out << "aspect: " << Fixed(estimate.aspect, 4) << "\n";
  if (estimate.fell_back) {
    out << "aspect from: mean side lengths (" << estimate.reason << ")\n";
  } else {
    out << "aspect from: camera model\n";
  }
  if (estimate.focal_length) {
    out << "focal length: " << Fixed(*estimate.focal_length, 1) << " px\n";
  } else {
    out << "focal length: unknown\n";
  }
  out << "largest useful size: " << largest.width << "x" << largest.height << "\n";
  if (found) {
    SayLens(out, "", found->setting, found->bows);
    const LensDistortion lens(*found->setting.model, *found->setting.frame);
    for (int i = 0; i < 4; ++i) {
      // Wraps round to close the quad: the fourth edge is P4-P1.
      const int j = (i + 1) % 4;
      const auto bow = EdgeBow(lens, clicked.p[i], clicked.p[j]);
      out << "edge P" << i + 1 << "-P" << j + 1 << " bow: " << (bow ? Fixed(*bow, 2) : "?")
          << " px\n";
    }
  }
  return kExitOk;
}

}  // namespace texcut::cli
