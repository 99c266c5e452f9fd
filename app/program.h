#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/corner_set.h"
#include "app/session.h"
#include "app/window_system.h"

namespace texcut {

inline constexpr char kErrorTitle[] = "ERROR";
inline constexpr char kBackBufferMessage[] = "Can't create BackBuffer.(Use a smaller size)";
inline constexpr char kLoadMessage[] = "Can't load image.";

// Window and control numbers of the program.
inline constexpr int kSizeDialog = 0;
inline constexpr int kEditorWindow = 1;
inline constexpr int kSizeList = 1;
inline constexpr int kOkButton = 2;
inline constexpr int kDefaultSizeEntry = 2;  // 256x256

// What the program asks of whatever turns processor faults into the error
// message: start diverting them once the editor is being set up, stop at the
// end.
class FaultDiversion {
 public:
  virtual ~FaultDiversion() = default;
  virtual void Divert() = 0;
  virtual void Remove() = 0;
};

// The program's state: what the user chose along the way.
struct ProgramState {
  std::int32_t texture_size = 0;  // N
  std::string file_name;          // the picture, then the save path
  bool ok = false;                // the size dialog's Ok was pressed
  std::optional<CornerSet> corners;  // as the editor left them
};

// The interactive program from start to end: open dialog, size dialog,
// editor, extraction, save dialog. Owns every subsystem through its session.
class Program {
 public:
  explicit Program(WindowSystem& windows, FaultDiversion* faults = nullptr,
                   DisplayAdapter adapter = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Runs the whole program; the exit code, 0 on every path.
  int Run();

  const ProgramState& state() const { return state_; }

 private:
  // False when the dialog was closed instead.
  bool ChooseTextureSize();
  // False after an error message.
  bool SetUpEditor();
  void Extract();
  int Shutdown();

  WindowSystem& windows_;
  FaultDiversion* faults_;
  Session session_;
  ProgramState state_;
  bool shut_down_ = false;
};

// What a run that ended in a processor fault shows before it ends: the one
// error message. Returns the exit code, 0.
int ShowFaultMessage(WindowSystem& windows);

}  // namespace texcut
