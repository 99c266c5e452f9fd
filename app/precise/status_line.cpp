#include "app/precise/status_line.h"

#include <cstdio>

namespace texcut {

namespace {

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
    s += "P" + std::to_string(i + 1) + Printf(" %.2f, %.2f   ", p.x, p.y);
  }
  s += Printf("aspect %.3f", plan.aspect.aspect, 0);
  s += plan.aspect.fell_back ? " (side lengths)" : " (camera)";
  s += "   output ";
  s += plan.size ? Size(*plan.size) : "none: " + plan.problem;
  s += "   largest useful " + Size(plan.largest_useful);
  if (!editor.notice().empty()) s += "   " + editor.notice();
  return s;
}

}  // namespace texcut
