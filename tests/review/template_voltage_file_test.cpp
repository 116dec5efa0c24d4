// The template voltage file: one CR LF line per template point with the
// point right-justified in 6 characters and the centre channel's value in
// µV as F8.3 (asterisks when it does not fit); nothing without a template.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../templates/cluster_fixture.h"
#include "../templates/pc_fixture.h"
#include "core/cluster_arrays.h"
#include "detection/detection_settings.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "review/template_voltage_file.h"

namespace {

TEST(TemplateVoltageFile, LinesOfTheCentreChannel) {
  cluster_test::make_line_recording(3, 2000, 25.0f, 0.0f);
  n_clusters = 1;
  current_cluster = 1;
  pc_test::set_list(1, {2, 1});
  n_template_points = 3;
  uv_per_bit = 0.5f;
  const float values[] = {-10.0f, 2.5f, 99999.0f};
  pc_test::set_template(1, 2, [&](int32_t p) { return p <= 3 ? values[p - 1] : 0.0f; });
  EXPECT_EQ(template_voltage_text(1), "     1    -5.000\r\n     2     1.250\r\n     3  ********\r\n");
  const std::string path = ::testing::TempDir() + "template_voltages.txt";
  std::string error;
  current_channel = 3;
  ASSERT_EQ(write_template_voltages_file(1, path, error), TemplateVoltageFile::written) << error;
  EXPECT_EQ(current_channel, 2);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), template_voltage_text(1));
  std::remove(path.c_str());
  // No cluster, or one without a template: nothing to write, and why.
  EXPECT_EQ(write_template_voltages_file(0, path, error), TemplateVoltageFile::no_template);
  EXPECT_EQ(error, "no cluster is shown");
  EXPECT_EQ(template_voltage_text(0), "");
  n_clusters = 2;
  n_template_channels[2] = 0;
  EXPECT_EQ(write_template_voltages_file(2, path, error), TemplateVoltageFile::no_template);
  EXPECT_EQ(error, "cluster 2 has no template yet: Review > Recalculate templates makes one");
  EXPECT_FALSE(std::ifstream(path).good());
  cluster_test::close_all();
}

// The save of a cluster without a template asks for the file (the state is
// not held while it asks) and then says why nothing was written, never
// returning unsaid.
TEST(TemplateVoltageFile, ASaveOfAClusterWithoutATemplateSaysWhy) {
  cluster_test::make_line_recording(3, 2000, 25.0f, 0.0f);
  n_clusters = 1;
  current_cluster = 1;
  n_template_channels[1] = 0;
  n_template_points = 3;
  const std::string path = ::testing::TempDir() + "template_voltages_none.txt";
  platform::headless::ScriptedResponder responder;
  platform::headless::HeadlessFrontEnd fe{&responder};
  platform::set_front_end(&fe);
  // Said before any file is asked for.
  responder.expect_message_box(1, "Cluster 1 has no template yet: Review > Recalculate templates makes one");
  save_template_voltages();
  EXPECT_TRUE(responder.all_used()) << responder.unused();
  platform::set_front_end(nullptr);
  EXPECT_FALSE(std::ifstream(path).good());
  cluster_test::close_all();
}

}  // namespace
