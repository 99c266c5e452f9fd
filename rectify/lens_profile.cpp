/*
 * Turns a photo's camera, lens and focal length into distortion and colour fringe coefficients
 * from lensfun's database. FindLensProfile loads the database anew for each call, finds the
 * camera, then a lens for that camera, then interpolates the lens's calibrations at the focal
 * length. Each stage needs the result of the one before, and the first to fail returns a message
 * for the user in place of a profile. Names are copied out as strings, because the database goes
 * away on return.
 */
#include "rectify/lens_profile.h"

#include <lensfun/lensfun.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace texcut {

namespace {

// Frees just the array lensfun hands back. The cameras and lenses it points to belong to the
// database, which must outlive their use.
struct LfFree {
  void operator()(void* p) const { lf_free(p); }
};
template <typename T>
using LfList = std::unique_ptr<const T*[], LfFree>;

// The name as the database gives it first, untranslated: what a corner
// file records whatever the locale.
std::string Text(const lfMLstr s) { return s != nullptr ? s : ""; }

// Drops the maker when the model already starts with it, case included: "Acme" with "Acme X1"
// gives "Acme X1", as does "Acme" with "X1". An empty part adds no stray space.
std::string Joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty() || b.rfind(a, 0) == 0) return b.empty() ? a : b;
  return a + " " + b;
}

std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g mm", mm);
  return text;
}

// lensfun 0.3.3's lfDatabase::Load() leaves a name it builds behind at
// each call; its directories are loaded here as it loads them: the newest
// database, lensfun-update-data's (the user's, then the system's) where
// there is one, else the installed one, then the user's own additions.
bool LoadDatabase(lfDatabase& db) {
  const std::string home = db.HomeDataDir != nullptr ? db.HomeDataDir : "";
  const std::string updates[] = {home.empty() ? "" : home + "/updates/version_1",
                                 "/var/lib/lensfun-updates/version_1"};
  bool loaded = false;
  for (const std::string& dir : updates) {
    // The first directory that loads ends the search, so the two updated copies are not stacked.
    // The empty path of an unset home is passed over.
    if (!loaded && !dir.empty() && std::filesystem::is_directory(dir)) loaded = db.LoadDirectory(dir.c_str());
  }
  if (!loaded) loaded = db.LoadDirectory(TEXCUT_LENSFUN_DATABASE);
  // The result is left out of `loaded`: additions alone do not count as a database, and failing to
  // read them does not lose one.
  if (!home.empty() && std::filesystem::is_directory(home)) db.LoadDirectory(home.c_str());
  return loaded;
}

constexpr const char* kInstead =
    ": use --lens fit with --lines along edges that are straight on the surface, or give the "
    "coefficients (--lens ptlens:A,B,C, poly3:K or poly5:K1,K2)";

// The lens's chromatic aberration at the focal length, when the database
// has it: lensfun's terms are kr, kb (linear) or vr, vb, cr, cb, br, bb.
std::optional<TcaModel> ProfileTca(const lfLens& lens, float focal_length) {
  // lensfun interleaves the channels, red at even indices and blue at odd ones; TcaModel keeps
  // each channel's terms together, lowest power first.
  lfLensCalibTCA calib{};
  if (!lens.InterpolateTCA(focal_length, calib)) return std::nullopt;
  const auto& t = calib.Terms;
  switch (calib.Model) {
    case LF_TCA_MODEL_LINEAR:
      return TcaModel{TcaModelKind::kLinear, {t[0], 0, 0}, {t[1], 0, 0}};
    case LF_TCA_MODEL_POLY3:
      return TcaModel{TcaModelKind::kPoly3, {t[0], t[2], t[4]}, {t[1], t[3], t[5]}};
    default: return std::nullopt;
  }
}

}  // namespace

std::variant<LensProfile, std::string> FindLensProfile(const LensQuery& q) {
  const std::string camera_name = Joined(q.make, q.model);
  const std::string looked_for =
      "camera '" + (camera_name.empty() ? std::string("(none)") : camera_name) + "', lens '" +
      (q.lens.empty() ? std::string("(none)") : q.lens) + "', focal length " +
      (q.focal_length ? Millimetres(*q.focal_length) : std::string("(none)"));
  if (q.make.empty() || q.model.empty()) {
    return "no lens profile: the photo's EXIF names no camera (Make and Model) to look one up by" +
           std::string(kInstead);
  }
  // This has to come before the interpolations below, which dereference the focal length.
  if (!q.focal_length) {
    return "no lens profile: the photo's EXIF gives no focal length for " + looked_for + kInstead;
  }
  lfDatabase db;
  if (!LoadDatabase(db)) {
    return "no lens profile: lensfun's database could not be read (install liblensfun-data-v1)" +
           std::string(kInstead);
  }
  LfList<lfCamera> cameras(db.FindCameras(q.make.c_str(), q.model.c_str()));
  // The looser search runs only when the stricter one finds nothing, so a close name cannot
  // displace an exact one.
  if (!cameras || cameras[0] == nullptr) cameras.reset(db.FindCamerasExt(q.make.c_str(), q.model.c_str()));
  if (!cameras || cameras[0] == nullptr) {
    return "no lens profile for " + looked_for + ": lensfun's database does not know the camera" +
           kInstead;
  }
  const lfCamera* camera = cameras[0];
  LfList<lfLens> lenses(
      db.FindLenses(camera, nullptr, q.lens.empty() ? nullptr : q.lens.c_str()));
  const lfLens* lens = nullptr;
  // The list ends with a null pointer, so entry 1 may be read only once entry 0 is known not to be
  // null.
  if (lenses && lenses[0] != nullptr) {
    // Without a lens name only a camera's one fixed lens is certain.
    if (!q.lens.empty() || lenses[1] == nullptr) lens = lenses[0];
  }
  if (lens == nullptr) {
    return "no lens profile for " + looked_for + ": lensfun's database " +
           (q.lens.empty() ? "needs the lens's name for this camera" : "does not know the lens") +
           kInstead;
  }
  lfLensCalibDistortion calib{};
  if (!lens->InterpolateDistortion(static_cast<float>(*q.focal_length), calib) ||
      calib.Model == LF_DIST_MODEL_NONE) {
    return "no lens profile for " + looked_for + ": lensfun's database has no distortion data for " +
           Joined(Text(lens->Maker), Text(lens->Model)) + kInstead;
  }
  LensProfile p;
  switch (calib.Model) {
    case LF_DIST_MODEL_POLY3: p.model = {LensModelKind::kPoly3, {calib.Terms[0], 0, 0}}; break;
    case LF_DIST_MODEL_POLY5:
      p.model = {LensModelKind::kPoly5, {calib.Terms[0], calib.Terms[1], 0}};
      break;
    case LF_DIST_MODEL_PTLENS:
      p.model = {LensModelKind::kPtlens, {calib.Terms[0], calib.Terms[1], calib.Terms[2]}};
      break;
    default:
      return "no lens profile for " + looked_for + ": its distortion model is not one this "
             "program knows" + kInstead;
  }
  // Missing chromatic aberration data is no failure: the profile is still returned, with `tca`
  // empty.
  p.tca = ProfileTca(*lens, static_cast<float>(*q.focal_length));
  p.calibration_aspect = lens->AspectRatio > 0 ? lens->AspectRatio : 1.5;
  // A camera of crop factor 1.5 with a lens calibrated at 1.0 gives 1.5. If either factor is
  // unknown the two frames are taken as equal.
  p.crop_ratio = lens->CropFactor > 0 && camera->CropFactor > 0
                     ? static_cast<double>(camera->CropFactor) / lens->CropFactor
                     : 1.0;
  p.camera = Joined(Text(camera->Maker), Text(camera->Model));
  p.lens = Joined(Text(lens->Maker), Text(lens->Model));
  p.focal_length = *q.focal_length;
  return p;
}

}  // namespace texcut
