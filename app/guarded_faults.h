#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/fault_guard.h"
#include "app/program.h"

namespace texcut {

// The program's fault diversion on a FaultGuard: a fault replaces the process
// with `command`, which shows the error message and exits.
class GuardedFaults final : public FaultDiversion {
 public:
  explicit GuardedFaults(std::vector<std::string> command) : guard_(std::move(command)) {}
  void Divert() override { guard_.Divert(); }
  void Remove() override { guard_.Remove(); }
  bool diverting() const { return guard_.diverting(); }

 private:
  FaultGuard guard_;
};

}  // namespace texcut
