// The HDF folder browser: its path rules, the checks of Read, the
// InfoChannel table and the text forms of the member displays as tables,
// then the dialog driven as a user drives it over a fixture file written
// with the HDF5 library (navigation, kinds, dimensions, values, attributes,
// Read and Cancel).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/close_recording.h"
#include "core/message_log.h"
#include "core/recording_model.h"
#include "formats/hdf_browser.h"
#include "formats/hdf_member_display.h"
#include "formats/hdf_real_values.h"
#include "hdf_fixture.h"
#include "numerics/number_to_text.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/run_log.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- rules as tables

TEST(HdfBrowserRules, DimensionsOfAValidDataFolder) {
  const std::string fail = "Check dimensions: this is probably not a valid data folder!";
  struct Case {
    int rank;
    hsize_t a, b;
    bool passes;
  };
  for (const Case& c : std::vector<Case>{{2, 60, 199, false},
                                         {2, 60, 200, true},
                                         {2, 200, 60, true},
                                         {2, 4096, 1000000, true},
                                         {2, 4097, 1000000, false},
                                         {2, 1000000, 4097, false},
                                         {2, 0, 1000, false},
                                         {2, 1, 200, true},
                                         {1, 1000, 0, false},
                                         {3, 60, 1000, false},
                                         {-1, 60, 1000, false}}) {
    // The rank is passed apart from the sizes, and a rank other than 2 is refused whatever the
    // sizes are. HDF5 reports a failed query of the rank as a negative number, which the last case
    // stands for.
    hsize_t dims[2] = {c.a, c.b};
    EXPECT_EQ(check_hdf_dimensions(c.rank, dims), c.passes ? "" : fail) << c.rank << " " << c.a << "x" << c.b;
  }
  EXPECT_EQ(check_hdf_sample_type(H5T_INTEGER), "");
  EXPECT_EQ(check_hdf_sample_type(H5T_FLOAT), "");  // volts, read at a confirmed scale
  EXPECT_NE(check_hdf_sample_type(H5T_STRING), "");
}

// Both fields must hold one number and nothing else; a blank before it is allowed, a second number
// is not. Refused text gives the message for the box, accepted text an empty message and the
// value.
TEST(HdfBrowserRules, RateAndScaleFields) {
  struct Rate {
    const char* text;
    int32_t rate;  // 0: refused
  };
  // The limits, 200 and 100000 inclusive, apply to the number as typed, before its fraction is
  // dropped: 100000.5 is refused although it would become 100000, while 25000.9 is taken as 25000.
  for (const Rate& c : std::vector<Rate>{{"25000", 25000},
                                         {"199.9", 0},
                                         {"200", 200},
                                         {"100000", 100000},
                                         {"100000.5", 0},
                                         {"25000.9", 25000},
                                         {" 20000", 20000},
                                         {"1 2", 0},
                                         {"", 0},
                                         {"abc", 0}}) {
    // A starting value that is no valid rate, so an accepted text that failed to set the result
    // would show.
    int32_t rate = -1;
    std::string m = check_hdf_rate_text(c.text, rate);
    if (c.rate == 0) {
      EXPECT_EQ(m, "Please enter a valid sampling rate (samples/sec)") << c.text;
    } else {
      EXPECT_EQ(m, "") << c.text;
      EXPECT_EQ(rate, c.rate) << c.text;
    }
  }
  struct Scale {
    const char* text;
    float scale;  // 0: refused
    const char* reason = "";  // after the message, when refused
  };
  // A scale nearer 0 than the smallest normal 32-bit real is one the
  // program computes as 0 (it flushes denormals).
  const char* computes_as_0 = ": the scale typed is below 1.17549435e-38, the smallest normal 32-bit real, and counts as 0";
  // A scale has to be above 0 and at most 1000. "1e-50" would already be 0 as a 32-bit real, yet
  // it gets the longer reason and a typed "0" does not, so the two must be told apart before the
  // value is narrowed.
  for (const Scale& c : std::vector<Scale>{{"0.195", 0.195f},
                                           {"1000", 1000.0f},
                                           {"0", 0.0f},  // every voltage would be 0
                                           {"-0.1", 0.0f},
                                           {"1000.1", 0.0f},
                                           {"0.5 0.5", 0.0f},
                                           {"", 0.0f},
                                           {"1e-40", 0.0f, computes_as_0},
                                           {"1.1754942e-38", 0.0f, computes_as_0},
                                           {"1e-50", 0.0f, computes_as_0},
                                           {"1.1e-38", 0.0f, computes_as_0},
                                           {"1.2e-38", 1.2e-38f}}) {
    float scale = -1;
    std::string m = check_hdf_scale_text(c.text, scale);
    if (c.scale == 0.0f) {
      EXPECT_EQ(m, std::string("Please enter a valid voltage scaling value (uV/bit)") + c.reason) << c.text;
    } else {
      EXPECT_EQ(m, "") << c.text;
      EXPECT_FLOAT_EQ(scale, c.scale) << c.text;
    }
  }
  // Text that cannot be read is reported by the parse, as every typed
  // value is.
  platform::run_log_clear();
  int32_t rate = 0;
  float scale = 0.0f;
  check_hdf_rate_text("abc", rate);
  check_hdf_scale_text("0.5q", scale);
  // The log gives the character's code, the character and its position counted from 1: the "q" of
  // "0.5q" is the fourth. For "abc" the first bad character alone is reported.
  EXPECT_EQ(platform::run_log_lines(),
            (std::vector<std::string>{"Illegal character 97 a 1", "Illegal character 113 q 4"}));
  platform::run_log_clear();
}

// Joining changes the path in place and returns its new length. Trailing blanks and a closing zero
// byte are cut from the path before the slash is added, and no second slash follows one that is
// there.
TEST(HdfBrowserRules, PathsJoinAndGoUp) {
  struct Join {
    std::string path, name, joined;
  };
  for (const Join& c : std::vector<Join>{{"/", "a", "/a"},
                                         {"/a", "b", "/a/b"},
                                         {"/a/", "b", "/a/b"},
                                         {"/a   ", "b  ", "/a/b"},
                                         {std::string("/a") + '\0', "b", "/a/b"},
                                         {"/a", "   ", "/a"}}) {
    std::string p = c.path;
    EXPECT_EQ(join_hdf_path(p, c.name), int32_t(c.joined.size())) << c.path;
    EXPECT_EQ(p, c.joined) << c.path << " + " << c.name;
  }
  // Going up stops at "/", so repeated steps do no harm there. A path without a slash has no
  // parent to cut to and comes back as it is.
  EXPECT_EQ(parent_hdf_path("/"), "/");
  EXPECT_EQ(parent_hdf_path("/a"), "/");
  EXPECT_EQ(parent_hdf_path("/a/b/c"), "/a/b");
  EXPECT_EQ(parent_hdf_path("abc"), "abc");
}

// A row holds the sample interval in microseconds, the exponent and the conversion factor. The
// rate is 1,000,000 divided by the interval with the fraction dropped, so 30 gives 33333. The
// scale is the factor times 10^(exponent + 6), the 6 turning volts into microvolts: 59605 and -12
// give 0.059605.
TEST(HdfBrowserRules, InfoChannelRateAndScale) {
  struct Case {
    std::vector<InfoChannelRow> rows;
    bool serves;
    int32_t rate;
    float scale;
    bool variable;
  };
  // Worked out in single precision with the same factor and power as the expected rule, so the
  // comparison is not disturbed by a rounding in double precision.
  const float scale_59605 = 59605.0f * std::pow(10.0f, -6.0f);
  for (const Case& c : std::vector<Case>{
           {{{50, -12, 59605}}, true, 20000, scale_59605, false},
           {{{40, -12, 59605}}, true, 25000, scale_59605, false},
           {{{30, -12, 59605}}, true, 33333, scale_59605, false},
           {{{50, -9, 381469}}, true, 20000, 381469.0f * 0.001f, false},
           {{{50, -12, 59605}, {50, -12, 59605}, {50, -12, 60000}, {50, -11, 59605}}, true, 20000, scale_59605, true},
           {{{50, -12, 59605}, {25, -12, 59605}}, true, 20000, scale_59605, false},  // only gains are compared
           {{{0, -12, 59605}}, false, 0, 0, false},
           {{{-5, -12, 59605}}, false, 0, 0, false},
           {{{50, 40, 59605}}, false, 0, 0, false},  // not a finite scale
           {{}, false, 0, 0, false},
           {std::vector<InfoChannelRow>(257, InfoChannelRow{50, -12, 59605}), false, 0, 0, false},
       }) {
    int32_t rate = 0;
    float scale = 0;
    bool variable = false;
    EXPECT_EQ(info_channel_values(c.rows, rate, scale, variable), c.serves) << c.rows.size();
    // For a refused table the outputs are left unchecked; a caller has to look at the returned
    // flag before using them.
    if (!c.serves) continue;
    // Rate and scale come from the first row. A different interval in a later row is not noticed,
    // whereas a different factor or exponent sets the variable flag.
    EXPECT_EQ(rate, c.rate);
    EXPECT_FLOAT_EQ(scale, c.scale);
    EXPECT_EQ(variable, c.variable);
  }
}

// Floating-point volts: the scale suggested puts the largest value at
// about 30,000 units, three significant digits rounded up (worked out by
// hand); values without a scale that fits them get none. The conversion
// to units rounds to the nearest and clips to 16 bits.
TEST(HdfBrowserRules, ScaleAndUnitsOfFloatingPointVolts) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  // 1234 / 30000 is 0.04113, which rounds up to 0.0412; 99999 / 30000 is 3.3333 and becomes 3.34.
  // Rounding up keeps the largest value from exceeding 30,000 units. For 1.0e300 the quotient does
  // not fit a 32-bit real, and 0 stands for no suggestion.
  const struct {
    double largest_uv;
    float scale;
  } scales[] = {{300.0, 0.01f}, {1234.0, 0.0412f}, {30000.0, 1.0f}, {99999.0, 3.34f},
                {0.0, 0.0f},    {nan, 0.0f},       {inf, 0.0f},     {1.0e300, 0.0f}};
  for (const auto& c : scales) {
    HdfRealValues r;
    r.largest_uv = c.largest_uv;
    EXPECT_FLOAT_EQ(suggested_hdf_real_scale(r), c.scale) << c.largest_uv;
  }
  // The stored value times the conversion, plus the offset, is in volts; a million times that over
  // the scale gives units. 1.0e-4 volts are 100 uV, and at 0.01 uV per unit that makes 10000. NaN
  // has no nearest integer and becomes 0, while infinities clip like other values that are too
  // large.
  const struct {
    double v, conversion, offset, uv_per_bit;
    int16_t units;
  } units[] = {{1.0e-4, 1.0, 0.0, 0.01, 10000},   {0.0, 1.0, 1.0e-4, 0.01, 10000}, {3.0, 1.0e-6, 0.0, 0.5, 6},
               {-7.4, 1.0e-6, 0.0, 1.0, -7},      {1.0, 1.0, 0.0, 0.01, 32767},    {-1.0, 1.0, 0.0, 0.01, -32768},
               {nan, 1.0, 0.0, 0.01, 0},          {inf, 1.0, 0.0, 0.01, 32767},    {-inf, 1.0, 0.0, 0.01, -32768}};
  for (const auto& c : units)
    EXPECT_EQ(hdf_real_to_units(c.v, c.conversion, c.offset, c.uv_per_bit), c.units) << c.v << " x " << c.conversion;
}

// The forms have fixed widths with blanks behind, and the expected strings include those blanks. A
// dimension takes 8 characters, and three dimensions give an empty text.
TEST(HdfBrowserRules, TextFormsOfTheDisplays) {
  hsize_t d1[1] = {3}, d2[2] = {2, 3}, d3[3] = {1, 2, 3};
  EXPECT_EQ(hdf_dimensions_text(0, d1), "0");
  EXPECT_EQ(hdf_dimensions_text(1, d1), "3       ");
  EXPECT_EQ(hdf_dimensions_text(2, d2), "3        x2       ");  // last dimension first
  EXPECT_EQ(hdf_dimensions_text(3, d3), "");
  EXPECT_EQ(hdf_value_line(1, hdf_integer_value_text(7, 2, false)), "[  1]  7       ");
  EXPECT_EQ(hdf_value_line(3, hdf_integer_value_text(-2, 4, false)), "[  3]  -2      ");
  // With two indices a 2-byte integer takes 6 characters instead of the 8 it has in a one-index
  // line. A 4-byte integer goes from 8 to 10 in the same way, and an 8-byte one takes 20 here.
  EXPECT_EQ(hdf_value_line(12, 3, hdf_integer_value_text(300, 2, true)), "[ 12,  3]  300   ");
  EXPECT_EQ(hdf_integer_value_text(-7, 4, true), "-7        ");
  EXPECT_EQ(hdf_integer_value_text(-9000000000, 8, false), "-9000000000         ");
  // 64-bit reals: plain within 1e-6 < |v| <= 1e6 (10 characters, as many
  // decimals as fit), otherwise with an exponent (mantissa, "e", exponent
  // without sign or leading zero; 0 is a lone "0"); left-justified.
  EXPECT_EQ(hdf_real_value_text(0.5, 8), "0.5       ");
  EXPECT_EQ(hdf_real_value_text(2.0e7, 8), "2e7       ");
  EXPECT_EQ(hdf_real_value_text(0.0, 8), "0         ");
  EXPECT_EQ(hdf_real_value_text(1e6, 8), "1000000   ");  // 1e6 * 10^2 decimals, both dropped as zeros
  // 32-bit reals: 8 characters.
  EXPECT_EQ(hdf_real_value_text(0.25, 4), "0.25    ");
  // Attributes: plain within 0.001 < |v| < 1e6, in 10 characters.
  EXPECT_EQ(hdf_attribute_real_text(0.001f, 4), "1e-3      ");
  // The limit itself is treated differently in the two displays: a value of 1e6 in a data set is
  // written plainly, as 1000000, but as an attribute it takes the exponent form.
  EXPECT_EQ(hdf_attribute_real_text(1e6f, 4), "1e6       ");
  EXPECT_EQ(hdf_attribute_real_text(0.002f, 4), "0.002     ");
  EXPECT_EQ(hdf_attribute_real_text(1e-5, 8), "1e-5      ");
  EXPECT_EQ(hdf_attribute_integer_text(25000, 4), "25000       ");
  EXPECT_EQ(hdf_attribute_integer_text(9000000000, 8), "9000000000          ");  // 20 characters
  // Leading blanks move to the end, so the length stays the same and a text of blanks is
  // unchanged.
  EXPECT_EQ(left_justified("   ab"), "ab   ");
  EXPECT_EQ(left_justified("    "), "    ");
}

// ---------------------------------------------------------------- the dialog

class HdfBrowserTest : public ::testing::Test {
 protected:
  // Runs once before the tests of this class. The templates must be registered before the browser
  // opens its dialog. The null handler turns off HDF5's automatic printing of its error stack, so
  // failing library calls do not clutter the test output.
  static void SetUpTestSuite() {
    resources::register_dialog_templates();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  }
  // The fixture file is written anew for each test and its writer has gone out of scope before the
  // file is opened read-only. The browser finds the file through the globals hdf_file_path and
  // hdf_file_id, which have to be set before it is run.
  void SetUp() override {
    path_ = (fs::temp_directory_path() / ("bw_hdf_browser_" + std::to_string(::getpid()) + ".h5")).string();
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    write_fixture();
    hdf_file_path = path_;
    hdf_file_id = H5Fopen(path_.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(hdf_file_id, 0);
  }
  // The browsing state is released while the file id is still valid, and the file is closed before
  // it is removed. Resetting the id keeps a closed one from being taken for an open file.
  void TearDown() override {
    release_hdf_browsing_state();
    H5Fclose(hdf_file_id);
    hdf_file_id = H5I_INVALID_HID;
    platform::set_front_end(nullptr);
    fs::remove(path_);
  }
  void write_fixture() {
    HdfFixtureFile f(path_);
    f.text_attribute("/", "title", "fixture");
    f.make_group("/acq");
    f.attribute<int32_t>("/acq", "rate", H5T_NATIVE_INT32, {25000});
    std::vector<int16_t> s(300 * 4);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i);
    // 300 x 4 passes the dimension rule, with 4 as the smaller side and 300 above the required
    // 200, so this is the data set that Read can accept.
    f.dataset<int16_t>("/acq/data", H5T_NATIVE_INT16, {300, 4}, s);
    f.dataset<float>("/acq/floats", H5T_NATIVE_FLOAT, {300, 4}, std::vector<float>(1200, 0.5f));
    f.dataset<int16_t>("/values/ints3", H5T_NATIVE_INT16, {3}, {7, -2, 300});
    // The lengths 255, 256 and 257 lie around the point from which the values of a member are no
    // longer listed.
    f.dataset<int16_t>("/values/ints257", H5T_NATIVE_INT16, {257}, std::vector<int16_t>(257, 1));
    std::vector<double> r255(255), r256(256);
    for (size_t i = 0; i < r256.size(); ++i) r256[i] = 0.5 * double(i + 1);
    std::copy(r256.begin(), r256.begin() + 255, r255.begin());
    f.dataset<double>("/values/reals255", H5T_NATIVE_DOUBLE, {255}, r255);
    f.dataset<double>("/values/reals256", H5T_NATIVE_DOUBLE, {256}, r256);
    // Two rows of three, stored row by row as HDF5 does, so the value 4 begins the second row. The
    // display turns the order of the dimensions round.
    f.dataset<int32_t>("/values/grid", H5T_NATIVE_INT32, {2, 3}, {1, 2, 3, 4, 5, 6});
    f.dataset<double>("/values/mixed", H5T_NATIVE_DOUBLE, {3}, {0.5, 2.0e7, 0.0});
    f.dataset<int64_t>("/values/long", H5T_NATIVE_INT64, {2}, {1, -9000000000});
    f.fixed_strings("/values/names", {"alpha", "be"}, 8);
    f.vlen_strings("/values/notes", {"one", "two words"});
    f.attribute<float>("/values/ints3", "f32_small", H5T_NATIVE_FLOAT, {0.001f});
    f.attribute<float>("/values/ints3", "f32_plain", H5T_NATIVE_FLOAT, {0.002f});
    f.attribute<double>("/values/ints3", "f64_pair", H5T_NATIVE_DOUBLE, {0.5, 7.0});
    f.attribute<int16_t>("/values/ints3", "i16", H5T_NATIVE_INT16, {-5});
    f.attribute<int64_t>("/values/ints3", "i64", H5T_NATIVE_INT64, {9000000000});
    // A one-byte integer is a size that the attribute display does not know; the member test
    // expects an empty value and a line in the run log for it.
    f.attribute<int8_t>("/values/ints3", "i8", H5T_NATIVE_INT8, {3});
    f.vlen_text_attribute("/values/ints3", "many", {"first", "second", "last"});
    f.vlen_text_attribute("/values/ints3", "unit", {"volts"});
    f.text_attribute("/values/ints3", "fixed", "millivolts");
    std::vector<int16_t> mcs(4 * 300);
    for (size_t i = 0; i < mcs.size(); ++i) mcs[i] = int16_t(i % 300);
    // Here the four rows of 300 samples come first, the other way round from /acq/data. The
    // InfoChannel table lies in the same folder as ChannelData and has one row for each of the
    // four.
    f.dataset<int16_t>("/mcs/Stream_0/ChannelData", H5T_NATIVE_INT16, {4, 300}, mcs);
    f.info_channel("/mcs/Stream_0/InfoChannel", std::vector<HdfFixtureFile::InfoRow>(4, {50, -12, 59605}));
    f.dataset<int16_t>("/mcs2/Stream_0/ChannelData", H5T_NATIVE_INT16, {4, 300}, mcs);
    // An interval of 40 gives 25,000 Hz. Rows 3 and 4 both differ from row 1 in gain, so a report
    // made per row would appear more than once.
    f.info_channel("/mcs2/Stream_0/InfoChannel", {{40, -12, 59605}, {40, -12, 59605}, {40, -12, 1}, {40, -3, 1}});
    // 1 x 10^-50 volts per unit: 10^-44 uV, below the smallest normal real.
    f.dataset<int16_t>("/mcs2/Stream_1/ChannelData", H5T_NATIVE_INT16, {4, 300}, mcs);
    f.info_channel("/mcs2/Stream_1/InfoChannel", std::vector<HdfFixtureFile::InfoRow>(4, {50, -50, 1}));
  }
  // Runs the browser with a script of user actions; returns cancelled.
  bool browse(std::function<void(platform::Dialog&)> script, HdfBrowserChoice& choice) {
    responder_.expect_dialog(hdf_dialog_id, std::move(script));
    bool cancelled = false;
    hdf_folder_browser(cancelled, choice);
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    return cancelled;
  }
  // List positions count from 1 as the dialog's selection calls do, and 0 means that the name is
  // not listed.
  static int index_of(platform::Dialog& d, int id, const std::string& name) {
    auto items = d.get_items(id);
    auto it = std::find(items.begin(), items.end(), name);
    return it == items.end() ? 0 : int(it - items.begin()) + 1;
  }
  // A missing name fails the test, but the assertion leaves this helper alone: the script that
  // called it goes on with its next action.
  static void open(platform::Dialog& d, const std::string& name) {
    int k = index_of(d, id_hdf_members, name);
    ASSERT_GT(k, 0) << name;
    d.user_double_click(id_hdf_members, k);
  }
  static void select(platform::Dialog& d, const std::string& name) {
    int k = index_of(d, id_hdf_members, name);
    ASSERT_GT(k, 0) << name;
    d.user_select(id_hdf_members, k);
  }
  // Without a number the text has to occur in at least one line; with one, in exactly that many
  // lines. A line counts once however often it holds the text.
  bool run_log_has(const std::string& text, int times = -1) {
    int n = 0;
    for (const auto& l : platform::run_log_lines()) n += l.find(text) != std::string::npos;
    return times < 0 ? n > 0 : n == times;
  }

  std::string path_;
  // Declared before fe_, which points to it, so that it is still there when the front end is
  // destroyed.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

TEST_F(HdfBrowserTest, StartsAtTheRootAndWalksUpAndDown) {
  HdfBrowserChoice choice;
  bool cancelled = browse(
      [](platform::Dialog& d) {
        EXPECT_EQ(d.get_text(id_hdf_file), hdf_file_path);
        EXPECT_EQ(d.get_text(id_hdf_folder), "/");
        // The names come in alphabetical order, not in the order written: "values" was made before
        // "mcs" and still stands last.
        EXPECT_EQ(d.get_items(id_hdf_members), (std::vector<std::string>{"acq", "mcs", "mcs2", "values"}));
        EXPECT_TRUE(d.get_items(id_hdf_attributes).empty()) << "the root's attributes are not listed at the start";
        EXPECT_EQ(d.get_text(id_hdf_rate), "");
        open(d, "acq");
        EXPECT_EQ(d.get_text(id_hdf_folder), "/acq");
        EXPECT_EQ(d.get_items(id_hdf_members), (std::vector<std::string>{"data", "floats"}));
        EXPECT_EQ(d.get_items(id_hdf_attributes), (std::vector<std::string>{"rate"}));
        d.user_press(id_hdf_up);
        EXPECT_EQ(d.get_text(id_hdf_folder), "/");
        // Coming back to the root lists its attributes, although the same folder showed none when
        // the dialog opened.
        EXPECT_EQ(d.get_items(id_hdf_attributes), (std::vector<std::string>{"title"}));
        d.user_press(id_hdf_up);  // "^" at the root keeps "/"
        EXPECT_EQ(d.get_text(id_hdf_folder), "/");
        open(d, "mcs");
        open(d, "Stream_0");
        open(d, "ChannelData");  // a data set: both lists empty, its path shown
        EXPECT_EQ(d.get_text(id_hdf_folder), "/mcs/Stream_0/ChannelData");
        EXPECT_TRUE(d.get_items(id_hdf_members).empty());
        EXPECT_TRUE(d.get_items(id_hdf_attributes).empty());
        d.user_press(id_hdf_up);  // three components: the first two
        EXPECT_EQ(d.get_text(id_hdf_folder), "/mcs/Stream_0");
        EXPECT_EQ(d.get_items(id_hdf_members), (std::vector<std::string>{"ChannelData", "InfoChannel"}));
        // The script has to end the dialog itself. Cancel makes the browser report cancelled and
        // leaves a line in the run log.
        d.user_press(id_hdf_cancel);
      },
      choice);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(run_log_has("Cancelling read"));
}

// A single click shows a member without entering it, so the folder stays and the next select finds
// its name in the same list. A double click goes into it.
TEST_F(HdfBrowserTest, MembersShowTheirKindDimensionsAndValues) {
  HdfBrowserChoice choice;
  browse(
      [this](platform::Dialog& d) {
        select(d, "acq");
        EXPECT_EQ(d.get_text(id_hdf_type), "Group");
        EXPECT_EQ(d.get_text(id_hdf_dimensions), "");
        EXPECT_TRUE(d.get_items(id_hdf_values).empty());
        EXPECT_EQ(d.get_items(id_hdf_attributes), (std::vector<std::string>{"rate"}));
        d.user_select(id_hdf_attributes, 1);
        EXPECT_EQ(d.get_text(id_hdf_attribute_value), "25000       ");

        open(d, "values");
        select(d, "ints3");
        EXPECT_EQ(d.get_text(id_hdf_type), "Data");
        EXPECT_EQ(d.get_text(id_hdf_dimensions), "3       ");
        EXPECT_EQ(d.get_items(id_hdf_values),
                  (std::vector<std::string>{"[  1]  7       ", "[  2]  -2      ", "[  3]  300     "}));
        select(d, "ints257");
        EXPECT_EQ(d.get_text(id_hdf_dimensions), "257     ");
        // Too many values leave the list empty, though the dimension is still shown. For doubles
        // the limit is pinned exactly: 255 are listed and 256 are not.
        EXPECT_TRUE(d.get_items(id_hdf_values).empty());
        select(d, "reals255");
        EXPECT_EQ(d.get_items(id_hdf_values).size(), 255u);
        select(d, "reals256");
        EXPECT_TRUE(d.get_items(id_hdf_values).empty());
        select(d, "grid");  // library dimensions 2 x 3, rows 1 2 3 and 4 5 6
        EXPECT_EQ(d.get_text(id_hdf_dimensions), "3        x2       ");
        std::vector<std::string> grid = d.get_items(id_hdf_values);
        ASSERT_EQ(grid.size(), 6u);
        // The first index runs along the library's last dimension and the second along its first,
        // and the second changes fastest. So "[  1,  2]" is column 1 of row 2, which holds 4.
        const char* pairs[] = {"[  1,  1]  1", "[  1,  2]  4", "[  2,  1]  2", "[  2,  2]  5", "[  3,  1]  3",
                               "[  3,  2]  6"};
        // The comparison stops after 12 characters, the length of "[  1,  1]  1", and so leaves
        // out the padding behind the number.
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(grid[k].substr(0, 12), pairs[k]) << k;
        select(d, "mixed");
        std::vector<std::string> mixed = d.get_items(id_hdf_values);
        ASSERT_EQ(mixed.size(), 3u);
        // 0.5 plain, 2e7 and 0 with an exponent, each in 10 characters.
        EXPECT_EQ(mixed, (std::vector<std::string>{"[  1]  0.5       ", "[  2]  2e7       ", "[  3]  0         "}));
        select(d, "long");
        EXPECT_EQ(d.get_items(id_hdf_values)[1].substr(0, 18), "[  2]  -9000000000");
        select(d, "names");
        // Strings of fixed length lose their padding, "be" being stored in 8 characters. Those of
        // variable length, in the next list, carry one more blank in front, and so do attributes
        // of that kind.
        EXPECT_EQ(d.get_items(id_hdf_values), (std::vector<std::string>{"[  1]  alpha", "[  2]  be"}));
        select(d, "notes");
        EXPECT_EQ(d.get_items(id_hdf_values), (std::vector<std::string>{"[  1]   one", "[  2]   two words"}));

        // Attributes of a data set, by kind.
        select(d, "ints3");
        struct Attr {
          const char* name;
          std::string value;
        };
        // An attribute with several values shows one of them: the first for numbers, 0.5 of the
        // pair, but the last for strings of variable length. The names are looked up in the list,
        // so its order does not matter here.
        for (const Attr& a : std::vector<Attr>{{"f32_small", "1e-3      "},
                                               {"f32_plain", "0.002     "},
                                               {"f64_pair", "0.5       "},  // the first of two
                                               {"i16", "-5          "},
                                               {"i64", "9000000000          "},
                                               {"i8", ""},
                                               {"many", " last"},
                                               {"unit", " volts"},
                                               {"fixed", "millivolts"}}) {
          int k = index_of(d, id_hdf_attributes, a.name);
          ASSERT_GT(k, 0) << a.name;
          d.user_select(id_hdf_attributes, k);
          EXPECT_EQ(d.get_text(id_hdf_attribute_value), a.value) << a.name;
        }
        EXPECT_TRUE(run_log_has("Unrecognised integer size for attribute"));
        d.user_press(id_hdf_cancel);
      },
      choice);
}

// Read makes its checks in a fixed order and stops at the first that fails, with one box for each
// press. After a refusal the dialog stays open with its fields kept, so the user can correct one
// and press again.
TEST_F(HdfBrowserTest, ReadChecksTheDataSetThenTheRateThenTheScale) {
  HdfBrowserChoice choice;
  const int32_t rate_before = sampling_frequency;
  // The boxes are queued in the order in which they must appear; the fourth press succeeds and
  // shows none.
  responder_.expect_message_box(platform::answer_ok, "Check dimensions: this is probably not a valid data folder!");
  responder_.expect_message_box(platform::answer_ok, "Please enter a valid sampling rate (samples/sec)");
  responder_.expect_message_box(platform::answer_ok, "Please enter a valid voltage scaling value (uV/bit)");
  bool cancelled = browse(
      [](platform::Dialog& d) {
        open(d, "acq");
        d.user_set_text(id_hdf_rate, "25000.9");
        d.user_set_text(id_hdf_scale, "0");
        // The scale is 0 here as well, but the box that appears is the one about dimensions, which
        // shows that the data set is checked before the fields.
        d.user_press(id_hdf_read);  // a group
        EXPECT_TRUE(d.is_running());
        EXPECT_EQ(d.get_text(id_hdf_folder), "/acq");  // the dialog as it was
        open(d, "data");
        d.user_set_text(id_hdf_rate, "");
        // Rate and scale are both unusable at this press, and the rate is the one reported.
        d.user_press(id_hdf_read);
        d.user_set_text(id_hdf_rate, "25000.9");
        d.user_press(id_hdf_read);  // the scale of 0
        EXPECT_TRUE(d.is_running());
        d.user_set_text(id_hdf_scale, "0.5");
        d.user_press(id_hdf_read);
        EXPECT_FALSE(d.is_running());
      },
      choice);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(current_hdf_path, "/acq/data");
  EXPECT_EQ(choice.sampling_frequency, 25000);
  EXPECT_FLOAT_EQ(choice.uv_per_bit, 0.5f);
  // The browser hands rate and scale back in choice. The global sampling frequency must be the
  // same as before, even after a successful Read.
  EXPECT_EQ(sampling_frequency, rate_before) << "the recording model is the reader's to change";
}

TEST_F(HdfBrowserTest, AnInfoChannelTableFillsRateAndScaleAtFullPrecision) {
  HdfBrowserChoice choice;
  browse(
      [](platform::Dialog& d) {
        open(d, "mcs");
        open(d, "Stream_0");
        EXPECT_EQ(d.get_text(id_hdf_rate), "") << "no table beside a group";
        open(d, "ChannelData");
        EXPECT_EQ(d.get_text(id_hdf_rate), " 20000");
        // 59605 x 10^(-12 + 6) = 0.059605 µV, the 32-bit real 0.0596049987.
        // In 6 characters 5 decimals fit: 0.0596049987 x 10^5 = 5960.49987,
        // which single precision holds as 5960.5; + 0.5 gives 5961. The
        // field is filled from its first position, so no "0" before the point.
        EXPECT_EQ(d.get_text(id_hdf_scale), ".05961");
        d.user_press(id_hdf_read);
      },
      choice);
  EXPECT_EQ(choice.sampling_frequency, 20000);
  // The field shows a rounded 0.05961, while the value handed back is 0.059605 as computed from
  // the table. Text that the user has not changed must therefore not be read back as the scale.
  EXPECT_FLOAT_EQ(choice.uv_per_bit, 59605.0f * std::pow(10.0f, -6.0f));  // not the 6-character text
  EXPECT_TRUE(run_log_has("Setting vscale_HP="));
  EXPECT_FALSE(run_log_has("Variable gains"));

  // A scale the user edits is the one used.
  browse(
      [](platform::Dialog& d) {
        open(d, "mcs");
        open(d, "Stream_0");
        open(d, "ChannelData");
        d.user_set_text(id_hdf_scale, "0.0596");
        d.user_press(id_hdf_read);
      },
      choice);
  EXPECT_FLOAT_EQ(choice.uv_per_bit, 0.0596f);
}

// A voltage scale below the smallest normal 32-bit real, which the program
// computes as 0, is refused at Read, whether the InfoChannel table filled it
// (1 x 10^-50 volts per unit) or it was typed; the box is marked with the
// reason, and a scale typed then is read.
TEST_F(HdfBrowserTest, AScaleTheProgramComputesAsZeroIsRefused) {
  HdfBrowserChoice choice;
  const std::string failure = "Please enter a valid voltage scaling value (uV/bit)";
  const std::string table_reason = failure +
                                   ": the InfoChannel table's scale (ConversionFactor x 10^Exponent volts per unit) "
                                   "is below 1.17549435e-38, the smallest normal 32-bit real, and counts as 0";
  const std::string typed_reason =
      failure + ": the scale typed is below 1.17549435e-38, the smallest normal 32-bit real, and counts as 0";
  responder_.expect_message_box(platform::answer_ok, table_reason);
  responder_.expect_message_box(platform::answer_ok, typed_reason);
  bool cancelled = browse(
      [&](platform::Dialog& d) {
        open(d, "mcs2");
        open(d, "Stream_1");
        open(d, "ChannelData");
        EXPECT_EQ(d.get_text(id_hdf_rate), " 20000");
        // The filled text is taken from the dialog rather than written out here, as the test is
        // about the refusal that quotes it and not about its form.
        const std::string filled = d.get_text(id_hdf_scale);
        d.user_press(id_hdf_read);
        EXPECT_TRUE(d.is_running());
        // The mark on the field repeats the refused text and the full message of the box, so the
        // reason can still be seen after the box is closed.
        EXPECT_EQ(d.refusal(id_hdf_scale), "Not taken: \"" + filled + "\"; " + table_reason);
        d.user_set_text(id_hdf_scale, "1e-40");
        d.user_press(id_hdf_read);
        EXPECT_TRUE(d.is_running());
        // The reason now speaks of the scale typed and no longer of the table, because the edit
        // has replaced the table's value.
        EXPECT_EQ(d.refusal(id_hdf_scale), "Not taken: \"1e-40\"; " + typed_reason);
        d.user_set_text(id_hdf_scale, "0.1");
        d.user_press(id_hdf_read);
        EXPECT_FALSE(d.is_running());
      },
      choice);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(choice.sampling_frequency, 20000);
  EXPECT_FLOAT_EQ(choice.uv_per_bit, 0.1f);
}

// Differing gains do not stop the read. The scale of the first row is used for the whole data set,
// and the run log carries the notice once, though two rows differ and the script goes on from
// opening the data set to Read.
TEST_F(HdfBrowserTest, RowsOfDifferentGainsAreReportedOnce) {
  HdfBrowserChoice choice;
  browse(
      [](platform::Dialog& d) {
        open(d, "mcs2");
        open(d, "Stream_0");
        open(d, "ChannelData");
        EXPECT_EQ(d.get_text(id_hdf_rate), " 25000");
        d.user_press(id_hdf_read);
      },
      choice);
  EXPECT_TRUE(run_log_has("**** Variable gains for channels! *****", 1));
  EXPECT_FLOAT_EQ(choice.uv_per_bit, 59605.0f * std::pow(10.0f, -6.0f));  // row 1 serves all
}

}  // namespace
