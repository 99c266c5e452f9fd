#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/precise/editor_host.h"

namespace texcut {

// The precise editor's host for tests: answers from prepared queues and
// records everything it was asked.
class ScriptedEditorHost final : public EditorHost {
 public:
  void Redraw() override { ++redraws; }
  void PreviewDue(bool exact) override { previews.push_back(exact); }
  void OptionsChanged() override { ++options_changes; }
  std::string AskSavePath(const std::string& folder, const std::string& name) override {
    save_questions.emplace_back(folder, name);
    if (save_answers.empty()) return "";
    std::string answer = std::move(save_answers.front());
    save_answers.pop_front();
    return answer;
  }
  bool AskLeaveUnsaved() override {
    ++leave_questions;
    return leave_answer;
  }
  // Runs the save at once, or keeps it for FinishSave when `hold_saves`.
  void StartSave(SaveTask task, std::function<void(SaveOutcome)> done) override {
    ++saves_started;
    held_saves.emplace_back(std::move(task), std::move(done));
    if (!hold_saves) FinishSave();
  }
  // Runs the oldest save kept back; false when there is none.
  bool FinishSave() {
    if (held_saves.empty()) return false;
    auto [task, done] = std::move(held_saves.front());
    held_saves.pop_front();
    done(RunSaveTask(task));
    return true;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Saved(const std::string& path, const Quad& corners) override {
    saved.emplace_back(path, corners);
  }
  void Close() override { closed = true; }

  // Answers.
  std::deque<std::string> save_answers;  // "" cancels
  bool leave_answer = false;
  bool hold_saves = false;  // saves wait for FinishSave, as on a worker thread

  // Record.
  int redraws = 0;
  int options_changes = 0;
  std::vector<bool> previews;
  std::vector<std::pair<std::string, std::string>> save_questions;  // folder, name
  int leave_questions = 0;
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, Quad>> saved;
  bool closed = false;
  int saves_started = 0;
  std::deque<std::pair<SaveTask, std::function<void(SaveOutcome)>>> held_saves;
};

}  // namespace texcut
