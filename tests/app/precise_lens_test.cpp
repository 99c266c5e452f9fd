// The precise editor's lens without a display: the setting through a save
// and its corner file (the texture `texcut-cli extract --job` makes from
// it byte for byte, and the lens read back on opening it), the edges drawn
// as the curves they are through the lens, and bend points dragged onto the
// real edges feeding the fit.
#include <gtest/gtest.h>

#include <cmath>

#include "app/corner_file.h"
#include "app/corner_job.h"
#include "app/precise/corner_file_start.h"
#include "app/precise/lens_curves.h"
#include "app/precise/lens_entry.h"
#include "app/precise/precise_editor.h"
#include "app/precise/scene.h"
#include "app/precise/scripted_editor_host.h"
#include "app/precise/status_line.h"
#include "rectify/rectified_image.h"
#include "saving/image_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

std::string WritePicture(const std::string& path) {
  auto image = RectifiedImage::Create(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      image->row(y)[x] = (x * 4u) << 16 | (y * 5u) << 8 | ((x ^ y) & 8 ? 0xC0u : 0x20u);
    }
  }
  EXPECT_TRUE(WriteImageFile(image->View(), path.c_str(), ImageFileFormat::kPng));
  return path;
}

const Quad kCorners{{PointF{6.25, 5.5}, PointF{58.1, 3.75}, PointF{60.5, 43.3}, PointF{2.7, 41.05}}};

LensSetting ByHand(LensModelKind kind, std::array<double, 3> k) {
  LensSetting s;
  s.source = LensSource::kHand;
  s.model = RadialModel{kind, k};
  return s;
}

// Drags the bend mark at `from` to `to`, both picture pixels.
void DragBend(PreciseEditor& editor, PointF from, PointF to) {
  editor.PointerDown(editor.view().ToScreen(from), PointerButton::kLeft, {});
  ASSERT_TRUE(editor.dragging_bend());
  editor.PointerMove(editor.view().ToScreen(to));
  editor.PointerUp(editor.view().ToScreen(to), PointerButton::kLeft);
}

// Points the pointer at `at` and presses B.
void AddBend(PreciseEditor& editor, PointF at) {
  editor.PointerMove(editor.view().ToScreen(at));
  EXPECT_TRUE(editor.KeyDown(EditorKey::kB, {}));
}

TEST(PreciseLens, TheSaveCutsThroughTheLensAsExtractJobDoesAndOpeningReadsItBack) {
  struct Case {
    const char* name;
    LensSetting lens;
    bool bends;  // fitted: bend points placed first
  } cases[] = {
      {"poly3", ByHand(LensModelKind::kPoly3, {0.08, 0, 0}), false},
      {"ptlens", ByHand(LensModelKind::kPtlens, {0.01, -0.03, 0.02}), false},
      {"poly5", ByHand(LensModelKind::kPoly5, {-0.05, 0.01, 0}), false},
      {"fit", LensSetting{LensSource::kFit, {}, {}, {}, {}, {}, {}, {}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string picture = WritePicture(dir.file("wall.png"));
    ScriptedEditorHost host;
    PreciseEditor editor(host, picture, 64, 48, kCorners);
    editor.Resize(800, 600, 1);
    OutputSettings settings = editor.settings();
    settings.size = *ParseSizeRequest("40");
    editor.SetSettings(settings);
    host.save_answers = {dir.file("plain.png")};
    ASSERT_TRUE(editor.Save());

    editor.SetLens(c.lens);
    if (c.bends) {
      EXPECT_FALSE(editor.lens().setting.found());
      EXPECT_NE(editor.lens().problem.find("bend points"), std::string::npos) << editor.lens().problem;
      EXPECT_FALSE(editor.plan().size.has_value());
      host.save_answers = {dir.file("early.png")};
      EXPECT_FALSE(editor.Save());
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_NE(host.errors[0].find("bend points"), std::string::npos) << host.errors[0];
      EXPECT_NE(FormatStatus(editor).find("   lens: drag the bend points"), std::string::npos)
          << FormatStatus(editor);
      host.errors.clear();
      // Each middle mark pulled in by a pixel or two, as onto a barrel-bent edge.
      const auto marks = editor.BendMarks();
      ASSERT_EQ(marks.size(), 4u);
      for (const auto& m : marks) {
        DragBend(editor, m.at, PointF{m.at.x + (32 - m.at.x) * 0.04, m.at.y + (24 - m.at.y) * 0.06});
      }
      AddBend(editor, PointF{30, 4.9});  // a second point on the top edge, by key
      ASSERT_EQ(editor.bends()[0].size(), 2u);
    }
    ASSERT_TRUE(editor.lens().setting.found()) << editor.lens().problem;
    EXPECT_NE(FormatStatus(editor).find("lens " + std::string(c.bends ? "division" : c.name)),
              std::string::npos)
        << FormatStatus(editor);
    host.save_answers = {dir.file("lens.png")};
    ASSERT_TRUE(editor.Save());
    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    // The lens changes the texture.
    EXPECT_NE(test::ReadFileBytes(dir.file("lens.png")), test::ReadFileBytes(dir.file("plain.png")));

    auto loaded = LoadCornerFile(dir.file("lens.texcut.json"));
    ASSERT_TRUE(std::holds_alternative<LoadedCornerFile>(loaded)) << std::get<std::string>(loaded);
    CornerFile cut = std::get<LoadedCornerFile>(loaded).file;
    EXPECT_EQ(std::get<LoadedCornerFile>(loaded).version, kNewestCornerFileVersion);
    EXPECT_EQ(cut.lens, editor.settings().lens);
    EXPECT_EQ(cut.lens.source, c.lens.source);
    cut.output = dir.file("again.png");
    const CutResult again = RunCornerFile(cut);
    ASSERT_EQ(again.status, CutStatus::kOk) << again.message;
    EXPECT_EQ(test::ReadFileBytes(dir.file("again.png")), test::ReadFileBytes(dir.file("lens.png")));

    // Opened again: the same lens, and a fit's bend points where they were.
    auto opened = StartFromCornerFile(dir.file("lens.texcut.json"));
    ASSERT_TRUE(std::holds_alternative<EditorStart>(opened)) << std::get<std::string>(opened);
    const EditorStart& start = std::get<EditorStart>(opened);
    ScriptedEditorHost host2;
    PreciseEditor reopened(host2, start.picture, 64, 48, start.corners);
    reopened.SetSettings(start.settings);
    EXPECT_EQ(reopened.lens().setting, editor.lens().setting);
    // The same points on each edge (in their order along it).
    EXPECT_EQ(EdgeLines(reopened.corners(), reopened.bends()),
              EdgeLines(editor.corners(), editor.bends()));
    if (c.bends) {
      EXPECT_EQ(reopened.bends()[0].size(), 2u);
    }
    EXPECT_TRUE(reopened.plan().size.has_value()) << reopened.plan().problem;
  }
}

TEST(PreciseLens, AClassicCutTakesNoLens) {
  ScriptedEditorHost host;
  PreciseEditor editor(host, "wall.png", 64, 48, kCorners);
  OutputSettings settings = editor.settings();
  settings.mapping = Mapping::kClassic;
  settings.size = *ParseSizeRequest("64");
  editor.SetSettings(settings);
  ASSERT_TRUE(editor.plan().size.has_value());
  editor.SetLens(ByHand(LensModelKind::kPoly3, {0.05, 0, 0}));
  EXPECT_FALSE(editor.plan().size.has_value());
  EXPECT_NE(editor.plan().problem.find("projective"), std::string::npos) << editor.plan().problem;
  editor.SetLens({});
  EXPECT_TRUE(editor.plan().size.has_value());
}

TEST(PreciseLens, EdgesAreSampledStraightOnThePinholePictureAndDrawnThroughTheLens) {
  const LensDistortion barrel({LensModelKind::kPoly3, {0.1, 0, 0}}, LensfunFrame(640, 480));
  const LensDistortion pincushion({LensModelKind::kPoly5, {0.08, 0.02, 0}}, LensfunFrame(640, 480));
  const PointF a{40, 30}, b{600, 50};
  for (const LensDistortion* lens : {&barrel, &pincushion}) {
    const auto curve = EdgeCurve(lens, a, b, 16);
    ASSERT_EQ(curve.size(), 17u);
    EXPECT_EQ(curve.front(), a);
    EXPECT_EQ(curve.back(), b);
    const PointF ua = *lens->Undistort(a), ub = *lens->Undistort(b);
    double bow = 0;
    for (std::size_t i = 1; i + 1 < curve.size(); ++i) {
      // Each sample is the pinhole segment's, evenly spaced, taken through D.
      const auto u = lens->Undistort(curve[i]);
      ASSERT_TRUE(u.has_value());
      const double t = static_cast<double>(i) / 16;
      EXPECT_NEAR(u->x, ua.x + (ub.x - ua.x) * t, 1e-6);
      EXPECT_NEAR(u->y, ua.y + (ub.y - ua.y) * t, 1e-6);
      const PointF on = *PointOnEdge(lens, a, b, t);
      EXPECT_NEAR(on.x, curve[i].x, 1e-9);
      EXPECT_NEAR(on.y, curve[i].y, 1e-9);
      // Off the chord in the picture, by what the model bends.
      const double d = ((b.x - a.x) * (curve[i].y - a.y) - (b.y - a.y) * (curve[i].x - a.x)) /
                       std::hypot(b.x - a.x, b.y - a.y);
      bow = std::max(bow, std::fabs(d));
    }
    EXPECT_NEAR(bow, *EdgeBow(*lens, a, b), 0.05 * bow + 0.01);
    EXPECT_GT(bow, 1.0);
  }
  EXPECT_EQ(EdgeCurve(nullptr, a, b, 16), (std::vector<PointF>{a, b}));
  EXPECT_EQ(*PointOnEdge(nullptr, a, b, 0.25), (PointF{180, 35}));

  // The scene: each edge from its corner to the next, curved with a lens.
  ScriptedEditorHost host;
  PreciseEditor editor(host, "wall.png", 640, 480,
                       Quad{{PointF{40, 30}, PointF{600, 50}, PointF{610, 450}, PointF{30, 440}}});
  editor.Resize(800, 600, 1);
  for (bool with_lens : {false, true}) {
    editor.SetLens(with_lens ? ByHand(LensModelKind::kPoly3, {0.1, 0, 0}) : LensSetting{});
    const Scene scene = BuildScene(editor);
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(scene.edges[i].size(), with_lens ? kCurvePieces + 1u : 2u);
      EXPECT_EQ(scene.edges[i].front(), scene.outline[i]);
      EXPECT_EQ(scene.edges[i].back(), scene.outline[(i + 1) % 4]);
    }
    EXPECT_EQ(scene.guides.size(), 2u * (kGridCells - 1) * (with_lens ? kCurvePieces : 1));
    EXPECT_TRUE(scene.bends.empty());  // shown while fitted only
    EXPECT_FALSE(scene.loupe.has_value());
  }
  // The loupe lays the two edges meeting at its corner as the lens draws them.
  editor.SelectNext(1);
  for (bool with_lens : {false, true}) {
    editor.SetLens(with_lens ? ByHand(LensModelKind::kPoly3, {0.1, 0, 0}) : LensSetting{});
    const Scene scene = BuildScene(editor);
    ASSERT_TRUE(scene.loupe.has_value());
    ASSERT_EQ(scene.loupe->edges.size(), with_lens ? 2u : 0u);
    if (with_lens) {
      EXPECT_EQ(scene.loupe->edges[0].back(), editor.corners().p[0]);
      EXPECT_EQ(scene.loupe->edges[1].front(), editor.corners().p[0]);
      EXPECT_EQ(scene.loupe->edges[1], EdgeCurve(editor.distortion(), editor.corners().p[0],
                                                 editor.corners().p[1], kCurvePieces));
    }
  }
}

TEST(PreciseLens, BendPointsOnTheRealEdgesRecoverASyntheticDistortion) {
  // A 6000 x 4000 photo through a barrel lens: the wall's edges, straight,
  // bow in the picture; marking them with the bend points finds the lens.
  constexpr double kTrue = -0.09;
  const LensDistortion lens({LensModelKind::kDivision, {kTrue, 0, 0}}, LensfunFrame(6000, 4000));
  const Quad pinhole{{PointF{500, 420}, PointF{5450, 380}, PointF{5600, 3600}, PointF{380, 3550}}};
  Quad clicked;
  for (int i = 0; i < 4; ++i) clicked.p[i] = lens.Distort(pinhole.p[i]);
  ScriptedEditorHost host;
  PreciseEditor editor(host, "photo.jpg", 6000, 4000, clicked);
  editor.Resize(1500, 1000, 1);
  LensSetting fit;
  fit.source = LensSource::kFit;
  editor.SetLens(fit);
  ASSERT_EQ(editor.BendMarks().size(), 4u);
  for (int e = 0; e < 4; ++e) {
    const PointF a = clicked.p[e], b = clicked.p[(e + 1) % 4];
    // The middle mark, drawn straight with no lens yet, onto the real edge.
    const auto marks = editor.BendMarks();
    auto mark = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.edge == e; });
    ASSERT_NE(mark, marks.end());
    EXPECT_EQ(mark->index, -1);
    DragBend(editor, mark->at, *PointOnEdge(&lens, a, b, 0.5));
    // And two more along it by key, where the real edge passes.
    AddBend(editor, *PointOnEdge(&lens, a, b, 0.2));
    AddBend(editor, *PointOnEdge(&lens, a, b, 0.8));
    EXPECT_EQ(editor.bends()[static_cast<std::size_t>(e)].size(), 3u);
  }
  const EditorLens& found = editor.lens();
  ASSERT_TRUE(found.setting.found()) << found.problem;
  EXPECT_EQ(found.setting.model->kind, LensModelKind::kDivision);
  EXPECT_NEAR(found.setting.model->k[0], kTrue, 0.002);
  ASSERT_EQ(found.bows.size(), 4u);
  for (double bow : found.bows) EXPECT_LT(bow, 0.05);
  // The edges are now drawn through the lens found: onto the marked points.
  const Scene scene = BuildScene(editor);
  const ScreenPoint mid = editor.view().ToScreen(*PointOnEdge(&lens, clicked.p[0], clicked.p[1], 0.5));
  const ScreenPoint drawn = scene.edges[0][kCurvePieces / 2];
  EXPECT_NEAR(drawn.x, mid.x, 0.05);
  EXPECT_NEAR(drawn.y, mid.y, 0.05);
  EXPECT_EQ(scene.bends.size(), 12u);

  // Escape during a bend point's drag ends the drag, and does not leave.
  host.leave_answer = true;
  editor.PointerDown(editor.view().ToScreen(editor.bends()[1][0]), PointerButton::kLeft, {});
  ASSERT_TRUE(editor.dragging_bend());
  EXPECT_TRUE(editor.KeyDown(EditorKey::kEscape, {}));
  EXPECT_FALSE(editor.dragging_bend());
  EXPECT_FALSE(host.closed);
  // B over a placed point takes it away, and the fit follows.
  AddBend(editor, editor.bends()[0][0]);
  EXPECT_EQ(editor.bends()[0].size(), 2u);
  EXPECT_TRUE(editor.lens().setting.found());
}

TEST(PreciseLens, TheLensFieldReadsEveryFormAndRefusesTheRestSayingWhy) {
  struct Case {
    const char* text;
    std::optional<LensSetting> lens;
    const char* why = "";  // refused: part of the reason given
  } cases[] = {
      {"none", LensSetting{}},
      {"camera", LensSetting{LensSource::kAuto, {}, {}, {}, {}, {}, {}, {}}},
      {"fit", LensSetting{LensSource::kFit, {}, {}, {}, {}, {}, {}, {}}},
      {"poly3:0.0125", ByHand(LensModelKind::kPoly3, {0.0125, 0, 0})},
      {"poly5:-0.1,0.02", ByHand(LensModelKind::kPoly5, {-0.1, 0.02, 0})},
      {"ptlens:0.01,-0.02,0.03", ByHand(LensModelKind::kPtlens, {0.01, -0.02, 0.03})},
      {"poly3:", std::nullopt, "poly3 takes 1 coefficient"},
      {"poly3:0.1,0.2", std::nullopt, "poly3 takes 1 coefficient"},
      {"poly5:0.1", std::nullopt, "poly5 takes 2 coefficients"},
      {"ptlens:1,,2", std::nullopt, "ptlens takes 3 coefficients"},
      {"ptlens:1,2,x", std::nullopt, "'x' is not a number"},
      {"poly3:0.05x", std::nullopt, "'0.05x' is not a number"},
      {"division:0.1", std::nullopt, "comes from a fit"},
      {"poly3:11", std::nullopt, "between -10 and 10"},
      {"poly3:nan", std::nullopt, "'nan' is not a number"},
      {"auto", std::nullopt, "none, camera, fit, poly3:K, poly5:K1,K2 or ptlens:A,B,C"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ParseLensEntry(c.text, &why), c.lens) << c.text;
    if (c.lens) {
      EXPECT_EQ(why, "") << c.text;
      EXPECT_EQ(ParseLensEntry(FormatLensEntry(*c.lens)), c.lens) << c.text;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
  }
  // As typed, not as the nearest binary fraction prints at full precision.
  EXPECT_EQ(FormatLensEntry(ByHand(LensModelKind::kPoly5, {0.15, -0.02, 0})), "poly5:0.15,-0.02");
  // A model by hand reads back exactly.
  const LensSetting odd = ByHand(LensModelKind::kPoly5, {0.1 / 3, -2.0 / 7, 0});
  EXPECT_EQ(ParseLensEntry(FormatLensEntry(odd)), odd);
}

}  // namespace
}  // namespace texcut
