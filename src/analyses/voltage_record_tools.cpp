// Voltage-record tools of the amplitude tool (spike-train and
// amplitude-distribution analyses).
#include "analyses/voltage_record_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "analyses/ampdist_state.h"
#include "analyses/amplitude_histogram_builder.h"
#include "analyses/analysis_graphs.h"
#include "analyses/analysis_services.h"
#include "analyses/distribution_tests.h"
#include "analyses/sleep_stage_access.h"
#include "core/command_guards.h"
#include "core/record_and_masks.h"
#include "core/recording_model.h"
#include "displays/voltage_record.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/random_numbers.h"
#include "numerics/statistics.h"
#include "numerics/timer.h"
#include "platform/platform.h"

namespace {

using platform::Dialog;

void log(const std::string& line) { platform::run_log_write(line); }

constexpr int id_channel_spin = 1036;
// Kept between calls, so a second plot in the same session continues the random sequence and draws
// other sample pairs.
int32_t autocorrelation_seed = -1278;

// Sums and differences of samples are kept inside the 16-bit range
// (saturated) rather than wrapping round to the opposite sign.
int16_t saturated(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The clamp must come before the
// cast, since converting a double outside the integer range is undefined. It does not catch NaN,
// so callers have to keep NaN out.
int16_t to_sample(double v) {
  const double r = v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return int16_t(int32_t(std::clamp(r, -32768.0, 32767.0)));
}

// A noise sample: 10 µV standard deviation in A/D units.
int16_t noise_sample() {
  double v = 0.0;
  // The division turns µV into A/D units: at 0.5 µV per unit the standard deviation is 20 units.
  // It needs uv_per_bit above 0, which record_has_rows checks.
  gaussian_random_mt(0.0, 10.0 / double(uv_per_bit), v);
  return to_sample(v);
}

// The tool writes channels 1..last_row of the record: refuse (with the
// reason) when they are not there.
bool record_has_rows(int32_t last_row, const std::string& what) {
  if (n_samples < 1 || !voltage_data.allocated()) {
    platform::message_box("No recording data in memory", "Error ", platform::mb_ok | platform::mb_icon_error);
    return false;
  }
  // The rows of the store and the channels of the recording are tested separately. A tool that
  // asks for row 15 uses it as extra storage, so the recording itself needs only 14 channels, and
  // the message names 14 as well.
  if (voltage_data.upper(1) < last_row || n_channels < std::min(last_row, 14) || uv_per_bit <= 0.0f) {
    platform::message_box(what + " needs a recording of at least " + std::to_string(std::min(last_row, 14)) +
                              " channels; this one has " + std::to_string(n_channels),
                          "Error ", platform::mb_ok | platform::mb_icon_error);
    return false;
  }
  return true;
}

bool confirmed(const std::string& text) {
  return platform::message_box(text, "Are you sure?", platform::mb_yes_no | platform::mb_icon_information) ==
         platform::answer_yes;
}

void redraw() {
  redraw_voltage_record();
}

// A tool that writes the record's samples holds the sorting state for
// writing while it writes (refused, with the reason, while running work
// keeps it), so that the templates follow the record as it lets it go.
// Returns whether it wrote.
bool writing_the_record(const std::string& what_to_do, const std::string& caption, const std::function<void()>& write) {
  // The state is held until this function returns, so callers redraw only afterwards. The write
  // runs before the return, which lets a caller's lambda capture its locals by reference.
  StateForCommand state(what_to_do, caption);
  if (state.refused()) return false;
  write();
  return true;
}

void seed_from_clock() {
  int64_t t = 0;
  time_ms(t);
  // The mask keeps the low 31 bits, so the value is never negative and its negation always fits.
  // The negative number is then widened with its sign: 5 becomes the 64-bit key 2^64 - 5.
  const int32_t t32 = int32_t(t & 0x7fffffff);
  const uint64_t key = uint64_t(int64_t(-std::abs(t32)));
  mt64_init_by_array(&key, 1);
}

}  // namespace

void plot_voltage_autocorrelation(Dialog& d, int, int) {
  if (require_recording_data()) return;
  const int32_t channel = std::clamp(d.get_int(id_channel_spin), 1, std::max(n_channels, 1));
  const ActiveSampleRange range = find_active_sample_range(channel);
  const int32_t k0 = range.k0, last = range.last;
  // The start positions below need 2005 samples of clearance for the longest lag; this limit
  // leaves at least that many again to draw from.
  if (last - k0 < 4010) {
    log(list_directed("Too few samples on channel", channel, "for the autocorrelation"));
    return;
  }
  std::vector<float> xs(2000), ys(2000);
  std::vector<float> r(2000, 0.0f);
  r[0] = 1.0f;
  // Each lag draws its own random pairs, up to 10000, and takes their regression correlation as r.
  // Lag 0 is 1 by definition and is not sampled.
  for (int32_t lag = 1; lag <= 1999; ++lag) {
    int32_t n = 0, tries = 0;
    // The limit on tries ends the search on a channel that is mostly zeros, where few or no pairs
    // are accepted.
    while (n < 10000 && tries < 1000000) {
      ++tries;
      const float u = uniform_random(autocorrelation_seed);
      // The highest start is about last - 2001, so i + lag + 1 reaches no further than last - 1 at
      // lag 1999.
      const int32_t i = k0 + 4 + int32_t(u * float(last - k0 - 2005));
      // A pair is rejected only when two neighbouring samples are zero at both places. Blank
      // stretches are left out this way, while single zero crossings of a real signal still count.
      if (voltage_data(i, channel) == 0 && voltage_data(i + 1, channel) == 0 && voltage_data(i + lag, channel) == 0 &&
          voltage_data(i + lag + 1, channel) == 0)
        continue;
      xs.resize(10000);
      ys.resize(10000);
      xs[size_t(n)] = float(voltage_data(i, channel));
      ys[size_t(n)] = float(voltage_data(i + lag, channel));
      ++n;
    }
    float slope = 0, rr = 0, intercept = 0;
    // With two pairs or fewer no regression is made and the correlation of this lag stays 0.
    if (n > 2) bw_regr(xs.data(), ys.data(), n, slope, rr, intercept);
    r[size_t(lag)] = rr;
  }
  init_graph_defaults();
  graph_state.graph_n_sets = 0;
  std::vector<float> x(1999), y(1999);
  for (int32_t lag = 0; lag <= 1998; ++lag) {
    x[size_t(lag)] = float(lag);
    y[size_t(lag)] = r[size_t(lag)];
  }
  fill_graph_set(1, x, y, {.symbol_type = 0, .symbol_size = 0, .line_colour = 1, .line_style = 1, .line_width = 1});
  graph_state.graph_x_scale = 0;
  graph_state.graph_y_scale = 0;
  set_graph_titles("Samples", "Correlation", 5.0f, 3.5f);
  lay_out_and_draw_graph(600, 400);
}

// On return n is the number of values tested and p the probability. p stays NaN for a bad channel,
// an empty recording, fewer than two values or values without spread, so callers must expect NaN.
void ks_test_of_channel(int32_t channel, int32_t& n, float& p) {
  n = 0;
  p = std::numeric_limits<float>::quiet_NaN();
  if (channel < 1 || channel > n_channels || n_samples < 1) return;
  const ActiveSampleRange range = find_active_sample_range(channel);
  const int32_t start = range.first, end = range.last;
  std::vector<float> values;
  if (!ampdist_use_only_tag) {
    // Every step-th sample; a range shorter than 2000 samples takes each.
    const int32_t step = std::max((end - start) / 2000, 1);
    // The integer step can yield more than 2000 candidates, hence the limit on the size: a range
    // of 4100 gives step 2 and 2050 positions, of which the first 2000 are used. The 64-bit t
    // cannot overflow when the step is added near the end of a long record.
    for (int64_t t = start; t < end && values.size() < 2000; t += step) values.push_back(float(voltage_data(t, channel)));
  } else {
    // The stage search starts over because this pass begins again at the start of the range; from
    // there the times only rise.
    reset_stage_search();
    const char letter = file_name_second_char(recording_file_path);
    // With a tag selected, every 1000th sample is looked at, which is every 0.08 s at 12500 Hz. It
    // is kept only if its stage matches the tag and it lies outside the excluded intervals.
    for (int64_t t = start; t < end && values.size() < 2000; t += 1000) {
      if (sampling_frequency <= 0) break;
      // Sample 1500000 at 12500 Hz is 120 s, so its stage is looked up at minute 2. The frequency
      // test above keeps this from dividing by zero and leaves no values at all in that case.
      const float minutes = float(t) / float(sampling_frequency) / 60.0f;
      if (stage_at_minutes(minutes) != selected_annotation_tag) continue;
      if (in_excluded_interval(letter, int32_t(t))) continue;
      values.push_back(float(voltage_data(t, channel)));
    }
  }
  n = int32_t(values.size());
  if (n < 2) return;
  ks_normal_test(values.data(), n, p);
  if (p < 0.0f) p = std::numeric_limits<float>::quiet_NaN();  // no spread: no statistic
}

void ks_normality_test(Dialog& d, int, int) {
  if (require_recording_data()) return;
  const int32_t channel = std::clamp(d.get_int(id_channel_spin), 1, std::max(n_channels, 1));
  int32_t n = 0;
  float p = 0.0f;
  ks_test_of_channel(channel, n, p);
  log(list_directed("KS test; n=", n, " samples; P=", p));
}

// Works in place and must run upwards, because each sample needs its successor's old value: 5, 8,
// 2 becomes -3, 6, 2. The last sample has no successor and keeps its value. The caller holds the
// sorting state.
void replace_by_negative_gradient() {
  for (int32_t c = 1; c <= n_channels; ++c)
    for (int64_t t = 1; t < n_samples; ++t)
      voltage_data(t, c) = saturated(int32_t(voltage_data(t, c)) - int32_t(voltage_data(t + 1, c)));
  if (n_channels >= 1 && n_samples >= 2) channel_samples_written();
}

void replace_by_negative_gradient(Dialog&, int, int) {
  if (require_recording_data()) return;
  if (!confirmed("Voltage values will be replaced by the -ve gradient")) return;
  writing_the_record("replace the voltage values by their gradient", "Gradient", [] { replace_by_negative_gradient(); });
}

// Returns false with a message if the file is unreadable, too large or yields no record; up to
// that point neither the samples nor the recording's settings have been changed.
bool import_amplitude_test_file(const std::string& path) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (ec) {
    platform::message_box("The test file " + path + " cannot be read: " + ec.message(), "Error ",
                          platform::mb_ok | platform::mb_icon_error);
    return false;
  }
  // One record is four 4-byte floats. An incomplete record at the end is dropped by the division.
  const int64_t n = int64_t(bytes / 16);
  if (n < 1 || n > int64_t(max_vd_samples) || !voltage_data.allocated()) {
    platform::message_box("The test file holds " + std::to_string(n) + " samples; the voltage store has room for " +
                              std::to_string(max_vd_samples),
                          "Error ", platform::mb_ok | platform::mb_icon_error);
    return false;
  }
  log(list_directed("n_samples=", n));
  std::ifstream in(path, std::ios::binary);
  std::array<float, 4> record{};
  int64_t read = 0;
  for (int64_t i = 1; i <= n; ++i) {
    if (!in.read(reinterpret_cast<char*>(record.data()), 16)) break;
    const float v = record[1];
    // The factor 100 matches the uv_per_bit of 0.01 set below: 1.234 is stored as 123 and reads
    // back as 1.23. Values beyond about ±327 saturate, and NaN or infinity becomes 0 because
    // to_sample cannot take NaN.
    voltage_data(i, 1) = std::isfinite(v) ? to_sample(100.0 * double(v)) : int16_t(0);
    read = i;
  }
  log(list_directed("finished reading"));
  if (read < 1) {
    platform::message_box("Nothing could be read from " + path, "Error ", platform::mb_ok | platform::mb_icon_error);
    return false;
  }
  // The settings change only once samples have been read, and all of them before
  // channel_samples_written, so whatever that call updates sees the new recording as a whole.
  n_channels = 1;
  uv_per_bit = 0.01f;
  n_samples = int32_t(read);  // the records actually read
  channel_order[1] = 1;
  sampling_frequency = 12500;
  channel_samples_written();
  return true;
}

void import_amplitude_test_file(Dialog&, int, int) {
  if (require_recording_data()) return;
  if (ampdist_import_file_path.empty()) {
    platform::message_box(std::string("No test file is configured (an \"import PATH\" line in ") +
                              ampdist_configuration_file + ")",
                          "Import",
                          platform::mb_ok | platform::mb_icon_information);
    return;
  }
  if (!confirmed("The recording in memory will be replaced by channel 1 of " + ampdist_import_file_path)) return;
  bool imported = false;
  writing_the_record("import the test file", "Import",
                     [&imported] { imported = import_amplitude_test_file(ampdist_import_file_path); });
  // Stays false when the state was refused or the import failed, and then the display is left
  // alone.
  if (imported) redraw();
}

// Neither checks the record nor asks; the dialog version below does both and holds the sorting
// state around the call.
void put_gaussian_noise_channel1() {
  for (int64_t t = 1; t <= n_samples; ++t) voltage_data(t, 1) = noise_sample();
  if (n_samples >= 1) channel_samples_written();
  log("Gaussian noise with mean = 0 +- 10 uV put on channel 1");
}

namespace {

// The exponential-noise routine's own generator state, first seeded by -1.
int32_t exponential_noise_seed = -1;

}  // namespace

void put_exponential_noise_channel1() {
  if (!record_has_rows(1, "Exponential noise")) return;
  const double uv = double(uv_per_bit);
  for (int64_t t = 1; t <= n_samples; ++t) {
    float v = 0.0f;
    gaussian_random(exponential_noise_seed, 0.0f, 8.0f, v);
    voltage_data(t, 1) = to_sample(double(v) / uv);
  }
  log("Exponential noise with mean = 0 +- 10 uV put on channel 1");
  for (int64_t t = 1; t <= n_samples; ++t) {
    // The logarithm of a uniform number gives an exponential distribution, here with a mean size
    // of 25 µV: 0.5 gives 25 × 0.693 = 17.3 µV, which is 35 units at 0.5 µV per unit. A second
    // draw picks the sign, so both signs are equally likely.
    const double magnitude = 25.0 * std::fabs(std::log(double(uniform_random(exponential_noise_seed))));
    const bool negative = uniform_random(exponential_noise_seed) < 0.5f;
    voltage_data(t, 1) = to_sample((negative ? -magnitude : magnitude) / uv);
  }
  channel_samples_written();
  log("Exponential noise events added to channel 1");
  redraw();
}

// Adds the pulse to what the channel already holds, with w as the standard deviation in samples
// and a as the peak in A/D units. Bad arguments leave the record untouched.
void add_gaussian_pulse(int32_t centre, int32_t w, int32_t a, int32_t channel) {
  if (w < 0 || channel < 1 || channel > n_channels || n_samples < 1 || !voltage_data.allocated()) return;
  // At five widths the shape has fallen to exp(-12.5), about 0.000004, so cutting it there loses
  // nothing after rounding. The position is computed in 64 bits, so a centre near the integer
  // limit cannot overflow.
  for (int64_t k = -5 * int64_t(w); k <= 5 * int64_t(w); ++k) {
    const int64_t t = int64_t(centre) + k;
    if (t < 1 || t > n_samples) continue;  // the pulse is cut at the record's ends
    // A width of 0 is the limit of the shape: the whole amplitude at the centre.
    const double shape = w == 0 ? 1.0 : std::exp(-double(k * k) / (2.0 * double(w) * double(w)));
    // With a = 100 and w = 10, the sample 10 away from the centre gets 100 × exp(-0.5) = 60.7,
    // rounded to 61. The rounding happens before the sum, and the sum saturates.
    voltage_data(t, channel) = saturated(int32_t(voltage_data(t, channel)) + int32_t(to_sample(double(a) * shape)));
  }
  channel_samples_written();
}

void put_gaussian_noise_channel1(Dialog&, int, int) {
  if (!record_has_rows(1, "Ch1 Gauss")) return;
  if (!confirmed("Channel 1 will be replaced by Gaussian noise")) return;
  if (!writing_the_record("put Gaussian noise on channel 1", "Ch1 Gauss", [] { put_gaussian_noise_channel1(); })) return;
  redraw();
}

namespace {

// Indexed by channel 1..14, so the first entry is only a filler. The values are percentages:
// channel 4 has 0.5, an event chance of 0.005 per sample.
constexpr std::array<float, 15> model_rates = {0.0f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f,
                                               7.5f, 10.0f, 20.0f, 50.0f, 75.0f, 100.0f, 200.0f};
// Also indexed by channel and in percent, but of the number of samples: channel 12 has 750, which
// makes 7.5 events per sample on average.
constexpr std::array<float, 15> independent_rates = {0.0f,  0.5f,  1.0f,  2.0f,   5.0f,   10.0f,  25.0f, 50.0f,
                                                     75.0f, 100.0f, 200.0f, 500.0f, 750.0f, 1000.0f, 2000.0f};

int16_t event_amplitude() {
  double v = 0.0;
  gaussian_random_mt(0.0, 20.0 / double(uv_per_bit), v);
  return to_sample(v);
}

}  // namespace

void add_model_events(Dialog&, int, int) {
  if (!record_has_rows(14, "Add model events")) return;
  if (!confirmed("Channels 1 to 14 will be replaced by noise and model events")) return;
  // Taken after the confirmation, so the state is not held while the user decides. It covers all
  // 14 channels, and the seeding comes only once nothing can refuse any more.
  StateForCommand state("replace channels 1 to 14 by noise and model events", "Add model events");
  if (state.refused()) return;
  seed_from_clock();
  for (int32_t c = 1; c <= 14; ++c) {
    for (int64_t t = 1; t <= n_samples; ++t) voltage_data(t, c) = noise_sample();
    log(list_directed("Gaussian noise with mean = 0 +- ", 10.0f, " uV put on channel ", c));
    const float lambda = model_rates[size_t(c)];
    log(list_directed("   Adding points/events with lambda =", lambda / 100.0f));
    for (int64_t t = 1; t <= n_samples; ++t) {
      // Each sample passes with a chance of lambda percent, so a million samples at lambda 0.5
      // give about 5000 events.
      if (100.0 * mt64_random() >= double(lambda)) continue;
      const int16_t e = event_amplitude();
      // Maps a random number from 0 to 1 onto samples 1..n_samples: 0.25 of 1000 samples gives
      // 251. The minimum guards the upper end, where the result would be n_samples + 1.
      const int64_t j = std::min<int64_t>(int64_t(double(n_samples) * mt64_random()) + 1, n_samples);
      voltage_data(j, c) = saturated(int32_t(e) + int32_t(voltage_data(t, c)));
    }
  }
  channel_samples_written();
  // The state is released before the redraw, after channel_samples_written has announced the new
  // samples.
  state.unlock();
  redraw();
}

void add_gaussian_noise_events(Dialog&, int, int) {
  if (!record_has_rows(15, "Ch 1 2x Gauss")) return;
  if (!confirmed("Channels 1 to 14 will be replaced by noise and events, and the recording keeps 14 channels"))
    return;
  StateForCommand state("replace channels 1 to 14 by noise and events", "Ch 1 2x Gauss");
  if (state.refused()) return;
  seed_from_clock();
  // Row 15 is cleared first because it serves as a counter: for each sample it holds how many
  // events channel 12 received there.
  for (int64_t t = 1; t <= n_samples; ++t) voltage_data(t, 15) = 0;
  for (int32_t c = 1; c <= 14; ++c) {
    for (int64_t t = 1; t <= n_samples; ++t) voltage_data(t, c) = noise_sample();
    log(list_directed("Gaussian noise with mean = 0 +- ", 10.0f, " uV put on channel ", c));
    const float target = float(n_samples) * independent_rates[size_t(c)] / 100.0f;
    int64_t k = 0;
    // Positions are drawn independently, so one sample can receive several events and they add up.
    // The body runs before the test, so each channel gets at least one event even if the target is
    // below 1.
    do {
      const double u = mt64_random();
      const int16_t e = event_amplitude();
      const int64_t j = std::min<int64_t>(int64_t(double(n_samples) * u) + 1, n_samples);
      const int32_t sum = int32_t(voltage_data(j, c)) + int32_t(e);
      // The warning comes before the limit of 32767 is reached; the sum is still stored, saturated
      // if need be.
      if (std::abs(sum) > 32000) log(list_directed("Possible overflow "));
      voltage_data(j, c) = saturated(sum);
      if (c == 12) voltage_data(j, 15) = saturated(int32_t(voltage_data(j, 15)) + 1);
      ++k;
    } while (float(k) < target);
    log(list_directed("Independent Gaussian events added to channel ", c, k, n_samples));
  }
  // From here row 15 lies outside the recording's channels, though its counts remain in the store.
  // The number is set before channel_samples_written so that the update works with 14 channels.
  n_channels = 14;
  channel_samples_written();
  state.unlock();
  redraw();
}
