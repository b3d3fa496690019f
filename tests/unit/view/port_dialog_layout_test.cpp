/*
 * Tests LayOutPortDialog, which turns the port list state and a wanted entry width into rectangles
 * for the list, its entries and the buttons. It also gives each entry's label, accelerator,
 * checked flag and enabled flag.
 */
#include "view/port_dialog_layout.h"

#include <gtest/gtest.h>

#include "view/accelerator.h"

namespace korvex::view {
namespace {

// Wraps the entries in a dialog state, checking the first one unless told otherwise.
shell::PortDialogState State(std::vector<shell::PortEntry> entries, std::size_t checked = 0) {
  shell::PortDialogState state;
  state.entries = std::move(entries);
  state.checked = checked;
  return state;
}

// Asked for 40, the entries still get 64 pixels. They stack 18 pixels apart starting at 8, the
// accelerator is the character after '&', and index 1 is checked.
TEST(PortDialogLayoutTest, ShortNamesKeepTheDialogAsDesigned) {
  const PortDialogLayout layout = LayOutPortDialog(State({{"&none", "", true, "", ""},
                                                          {"COM&1", "COM1", true, "", ""},
                                                          {"COM&2", "COM2", false, "", ""}},
                                                         1),
                                                   40);
  EXPECT_EQ(layout.client, (Size{286, 168}));
  EXPECT_EQ(layout.list, (Rect{8, 8, 98, 124}));
  EXPECT_EQ(layout.fastRs, (Rect{120, 16, 161, 17}));
  EXPECT_EQ(layout.ok, (Rect{160, 72, 73, 25}));
  EXPECT_EQ(layout.cancel, (Rect{144, 112, 105, 25}));
  EXPECT_EQ(layout.scan, (Rect{8, 136, 97, 25}));
  ASSERT_EQ(layout.entries.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.entries[i].rect, (Rect{8, 8 + 18 * i, 64, 17})) << i;
  }
  EXPECT_EQ(layout.entries[0].accelerator, 'n');
  EXPECT_EQ(layout.entries[1].accelerator, '1');
  EXPECT_TRUE(layout.entries[1].checked);
  EXPECT_FALSE(layout.entries[2].enabled);
  EXPECT_EQ(layout.listContent, (Size{72, 8 + 18 * 3}));
}

// A 300-pixel entry widens the list and the client by its excess over kPortEntryMinWidth, and
// moves the right column's controls by the same amount; Scan stays at the left.
TEST(PortDialogLayoutTest, LongNamesWidenTheListAndMoveTheButtonsAlong) {
  const shell::PortEntry adapter{"/dev/ttyUSB&0", "/dev/ttyUSB0", true,
                                 "FTDI FT232R USB UART (A10K4S2B)", ""};
  const PortDialogLayout layout =
      LayOutPortDialog(State({{"&none", "", true, "", ""}, adapter}), 300);
  const int grow = 300 - kPortEntryMinWidth;
  EXPECT_EQ(layout.entries[1].text, "/dev/ttyUSB&0  FTDI FT232R USB UART (A10K4S2B)");
  EXPECT_EQ(layout.entries[1].accelerator, '0');
  EXPECT_EQ(layout.entries[1].rect.width, 300);
  EXPECT_EQ(layout.list.width, 98 + grow);
  EXPECT_EQ(layout.client.width, 286 + grow);
  EXPECT_EQ(layout.ok.left, 160 + grow);
  EXPECT_EQ(layout.fastRs.left, 120 + grow);
  EXPECT_EQ(layout.cancel.left, 144 + grow);
  EXPECT_EQ(layout.scan.left, 8);
  // The right column keeps its distance from the list.
  EXPECT_EQ(layout.fastRs.left - layout.list.Right(), 120 - 106);

  // A description beyond any reason is cut at the list's edge rather than widening it more.
  EXPECT_EQ(LayOutPortDialog(State({adapter}), 5000).entries[0].rect.width, kPortEntryMaxWidth);
}

// A disabled entry with a reason reads "name  (reason)  description". An enabled entry ignores its
// reason, and an entry without a reason or description shows its name alone.
TEST(PortDialogLayoutTest, AGreyedPortSaysWhyBeforeItsDescription) {
  struct Case {
    shell::PortEntry entry;
    const char* label;
  };
  const Case cases[] = {
      {{"/dev/ttyUSB&0", "/dev/ttyUSB0", false, "FTDI FT232R", "in use"},
       "/dev/ttyUSB&0  (in use)  FTDI FT232R"},
      {{"/dev/ttyS&4", "/dev/ttyS4", false, "", "no permission"}, "/dev/ttyS&4  (no permission)"},
      // An available port has no reason to show, whatever is left in the field.
      {{"COM&3", "COM3", true, "", "in use"}, "COM&3"},
      {{"COM&7", "COM7", false, "", ""}, "COM&7"},
  };
  for (const Case& c : cases) {
    const PortDialogLayout layout = LayOutPortDialog(State({c.entry}), 64);
    EXPECT_EQ(layout.entries[0].text, c.label);
    EXPECT_EQ(layout.entries[0].enabled, c.entry.enabled) << c.label;
    EXPECT_EQ(layout.entries[0].accelerator, AcceleratorOf(c.entry.text)) << c.label;
  }
}

}  // namespace
}  // namespace korvex::view
