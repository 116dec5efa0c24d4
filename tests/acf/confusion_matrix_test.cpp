// The confusion matrix: image size, grey levels, cells outside the limits,
// best-match dots.
#include <cmath>
#include <limits>

#include "acf/confusion_matrix.h"
#include "acf/unit_acf.h"
#include "acf_fixture.h"
#include "graphics/off_screen_image.h"
#include "platform/front_end.h"
#include "platform/headless/headless.h"

namespace {

TEST(ConfusionMatrix, SizeAndLevels) {
  // 86 is 50 + 3 x 12: the cells start at pixel 25 and are 12 pixels apart, as the pixel checks
  // below also assume.
  EXPECT_EQ(acf_matrix_size(3), 86);
  struct Case {
    float r;
    // The levels fit 255 x (r + 1) / 2 cut to a whole number, so 0 gives 127.5 and reads 127; r
    // beyond ±1 is held at 0 or 255.
    int32_t level;
  } cases[] = {{1.0f, 255}, {-1.0f, 0}, {0.0f, 127}, {1.01f, 255}, {-1.5f, 0}, {0.5f, 191}};
  for (const Case& c : cases) EXPECT_EQ(acf_matrix_level(c.r), c.level) << c.r;
  EXPECT_EQ(acf_matrix_level(std::numeric_limits<float>::quiet_NaN()), -1);
}

class ConfusionMatrixTest : public AcfTest {
 protected:
  void SetUp() override {
    AcfTest::SetUp();
    platform::set_front_end(&fe_);
  }
  void TearDown() override {
    platform::set_front_end(nullptr);
    AcfTest::TearDown();
  }
  // Declared before fe_, which takes its address, so it is built first and destroyed last.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(ConfusionMatrixTest, ThreeUnits) {
  sampling_frequency = 10000;
  n_samples = 10000 * 300;
  add_unit(1, gamma_train(10.0, 2, 1).samples);
  add_unit(2, gamma_train(10.0, 2, 2).samples);
  add_unit(3, {5, 90});  // too few spikes
  acf_limit_snr = false;
  acf_min_spikes = 100;
  fill_acf_unit_spike_counts();
  const std::vector<float> m = show_acf_confusion_matrix();
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(off_screen_image.image_width, 86);
  EXPECT_NEAR(m[0], 1.0f, 1e-5f);
  EXPECT_GT(m[1], 0.8f) << "two gamma trains of one rate look alike";
  // The matrix holds a plain 0 for the unit below the spike limit. Only the image tells it from a
  // real r of 0, whose level is 127 (0x7F), not 0x80.
  EXPECT_EQ(m[2], 0.0f);
  // The mask drops the top byte; red is the lowest of the three left.
  auto pixel = [](int32_t x, int32_t y) { return image_get_pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(pixel(26, 26), 0xFFFFFF) << "unit 1 with itself: white";
  EXPECT_EQ(pixel(25 + 24 + 1, 26), 0x808080) << "unit 3 against unit 1: outside the limits";
  EXPECT_EQ(pixel(1, 1), 0x808080) << "background";
  EXPECT_EQ(pixel(31, 31), 0x0000FF) << "unit 1's best match is itself: a red dot on its diagonal";
  const int32_t g = acf_matrix_level(m[1]);
  EXPECT_EQ(pixel(25 + 12 + 2, 25 + 2), g + 256 * g + 65536 * g) << "cell (2, 1)";
  // Too many units to fit: refused.
  n_clusters = acf_matrix_max_units + 1;
  // Emptied so that the one line counted below comes from the refusal.
  platform::run_log_clear();
  EXPECT_TRUE(show_acf_confusion_matrix().empty());
  EXPECT_EQ(platform::run_log_lines().size(), 1u);
}

}  // namespace
