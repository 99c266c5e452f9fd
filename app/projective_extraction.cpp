#include "app/projective_extraction.h"

#include <memory>
#include <new>
#include <thread>
#include <string_view>

#include "app/lens_cut.h"
#include "app/texture_file_writer.h"
#include "base/regular_file.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/jpeg_region.h"
#include "imaging/modern_decoders.h"
#include "rectify/homography.h"
#include "rectify/quad_check.h"
#include "rectify/resampler.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

// A JPEG is read at 1/2, 1/4 or 1/8 only where the output still finds three
// source pixels or more per output pixel at that scale, everywhere. The
// scaled DCT is a block-wise filter that folds detail near its own Nyquist
// rate back; three scaled pixels per output pixel keep that well above the
// band the output holds (fidelity scenes from JPEG photos, 256 x 256: 47.8
// dB at three, 47.3 from the full decode, 46.1 at two, 41.5 at one). Even
// 1/2 needs it: at one, it gained 1.2 dB on average at 256 x 256 but lost
// 17 dB on the zone plate at 1024 x 1024, as fine regular patterns (fabric,
// grilles, brickwork) would.
constexpr ScaleMargins kScaleMargins{3.0, 3.0, 3.0};

// A picture loaded whole through every decoder, as an opaque bitmap, upright
// and in sRGB as the plan says.
struct WholePicture {
  DecoderRegistry registry;
  ImageStore store{registry};
  std::unique_ptr<SourceImage> flattened;
  std::unique_ptr<SourceImage> adjusted;
  SourceHandle image = nullptr;
};

// Every decoder, looking at `stop`, telling `said` what the libraries say,
// refusing a header that claims far more than its file holds.
void ReadyStore(StopRequest stop, LibraryMessages& said, WholePicture& whole) {
  RegisterAllDecoders(whole.registry);
  whole.registry.SetStop(stop);
  whole.registry.SetMessages(&said);
  whole.store.RefuseImplausibleFiles(true);
}

bool LoadWhole(const std::string& path, const PhotoPlan& plan, StopRequest stop,
               LibraryMessages& said, WholePicture& whole) {
  ReadyStore(stop, said, whole);
  whole.image = whole.store.LoadPicture(1, path.c_str());
  // The sink is the caller's, for this load only.
  whole.registry.SetMessages(nullptr);
  if (whole.image == nullptr) return false;
  if (whole.image->kind() == SourceKind::kIcon) {
    whole.flattened = FlattenOverBlack(*whole.image);
    whole.image = whole.flattened.get();
  }
  if (whole.image != nullptr && plan.changes_pixels()) {
    whole.adjusted = plan.Apply(*whole.image);
    whole.image = whole.adjusted.get();
  }
  return whole.image != nullptr;
}

ProjectiveResult Fail(ProjectiveStatus status, std::string message) {
  ProjectiveResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// "can't write 'OUT': WHY". A writer's reason may already begin so ("can't
// write 'OUT': No space left on device"), which is not to be said twice.
std::string WriteFailure(const std::string& output, const std::string& why) {
  const std::string said = "can't write '" + output + "'";
  if (why.empty()) return said;
  if (why.starts_with(said)) return why;
  return said + ": " + why;
}

// ": why" when the loaders said why.
std::string Because(const std::string& reason) { return reason.empty() ? "" : ": " + reason; }

// Adds `more` to a warning made of parts said one after the other.
void AddWarning(std::string& warning, const std::string& more) {
  if (more.empty()) return;
  if (!warning.empty()) warning += "; ";
  warning += more;
}

ProjectiveResult CannotLoad(const std::string& input, const std::string& reason) {
  return Fail(ProjectiveStatus::kCannotLoad, "can't load image '" + input + "'" + Because(reason));
}

// A black picture that holds nothing of the file is no success.
ProjectiveResult Unreadable(const std::string& input, const LoadReport& report) {
  return CannotLoad(input,
                    report.reason.empty() ? "nothing of it could be decoded" : report.reason);
}

ProjectiveResult Stopped() { return Fail(ProjectiveStatus::kStopped, "stopped before the cut was made"); }

}  // namespace

Quad CentredHalf(double width, double height) {
  return Quad{{PointF{width / 4, height / 4}, PointF{3 * width / 4, height / 4},
               PointF{3 * width / 4, 3 * height / 4}, PointF{width / 4, 3 * height / 4}}};
}

std::optional<OutputSize> ReadPictureSize(const std::string& path, const PhotoOptions& photo) {
  try {
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    if (const auto jpeg = ReadJpegInfo(path.c_str())) {
      size = std::pair{jpeg->width, jpeg->height};
    } else {
      // Not said: the cut reads the same header and says what the
      // libraries find there.
      LibraryMessages unsaid;
      DecoderRegistry registry;
      ImageStore store(registry);
      RegisterAllDecoders(registry);
      registry.SetMessages(&unsaid);
      // As the cut would: a bomb's header is no size to plan for.
      store.RefuseImplausibleFiles(true);
      size = store.PictureSize(path.c_str());
    }
    if (!size) return std::nullopt;
    if (photo.orient) {
      const auto [w, h] = PhotoPlan::For(path.c_str(), PhotoOptions{true, false})
                              .UprightSize(size->first, size->second);
      return OutputSize{w, h};
    }
    return OutputSize{size->first, size->second};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> CheckProjectiveJob(const ProjectiveJob& job) {
  if (NeedsTextureFiles(job.output, job.maps)) {
    const auto planned = PlanTextureFiles(job.output, job.maps);
    if (const auto* why = std::get_if<std::string>(&planned)) return *why;
  } else if (!FormatFromPath(job.output)) {
    return "unknown output type '" + job.output + "': use " + std::string(KnownExtensions());
  }
  if (job.corners) {
    if (auto reason = CheckQuad(*job.corners)) return "invalid corners: " + *reason;
  }
  if (job.aspect == AspectRule::kFixed && !(job.ratio > 0 && job.ratio < 1e6)) {
    return std::string("invalid aspect: give auto, square, a number or W:H");
  }
  return std::nullopt;
}

ProjectiveResult RunProjectiveExtraction(const ProjectiveJob& job, ProjectiveThreads threads,
                                         DecodedPictures* keep, StopRequest stop) {
  if (auto reason = CheckProjectiveJob(job)) return Fail(ProjectiveStatus::kBadJob, *reason);
  const std::optional<ImageFileFormat> format = FormatFromPath(job.output);
  // Said here with the reason: the loaders below only refuse a FIFO or
  // device, which no reader is to wait on.
  if (const RegularFile picture = RegularFile::Open(job.input.c_str()); !picture) {
    return Fail(ProjectiveStatus::kCannotLoad,
                "can't load image '" + job.input + "': " + picture.error());
  }
  try {
    // The picture's size first: a JPEG says it in its header, so that only
    // the part the output needs is decoded later. A JPEG to be turned upright
    // or converted to sRGB is loaded whole instead: the region decoder's
    // pixels are the file's as stored.
    const PhotoPlan plan = PhotoPlan::For(job.input.c_str(), job.photo);
    const std::optional<JpegInfo> jpeg =
        plan.changes_pixels() ? std::nullopt : ReadJpegInfo(job.input.c_str());
    // What the libraries say while the picture is decoded becomes the cut's
    // warning (kept with a kept picture, for every cut of it).
    LibraryMessages said;
    std::string library_said;
    auto whole = std::make_shared<WholePicture>();
    const SourceImage* loaded = nullptr;  // the picture loaded whole, when it is
    bool loaded_complete = true;          // and whether its decoder reached its end
    std::string loaded_error;
    std::int32_t picture_width = 0, picture_height = 0;
    // So is a picture whose decoder can read part of it (PNG, WebP), where
    // it is cut as stored and kept for no later cut: the rows below the
    // part and the columns beside it are not kept (nor, for a PNG, read).
    bool in_part = false;
    if (!jpeg && keep == nullptr && !plan.changes_pixels()) {
      ReadyStore(stop, said, *whole);
      if (const auto size = whole->store.OpenPart(job.input.c_str())) {
        in_part = true;
        picture_width = size->first;
        picture_height = size->second;
      }
    }
    if (jpeg) {
      picture_width = jpeg->width;
      picture_height = jpeg->height;
    } else if (!in_part) {
      const DecodedPictures::Picture* held =
          keep != nullptr ? keep->FindWhole(job.input, job.photo) : nullptr;
      if (held == nullptr) {
        const LoadReport& report = whole->store.last_load();
        if (!LoadWhole(job.input, plan, stop, said, *whole)) {
          return CannotLoad(job.input, report.reason.empty() ? said.Joined() : report.reason);
        }
        // A picture whose decoding a stop request cut short is not kept.
        if (stop.requested()) return Stopped();
        if (report.outcome == LoadReport::Outcome::kUnreadable) {
          return Unreadable(job.input, report);
        }
        loaded_complete = report.outcome == LoadReport::Outcome::kWhole;
        loaded_error = report.reason.empty() ? "decoding stopped early" : report.reason;
        library_said = said.Joined();
        if (keep != nullptr) {
          DecodedPictures::Picture picture;
          picture.path = job.input;
          picture.region.scale = 0;
          picture.owner = whole;
          picture.whole = whole->image;
          picture.photo = job.photo;
          picture.complete = loaded_complete;
          picture.error = loaded_error;
          picture.said = library_said;
          held = &keep->Keep(std::move(picture));
        }
      } else {
        loaded_complete = held->complete;
        loaded_error = held->error;
        library_said = held->said;
      }
      loaded = held != nullptr ? held->whole : whole->image;
      picture_width = loaded->width();
      picture_height = loaded->height();
    }

    if (stop.requested()) return Stopped();
    ProjectiveResult result;
    result.warning = plan.colour_warning();
    const Quad clicked = job.corners.value_or(CentredHalf(picture_width, picture_height));
    // Through a lens, the corners are clicked in the picture it bent: the
    // homography takes them straightened onto the pinhole camera's.
    Quad quad = clicked;
    std::optional<LensDistortion> lens;
    std::optional<LensTca> tca;
    if (job.lens.source != LensSource::kNone) {
      if (auto failed =
              PrepareLens(job, picture_width, picture_height, clicked, lens, tca, quad, result)) {
        return *failed;
      }
    }
    std::optional<double> aspect;
    if (job.aspect == AspectRule::kAuto) {
      result.aspect = EstimateAspect(quad, picture_width, picture_height);
      aspect = result.aspect->aspect;
    } else if (job.aspect == AspectRule::kFixed) {
      aspect = job.ratio;
    }
    auto size = ResolveOutputSize(job.size, aspect);
    if (auto* why = std::get_if<std::string>(&size)) {
      return Fail(ProjectiveStatus::kBadJob, "invalid size: " + *why);
    }
    result.size = std::get<OutputSize>(size);
    const auto [width, height] = result.size;
    if (auto why = CheckFinishing(job.finish, width, height)) {
      return Fail(ProjectiveStatus::kBadJob, *why);
    }
    const auto homography = Homography::RectangleToQuad(width, height, quad);
    if (!homography) return Fail(ProjectiveStatus::kBadJob, "invalid corners: no mapping exists");
    const CutGeometry geometry(*homography, lens, job.filter, tca);
    auto out = RectifiedImage::Create(width, height);
    if (!out) return Fail(ProjectiveStatus::kNoMemory, "not enough memory for the output");

    RectifySource source;
    // A JPEG is decoded on a thread of its own while the resampling follows
    // it down the picture; both end before the region goes. Not a task of
    // the pool: the resampling's tasks wait for its rows, and with every
    // worker waiting a decode queued behind them would never start.
    JpegRegionDecoder decoder;
    std::optional<PictureRegion> part;
    RowProgress progress;
    bool decoded = true;
    std::string decode_error;
    std::jthread decoding;
    if (jpeg) {
      const int scale = geometry.CoarsestScale(width, height, kScaleMargins);
      const Rect need = geometry.Needed(width, height, picture_width, picture_height, scale);
      if (!need.empty() && keep != nullptr) {
        const DecodedPictures::Picture* held = keep->Find(job.input, scale);
        if (held == nullptr) {
          DecodedPictures::Picture picture;
          picture.path = job.input;
          std::string why;
          decoder.set_stop(stop);
          decoder.set_messages(&said);
          if (!decoder.Open(job.input.c_str(), scale, Rect{0, 0, picture_width, picture_height},
                            &why)) {
            return Fail(ProjectiveStatus::kCannotLoad,
                        "can't load image '" + job.input + "'" + (why.empty() ? "" : ": " + why));
          }
          picture.complete = decoder.Decode(nullptr, &picture.error);
          if (stop.requested()) return Stopped();
          picture.region = decoder.Take();
          picture.said = said.Joined();
          held = &keep->Keep(std::move(picture));
        }
        const PictureRegion& region = held->region;
        const SourceImage& px = *region.pixels;
        source = {px.pixels(), px.width(), px.height(), px.width(), picture_width, picture_height,
                  region.scale, region.left, region.top};
        decoded = held->complete;
        decode_error = held->error;
        library_said = held->said;
      } else if (!need.empty()) {
        std::string why;
        decoder.set_stop(stop);
        decoder.set_messages(&said);
        if (!decoder.Open(job.input.c_str(), scale, need, &why)) {
          return Fail(ProjectiveStatus::kCannotLoad,
                      "can't load image '" + job.input + "'" + (why.empty() ? "" : ": " + why));
        }
        const PictureRegion& region = decoder.region();
        const SourceImage& px = *region.pixels;
        source = {px.pixels(), px.width(), px.height(), px.width(), picture_width, picture_height,
                  region.scale, region.left, region.top};
        if (threads == ProjectiveThreads::kHelpers) {
          decoding = std::jthread([&] { decoded = decoder.Decode(&progress, &decode_error); });
          decoder.PrefaultOnWorkers();
        } else {
          decoded = decoder.Decode(nullptr, &decode_error);
        }
      }
    } else if (in_part) {
      const Rect need = geometry.Needed(width, height, picture_width, picture_height, 1);
      if (!need.empty()) {
        part = whole->store.DecodePart(need);
        const LoadReport& report = whole->store.last_load();
        if (!part) return CannotLoad(job.input, report.reason);
        if (stop.requested()) return Stopped();
        if (report.outcome == LoadReport::Outcome::kUnreadable) {
          return Unreadable(job.input, report);
        }
        const SourceImage& px = *part->pixels;
        source = {px.pixels(), px.width(), px.height(), px.width(), picture_width, picture_height,
                  1, part->left, part->top};
        decoded = report.outcome == LoadReport::Outcome::kWhole;
        decode_error = report.reason.empty() ? "decoding stopped early" : report.reason;
      }
      library_said = said.Joined();
    } else {
      const SourceImage& px = *loaded;
      source = {px.pixels(), px.width(), px.height(), px.width(), picture_width, picture_height,
                1, 0, 0};
      decoded = loaded_complete;
      decode_error = loaded_error;
    }
    const bool made =
        geometry.Rectify(source, *out, decoding.joinable() ? &progress : nullptr, stop);
    if (decoding.joinable()) decoding.join();
    if (!made || stop.requested()) return Stopped();
    if (jpeg && keep == nullptr) library_said = said.Joined();
    AddWarning(result.warning, library_said);
    if (!decoded) {
      // As the classic loaders do, a damaged picture gives what it holds.
      AddWarning(result.warning,
                 "the picture is damaged (" + decode_error + "); what it lacks is black");
    }
    std::string why;
    if (NeedsTextureFiles(job.output, job.maps)) {
      LinearTexture texture = ToLinearTexture(*out);
      result.note = ApplyFinishing(texture, job.finish);
      const auto files = std::get<std::vector<PlannedFile>>(PlanTextureFiles(job.output, job.maps));
      if (!WriteTextureFiles(texture, files, job.maps, job.finish.tile, &why)) {
        return Fail(ProjectiveStatus::kCannotWrite, why);
      }
      return result;
    }
    if (job.finish.any()) {
      out = FinishImage(*out, job.finish, &result.note);
      if (!out) return Fail(ProjectiveStatus::kNoMemory, "not enough memory to finish the texture");
    }
    if (!WriteImageFile(out->View(), job.output.c_str(), *format, &why)) {
      return Fail(ProjectiveStatus::kCannotWrite, WriteFailure(job.output, why));
    }
    return result;
  } catch (const std::bad_alloc&) {
    return Fail(ProjectiveStatus::kNoMemory, "not enough memory for '" + job.input + "'");
  }
}

}  // namespace texcut
