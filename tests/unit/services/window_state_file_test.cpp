/*
 * Tests saving and loading the window state file, a JSON object mapping each window label to a
 * record of width, height, x, y and the flags maximized, visible, decorated and fullscreen, in
 * that order.
 */
#include <gtest/gtest.h>

#include "framework/services/window_state.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

TEST(WindowStateFile, RoundTripsEveryWindow) {
  testing::TempDir dir;
  const auto file = dir.path() / kWindowStateFile;
  WindowStates states{{"main", {800, 600, 10, 20, false, true, true, false}},
                      {"overlay", {80, 80, -5, 900, true, false, false, true}}};
  ASSERT_TRUE(save_window_states(file, states).ok());
  auto loaded = load_window_states(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, states);
}

TEST(WindowStateFile, AMissingFileIsAnEmptySet) {
  testing::TempDir dir;
  // A missing file is a success with no windows, not an error.
  auto loaded = load_window_states(dir.path() / kWindowStateFile);
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->empty());
}

TEST(WindowStateFile, SkipsEntriesThatAreNotRecordsAndRefusesANonObject) {
  testing::TempDir dir;
  const auto file = dir.path() / kWindowStateFile;
  // main has only a width, so it is dropped while overlay is kept; a top-level array instead makes
  // the whole load fail.
  testing::write_file(file, R"({"main": {"width": 1}, "overlay": {"width": 80, "height": 80, "x": 1, "y": 2,
    "maximized": false, "visible": true, "decorated": false, "fullscreen": false}})");
  auto loaded = load_window_states(file);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->at("overlay"), (WindowStateRecord{80, 80, 1, 2, false, true, false, false}));
  testing::write_file(file, "[1, 2]");
  EXPECT_FALSE(load_window_states(file).ok());
}

}  // namespace
}  // namespace tavu::framework
