#include "view/status_panel_plan.h"

#include <gtest/gtest.h>

#include "display/verdict_texts.h"

namespace korvex::view {
namespace {

TEST(StatusColoursTest, IntensityFollowsTheFaceAndShadingMixesSevenToOne) {
  struct Case {
    Rgb face;
    std::uint8_t intensity;
  };
  const Case cases[] = {
      {{240, 240, 240}, 0xD0},  // a light face: 720 > 672
      {{224, 224, 224}, 0xFF},  // exactly 672
      {{225, 224, 224}, 0xD0},  // one above
      {{30, 30, 30}, 0xFF},
  };
  for (const Case& c : cases) {
    const StatusColours colours = StatusColours::FromSystem(c.face, {0, 0, 0});
    const std::uint8_t i = c.intensity;
    EXPECT_EQ(colours.intensity, i) << int{c.face.red};
    EXPECT_EQ(colours.CellColour(display::kAttrBoldRed), (Rgb{i, 0, 0}));
    EXPECT_EQ(colours.CellColour(display::kAttrBoldGreen), (Rgb{0, i, 0}));
    EXPECT_EQ(colours.CellColour(7), (Rgb{i, i, i}));
    EXPECT_EQ(colours.CellColour(display::kAttrPlain), (Rgb{0, 0, 0}));
    EXPECT_EQ(colours.CellColour(display::kAttrBold), (Rgb{0, 0, 0}));
  }
  const StatusColours mixed = StatusColours::FromSystem({240, 16, 80}, {8, 96, 0});
  EXPECT_EQ(mixed.shading, (Rgb{(7 * 240 + 8) / 8, (7 * 16 + 96) / 8, 7 * 80 / 8}));
}

class StatusPanelPlanTest : public ::testing::Test {
 protected:
  StatusPanelPlanTest() { model.KVinit(); }

  StatusPaintPlan Plan() const { return PlanStatusPanel(model, colours, kPanel, kFontCell); }

  static constexpr Size kPanel{790, 268};
  static constexpr Size kFontCell{10, 19};
  const StatusColours colours = StatusColours::FromSystem({240, 240, 240}, {0, 0, 0});
  display::TKVStatus model;
};

TEST_F(StatusPanelPlanTest, LinesBecomeRunsOfOneAttributeWithoutTheirSpaces) {
  model.KVadd("Connecting");
  model.KVstatus("ERROR", 0, display::kAttrBoldRed);
  model.KVadd("Erasing sector 2");
  const StatusPaintPlan plan = Plan();

  EXPECT_EQ(plan.cell, kFontCell);
  EXPECT_EQ(plan.background, colours.background);
  ASSERT_EQ(plan.runs.size(), 3u);
  EXPECT_EQ(plan.runs[0].text, "Connecting");
  EXPECT_EQ(plan.runs[0].row, 0);
  EXPECT_EQ(plan.runs[0].column, 0);
  EXPECT_EQ(plan.runs[0].colour, colours.text);
  EXPECT_FALSE(plan.runs[0].bold);
  // "  ERROR" fills the last seven cells; the run starts at its first letter.
  EXPECT_EQ(plan.runs[1].text, "ERROR");
  EXPECT_EQ(plan.runs[1].column, model.Columns() - 5);
  EXPECT_EQ(plan.runs[1].colour, (Rgb{0xD0, 0, 0}));
  EXPECT_TRUE(plan.runs[1].bold);
  EXPECT_EQ(plan.runs[2].text, "Erasing sector 2");  // inner spaces stay in the run
  EXPECT_EQ(plan.runs[2].row, 1);
  EXPECT_EQ(plan.CellRect(1, 3), (Rect{30, 19, 10, 19}));
  EXPECT_FALSE(plan.shading.has_value());
}

TEST_F(StatusPanelPlanTest, TheConnectHintBlinksBetweenBoldTextColourAndBoldGreen) {
  model.KVadd("Connecting");
  model.KVstatus("Run Service mode", 0, display::kAttrBold);
  const TextRun first = Plan().runs.back();
  model.KVstatus("Run Service mode", 0, display::kAttrBoldGreen);
  const TextRun second = Plan().runs.back();
  EXPECT_EQ(first.text, second.text);
  EXPECT_TRUE(first.bold && second.bold);
  EXPECT_EQ(first.colour, colours.text);
  EXPECT_EQ(second.colour, (Rgb{0, 0xD0, 0}));
}

TEST_F(StatusPanelPlanTest, ProgressShadesFromItsPercentageToTheEndOfTheLineInProgress) {
  model.KVadd("Erasing");
  model.KVadd("Programming");
  model.KVprogress(25, 100, 1);
  const StatusPaintPlan plan = Plan();
  ASSERT_TRUE(plan.shading.has_value());
  // The second line: rows 19..37, the top and bottom pixel rows left free.
  EXPECT_EQ(plan.shading->rect, (Rect{790 * 25 / 100, 20, 790 - 197, 17}));
  EXPECT_EQ(plan.shading->pen, colours.shading);

  model.KVprogress(100, 100, 1);
  EXPECT_FALSE(Plan().shading.has_value());
  model.KVadd("Verifying");
  model.KVprogress(0, 100, 1);
  EXPECT_EQ(Plan().shading->rect.left, 0);
  model.KVstatus("   ok", 0, display::kAttrPlain);
  EXPECT_FALSE(Plan().shading.has_value());
}

TEST_F(StatusPanelPlanTest, TheCellShrinksOnlyWhenTheGridWouldNotFit) {
  EXPECT_EQ(StatusCellSize({10, 19}, {790, 268}, 79, 14), (Size{10, 19}));
  EXPECT_EQ(StatusCellSize({12, 22}, {790, 268}, 79, 14), (Size{10, 19}));
  // Device pixels at twice the density: the same grid, every length doubled.
  EXPECT_EQ(StatusCellSize({20, 38}, {1580, 536}, 79, 14), (Size{20, 38}));
}

TEST_F(StatusPanelPlanTest, TheTextEndsFlushWithThePanelsRightEdgeAtEveryScale) {
  struct Case {
    double scale;
    Size fontCell;  // the space of the 12-point font at that scale, as a painter measures it
  };
  // A font's width does not grow exactly with the scale: 19 pixels at 200 % where the grid
  // needs 20, so 79 columns of the font's own width would end 79 pixels short of the edge.
  const Case cases[] = {{1.0, {10, 19}},  {1.25, {12, 24}}, {1.5, {14, 28}},
                        {1.75, {17, 33}}, {2.0, {19, 38}},  {3.0, {29, 57}}};
  model.KVadd("Verification");
  model.KVstatus(display::kVerdictError, 0, display::kAttrBoldRed);
  model.KVadd("FLASH programming");
  model.KVprogress(42, 0, 1);
  for (const Case& c : cases) {
    const Size panel = Scaled(kPanel, c.scale);
    const StatusPaintPlan plan = PlanStatusPanel(model, colours, panel, c.fontCell);
    const TextRun& verdict = plan.runs[1];
    ASSERT_EQ(verdict.text, "ERROR") << c.scale;
    const Rect last = plan.CellRect(0, verdict.column + 4);
    EXPECT_EQ(last.Right(), panel.width) << c.scale;
    // The shading of the line below ends at the same edge.
    ASSERT_TRUE(plan.shading.has_value()) << c.scale;
    EXPECT_EQ(plan.shading->rect.Right(), panel.width) << c.scale;
    // The columns are spread evenly, none narrower than the font's character, none more
    // than a pixel wider, and the first starts at the left edge.
    EXPECT_EQ(plan.CellRect(0, 0).left, 0) << c.scale;
    for (int column = 0; column < model.Columns(); ++column) {
      const Rect cell = plan.CellRect(0, column);
      EXPECT_GE(cell.width, c.fontCell.width) << c.scale << " column " << column;
      EXPECT_LE(cell.width, c.fontCell.width + 1) << c.scale << " column " << column;
      if (column > 0) {
        EXPECT_EQ(cell.left, plan.CellRect(0, column - 1).Right());
      }
    }
  }
}

}  // namespace
}  // namespace korvex::view
