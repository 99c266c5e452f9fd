// libheif's functions this program calls, each opening the library on first
// use (see base/lazy_library.h). The definitions are checked against the
// library's own header.
#include <cstring>

#include <libheif/heif.h>

#include "base/lazy_library.h"

namespace {
// Defines libheif's C functions in the program under the library's own names, so callers written
// against heif.h land here. Each passes its arguments on unchanged through the one LazyLibrary
// that Heif() builds on its first call and then keeps; only heif_check_filetype can answer by
// itself. A caller goes from context to image handle to decoded image, and gives each back through
// its own release function.
texcut::LazyLibrary& Heif() {
  static texcut::LazyLibrary library(TEXCUT_SONAME_HEIF);
  return library;
}
}  // namespace

extern "C" {

// The first box's type sits in bytes 4 to 7, so the test needs 8 bytes; shorter input goes to
// libheif to judge. A PNG has 0D 0A 1A 0A there and gets heif_filetype_no at once, while an AVIF
// passes, as the brand after "ftyp" is not looked at here.
enum heif_filetype_result heif_check_filetype(const uint8_t* data, int len) {
  // Every file a picture load looks at is asked this; libheif says no
  // without further looks to any whose first box is no "ftyp", so such a
  // file does not load the library.
  if (len >= 8 && std::memcmp(data + 4, "ftyp", 4) != 0) return heif_filetype_no;
  return TEXCUT_LAZY(Heif, heif_check_filetype)(data, len);
}
struct heif_context* heif_context_alloc(void) {
  return TEXCUT_LAZY(Heif, heif_context_alloc)();
}
void heif_context_free(struct heif_context* a0) {
  TEXCUT_LAZY(Heif, heif_context_free)(a0);
}
struct heif_error heif_context_get_primary_image_handle(struct heif_context* ctx, struct heif_image_handle** a1) {
  return TEXCUT_LAZY(Heif, heif_context_get_primary_image_handle)(ctx, a1);
}
// libheif reads `mem` in place, so the buffer has to outlive the context.
struct heif_error heif_context_read_from_memory_without_copy(struct heif_context* a0, const void* mem, size_t size, const struct heif_reading_options* a3) {
  return TEXCUT_LAZY(Heif, heif_context_read_from_memory_without_copy)(a0, mem, size, a3);
}
void heif_context_set_maximum_image_size_limit(struct heif_context* ctx, int maximum_width) {
  TEXCUT_LAZY(Heif, heif_context_set_maximum_image_size_limit)(ctx, maximum_width);
}
struct heif_error heif_decode_image(const struct heif_image_handle* in_handle, struct heif_image** out_img, enum heif_colorspace colorspace, enum heif_chroma chroma, const struct heif_decoding_options* options) {
  return TEXCUT_LAZY(Heif, heif_decode_image)(in_handle, out_img, colorspace, chroma, options);
}
// The library allocates this struct itself, so its size and defaults fit the libheif opened at run
// time, which may be newer than the header.
struct heif_decoding_options* heif_decoding_options_alloc() {
  return TEXCUT_LAZY(Heif, heif_decoding_options_alloc)();
}
void heif_decoding_options_free(struct heif_decoding_options* a0) {
  TEXCUT_LAZY(Heif, heif_decoding_options_free)(a0);
}
// Counts the bits that carry the value, not those stored: a 10-bit sample kept in 16 bits gives
// 10.
int heif_image_get_bits_per_pixel_range(const struct heif_image* a0, enum heif_channel channel) {
  return TEXCUT_LAZY(Heif, heif_image_get_bits_per_pixel_range)(a0, channel);
}
int heif_image_get_height(const struct heif_image* a0, enum heif_channel channel) {
  return TEXCUT_LAZY(Heif, heif_image_get_height)(a0, channel);
}
// Row y starts y * *out_stride bytes in, which may be more than the row's pixels take. The plane
// belongs to the image and goes with heif_image_release.
const uint8_t* heif_image_get_plane_readonly(const struct heif_image* a0, enum heif_channel channel, int* out_stride) {
  return TEXCUT_LAZY(Heif, heif_image_get_plane_readonly)(a0, channel, out_stride);
}
int heif_image_get_width(const struct heif_image* a0, enum heif_channel channel) {
  return TEXCUT_LAZY(Heif, heif_image_get_width)(a0, channel);
}
enum heif_color_profile_type heif_image_handle_get_color_profile_type(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_color_profile_type)(handle);
}
int heif_image_handle_get_height(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_height)(handle);
}
// The coded size, before rotation or cropping: a 4000x3000 picture shown turned by 90 degrees has
// height 3000 here but 4000 from heif_image_handle_get_height.
int heif_image_handle_get_ispe_height(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_ispe_height)(handle);
}
int heif_image_handle_get_ispe_width(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_ispe_width)(handle);
}
int heif_image_handle_get_luma_bits_per_pixel(const struct heif_image_handle* a0) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_luma_bits_per_pixel)(a0);
}
struct heif_error heif_image_handle_get_nclx_color_profile(const struct heif_image_handle* handle, struct heif_color_profile_nclx** out_data) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_nclx_color_profile)(handle, out_data);
}
// Takes no length, so `out_data` must already have room for
// heif_image_handle_get_raw_color_profile_size bytes.
struct heif_error heif_image_handle_get_raw_color_profile(const struct heif_image_handle* handle, void* out_data) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_raw_color_profile)(handle, out_data);
}
size_t heif_image_handle_get_raw_color_profile_size(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_raw_color_profile_size)(handle);
}
int heif_image_handle_get_width(const struct heif_image_handle* handle) {
  return TEXCUT_LAZY(Heif, heif_image_handle_get_width)(handle);
}
void heif_image_handle_release(const struct heif_image_handle* a0) {
  TEXCUT_LAZY(Heif, heif_image_handle_release)(a0);
}
void heif_image_release(const struct heif_image* a0) {
  TEXCUT_LAZY(Heif, heif_image_release)(a0);
}
void heif_nclx_color_profile_free(struct heif_color_profile_nclx* nclx_profile) {
  TEXCUT_LAZY(Heif, heif_nclx_color_profile_free)(nclx_profile);
}

}  // extern "C"
