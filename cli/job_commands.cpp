/*
 * Lets extract repeat a cut from a corner file or write one down. With --job, the file is loaded,
 * overrides are laid on it one by one, and the result is checked as a whole and run. With
 * --write-job alone, the caller's plain extract makes the cut, then the same arguments are read
 * again into a CornerFile and saved. Both ways share the Apply helpers, which return an exit code
 * to stop or nullopt to go on. Mapping and size have to be settled before the corners, because
 * classic corners are ranged against the size.
 */
#include "cli/job_commands.h"

#include <sstream>

#include "app/corner_job.h"
#include "app/extraction.h"
#include "app/file_identity.h"
#include "cli/commands.h"
#include "cli/finish_command.h"
#include "app/job_list.h"
#include "cli/filter_option.h"
#include "cli/lens_options.h"
#include "cli/material_options.h"
#include "cli/projective_commands.h"
#include "render/render_device.h"
#include "saving/temporary_name.h"

namespace texcut::cli {

namespace {

std::string Program() { return std::string(kProgram) + " " + TEXCUT_VERSION; }

// The files a cut writes and, when given, its corner file.
std::vector<NamedFile> WithCornerFileToWrite(std::vector<NamedFile> written, const std::string& job) {
  written.push_back({"the corner file to write", job});
  return written;
}

std::optional<CutMapping> ParseMapping(const std::string& text) {
  if (text == "classic") return CutMapping::kClassic;
  if (text == "projective") return CutMapping::kProjective;
  return std::nullopt;
}

// The option's value, or nothing when it was not given.
std::optional<std::string> Option(const Arguments& a, const char* name) {
  const auto it = a.options.find(name);
  if (it == a.options.end()) return std::nullopt;
  return it->second;
}

// The classic command's own rules and words for its corners and size.
std::optional<Quad> ParseClassicCorners(const std::string& text, std::int32_t n) {
  std::vector<double> v;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto x = ParseInt(item);
    // Both ends are allowed, as corners lie on pixel edges as well: for n = 256, 256 passes and
    // 257 is refused.
    if (!x || *x < 0 || *x > n) return std::nullopt;
    v.push_back(*x);
  }
  // getline yields no empty item after a final comma, so eight numbers with a comma behind them
  // would still count as eight; hence the separate test. The count is tested first, which
  // guarantees that text isn't empty when back() is called.
  if (v.size() != 8 || text.back() == ',') return std::nullopt;
  return Quad{{PointF{v[0], v[1]}, PointF{v[2], v[3]}, PointF{v[4], v[5]}, PointF{v[6], v[7]}}};
}

Quad ClassicQuad(const CornerSet& c) {
  return Quad{{PointF{double(c.p1.x), double(c.p1.y)}, PointF{double(c.p2.x), double(c.p2.y)},
               PointF{double(c.p3.x), double(c.p3.y)}, PointF{double(c.p4.x), double(c.p4.y)}}};
}

// Applies a size given on the command line in the cut's mapping; the
// usage error's exit code when it is malformed.
std::optional<int> ApplySize(CornerFile& cut, const std::string& text, std::ostream& err) {
  // The mapping decides how the text is read, so cut.mapping has to be final before this is
  // called. Classic takes one N from a fixed set and keeps it in `longer`, where ApplyCorners
  // looks for the range; projective takes the wider forms.
  if (cut.mapping == CutMapping::kClassic) {
    const auto n = ParseInt(text);
    if (!n || !IsTextureSize(*n)) {
      return UsageError(err, "invalid size '" + text +
                                 "': use 64, 128, 256, 512, 1024, 2048 or 4096");
    }
    cut.size = SizeRequest{std::nullopt, std::nullopt, *n};
    return std::nullopt;
  }
  const auto size = ParseSizeRequest(text);
  if (!size) {
    return UsageError(err, "invalid size '" + text + "': use N, WxH, Wx or xH, each 1 to " +
                               std::to_string(kMaxOutputSide));
  }
  cut.size = *size;
  return std::nullopt;
}

std::optional<int> ApplyCorners(CornerFile& cut, const std::string& text, std::ostream& err) {
  if (cut.mapping == CutMapping::kClassic) {
    // A size without `longer` gives a range of 0 to 0. With N = 512, "0,0,512,0,512,512,0,512" is
    // accepted, though it would fail against 256, so a new --size has to be applied first.
    const std::int32_t n = cut.size.longer.value_or(0);
    const auto corners = ParseClassicCorners(text, n);
    if (!corners) {
      return UsageError(err, "invalid corners '" + text + "': give eight whole numbers " +
                                 "X1,Y1,X2,Y2,X3,Y3,X4,Y4, each 0 to " + std::to_string(n));
    }
    cut.corners = *corners;
    return std::nullopt;
  }
  const auto corners = ParseCorners(text);
  if (!corners) {
    return UsageError(err, "invalid corners '" + text +
                               "': give eight numbers X1,Y1,X2,Y2,X3,Y3,X4,Y4 in picture pixels");
  }
  cut.corners = *corners;
  return std::nullopt;
}

std::optional<int> ApplyAspect(CornerFile& cut, const std::string& text, std::ostream& err) {
  if (cut.mapping == CutMapping::kClassic) {
    return UsageError(err, "--aspect needs --mapping projective");
  }
  // The job is only a holder for what ParseAspect writes; its aspect and ratio are copied once the
  // text has parsed, so a refused value leaves the cut as it was.
  ProjectiveJob job;
  if (!ParseAspect(text, job)) {
    return UsageError(err, "invalid aspect '" + text + "': use auto, square, a number or W:H");
  }
  cut.aspect = job.aspect;
  cut.ratio = job.ratio;
  return std::nullopt;
}

std::optional<int> ApplyTexture(CornerFile& cut, const std::string& t, std::ostream& err) {
  if (cut.mapping != CutMapping::kClassic) {
    return UsageError(err, "--texture applies to the classic mapping only");
  }
  // The limit here is the render device's texture side, not the kMaxOutputSide that bounds
  // projective sizes.
  const auto max = static_cast<std::int32_t>(RenderDevice::kMaxTextureSide);
  const auto size = ParseTextureSize(t, max);
  if (!size) return TextureSizeError(err, t, max);
  cut.texture = OutputSize{size->first, size->second};
  return std::nullopt;
}

// Writes down the cut just made, with the picture as it is now.
int WriteCornerFile(CornerFile cut, const std::string& path, std::ostream& err) {
  // The fresh record replaces the one from a loaded corner file, so --job with --write-job saves
  // the picture's present state. `cut` is a copy, and the caller's stays unchanged.
  auto record = RecordPicture(cut.picture.path);
  if (auto* why = std::get_if<std::string>(&record)) return Failure(err, *why);
  cut.picture = std::get<PictureRecord>(record);
  cut.program = Program();
  RemoveDeadTemporaries(FolderOf(path));
  std::string why;
  if (!SaveCornerFile(cut, path, &why)) return Failure(err, why);
  return kExitOk;
}

// The cut a plain extract command line (already checked) has made.
CornerFile CutFromArguments(const Arguments& a, std::ostream& err, bool& ok) {
  CornerFile cut;
  cut.picture.path = a.operands[0];
  cut.output = a.operands[1];
  // The first fallback is for a missing --mapping, the second for text that doesn't parse, which
  // the plain extract is expected to have refused already.
  cut.mapping = ParseMapping(Option(a, "--mapping").value_or("classic")).value_or(CutMapping::kClassic);
  // The defaults each mapping takes: 256, and the centred half.
  cut.size = SizeRequest{std::nullopt, std::nullopt, 256};
  ok = true;
  // Each step runs only while ok holds, so after the first failure the later ones are skipped and
  // say nothing more. The helper's exit code is reduced to a flag; the caller returns kExitUsage
  // for it.
  const auto apply = [&](const char* name, auto how) {
    if (const auto v = Option(a, name); v && ok) ok = !how(cut, *v, err);
  };
  apply("--size", ApplySize);
  if (cut.mapping == CutMapping::kClassic) {
    cut.photo = PhotoOptions{false, false};
    // Needs the size applied above: the starting corners are laid out for N, and `longer` is set
    // in this branch by the default 256 or by ApplySize.
    cut.corners = ClassicQuad(InitialCornerSet(*cut.size.longer));
    apply("--texture", ApplyTexture);
  } else {
    std::string why;
    ok = ok && ParsePhotoOptions(a, cut.photo, why) && ParseFinishOptions(a, cut.finish, why) &&
         ParseMaterialOptions(a, cut.maps, why);
    // ReadPictureSize is given the photo options, so these have to be parsed first.
    const auto picture = ReadPictureSize(cut.picture.path, cut.photo);
    if (picture) cut.corners = CentredHalf(picture->width, picture->height);
    apply("--aspect", ApplyAspect);
    // The lens as the cut just found it, and the filter it took, so that
    // the file makes it again (a file naming no filter is Lanczos-3's).
    if (ok && ApplyLensOptions(a, cut.lens, err)) ok = false;
    cut.filter = kDefaultResampleFilter;
    if (ok && ApplyFilterOption(a, cut.filter, err)) ok = false;
    // When FindLens returns no FoundLens, the setting asked for, such as auto, stays in the cut.
    if (ok && picture && cut.lens.source != LensSource::kNone) {
      auto found = FindLens(cut.lens, cut.picture.path, picture->width, picture->height);
      if (auto* lens = std::get_if<FoundLens>(&found)) cut.lens = lens->setting;
    }
  }
  // Comes last, so that given corners replace the defaults of either mapping and classic ones are
  // checked against the final N.
  apply("--corners", ApplyCorners);
  return cut;
}

int FromCornerFile(const Arguments& a, std::ostream& err, StopRequest stop) {
  // Names are vetted before the corner file is opened, so an option that can't override it is
  // refused without reading anything.
  for (const auto& [name, value] : a.options) {
    static const char* const kTaken[] = {"--job",     "--write-job", "--strict",
                                         "--size",    "--mapping",   "--aspect",
                                         "--corners", "--texture",   "--orient",
                                         "--color",   "--light",     "--light-scale",
                                         "--tile", "--filter"};
    bool taken = false;
    for (const char* t : kTaken) taken = taken || name == t;
    for (const char* t : kMaterialOptionNames) taken = taken || name == t;
    if (!taken) return UsageError(err, "extract --job does not take " + name);
  }
  if (a.operands.size() > 1) return UsageError(err, "extract --job takes at most OUT");
  const std::string path = *Option(a, "--job");
  bool unreadable = false;
  auto loaded = LoadCornerFile(path, &unreadable);
  if (auto* why = std::get_if<std::string>(&loaded)) {
    // A file that can't be read exits with kExitFailure; one that was read but makes no sense
    // counts as a usage error.
    return unreadable ? Failure(err, *why) : UsageError(err, "invalid corner file " + *why);
  }
  CornerFile cut = std::get<LoadedCornerFile>(loaded).file;
  if (a.operands.size() == 1) cut.output = a.operands[0];

  std::optional<int> code;
  const auto size = Option(a, "--size");
  if (const auto mapping_text = Option(a, "--mapping")) {
    const auto mapping = ParseMapping(*mapping_text);
    if (!mapping) {
      return UsageError(err, "invalid mapping '" + *mapping_text + "': use classic or projective");
    }
    if (*mapping != cut.mapping) {
      // The size of the picture the corners lie on.
      if (!CheckReadable(cut.picture.path, err)) return kExitFailure;
      if (auto why = MappingChangeRefused(cut, *mapping)) return UsageError(err, *why);
      const auto picture = ReadPictureSize(cut.picture.path, cut.photo);
      if (!picture) return Failure(err, "can't load image '" + cut.picture.path + "'");
      // The classic N the corners are measured in: the old one going from
      // classic, the new one going to it.
      if (*mapping == CutMapping::kClassic) {
        // ApplySize picks its rules by cut.mapping, so the mapping is switched for this one call
        // and then set back, because WithMapping has to receive a cut still marked projective.
        // With --mapping classic --size 512, N is 512 before the corners are converted.
        cut.mapping = CutMapping::kClassic;
        if (size && (code = ApplySize(cut, *size, err))) return *code;
        cut.mapping = CutMapping::kProjective;
      }
      cut = WithMapping(cut, *mapping, *picture);
    }
  }
  // The size text is now read by the final mapping's rules; after a change to classic this merely
  // sets the same N again. `code` tests true when it holds any exit code, since the optional is
  // tested and not the number. Corners follow the size because their range may depend on it.
  if (size && (code = ApplySize(cut, *size, err))) return *code;
  if (const auto v = Option(a, "--corners"); v && (code = ApplyCorners(cut, *v, err))) return *code;
  if (const auto v = Option(a, "--aspect"); v && (code = ApplyAspect(cut, *v, err))) return *code;
  if (const auto v = Option(a, "--texture"); v && (code = ApplyTexture(cut, *v, err))) return *code;
  if (a.options.count("--orient") || a.options.count("--color")) {
    if (cut.mapping == CutMapping::kClassic) {
      return UsageError(err, std::string(a.options.count("--orient") ? "--orient" : "--color") +
                                 " needs --mapping projective");
    }
    if (std::string why; !ParsePhotoOptions(a, cut.photo, why)) return UsageError(err, why);
  }
  // The guard matters: without a finishing option, ParseFinishOptions would still test the file's
  // own light scale and could blame an option that wasn't given.
  if (HasFinishOptions(a)) {
    if (std::string why; !ParseFinishOptions(a, cut.finish, why)) return UsageError(err, why);
  }
  if (HasMaterialOptions(a)) {
    if (std::string why; !ParseMaterialOptions(a, cut.maps, why)) return UsageError(err, why);
  }
  if (a.options.count("--filter")) {
    if (cut.mapping == CutMapping::kClassic) return UsageError(err, "--filter needs --mapping projective");
    if (auto code = ApplyFilterOption(a, cut.filter, err)) return *code;
  }
  // The overrides were checked one at a time; this judges the combination, including values that
  // came from the file alone.
  if (auto reason = CheckCornerFile(cut)) return UsageError(err, *reason);
  if (!CheckReadable(cut.picture.path, err)) return kExitFailure;
  // Both files being read are compared with the files to be written, the new corner file and any
  // maps included.
  if (auto clash = FirstClash({{"the picture", cut.picture.path}, {"the corner file", path}},
                              WithCornerFileToWrite(WrittenFiles(cut.output, cut.maps),
                                                    Option(a, "--write-job").value_or("")))) {
    return UsageError(err, *clash);
  }
  // Nothing is deleted before this point, so a refused override leaves the output folder alone.
  RemoveDeadTemporaries(FolderOf(cut.output));

  CutOptions options;
  options.strict = a.options.count("--strict") > 0;
  options.stop = stop;
  const CutResult r = RunCornerFile(cut, options);
  for (const std::string& w : r.warnings) err << kProgram << ": " << w << "\n";
  switch (r.status) {
    case CutStatus::kOk: break;
    // A job the cutter itself rejects counts as a usage error, like the checks above; other
    // failures exit with kExitFailure.
    case CutStatus::kBadJob: return UsageError(err, r.message);
    default: return Failure(err, r.message);
  }
  // Reached only after a successful cut, and `cut` carries the overrides, so the new file
  // describes what was run and not what was loaded.
  if (const auto job = Option(a, "--write-job")) return WriteCornerFile(cut, *job, err);
  return kExitOk;
}

}  // namespace

// --strict counts although it names no file, so that ExtractWithCornerFile gets to refuse it when
// --job is missing.
bool UsesCornerFile(const Arguments& a) {
  return a.options.count("--job") || a.options.count("--write-job") || a.options.count("--strict");
}

int ExtractWithCornerFile(Arguments a, std::ostream& err,
                          const std::function<int(const Arguments&)>& plain_extract,
                          StopRequest stop) {
  if (a.options.count("--job")) return FromCornerFile(a, err, stop);
  if (a.options.count("--strict")) return UsageError(err, "--strict needs --job");
  // `a` is this function's own copy, so --write-job can be taken out for plain_extract without
  // changing the caller's arguments.
  const std::string job = a.options["--write-job"];
  a.options.erase("--write-job");
  // Checked before the cut, which would already have replaced the file.
  if (a.operands.size() == 2) {
    MaterialOutput maps;  // a wrong value is the cut's to refuse
    if (std::string why; !ParseMaterialOptions(a, maps, why)) maps = {};
    if (auto clash = FirstClash({{"the picture", a.operands[0]}},
                                WithCornerFileToWrite(WrittenFiles(a.operands[1], maps), job))) {
      return UsageError(err, *clash);
    }
  }
  // CutFromArguments reads two operands without counting them, so it relies on plain_extract
  // returning kExitOk only for a complete command line.
  if (const int code = plain_extract(a); code != kExitOk) return code;
  bool ok = true;
  const CornerFile cut = CutFromArguments(a, err, ok);
  // The texture is already written by now; a failure here leaves it in place and only the corner
  // file is not made.
  if (!ok) return kExitUsage;
  return WriteCornerFile(cut, job, err);
}

}  // namespace texcut::cli
