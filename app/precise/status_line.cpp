/*
 * Builds one line of text from the editor's corners, output plan, lens and notice, changing none
 * of them. FormatStatus appends the parts in a fixed order, three spaces apart. The lens and
 * notice parts appear only when there is a lens source or a notice.
 */
#include "app/precise/status_line.h"

#include <cstdio>

namespace texcut {

namespace {

// A format with one placeholder ignores b, hence the zeros passed. Text past 95 characters is cut.
std::string Printf(const char* format, double a, double b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string Size(const OutputSize& s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height);
}

}  // namespace

std::string FormatStatus(const PreciseEditor& editor) {
  const OutputPlan& plan = editor.plan();
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const PointF& p = editor.corners().p[i];
    s += Printf("P%.0f %.2f, ", i + 1, p.x);
    s += Printf("%.2f   ", p.y, 0);
  }
  s += Printf("aspect %.3f", plan.aspect.aspect, 0);
  s += plan.aspect.fell_back ? " (side lengths)" : " (camera)";
  s += "   output ";
  if (plan.size) {
    s += Size(*plan.size);
  } else {
    s += "none: ";
    s += plan.problem;
  }
  s += "   largest useful ";
  s += Size(plan.largest_useful);
  const EditorLens& lens = editor.lens();
  if (lens.setting.source != LensSource::kNone) {
    s += "   ";
    if (lens.setting.found()) {
      s += "lens " + DescribeLens(lens.setting);
      double bow = 0;
      // Keeps the worst edge: bows of 0.4, 1.2 and 0.7 show 1.20.
      for (double b : lens.bows) bow = b > bow ? b : bow;
      if (!lens.bows.empty()) s += Printf(", edges straight to %.2f px", bow, 0);
    } else {
      s += lens.problem;  // "lens: ..."
    }
  }
  if (!editor.notice().empty()) {
    s += "   ";
    s += editor.notice();
  }
  return s;
}

}  // namespace texcut
