// gdk-pixbuf's functions this program calls, each opening the library on first
// use (see base/lazy_library.h). The definitions are checked against the
// library's own header.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/lazy_library.h"

namespace {
// Stands in for gdk-pixbuf's C functions under their own names, passing each call on unchanged
// through the one LazyLibrary that Pixbuf() builds on first use. A caller feeds file bytes to a
// loader, closes it, takes the pixbuf from it and reads the pixels by row stride, then drops the
// loader with g_object_unref.
texcut::LazyLibrary& Pixbuf() {
  static texcut::LazyLibrary library(TEXCUT_SONAME_PIXBUF);
  return library;
}
}  // namespace

extern "C" {

int gdk_pixbuf_get_bits_per_sample(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_bits_per_sample)(pixbuf);
}
// The last row carries no padding, so this can be less than height times row stride: 5x2 RGB
// pixels with a stride of 16 take 16 + 15 = 31 bytes.
gsize gdk_pixbuf_get_byte_length(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_byte_length)(pixbuf);
}
GdkColorspace gdk_pixbuf_get_colorspace(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_colorspace)(pixbuf);
}
gboolean gdk_pixbuf_get_has_alpha(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_has_alpha)(pixbuf);
}
int gdk_pixbuf_get_height(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_height)(pixbuf);
}
int gdk_pixbuf_get_n_channels(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_n_channels)(pixbuf);
}
guchar * gdk_pixbuf_get_pixels_with_length(const GdkPixbuf *pixbuf, guint *length) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_pixels_with_length)(pixbuf, length);
}
int gdk_pixbuf_get_rowstride(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_rowstride)(pixbuf);
}
int gdk_pixbuf_get_width(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_get_width)(pixbuf);
}
gboolean gdk_pixbuf_loader_close(GdkPixbufLoader *loader, GError **error) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_loader_close)(loader, error);
}
// The pixbuf stays the loader's: without a reference of its own, a caller must finish with it
// before unreferencing the loader.
GdkPixbuf * gdk_pixbuf_loader_get_pixbuf(GdkPixbufLoader *loader) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_loader_get_pixbuf)(loader);
}
GdkPixbufLoader * gdk_pixbuf_loader_new_with_type(const char *image_type, GError **error) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_loader_new_with_type)(image_type, error);
}
void gdk_pixbuf_loader_set_size(GdkPixbufLoader *loader, int width, int height) {
  TEXCUT_LAZY(Pixbuf, gdk_pixbuf_loader_set_size)(loader, width, height);
}
gboolean gdk_pixbuf_loader_write(GdkPixbufLoader *loader, const guchar *buf, gsize count, GError **error) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_loader_write)(loader, buf, count, error);
}
const guint8* gdk_pixbuf_read_pixels(const GdkPixbuf *pixbuf) {
  return TEXCUT_LAZY(Pixbuf, gdk_pixbuf_read_pixels)(pixbuf);
}
void g_object_unref(gpointer object) {
  TEXCUT_LAZY(Pixbuf, g_object_unref)(object);
}
// GObject's function, like g_object_unref, reached through Pixbuf() because gdk-pixbuf itself
// depends on GObject. The g_signal_connect macro expands to this call, so it is the name that
// needs defining.
gulong g_signal_connect_data(gpointer instance, const gchar *detailed_signal, GCallback c_handler, gpointer data, GClosureNotify destroy_data, GConnectFlags connect_flags) {
  return TEXCUT_LAZY(Pixbuf, g_signal_connect_data)(instance, detailed_signal, c_handler, data, destroy_data, connect_flags);
}

}  // extern "C"
