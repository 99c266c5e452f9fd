/*
 * Reads, checks and writes the JSON text that describes one cut. Loading turns bytes into a JSON
 * document, brings a version 1 document to the paired layout, refuses fields its version lacks,
 * fills a CornerFile and hands it out only if CheckCornerFile finds nothing wrong. The migration
 * has to come before FromJson, which knows only the later layout. Inside the parser a bad field is
 * thrown as a FieldError, and ParseCornerFile turns it into a returned message. Saving goes the
 * other way through ToJson and does not run CheckCornerFile.
 */
#include "app/corner_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/corner_file_finish.h"
#include "app/corner_file_filter.h"
#include "app/corner_file_lens.h"
#include "app/corner_file_maps.h"
#include "app/extraction.h"
#include "base/regular_file.h"
#include "saving/atomic_file.h"
#include "saving/image_file.h"

namespace texcut {

namespace {

using nlohmann::json;

constexpr const char* kKind = "texcut corner file";

// A field that is not what it should be; its message names the field.
struct FieldError {
  std::string message;
};

// Joins the two as "field: what", so a missing path reads "picture.path: missing". It never
// returns, so code after a failed test may rely on the test having passed.
[[noreturn]] void Bad(const std::string& field, const std::string& what) {
  throw FieldError{field + ": " + what};
}

// The pointer leads into `object` and is good only while that member stays unchanged. A key whose
// value is null still counts as found and then fails its type check.
const json* Find(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// `where` is the prefix with its dot: "picture." and "path" are reported as "picture.path". At the
// top level it is empty.
const json& Need(const json& object, const char* key, const std::string& where) {
  const json* v = Find(object, key);
  if (v == nullptr) Bad(where + key, "missing");
  return *v;
}

std::string String(const json& v, const std::string& field) {
  if (!v.is_string()) Bad(field, "must be a string");
  return v.get<std::string>();
}

// JSON may spell a NUL inside a string, which the file system would take as
// the name's end: the checks would see one name and the writes reach another.
std::string Path(const json& v, const std::string& field) {
  std::string path = String(v, field);
  if (path.empty()) Bad(field, "must not be empty");
  if (path.find('\0') != std::string::npos) Bad(field, "must not hold a NUL character");
  return path;
}

// Whole numbers pass as well as fractions, since is_number covers both.
double Number(const json& v, const std::string& field) {
  if (!v.is_number()) Bad(field, "must be a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) Bad(field, "must be a finite number");
  return d;
}

std::int32_t Side(const json& v, const std::string& field, std::int32_t max) {
  // The range is tested in 64 bits before the value is narrowed, so a number too big for 32 bits
  // is refused instead of wrapping into range. 2.0 is refused too, as JSON stores it as a
  // floating-point number.
  if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > max) {
    Bad(field, "must be a whole number from 1 to " + std::to_string(max));
  }
  return static_cast<std::int32_t>(v.get<std::int64_t>());
}

// Refuses keys the version does not have, so that a misspelt field of a
// hand-written job is an error instead of a silent default.
void OnlyKeys(const json& object, std::initializer_list<const char*> keys, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) Bad(where + key, "unknown field");
  }
}

// Takes only the form with both sides: "512x256" passes, while "512", "512x" and "x256" parse as
// size requests but give nullopt here.
std::optional<OutputSize> ParseDimensions(const std::string& text) {
  const auto request = ParseSizeRequest(text);
  if (!request || !request->width || !request->height) return std::nullopt;
  return OutputSize{*request->width, *request->height};
}

// Version 1 kept the corners as one flat list of eight numbers and had no
// orientation or colour: its cuts took the stored pixels, which version 2
// says as "none". Version 2 pairs the corners.
void MigrateFromVersion1(json& doc) {
  // Corners that are missing or not a list are left as they are, for FromJson to report.
  if (const json* corners = Find(doc, "corners"); corners && corners->is_array()) {
    if (corners->size() != 8) Bad("corners", "must hold eight numbers X1,Y1,...,X4,Y4");
    json pairs = json::array();
    // 0,0,64,0,64,64,0,64 becomes [0,0],[64,0],[64,64],[0,64]. The values are not checked here, as
    // FromJson tests each as a number. The pairs are built apart because `corners` points into
    // `doc`, and the assignment below replaces what it points to.
    for (std::size_t i = 0; i < 8; i += 2) pairs.push_back({(*corners)[i], (*corners)[i + 1]});
    doc["corners"] = pairs;
  }
  // Both must be set outright: left out, a projective cut would get FromJson's default, which
  // honours them.
  for (const char* key : {"orientation", "colour"}) {
    if (Find(doc, key)) Bad(key, "unknown field in version 1");
    doc[key] = "none";
  }
}

// "exif" or "none", "srgb" or "none".
bool Honoured(const json& v, const char* field, const char* yes) {
  const std::string text = String(v, field);
  if (text != yes && text != "none") Bad(field, std::string("must be \"") + yes + "\" or \"none\"");
  return text == yes;
}

// Version 3 added the finishing steps and the filter; a version 2 file has
// neither.
void CheckVersion2(const json& doc) {
  // FromJson accepts these three whatever the version, so they have to be refused before it runs.
  if (Find(doc, "finish")) Bad("finish", "unknown field in version 2");
  if (Find(doc, "maps")) Bad("maps", "unknown field in version 2");
  if (Find(doc, "filter")) Bad("filter", "unknown field in version 2");
}

// Expects the layout of version 2 and later. The first bad field ends the reading by a throw, and
// an optional field left out keeps the value the CornerFile has by default, except where a default
// is set below. Rules that tie several fields together are left to CheckCornerFile.
CornerFile FromJson(const json& doc) {
  if (!doc.is_object()) Bad("document", "must be a JSON object");
  OnlyKeys(doc,
           {"kind", "version", "program", "picture", "mapping", "corners", "size", "aspect",
           "texture", "orientation", "colour", "lens", "filter", "output", "finish", "maps"},
           "");
  CornerFile f;
  // The kind may be left out, but one that is given must match exactly.
  if (const json* kind = Find(doc, "kind"); kind && String(*kind, "kind") != kKind) {
    Bad("kind", std::string("must be \"") + kKind + "\"");
  }
  if (const json* program = Find(doc, "program")) f.program = String(*program, "program");

  const json& picture = Need(doc, "picture", "");
  if (!picture.is_object()) Bad("picture", "must be an object");
  OnlyKeys(picture, {"path", "width", "height", "sha256"}, "picture.");
  f.picture.path = Path(Need(picture, "path", "picture."), "picture.path");
  if (const json* w = Find(picture, "width")) f.picture.width = Side(*w, "picture.width", INT32_MAX);
  if (const json* h = Find(picture, "height")) {
    f.picture.height = Side(*h, "picture.height", INT32_MAX);
  }
  if (const json* sum = Find(picture, "sha256")) {
    f.picture.sha256 = String(*sum, "picture.sha256");
    // The length and each character are tested, so a digest written with A to F is refused as
    // well.
    bool hex = f.picture.sha256.size() == 64;
    for (char c : f.picture.sha256) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    if (!hex) Bad("picture.sha256", "must be 64 lower-case hex digits");
  }

  // Has no default and is read early, because the defaults for orientation and colour, and the
  // format expected of the output, depend on it.
  const std::string mapping = String(Need(doc, "mapping", ""), "mapping");
  if (mapping == "classic") {
    f.mapping = CutMapping::kClassic;
  } else if (mapping == "projective") {
    f.mapping = CutMapping::kProjective;
  } else {
    Bad("mapping", "must be \"classic\" or \"projective\"");
  }

  const json& corners = Need(doc, "corners", "");
  if (!corners.is_array() || corners.size() != 4) Bad("corners", "must hold four [x, y] pairs");
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string field = "corners[" + std::to_string(i) + "]";
    if (!corners[i].is_array() || corners[i].size() != 2) Bad(field, "must be an [x, y] pair");
    // Either number is reported under the name of its pair, such as "corners[2]". Whether classic
    // corners fit the size is for CheckCornerFile to say.
    f.corners.p[i] = PointF{Number(corners[i][0], field), Number(corners[i][1], field)};
  }

  if (const json* size = Find(doc, "size")) {
    const auto request = ParseSizeRequest(String(*size, "size"));
    if (!request) {
      Bad("size", "must be \"N\", \"WxH\", \"Wx\" or \"xH\", each 1 to " +
                      std::to_string(kMaxOutputSide));
    }
    f.size = *request;
  }
  if (const json* aspect = Find(doc, "aspect")) {
    // The number is tested first because String throws for whatever is not a string. By the
    // comparison with "square" the value is known to be one, so it can be fetched without another
    // check.
    if (aspect->is_number()) {
      f.aspect = AspectRule::kFixed;
      f.ratio = Number(*aspect, "aspect");
    } else if (String(*aspect, "aspect") == "auto") {
      f.aspect = AspectRule::kAuto;
    } else if (aspect->get<std::string>() == "square") {
      f.aspect = AspectRule::kSquare;
    } else {
      Bad("aspect", "must be \"auto\", \"square\" or a number (width / height)");
    }
  }
  if (const json* texture = Find(doc, "texture")) {
    f.texture = ParseDimensions(String(*texture, "texture"));
    if (!f.texture) Bad("texture", "must be \"WxH\"");
  }
  // The classic cut never honours them; the projective one does unless told.
  const bool honour = f.mapping == CutMapping::kProjective;
  f.photo = PhotoOptions{honour, honour};
  // The defaults are in place by now, so each field, where given, overrides its own half and
  // leaves the other alone.
  if (const json* o = Find(doc, "orientation")) f.photo.orient = Honoured(*o, "orientation", "exif");
  if (const json* c = Find(doc, "colour")) f.photo.convert_colour = Honoured(*c, "colour", "srgb");

  // The reader of these fields lives elsewhere and reports through this callback, so its
  // complaints become the same FieldError as those raised here. The callback does not return.
  f.finish = ReadFinishFields(doc, [](const std::string& field, const std::string& what) {
    Bad(field, what);
  });
  f.maps = ReadMapFields(doc, [](const std::string& field, const std::string& what) { Bad(field, what); });

  if (const json* lens = Find(doc, "lens")) {
    try {
      f.lens = LensFromJson(*lens);
    } catch (const LensFieldError& e) {
      // Passed on as the type ParseCornerFile catches and turns into a message.
      throw FieldError{e.message};
    }
  }
  f.filter = ReadFilterField(doc, [](const std::string& field, const std::string& what) {
    Bad(field, what);
  });
  const json& output = Need(doc, "output", "");
  if (!output.is_object()) Bad("output", "must be an object");
  OnlyKeys(output, {"path", "format"}, "output.");
  f.output = Path(Need(output, "path", "output."), "output.path");
  if (const json* format = Find(output, "format")) {
    const std::string name = String(*format, "output.format");
    // The format is only a cross-check and is not stored: "cut.png" with the format "tga" is
    // refused. OutputFormatName reads the mapping and the output path, so both must be set before
    // this.
    if (name != OutputFormatName(f)) {
      Bad("output.format", "\"" + name + "\" does not match the output's name (" +
                               OutputFormatName(f) + ")");
    }
  }
  return f;
}

// Parses `text`; `duplicate` names the first key an object gives twice
// ("picture.path"). The library keeps the last of them, which would let a job
// say one thing to whoever reads it and do another.
json ParseNamingDuplicate(std::string_view text, std::string& duplicate) {
  struct Level {
    std::string prefix;  // "picture." for the object under "picture"
    std::set<std::string> keys;
    std::string key;  // the latest, whose value may be an object
  };
  // One level for each object now open, the innermost last. In a "picture" that gives "path"
  // twice, the outer level holds the key "picture", the inner one gets the prefix "picture.", and
  // the second "path" is reported as "picture.path".
  std::vector<Level> levels;
  const auto note = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      // Arrays open no level, so an object inside a list takes the prefix of the key that holds
      // the list.
      levels.push_back({levels.empty() ? "" : levels.back().prefix + levels.back().key + ".", {}, ""});
    } else if (event == json::parse_event_t::object_end && !levels.empty()) {
      levels.pop_back();
    } else if (event == json::parse_event_t::key && !levels.empty()) {
      Level& level = levels.back();
      level.key = parsed.get<std::string>();
      // The insertion fails for a key already seen in this object. The same key in another object
      // is no duplicate, as each level has its own set.
      if (!level.keys.insert(level.key).second && duplicate.empty()) {
        duplicate = level.prefix + level.key;
      }
    }
    // Keeps the value; returning false would drop it from the document.
    return true;
  };
  // Without exceptions, broken text comes back as a discarded value, which the caller must test
  // for before using it.
  return json::parse(text.begin(), text.end(), note, /*allow_exceptions=*/false);
}

// Fields in a fixed, readable order rather than sorted by name.
using ordered_json = nlohmann::ordered_json;

// The order of the assignments is the order of the fields in the file. Nothing is checked here.
ordered_json ToJson(const CornerFile& f) {
  ordered_json doc = ordered_json::object();
  doc["kind"] = kKind;
  doc["version"] = CornerFileVersionOf(f);
  if (!f.program.empty()) doc["program"] = f.program;
  ordered_json picture = {{"path", f.picture.path}};
  // A side of 0 stands for not given and is left out; written, it would be refused on reading,
  // where sides start at 1.
  if (f.picture.width > 0) picture["width"] = f.picture.width;
  if (f.picture.height > 0) picture["height"] = f.picture.height;
  if (!f.picture.sha256.empty()) picture["sha256"] = f.picture.sha256;
  doc["picture"] = picture;
  doc["mapping"] = f.mapping == CutMapping::kClassic ? "classic" : "projective";
  ordered_json corners = ordered_json::array();
  for (const PointF& p : f.corners.p) {
    // Classic corners are whole numbers and read best as such.
    if (f.mapping == CutMapping::kClassic) {
      // The cast cuts off any fraction, so this relies on the whole numbers CheckCornerFile
      // demands of classic corners: 12.0 is written as 12.
      corners.push_back({static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y)});
    } else {
      corners.push_back({p.x, p.y});
    }
  }
  doc["corners"] = corners;
  doc["size"] = FormatSizeRequest(f.size);
  // Left out for the classic mapping, where CheckCornerFile accepts no rule but square.
  if (f.mapping == CutMapping::kProjective) {
    switch (f.aspect) {
      case AspectRule::kSquare: doc["aspect"] = "square"; break;
      case AspectRule::kAuto: doc["aspect"] = "auto"; break;
      case AspectRule::kFixed: doc["aspect"] = f.ratio; break;
    }
  }
  if (f.texture) {
    doc["texture"] = std::to_string(f.texture->width) + "x" + std::to_string(f.texture->height);
  }
  // Both are written even when they equal the defaults, so that what the file says does not hang
  // on the default FromJson picks by mapping.
  doc["orientation"] = f.photo.orient ? "exif" : "none";
  doc["colour"] = f.photo.convert_colour ? "srgb" : "none";
  WriteFinishFields(doc, f.finish);
  WriteMapFields(doc, f.maps);
  if (f.lens.source != LensSource::kNone) doc["lens"] = LensToJson(f.lens);
  WriteFilterField(doc, f.filter);
  doc["output"] = {{"path", f.output}, {"format", OutputFormatName(f)}};
  return doc;
}

}  // namespace

// The newest number is used only when a lens, a finishing step, a map or a filter other than
// Lanczos3 asks for it. A new field that older versions lack must be added to this test, or its
// files would carry a number that does not cover it.
int CornerFileVersionOf(const CornerFile& file) {
  return file.lens.source != LensSource::kNone || file.finish.any() || file.maps.any() ||
                 file.filter != ResampleFilter::kLanczos3
             ? kNewestCornerFileVersion
             : kCornerFileVersion;
}

// Writes the forms ParseSizeRequest reads: a longer side of 512 gives "512", a width alone "512x",
// a height alone "x256" and both "512x256". The longer side wins if it is set along with the
// others.
std::string FormatSizeRequest(const SizeRequest& size) {
  if (size.longer) return std::to_string(*size.longer);
  return (size.width ? std::to_string(*size.width) : "") + "x" +
         (size.height ? std::to_string(*size.height) : "");
}

// The classic mapping gives "bmp" whatever the output is called. Otherwise the name decides, first
// as a plain image and then as a texture file, and "unknown" is the answer when neither fits.
std::string OutputFormatName(const CornerFile& file) {
  if (file.mapping == CutMapping::kClassic) return "bmp";
  const auto format = FormatFromPath(file.output);
  if (!format) {
    const auto type = TextureFileTypeOf(file.output);
    return type ? TextureFileTypeName(*type) : "unknown";
  }
  switch (*format) {
    case ImageFileFormat::kBmp: return "bmp";
    case ImageFileFormat::kPng: return "png";
    case ImageFileFormat::kTga: return "tga";
  }
  return "unknown";
}

// The program, the texture and the picture's recorded sides and digest are not carried over, and
// the mapping is not looked at, so callers choose by mapping first.
ProjectiveJob ToProjectiveJob(const CornerFile& file) {
  ProjectiveJob job;
  job.input = file.picture.path;
  job.output = file.output;
  job.corners = file.corners;
  job.size = file.size;
  job.aspect = file.aspect;
  job.ratio = file.ratio;
  job.photo = file.photo;
  job.finish = file.finish;
  job.maps = file.maps;
  job.lens = file.lens;
  job.filter = file.filter;
  return job;
}

// Returns the first reason found, or nullopt when the file passes. The projective branch returns
// in every case, so what follows it deals with the classic mapping alone.
std::optional<std::string> CheckCornerFile(const CornerFile& file) {
  if (file.finish.light_scale > 0 && file.finish.light == LightMode::kAsShot) {
    return std::string("finish: a light scale needs a light (\"flat\" or \"keep-colour\")");
  }
  if (file.mapping == CutMapping::kProjective) {
    if (file.texture) return std::string("texture applies to the classic mapping only");
    // This test and the next sort the size forms by aspect: "N" passes both, "WxH" passes only
    // with square, and "Wx" or "xH" only with auto or a fixed ratio, which supplies the other
    // side.
    if (file.aspect != AspectRule::kSquare && file.size.width && file.size.height) {
      return std::string("invalid size: give one side only (N, Wx or xH) when the aspect is set");
    }
    if (file.aspect == AspectRule::kSquare && !file.size.longer &&
        !(file.size.width && file.size.height)) {
      return std::string("invalid size: give both sides (WxH) or an aspect");
    }
    return CheckProjectiveJob(ToProjectiveJob(file));
  }
  // The classic cut: an N x N BMP, corners in pixels of the N x N square.
  if (file.finish.any()) {
    return std::string("the finishing steps (light) apply to the projective mapping only");
  }
  // Settings the classic cut has no use for are refused, not dropped, so a file cannot ask for
  // something and silently go without it.
  if (file.maps.any()) return std::string("maps apply to the projective mapping only");
  if (file.lens.source != LensSource::kNone) {
    return std::string("the lens applies to the projective mapping only");
  }
  if (file.filter != ResampleFilter::kLanczos3) {
    return std::string("the filter applies to the projective mapping only");
  }
  if (!file.size.longer || !IsTextureSize(*file.size.longer)) {
    return std::string("invalid size: the classic mapping takes 64, 128, 256, 512, 1024, 2048 or "
                       "4096");
  }
  if (file.aspect != AspectRule::kSquare) {
    return std::string("the aspect applies to the projective mapping only");
  }
  if (file.photo.orient || file.photo.convert_colour) {
    return std::string("the classic mapping takes the picture as stored: orientation and colour "
                       "must be \"none\"");
  }
  // The longer side is known to be set, since the size check above has returned otherwise.
  const double n = *file.size.longer;
  for (const PointF& p : file.corners.p) {
    for (double v : {p.x, p.y}) {
      // Both ends are allowed: with a size of 256, 0 and 256 pass while 257 and 12.5 fail. The
      // range is tested as a negated "within", so NaN, for which each comparison is false, is
      // refused too.
      if (!(v >= 0 && v <= n) || v != std::floor(v)) {
        return "invalid corners: the classic mapping takes whole numbers, each 0 to " +
               std::to_string(*file.size.longer);
      }
    }
  }
  if (file.texture) {
    const std::int32_t max = kMaxTextureSize;
    if (file.texture->width > max || file.texture->height > max) {
      return "invalid texture size: each side 1 to " + std::to_string(max);
    }
  }
  return std::nullopt;
}

// The try around the whole body also covers the inner handlers, so running out of memory while
// parsing, or while building a message, still ends in a returned reason.
std::variant<LoadedCornerFile, std::string> ParseCornerFile(std::string_view text) try {
  std::string duplicate;
  json doc = ParseNamingDuplicate(text, duplicate);
  // Comes before the duplicate is looked at, so broken text is reported as such even if a key was
  // repeated before the break.
  if (doc.is_discarded()) return std::string("not valid JSON");
  try {
    if (!duplicate.empty()) Bad(duplicate, "given twice");
    // Tested before the version is looked up, since a list or a number would otherwise be reported
    // as lacking its version.
    if (!doc.is_object()) Bad("document", "must be a JSON object");
    const json& version = Need(doc, "version", "");
    if (!version.is_number_integer() || version.get<std::int64_t>() < 1) {
      Bad("version", "must be a whole number from 1");
    }
    LoadedCornerFile loaded;
    // Capped at 1048576 before it becomes an int: 4294967297 would otherwise wrap to 1 and be read
    // as version 1. The message for such a file shows the capped number.
    loaded.version = static_cast<int>(std::min<std::int64_t>(version.get<std::int64_t>(), 1 << 20));
    if (loaded.version > kNewestCornerFileVersion) {
      Bad("version", std::to_string(loaded.version) + " is newer than this program reads (up to " +
                         std::to_string(kNewestCornerFileVersion) + ")");
    }
    // Rewrites the document but not `loaded.version`, which keeps the number the file carried.
    if (loaded.version == 1) MigrateFromVersion1(doc);
    if (loaded.version <= 2) CheckVersion2(doc);
    // The lens has its own first version, and FromJson would take it in any.
    if (loaded.version < kLensCornerFileVersion && Find(doc, "lens")) {
      Bad("lens", "unknown field in version " + std::to_string(loaded.version));
    }
    loaded.file = FromJson(doc);
    if (auto reason = CheckCornerFile(loaded.file)) return *reason;
    return loaded;
  } catch (const FieldError& e) {
    return e.message;
  } catch (const json::exception& e) {
    return std::string("not a corner file: ") + e.what();
  }
} catch (const std::bad_alloc&) {
  return std::string("not enough memory to read it");
}

std::string TooLargeForCornerFile() {
  return "larger than a corner file may be (" + std::to_string(kMaxCornerFileBytes >> 20) +
         " MiB)";
}

// Messages name the path. `unreadable` becomes true only when opening or reading fails; something
// that is not a regular file, is too large or has bad content leaves it false. It may be null.
std::variant<LoadedCornerFile, std::string> LoadCornerFile(const std::string& path,
                                                           bool* unreadable) {
  if (unreadable) *unreadable = false;
  // Reads errno, so it has to be called straight after the call that failed.
  const auto system_refused = [&](const char* what) {
    if (unreadable) *unreadable = true;
    return std::string("can't ") + what + " '" + path + "': " + std::strerror(errno);
  };
  // Opened without waiting, so that a FIFO is refused instead of waited on.
  const RegularFile file = RegularFile::Open(path.c_str());
  if (!file) {
    if (file.error() == kNotRegular) return "'" + path + "': " + kNotRegular;
    if (unreadable) *unreadable = true;
    return "can't open '" + path + "': " + file.error();
  }
  const int fd = file.fd();
  // Checked before the buffer is made, so that an oversized file is not given memory.
  if (file.size() > kMaxCornerFileBytes) return "'" + path + "': " + TooLargeForCornerFile();
  // One byte more than the bound shows a file that grew since.
  std::string text(static_cast<std::size_t>(file.size()) + 1, '\0');
  std::size_t got = 0;
  // For a file of 100 bytes the buffer holds 101: one read brings 100, the next brings 0 and ends
  // the loop. If the file has grown and fills all 101, the buffer doubles to 202.
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    // Interrupted by a signal before anything was read; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_refused("read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > kMaxCornerFileBytes) return "'" + path + "': " + TooLargeForCornerFile();
    // The cap is one byte past the bound, so a buffer filled to the cap has already been refused
    // above. Below it the buffer always grows, and read is not asked for zero bytes, which would
    // look like the end of the file.
    if (got == text.size()) text.resize(std::min(text.size() * 2, kMaxCornerFileBytes + 1));
  }
  // Drops the unused tail, so the parser gets just the bytes that were read.
  text.resize(got);
  auto parsed = ParseCornerFile(text);
  if (auto* why = std::get_if<std::string>(&parsed)) return "'" + path + "': " + *why;
  return parsed;
}

std::string FormatCornerFile(const CornerFile& file, bool one_line) {
  try {
    // An indent of -1 makes the library write without line breaks, and 2 spreads the fields over
    // lines. Either way the text ends in one newline.
    return ToJson(file).dump(one_line ? -1 : 2) + "\n";
  } catch (const ordered_json::type_error&) {
    // The library throws when it has to write a string that is not valid UTF-8, which a file name
    // may be. Callers need to handle this exception.
    throw std::invalid_argument("a name in the corner file is not UTF-8");
  }
}

bool SaveCornerFile(const CornerFile& file, const std::string& path, std::string* error) {
  std::string text;
  try {
    // The text is complete before a file is opened, so a name that cannot be written leaves the
    // disk untouched.
    text = FormatCornerFile(file);
  } catch (const std::invalid_argument& e) {
    if (error) *error = "can't write '" + path + "': " + e.what();
    return false;
  }
  AtomicFile out;
  // Each step runs only if the one before succeeded, so Commit is not reached after a failed or
  // partial write. `out` keeps the reason for whichever step failed.
  if (out.Open(path.c_str()) && out.Write(text.data(), text.size()) && out.Commit()) return true;
  if (error) *error = out.error();
  return false;
}

}  // namespace texcut
