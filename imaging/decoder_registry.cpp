#include "imaging/decoder_registry.h"

#include "base/regular_file.h"

namespace texcut {

DecoderRegistry::~DecoderRegistry() {
  // Decoders may hold state tied to the open file; let them go first.
  if (selected_ != nullptr) selected_->release();
  file_.reset();
}

bool DecoderRegistry::RegisterDecoder(std::unique_ptr<ImageDecoder> decoder) {
  if (!decoder || count() >= kMaxDecoders) return false;
  decoders_.push_back(std::move(decoder));
  return true;
}

bool DecoderRegistry::IsRegistered(std::string_view name) const {
  for (const auto& d : decoders_) {
    if (d->name() == name) return true;
  }
  return false;
}

int DecoderRegistry::ProbeDecoders(const char* path) {
  file_.reset();
  if (path == nullptr) return 0;
  // Only regular files: a directory, pipe or device would make the
  // whole-file reads of some probes meaningless or endless.
  file_.reset(RegularFile::Open(path).ReleaseToStdio());
  if (!file_) return 0;
  for (auto& d : decoders_) {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) break;
    std::clearerr(file_.get());
    if (d->probe(file_.get(), path)) {
      selected_ = d.get();
      return 1;
    }
  }
  file_.reset();
  return 0;
}

}  // namespace texcut
