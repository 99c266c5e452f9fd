#pragma once

#include <array>
#include <optional>
#include <string>

#include "rectify/lens_model.h"

namespace texcut {

// Transverse chromatic aberration: the lens puts red and blue a little
// further from or nearer to its centre than green. lensfun's two models,
// with r the normalised radius (LensFrame) where green lies and r_c where
// the channel does:
//  - linear: r_c = r k
//  - poly3:  r_c = r (b r^2 + c r + v)
enum class TcaModelKind { kLinear, kPoly3 };

struct TcaModel {
  TcaModelKind kind = TcaModelKind::kLinear;
  // linear: {k}; poly3: {v, c, b}, for red and for blue.
  std::array<double, 3> red{1, 0, 0}, blue{1, 0, 0};
  friend bool operator==(const TcaModel&, const TcaModel&) = default;
};

const char* TcaModelName(TcaModelKind kind);  // "linear", "poly3"
int TcaModelTerms(TcaModelKind kind);         // 1, 3
std::optional<TcaModelKind> TcaModelFromName(const std::string& name);

// One channel's offset from green: a radial scale about the lens's centre.
class ChannelShift {
 public:
  ChannelShift(TcaModelKind kind, const std::array<double, 3>& terms, LensFrame frame)
      : kind_(kind), terms_(terms), frame_(frame) {}

  // Where the channel lies, given where green does.
  PointF Map(PointF green) const;
  // Whether the channel lies where green does everywhere.
  bool Identity() const {
    return terms_[0] == 1 && (kind_ == TcaModelKind::kLinear || (terms_[1] == 0 && terms_[2] == 0));
  }
  Jacobian Derivative(PointF green) const;

 private:
  double Scale(double r) const;
  double ScaleDerivative(double r) const;

  TcaModelKind kind_;
  std::array<double, 3> terms_;
  LensFrame frame_;
};

// Red's and blue's shifts of a lens in its frame.
struct LensTca {
  ChannelShift red, blue;
  LensTca(const TcaModel& model, LensFrame frame)
      : red(model.kind, model.red, frame), blue(model.kind, model.blue, frame) {}
};

}  // namespace texcut
