/*
 * Drives the port choice over TKVRS. FormShow rebuilds the port list and re-checks the port that
 * was selected, and State turns the buttons into entries for the front end. Run hands those
 * entries to the operator and applies the choice. A rescan first applies what the operator has
 * ticked so far and then rebuilds, so the checked port follows the operator's current pick.
 * fastRs_ takes the choice's value only when a port is accepted.
 */
#include "link/port_dialog.h"

namespace korvex::link {

PortDialog::PortDialog(TKVRS& kvrs) : kvrs_(kvrs) {
  kvrs_.KVinit(true);
  kvrs_.CheckAvail(true);
}

void PortDialog::FormShow() {
  // The selection is read before KVinit and CheckAvail rebuild the list.
  const std::string remembered = kvrs_.SelectedPort();
  kvrs_.KVinit(true);
  kvrs_.CheckAvail(doNotScan_);
  // Button 0 is the no-port entry. It stays checked when the remembered port is no longer listed;
  // if a name repeats, the last match wins.
  std::size_t checked = 0;
  for (int i = 1; i <= kvrs_.PortCount(); ++i) {
    if (!remembered.empty() && kvrs_.PortNames(i) == remembered)
      checked = static_cast<std::size_t>(i);
  }
  kvrs_.PortButtonClick(checked);
}

shell::PortDialogState PortDialog::State() const {
  shell::PortDialogState state;
  const auto& buttons = kvrs_.PortButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Entry 0 has an empty name and description; entry i names port i.
    const std::string name = i == 0 ? std::string() : kvrs_.PortNames(static_cast<int>(i));
    const std::string description =
        i == 0 ? std::string() : kvrs_.PortDescription(static_cast<int>(i));
    state.entries.push_back(
        {buttons[i].text, name, buttons[i].enabled, description, buttons[i].greyedReason});
    if (buttons[i].checked) state.checked = i;
  }
  state.fastRs = fastRs_;
  state.scanVisible = !doNotScan_;
  return state;
}

void PortDialog::ApplyFrontEndState(const shell::PortDialogState& state) {
  fastRs_ = state.fastRs;
  // An out-of-range checked index from the front end is ignored.
  if (state.checked < kvrs_.PortButtons().size()) kvrs_.PortButtonClick(state.checked);
}

bool PortDialog::Run(shell::Operator& op) {
  FormShow();
  shell::PortDialogState state = State();
  const shell::PortRescan rescan = [this](shell::PortDialogState& shown) {
    ApplyFrontEndState(shown);
    FormShow();
    shown = State();
  };
  const std::optional<shell::PortChoice> choice = op.ChoosePort(state, rescan);
  fastRs_ = state.fastRs;
  // Cancelling or giving an empty port leaves the selection unchanged and returns false.
  if (!choice || choice->port.empty()) return false;

  // A typed name that matches a listed port is treated as a click on that button, so its enabled
  // state still applies.
  for (int i = 1; i <= kvrs_.PortCount(); ++i) {
    if (kvrs_.PortNames(i) != choice->port) continue;
    // A greyed port cannot be confirmed.
    if (!kvrs_.PortButtons()[static_cast<std::size_t>(i)].enabled) return false;
    kvrs_.PortButtonClick(static_cast<std::size_t>(i));
    fastRs_ = choice->fastRs;
    return true;
  }
  // A port the list does not show (a device path the operator typed in a terminal).
  kvrs_.SetSelectedPort(choice->port);
  fastRs_ = choice->fastRs;
  return true;
}

}  // namespace korvex::link
