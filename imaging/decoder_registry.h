#pragma once

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/image_decoder.h"

namespace texcut {

// The ordered list of decoders a picture file is offered to, and the file
// they are probing. Decoders are asked in registration order.
class DecoderRegistry {
 public:
  static constexpr int kMaxDecoders = 100;

  DecoderRegistry() = default;
  DecoderRegistry(const DecoderRegistry&) = delete;
  DecoderRegistry& operator=(const DecoderRegistry&) = delete;
  ~DecoderRegistry();

  // Appends the decoder at the end of the list; false when the list is full.
  bool RegisterDecoder(std::unique_ptr<ImageDecoder> decoder);
  // Whether a decoder of this name is in the list (the registration guard).
  bool IsRegistered(std::string_view name) const;
  // Hands a stop request to every decoder registered (see ImageDecoder).
  void SetStop(StopRequest stop) {
    for (auto& d : decoders_) d->set_stop(stop);
  }
  // Hands a message sink to every decoder registered (see ImageDecoder).
  void SetMessages(LibraryMessages* messages) {
    for (auto& d : decoders_) d->set_messages(messages);
  }
  int count() const { return static_cast<int>(decoders_.size()); }
  ImageDecoder& decoder(int index) { return *decoders_.at(index); }

  // Opens the file and selects the first decoder that accepts it. On 1 the
  // file stays open for the selected decoder's decode().
  int ProbeDecoders(const char* path);

  ImageDecoder* selected() const { return selected_; }
  std::FILE* open_file() const { return file_.get(); }
  void CloseOpenFile() { file_.reset(); }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  std::vector<std::unique_ptr<ImageDecoder>> decoders_;
  ImageDecoder* selected_ = nullptr;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace texcut
