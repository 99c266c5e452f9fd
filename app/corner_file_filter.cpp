/*
 * Maps the "filter" key of a corner file to the resampling filter and back, an absent key meaning
 * Lanczos-3 both ways.
 */
#include "app/corner_file_filter.h"

namespace texcut {

ResampleFilter ReadFilterField(const nlohmann::json& doc, FieldComplaint bad) {
  const auto it = doc.find("filter");
  if (it == doc.end()) return ResampleFilter::kLanczos3;
  const auto filter =
      it->is_string() ? ResampleFilterFromName(it->get<std::string>()) : std::nullopt;
  // `bad` must throw: the next line dereferences the optional.
  if (!filter) bad("filter", "must be \"clamped\", \"lanczos3\" or \"mitchell\"");
  return *filter;
}

void WriteFilterField(nlohmann::ordered_json& doc, ResampleFilter filter) {
  if (filter != ResampleFilter::kLanczos3) doc["filter"] = ResampleFilterName(filter);
}

}  // namespace texcut
