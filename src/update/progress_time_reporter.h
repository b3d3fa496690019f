// Sits between the status panel and the operator: tells the operator the time of the line in
// progress (elapsed and the estimate of what remains, see shell::ProgressTimer) before it
// passes each change of the panel on, so a front end draws both together.
#pragma once

#include "display/kv_status.h"
#include "shell/clock.h"
#include "shell/operator.h"
#include "shell/progress_time.h"

namespace korvex::update {

class ProgressTimeReporter : public display::StatusListener {
 public:
  ProgressTimeReporter(shell::Clock& clock, shell::Operator& op) : clock_(clock), op_(op) {}

  void StatusPanelChanged(const display::TKVStatus& panel) override {
    const std::optional<shell::ProgressTime> time = timer_.Update(panel, clock_.TickMs());
    // Told once more when the time goes away, so the front end can take it off.
    if (time || shown_) op_.ShowProgressTime(time);
    shown_ = time.has_value();
    op_.StatusPanelChanged(panel);
  }
  void SetApplicationTitle(const std::string& title) override { op_.SetApplicationTitle(title); }

 private:
  shell::Clock& clock_;
  shell::Operator& op_;
  shell::ProgressTimer timer_;
  bool shown_ = false;
};

}  // namespace korvex::update
