/*
 * Drives one interactive run in a fixed order: picture path, texture size, editor, extraction,
 * save path. Each step leaves its result in state_ for the next, while the session carries the
 * surfaces and pictures between them. A step that returns false ends the run early, and every way
 * out goes through Shutdown.
 */
#include "app/program.h"

#include <cstdio>

#include "app/corner_editor.h"
#include "app/extraction.h"

namespace texcut {

namespace {

constexpr char kOpenTitle[] = "load Image";
constexpr char kSaveTitle[] = "save as bmp";
constexpr char kDefaultFile[] = "noname.bmp";
constexpr char kOpenPattern[] = "Images|*.jpg;*.jpeg;*.png;*.bmp;*.tiff;*.tga";
constexpr char kSavePattern[] = "Bitmap|*.bmp";
constexpr char kSizeTitle[] = "Select size of texture";
constexpr char kEditorTitle[] = "Select";
constexpr char kOkCaption[] = "&Ok";

// "64x64" for 2^6, up to "4096x4096" for 2^12.
std::string SizeEntry(int power) {
  const long side = 1L << power;
  char text[32];
  std::snprintf(text, sizeof text, "%ldx%ld", side, side);
  return text;
}

}  // namespace

Program::Program(WindowSystem& windows, FaultDiversion* faults, DisplayAdapter adapter)
    : windows_(windows), faults_(faults), session_(adapter) {}

// After a completed Run this finds shut_down_ set and does nothing; it matters when Run was never
// called or was left by an exception.
Program::~Program() { Shutdown(); }

int Program::Run() {
  // The path is not checked here: a picture that can't be loaded is reported by SetUpEditor, after
  // the size has been chosen.
  state_.file_name =
      windows_.FileRequester(kOpenTitle, kDefaultFile, kOpenPattern, 0, FileRequest::kOpen);
  if (!ChooseTextureSize()) return Shutdown();
  if (!SetUpEditor()) return Shutdown();
  CornerEditor editor(session_, windows_, state_.texture_size);
  editor.Run();
  state_.corners = editor.corners();
  Extract();
  return Shutdown();
}

bool Program::ChooseTextureSize() {
  windows_.OpenWindow(kSizeDialog, 0, 0, 250, 50, kProgramWindowFlags, kSizeTitle);
  windows_.AddDropDownList(kSizeList, 0, 0, 250, 100);
  for (int power = 6; power <= 12; ++power) windows_.AppendListEntry(kSizeList, SizeEntry(power));
  windows_.SelectListEntry(kSizeList, kDefaultSizeEntry);
  windows_.AddPushButton(kOkButton, 100, 30, 50, 20, kOkCaption);
  // Polls without pausing, as the dialog has nothing else to do.
  while (!state_.ok) {
    const int event = windows_.EventPoll();
    if (event == kControlEvent && windows_.EventControl() == kOkButton) {
      state_.ok = true;
    } else if (event == kCloseEvent) {
      // The dialog stays open on this path; CloseAllWindows in Shutdown closes it.
      return false;
    }
  }
  // Undoes the list's order, whose entry 0 is 2^6: the default entry 2 gives 1 << 8 = 256. The 6
  // must match the loop's first power.
  state_.texture_size = std::int32_t{1} << (windows_.SelectedListEntry(kSizeList) + 6);
  windows_.CloseWindow(kSizeDialog);
  return true;
}

bool Program::SetUpEditor() {
  DisplayWindow* editor = windows_.OpenWindow(kEditorWindow, 0, 0, kEditorClientWidth,
                                              kEditorClientHeight, kProgramWindowFlags,
                                              kEditorTitle);
  if (editor == nullptr || !OpenEditorSurface(session_, *editor, state_.texture_size)) {
    windows_.ShowMessage(kErrorTitle, kBackBufferMessage);
    return false;
  }
  // Comes before PrepareTexture so that faults while the picture is being loaded are diverted too;
  // Shutdown removes the diversion.
  if (faults_ != nullptr) faults_->Divert();
  switch (PrepareTexture(session_, state_.file_name.c_str())) {
    case SetupResult::kOk:
      return true;
    case SetupResult::kNoBackBuffer:
      windows_.ShowMessage(kErrorTitle, kBackBufferMessage);
      return false;
    case SetupResult::kCannotLoad:
      windows_.ShowMessage(kErrorTitle, kLoadMessage);
      return false;
  }
  return false;
}

// Needs state_.corners to be set, which Run does just before the call.
void Program::Extract() {
  // A failed render or grab is not told apart: the file then holds what the
  // grab left, or nothing can be written.
  RenderExtraction(session_, state_.texture_size, *state_.corners);
  // Replaces the picture's path, which is no longer needed once PrepareTexture has used it.
  state_.file_name =
      windows_.FileRequester(kSaveTitle, kDefaultFile, kSavePattern, 0, FileRequest::kSave);
  SaveExtraction(session_, state_.file_name.c_str());
}

int ShowFaultMessage(WindowSystem& windows) {
  windows.ShowMessage(kErrorTitle, kBackBufferMessage);
  return 0;
}

int Program::Shutdown() {
  if (shut_down_) return 0;
  // Set before the teardown starts, so a second call returns at once.
  shut_down_ = true;
  session_.ShutdownRendering();
  if (faults_ != nullptr) faults_->Remove();
  session_.Shutdown();  // the pictures
  windows_.CloseAllWindows();
  return 0;
}

}  // namespace texcut
