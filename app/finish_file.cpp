/*
 * Runs a finishing job from input path to written files, reporting refusals as a status with a
 * message. The decoded picture passes through optional flattening and photo changes into a
 * RectifiedImage, then into a LinearTexture for finishing and resampling, and leaves through one
 * of two writers. The output is planned before the picture is opened, so a job that cannot be
 * planned costs no decoding. The stop request goes to the decoders and is tested again after
 * loading and before writing.
 */
#include "app/finish_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "app/texture_file_writer.h"
#include "base/regular_file.h"
#include "finish/tile_resample.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "rectify/rectified_image.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

FinishResult Fail(FinishStatus status, std::string message) {
  FinishResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

}  // namespace

FinishResult RunFinishFile(const FinishJob& job, StopRequest stop) {
  const auto planned = PlanTextureFiles(job.output, job.maps);
  if (const auto* why = std::get_if<std::string>(&planned)) return Fail(FinishStatus::kBadJob, *why);
  const auto& files = std::get<std::vector<PlannedFile>>(planned);
  if ((job.width > 0 || job.height > 0) && !job.finish.tile) {
    return Fail(FinishStatus::kBadJob, "a size needs tiling: only a tile is resampled");
  }
  // Opened only for its error text; the handle is gone after this check, and the loading below
  // goes by path.
  if (const RegularFile picture = RegularFile::Open(job.input.c_str()); !picture) {
    return Fail(FinishStatus::kCannotLoad, "can't load image '" + job.input + "': " + picture.error());
  }
  try {
    const PhotoPlan plan = PhotoPlan::For(job.input.c_str(), job.photo);
    DecoderRegistry registry;
    ImageStore store(registry);
    RegisterAllDecoders(registry);
    registry.SetStop(stop);
    LibraryMessages said;
    registry.SetMessages(&said);
    store.RefuseImplausibleFiles(true);
    SourceHandle image = store.LoadPicture(1, job.input.c_str());
    // Ends the collecting; what the load said stays in `said` for the failure text here and the
    // warning further down.
    registry.SetMessages(nullptr);
    const LoadReport& report = store.last_load();
    if (image == nullptr || report.outcome == LoadReport::Outcome::kUnreadable) {
      const std::string why = report.reason.empty() ? said.Joined() : report.reason;
      return Fail(FinishStatus::kCannotLoad, "can't load image '" + job.input + "'" + (why.empty() ? "" : ": " + why));
    }
    // Tested ahead of the kWhole check, so an image cut short by a stop is reported as stopped and
    // not as damaged.
    if (stop.requested()) return Fail(FinishStatus::kStopped, "stopped before the texture was finished");
    // These own the replacement pictures `image` may point to, so they must last until its pixels
    // are copied. `adjusted` may itself be made from `flattened`.
    std::unique_ptr<SourceImage> flattened, adjusted;
    if (image->kind() == SourceKind::kIcon) {
      flattened = FlattenOverBlack(*image);
      image = flattened.get();
    }
    if (image != nullptr && plan.changes_pixels()) {
      adjusted = plan.Apply(*image);
      image = adjusted.get();
    }
    if (image == nullptr) return Fail(FinishStatus::kNoMemory, "not enough memory for '" + job.input + "'");
    // A damaged texture is no texture to finish: what it lacks would be
    // taken for light.
    if (report.outcome != LoadReport::Outcome::kWhole) {
      return Fail(FinishStatus::kCannotLoad, "can't load image '" + job.input + "': " +
                                                 (report.reason.empty() ? "decoding stopped early" : report.reason));
    }
    // Checked against the size after the photo changes, which is the size the steps work on.
    if (auto why = CheckFinishing(job.finish, image->width(), image->height())) {
      return Fail(FinishStatus::kBadJob, *why);
    }
    auto pixels = RectifiedImage::Create(image->width(), image->height());
    if (!pixels) return Fail(FinishStatus::kNoMemory, "not enough memory for '" + job.input + "'");
    for (std::int32_t y = 0; y < image->height(); ++y) {
      const std::uint32_t* src = image->row(y);
      std::uint32_t* dst = pixels->row(y);
      // Keeps the low 24 bits and clears the top byte: 0xFF102030 becomes 0x102030.
      for (std::int32_t x = 0; x < image->width(); ++x) dst[x] = src[x] & 0xFFFFFFu;
    }
    LinearTexture texture = ToLinearTexture(*pixels);
    FinishResult result;
    result.note = ApplyFinishing(texture, job.finish);
    // Resampling follows the finishing steps, so those see the picture at its own size.
    if (job.width > 0 && job.height > 0) texture = ResampleTile(texture, job.width, job.height);
    if (stop.requested()) return Fail(FinishStatus::kStopped, "stopped before the texture was written");
    result.warning = plan.colour_warning();
    if (const std::string more = said.Joined(); !more.empty()) {
      result.warning += (result.warning.empty() ? "" : "; ") + more;
    }
    std::string why;
    if (!NeedsTextureFiles(job.output, job.maps)) {
      // A plain 8-bit texture goes as every cut's does, byte for byte.
      auto finished = ToRectifiedImage(texture);
      if (!finished) return Fail(FinishStatus::kNoMemory, "not enough memory to finish the texture");
      if (!WriteImageFile(finished->View(), job.output.c_str(), *FormatFromPath(job.output), &why)) {
        const std::string said_write = "can't write '" + job.output + "'";
        return Fail(FinishStatus::kCannotWrite,
                    why.starts_with(said_write) ? why : said_write + (why.empty() ? "" : ": " + why));
      }
    } else if (!WriteTextureFiles(texture, files, job.maps, job.finish.tile, &why)) {
      return Fail(FinishStatus::kCannotWrite, why);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return Fail(FinishStatus::kNoMemory, "not enough memory for '" + job.input + "'");
  }
}

}  // namespace texcut
