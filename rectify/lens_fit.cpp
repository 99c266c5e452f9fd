#include "rectify/lens_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Eigen/Dense>

namespace texcut {

namespace {

// The clicks are taken as this precise (picture pixels): what the points'
// scatter about their lines can be put down to at this noise is no evidence
// of a lens.
constexpr double kClickNoise = 0.5;
// The second term is kept where it takes more off the points' squared
// distances than noise would in 5 % of fits: chi-square of one degree of
// freedom. A stricter level keeps it from lenses that need it (moustache
// lenses, whose one-term fit leaves bows of a pixel or so); a looser one
// lets it onto straight lines' noise.
constexpr double kSecondTermChiSquare = 3.84;
// A change of k1 by 0.01 (about 1 % of bend at the picture's edge) must
// move the points by this much altogether, or the lines say nothing of it.
constexpr double kLeastResponse = 0.25;

struct Lines {
  std::vector<std::vector<Eigen::Vector2d>> points;  // normalised, distorted
  std::size_t count = 0;
};

// Each point's signed distance (normalised) from the straight line fitted
// through its line's points once undistorted by k.
Eigen::VectorXd Residuals(const Lines& lines, const Eigen::VectorXd& k) {
  Eigen::VectorXd out(static_cast<Eigen::Index>(lines.count));
  Eigen::Index at = 0;
  const double k1 = k(0), k2 = k.size() > 1 ? k(1) : 0.0;
  for (const auto& line : lines.points) {
    std::vector<Eigen::Vector2d> u;
    u.reserve(line.size());
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const Eigen::Vector2d& p : line) {
      const double s = p.squaredNorm();
      u.push_back(p / (1 + k1 * s + k2 * s * s));
      mean += u.back();
    }
    mean /= static_cast<double>(u.size());
    Eigen::Matrix2d scatter = Eigen::Matrix2d::Zero();
    for (const auto& q : u) scatter += (q - mean) * (q - mean).transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(scatter);
    const Eigen::Vector2d normal = eig.eigenvectors().col(0);  // the smaller eigenvalue's
    for (const auto& q : u) out(at++) = normal.dot(q - mean);
  }
  return out;
}

// Central differences: the residuals' signs follow the fitted normal,
// which a small change of k does not turn round.
Eigen::MatrixXd ResidualDerivative(const Lines& lines, const Eigen::VectorXd& k) {
  Eigen::MatrixXd j(static_cast<Eigen::Index>(lines.count), k.size());
  for (Eigen::Index i = 0; i < k.size(); ++i) {
    constexpr double kStep = 1e-6;
    Eigen::VectorXd up = k, down = k;
    up(i) += kStep;
    down(i) -= kStep;
    j.col(i) = (Residuals(lines, up) - Residuals(lines, down)) / (2 * kStep);
  }
  return j;
}

// Levenberg-Marquardt from no distortion.
Eigen::VectorXd Solve(const Lines& lines, int terms) {
  Eigen::VectorXd k = Eigen::VectorXd::Zero(terms);
  double cost = Residuals(lines, k).squaredNorm(), damping = 1e-3;
  for (int step = 0; step < 100; ++step) {
    const Eigen::VectorXd r = Residuals(lines, k);
    const Eigen::MatrixXd j = ResidualDerivative(lines, k);
    Eigen::MatrixXd normal = j.transpose() * j;
    const Eigen::VectorXd gradient = j.transpose() * r;
    bool better = false;
    for (int tries = 0; tries < 20 && !better; ++tries) {
      Eigen::MatrixXd damped = normal;
      for (Eigen::Index i = 0; i < terms; ++i) damped(i, i) *= 1 + damping;
      damped += Eigen::MatrixXd::Identity(terms, terms) * 1e-30;
      const Eigen::VectorXd next = k - damped.ldlt().solve(gradient);
      const double next_cost = Residuals(lines, next).squaredNorm();
      if (std::isfinite(next_cost) && next_cost <= cost) {
        better = true;
        const bool settled = cost - next_cost <= 1e-14 * std::max(cost, 1e-20);
        k = next;
        cost = next_cost;
        damping = std::max(damping / 10, 1e-12);
        if (settled) return k;
      } else {
        damping *= 10;
      }
    }
    if (!better) break;
  }
  return k;
}

std::string Pixels(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

// Whether two lines or more of five points or more each span half the
// picture's shorter side, in normalised units (1 is half that side).
bool LongLinesForASecondTerm(const Lines& lines) {
  int long_lines = 0;
  for (const auto& line : lines.points) {
    double span = 0;
    for (const auto& a : line) {
      for (const auto& b : line) span = std::max(span, (a - b).norm());
    }
    long_lines += line.size() >= 5 && span >= 1.0;
  }
  return long_lines >= 2;
}

}  // namespace

std::variant<LensFit, std::string> FitLensFromLines(const std::vector<MarkedLine>& marked,
                                                   double picture_width, double picture_height) {
  if (marked.empty()) return std::string("no line was marked");
  LensFit fit;
  fit.frame = LensfunFrame(picture_width, picture_height);
  const double unit = fit.frame.unit;
  Lines lines;
  std::size_t constraints = 0;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i].size() < 3) {
      return "line " + std::to_string(i + 1) + " has " + std::to_string(marked[i].size()) +
             " points: a line needs 3 or more to show its bend";
    }
    std::vector<Eigen::Vector2d> line;
    for (const PointF& p : marked[i]) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        return "line " + std::to_string(i + 1) + " has a point that is not a finite number";
      }
      line.emplace_back((p.x - fit.frame.centre.x) / unit, (p.y - fit.frame.centre.y) / unit);
    }
    lines.count += line.size();
    constraints += line.size() - 2;
    lines.points.push_back(std::move(line));
  }
  if (constraints < 2) {
    return std::string("too few points: each line's points beyond its first two are what bends it, "
                       "and the lines have " + std::to_string(constraints) +
                       " such point; mark 2 or more");
  }

  Eigen::VectorXd k = Solve(lines, 1);
  const Eigen::MatrixXd j1 = ResidualDerivative(lines, k) * unit;  // picture pixels per unit k1
  if (!(j1.norm() * 0.01 >= kLeastResponse)) {
    return std::string("the lines say nothing of the lens: a radial distortion leaves lines "
                       "through the picture's centre straight, and bends short lines too little "
                       "to measure; mark lines away from the centre, along the picture's edges");
  }
  const double corner = std::hypot(picture_width / 2, picture_height / 2) / unit;
  if (LongLinesForASecondTerm(lines) && constraints >= 8) {
    // A likelihood-ratio test between the nested models, on the larger of
    // the clicks' noise and the scatter the two terms leave (clicks less
    // precise than assumed, or a lens neither model follows, must not pass
    // for evidence), and only where the second term keeps the model one to
    // one over the whole picture.
    const Eigen::VectorXd k12 = Solve(lines, 2);
    const double rss1 = Residuals(lines, k).squaredNorm() * unit * unit;
    const double rss2 = Residuals(lines, k12).squaredNorm() * unit * unit;
    const double noise = std::max(kClickNoise * kClickNoise,
                                  rss2 / (static_cast<double>(constraints) - 2));
    const LensDistortion two({LensModelKind::kDivision, {k12(0), k12(1), 0}}, fit.frame);
    if ((rss1 - rss2) / noise > kSecondTermChiSquare && two.distorted_limit() > corner) k = k12;
  }
  fit.model.kind = LensModelKind::kDivision;
  fit.model.k = {k(0), k.size() > 1 ? k(1) : 0.0, 0.0};
  if (!std::isfinite(fit.model.k[0]) || !std::isfinite(fit.model.k[1])) {
    return std::string("the fit did not converge: mark the lines again, further apart");
  }
  const LensDistortion lens(fit.model, fit.frame);
  if (!(lens.distorted_limit() > corner)) {
    return "the fitted model folds over inside the picture (" +
           Pixels(lens.distorted_limit() * unit) +
           " px from its centre): the points do not fit a lens; check them, or mark longer lines";
  }
  const Eigen::VectorXd r = Residuals(lines, k) * unit;
  Eigen::Index at = 0;
  for (const auto& line : lines.points) {
    double bow = 0;
    for (std::size_t i = 0; i < line.size(); ++i) bow = std::max(bow, std::abs(r(at++)));
    fit.bows.push_back(bow);
  }
  return fit;
}

}  // namespace texcut
