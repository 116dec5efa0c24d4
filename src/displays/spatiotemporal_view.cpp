// The spatio-temporal spike view: channel map, scale bar, frames and the
// movie worker.
//
// The movie runs in a worker at normal priority; it and the window thread
// draw frames one at a time (a lock), each into its own off-screen image
// started from the picture the channel map left. Every frame reads the
// templates with the sorting state held for reading: the window thread's
// frames go through the state-free drawing of the windows (drawn once the
// state is free when running work holds it), the movie's skip a frame
// while the state is busy. Only a cluster the user chooses becomes
// current: the movie's frames leave current_cluster alone, so that a
// dialog opened over the view keeps its own. Closing the dialog by OK,
// Escape or the close box first stops the movie and waits for its worker
// to finish. The dialog is busy while the movie runs.
#include "displays/spatiotemporal_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/command_guards.h"
#include "core/open_dialogs.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "displays/window_text.h"
#include "graphics/clusters_drawn.h"
#include "graphics/off_screen_image.h"
#include "graphics/window_units.h"
#include "numerics/number_to_text.h"
#include "numerics/typed_numbers.h"
#include "platform/platform.h"

using platform::Dialog;

std::vector<int16_t> spatiotemporal_channel_map;
float spatiotemporal_gamma = 1.0f;
std::atomic<bool> movie_stop_requested{false};

namespace {

int32_t g_map_width = 0, g_map_height = 0;
std::mutex g_frame_mutex;  // one frame drawn at a time
std::mutex g_movie_mutex;
std::condition_variable g_movie_done;
std::atomic<bool> g_movie_running{false};
// Set while the movie's worker draws a frame: its frames show the cluster
// the window thread's last frame noted, so they note nothing (a pass over
// the event list each frame).
thread_local bool g_movie_frame = false;

std::string field(float v, int32_t n) {
  char text[16] = {};
  real_to_text(v, text, n);
  return std::string(text, size_t(n));
}

std::string int_field(int32_t v, int32_t n) {
  char text[16] = {};
  int_to_text(v, text, n);
  return std::string(text, size_t(n));
}

// The picture every frame starts from: the upper part of the window (the
// picture area, the scale bar and its label) as the channel map leaves
// it, before any frame. Each frame, in whichever thread it is drawn, takes
// it as its image, so the strip under the picture comes back as it was
// and the frame's time label is written on a clean strip (a picture taken
// from the window would carry the label of the frame before).
OffScreenImage g_frame_base;  // image_buffer holds the header and pixels only

// Called with g_frame_mutex held.
void keep_frame_base() {
  const OffScreenImage& im = off_screen_image;
  g_frame_base = im;
  const int64_t used = image_header_bytes + int64_t(4) * im.image_width * im.image_height;
  g_frame_base.image_buffer.resize(size_t(std::clamp<int64_t>(used, 0, int64_t(im.image_buffer.size()))));
  g_frame_base.image_buffer.shrink_to_fit();
}

void drop_frame_base() {
  std::lock_guard<std::mutex> lock(g_frame_mutex);
  g_frame_base = OffScreenImage{};
}

// This thread's image for one frame (called with g_frame_mutex held).
void take_picture_image() {
  set_active_graphics_unit(template_image_unit);
  if (g_frame_base.image_width <= 0 || g_frame_base.image_buffer.empty()) {
    int32_t w = 0, h = 0;
    spatiotemporal_window_size(w, h);
    image_init_unless_sized(w, h - 25);
    return;
  }
  std::vector<uint8_t> buffer;
  buffer.swap(off_screen_image.image_buffer);
  if (buffer.size() != size_t(image_buffer_bytes)) buffer.assign(size_t(image_buffer_bytes), 0);
  std::copy(g_frame_base.image_buffer.begin(), g_frame_base.image_buffer.end(), buffer.begin());
  off_screen_image = g_frame_base;
  off_screen_image.image_buffer.swap(buffer);
}

void wait_for_movie_end() {
  // The worker touches no GUI-thread work, but pump in case a repaint waits.
  platform::pump_until([] { return !g_movie_running.load(); }, std::chrono::milliseconds(10000));
  std::unique_lock<std::mutex> lock(g_movie_mutex);
  g_movie_done.wait_for(lock, std::chrono::seconds(10), [] { return !g_movie_running.load(); });
}

void stop_and_wait() {
  movie_stop_requested.store(true);
  wait_for_movie_end();
}

}  // namespace

void spatiotemporal_size(int32_t& width, int32_t& height) {
  width = int32_t(std::trunc(float(site_x_max - site_x_min + 150) * spatiotemporal_pixels_per_um));
  height = int32_t(std::trunc(float(site_y_max - site_y_min + 150) * spatiotemporal_pixels_per_um));
}

void spatiotemporal_window_size(int32_t& width, int32_t& height) {
  int32_t W = 0, H = 0;
  spatiotemporal_size(W, H);
  width = std::max(W + 30, 150);
  height = H + 55;
}

void spatiotemporal_scale_bar(int32_t e, int32_t& length_um, const char*& label) {
  struct Row {
    int32_t above, length;
    const char* label;
  };
  static const Row rows[] = {{2000, 1000, "1 mm"},
                             {1000, 500, "500 \xB5m"},
                             {500, 250, "250 \xB5m"},
                             {250, 100, "100 \xB5m"},
                             {100, 10, "10 \xB5m"}};
  length_um = 0;
  label = "";
  for (const Row& r : rows)
    if (e > r.above) {
      length_um = r.length;
      label = r.label;
      return;
    }
}

int32_t spatiotemporal_grey_level(float v, float M, float gamma) {
  if (!(M > 0.0f)) return 128;  // a template of zeros: mid grey
  float s = v / M;
  if (s > 0.0f)
    s = std::pow(s, 1.0f / gamma);
  else if (s < 0.0f)
    s = -std::pow(-s, 1.0f / gamma);
  return std::clamp(int32_t(std::trunc(128.0f * s + 128.0f)), 0, 255);
}

float spatiotemporal_gamma_from_position(int32_t p) { return std::max(1.0f, float(100 - p) / 20.0f + 1.0f); }

namespace {

// The channel map, the window with its scale bar and the picture every
// frame starts from (called with g_frame_mutex held).
void make_channel_map() {
  int32_t W = 0, H = 0;
  spatiotemporal_size(W, H);
  g_map_width = std::max(W, 0);
  g_map_height = std::max(H, 0);
  spatiotemporal_channel_map.assign(size_t(g_map_width) * size_t(g_map_height), 0);
  int32_t ww = 0, wh = 0;
  spatiotemporal_window_size(ww, wh);
  open_template_image_window(ww, wh);
  set_active_graphics_unit(template_image_unit);
  image_init(ww, wh);
  image_clear(0xFFFFFF);

  // Each channel claims the pixels within 75 µm that no lower channel
  // holds at a smaller or equal distance: the nearest-channel partition,
  // with a cost of channels × the pixels of one 150 µm square.
  const float k = spatiotemporal_pixels_per_um, m = spatiotemporal_margin_um;
  std::vector<float> best(spatiotemporal_channel_map.size(), m * m);
  for (int32_t c = 1; c <= std::min(n_channels, max_channels); ++c) {
    const float xc = channel_xy[c].x, yc = channel_xy[c].y;
    const int32_t i0 = std::max(1, int32_t(std::floor((xc - m - float(site_x_min) + m) * k)) + 1);
    const int32_t i1 = std::min(g_map_width, int32_t(std::ceil((xc + m - float(site_x_min) + m) * k)) + 1);
    const int32_t j0 = std::max(1, int32_t(std::floor((yc - m - float(site_y_min) + m) * k)) + 1);
    const int32_t j1 = std::min(g_map_height, int32_t(std::ceil((yc + m - float(site_y_min) + m) * k)) + 1);
    for (int32_t j = j0; j <= j1; ++j) {
      const float dy = float(site_y_min) - m + float(j - 1) / k - yc;
      for (int32_t i = i0; i <= i1; ++i) {
        const float dx = float(site_x_min) - m + float(i - 1) / k - xc;
        const float d2 = dx * dx + dy * dy;
        const size_t at = size_t(j - 1) * size_t(g_map_width) + size_t(i - 1);
        if (d2 < best[at]) {
          best[at] = d2;
          spatiotemporal_channel_map[at] = int16_t(c);
        }
      }
    }
  }

  int32_t length = 0;
  const char* label = "";
  spatiotemporal_scale_bar(site_x_max - site_x_min, length, label);
  const int32_t x1 = int32_t(std::trunc(float(length) * k + 24.0f));
  if (length > 0) {
    image_set_colour(0x000000);
    image_set_line_width(1);
    for (int32_t y = wh - 37; y <= wh - 35; ++y) {
      image_move_to(24, y);
      image_line_to(x1, y);
    }
  }
  image_show();
  if (length > 0) {
    window_set_font("t'Arial'h14w0pe");
    window_set_colour(0x000000);
    window_move_to((24 + x1) / 2 - 18, wh - 36);
    window_out_text(label);
  }
  image_init(ww, H + 30);
  keep_frame_base();
}

}  // namespace

void make_spatiotemporal_channel_map() {
  std::lock_guard<std::mutex> lock(g_frame_mutex);
  make_channel_map();
}

void draw_spatiotemporal_frame(Dialog& d) {
  std::lock_guard<std::mutex> lock(g_frame_mutex);
  // A window closed by its close box comes back with the frame: the map,
  // the scale bar and the picture the frames start from are made again.
  if (!platform::unit_is_open(template_image_unit)) make_channel_map();
  const int32_t k = std::clamp(d.get_int(id_st_cluster_spin), 1, std::max(n_clusters, 1));
  // The template length (3..151 points, as the template arrays hold it)
  // follows the window: one settings edit, made from the movie's worker
  // too, so the autosave never copies half of it. Nothing is asked of the
  // dialog while it is held.
  int32_t ntp = 0;
  float window_start_ms = 0.0f;
  {
    SettingsEdit guard;
    set_template_length();
    ntp = n_template_points;
    window_start_ms = template_window_start_ms;
  }
  d.set_text(id_st_spikes, int_field(k <= n_clusters ? count_cluster_events(k) : 0, 8));
  const int32_t t = std::clamp(d.get_int(id_st_time), 1, ntp);
  const float fs = float(std::max(sampling_frequency, 1));
  const int32_t s0 = int32_t(std::trunc(window_start_ms * fs / 1000.0f));
  const float ms = std::round(float(s0 - 1 + t) * 1000.0f / fs * 100.0f) / 100.0f;
  d.set_text(id_st_time_ms, field(ms, 6));
  spatiotemporal_gamma = spatiotemporal_gamma_from_position(d.get_int(id_st_gamma));
  d.set_text(id_st_gamma_value, field(spatiotemporal_gamma, 6));

  float lo = 0.0f, hi = 0.0f;
  const int32_t nch = std::min(n_channels, max_channels);
  for (int32_t c = 1; c <= nch; ++c)
    for (int32_t p = 1; p <= ntp; ++p) {
      const float v = cluster_templates(k, c, p);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  const float M = std::max(-lo, hi);

  take_picture_image();
  std::vector<int32_t> level(size_t(nch) + 1, 255);
  for (int32_t c = 1; c <= nch; ++c)
    level[size_t(c)] = spatiotemporal_grey_level(cluster_templates(k, c, t), M, spatiotemporal_gamma);
  for (int32_t j = 1; j <= g_map_height; ++j)
    for (int32_t i = 1; i <= g_map_width; ++i) {
      const int32_t c = spatiotemporal_channel_map[size_t(j - 1) * size_t(g_map_width) + size_t(i - 1)];
      const int32_t L = (c >= 1 && c <= nch) ? level[size_t(c)] : 255;
      image_set_colour(L | (L << 8) | (L << 16));
      image_set_pixel(i + 10, j + 10);
    }
  image_show();
  if (!g_movie_frame) note_clusters_drawn(template_image_unit, {k}, {.templates = true});
  window_set_colour(0x000000);
  // Kept inside the window for electrodes narrower than the label.
  window_move_to(std::max(g_map_width - 51, 2), g_map_height + 14);
  window_rewrite_text("t=" + field(ms, 6) + " ms");
}

namespace {

// A frame of the window thread, drawn once the sorting state can be read.
void redraw_frame(Dialog& d) {
  Dialog* dp = &d;
  draw_from_sorting_state(dp, [dp] { draw_spatiotemporal_frame(*dp); });
}

// The view's write of the current cluster, while the view is open.
DeferredStateChange* g_current_change = nullptr;

// Cluster k becomes current once the state can be had for writing. The
// frames show the view's own choice (its up-down) meanwhile: while running
// work keeps the state, a paused run included (it lends the state to
// readers only, and its steps read the current cluster), the choice is
// only a display choice until the state is free.
void make_cluster_current(int32_t k) {
  if (!g_current_change) return;
  g_current_change->make("cluster" + int_field(k, 4) + " becomes the current cluster", [k] {
    if (k >= 1 && k <= n_clusters) set_setting(current_cluster, k);
  });
}

// The user chose cluster k (its up-down or box): it becomes current and
// its frame is drawn.
void choose_cluster(Dialog& d, int32_t k) {
  make_cluster_current(k);
  redraw_frame(d);
}

// A dialog opened over the view from a window has closed: the cluster
// up-down has followed its cluster (the registry brought it up to date),
// and the frame is drawn again from the templates as they now are.
void resume_view(Dialog& d) {
  d.set_text(id_st_of, int_field(n_clusters, 6));
  redraw_frame(d);
}

}  // namespace

bool spatiotemporal_movie_running() { return g_movie_running.load(); }

void stop_spatiotemporal_movie() { movie_stop_requested.store(true); }

void start_spatiotemporal_movie(Dialog& d) {
  if (g_movie_running.exchange(true)) return;  // one movie at a time
  movie_stop_requested.store(false);
  // The dialog is busy while the movie runs (OK and Play greyed until it
  // stops); the close box and Escape stop it and close the dialog. Busy
  // before the buttons go grey, and the buttons back before it is free.
  d.set_busy(true, "The movie is playing: Stop ends it");
  d.set_enabled(1, false);
  d.set_enabled(id_st_play, false);
  Dialog* dlg = &d;
  auto finish = [dlg] {
    dlg->set_enabled(1, true);
    dlg->set_enabled(id_st_play, true);
    dlg->set_busy(false);
    {
      std::lock_guard<std::mutex> lock(g_movie_mutex);
      g_movie_running.store(false);
    }
    g_movie_done.notify_all();
  };
  platform::start_worker(
      "spatio-temporal movie",
      [dlg, finish] {
        int32_t t = 1;
        while (!movie_stop_requested.load() && !platform::workers_stop_requested()) {
          const auto start = std::chrono::steady_clock::now();
          {
            // A frame while running work holds the state is skipped.
            SortingStateLock state(std::chrono::milliseconds(60), for_reading);
            if (!state.owns()) continue;
            dlg->set_int(id_st_time, t);
            g_movie_frame = true;
            draw_spatiotemporal_frame(*dlg);
            g_movie_frame = false;
            t = t >= n_template_points ? 1 : t + 1;
          }
          // About 15 frames a second, slower when a frame takes longer.
          while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(67)) platform::sleep_ms(5);
        }
        finish();
      },
      platform::Priority::normal, [finish](const std::string&) { finish(); });
}

void spatiotemporal_view_dialog() {
  if (require_recording_data() || require_clusters()) return;
  // The channel map and the first frame are made from the state as it is
  // now; the dialog waits for the user with the state free.
  // Taken before the dialog counts as open: an opening refused while
  // running work keeps the state is no dialog over the one under it.
  StateForCommand state(for_reading, "open the spatio-temporal spike view", "Spatio-temporal spike view");
  if (state.refused()) return;
  OpenDialog open(211, "Spatio-temporal spike view");
  if (open.refused()) return;
  Dialog d;
  if (!d.init(211)) return;
  const StateFreeActionsOwner drawings(&d);
  DeferredStateChange current_change("Spatio-temporal spike view");
  g_current_change = &current_change;
  struct ChangeGone {
    ~ChangeGone() { g_current_change = nullptr; }
  } change_gone;
  set_template_length();
  // The cluster shown first; a current cluster out of range is put right
  // once the state is had for writing (it is held for reading here).
  const int32_t k = std::clamp(current_cluster, 1, n_clusters);
  const bool put_right = k != current_cluster;
  d.set_range(id_st_cluster_spin, 1, n_clusters);
  d.set_int(id_st_cluster_spin, k);
  d.set_text(id_st_cluster_edit, std::to_string(k));
  d.set_text(id_st_of, int_field(n_clusters, 6));
  d.set_range(id_st_time, 1, n_template_points);
  d.set_int(id_st_time, 1);
  d.set_range(id_st_gamma, 1, 100);
  d.set_int(id_st_gamma, 100);
  spatiotemporal_gamma = 1.0f;
  auto frame = [](Dialog& dlg, int, int) { redraw_frame(dlg); };
  d.set_callback(id_st_cluster_spin, [](Dialog& dlg, int, int) {
    dlg.set_text(id_st_cluster_edit, std::to_string(dlg.get_int(id_st_cluster_spin)));
    choose_cluster(dlg, dlg.get_int(id_st_cluster_spin));
  });
  d.set_callback(id_st_cluster_edit, [](Dialog& dlg, int, int) {
    int32_t k = 0;
    if (!typed_integer(dlg, id_st_cluster_edit, 1, n_clusters, k)) return;
    dlg.set_int(id_st_cluster_spin, k);
    choose_cluster(dlg, k);
  });
  d.set_callback(id_st_time, frame);
  d.set_callback(id_st_gamma, frame);
  d.set_callback(id_st_play, [](Dialog& dlg, int, int) { start_spatiotemporal_movie(dlg); });
  d.set_callback(id_st_stop, [](Dialog&, int, int) { stop_spatiotemporal_movie(); });
  // Closing (OK, Escape, the close box): the movie stops and its worker
  // ends before the map, the window and the dialog go.
  d.set_callback(1, [](Dialog& dlg, int, int) {
    stop_and_wait();
    dlg.close(1);
  });
  d.set_callback(2, [](Dialog& dlg, int, int) {
    stop_and_wait();
    dlg.close(2);
  });
  d.set_cancel_ends_work(true);
  make_spatiotemporal_channel_map();
  draw_spatiotemporal_frame(d);
  state.unlock();
  if (put_right) make_cluster_current(k);
  Dialog* dp = &d;
  open.shows_clusters(d, {{id_st_cluster_spin, id_st_cluster_edit}}, "cluster");
  // Play plays the cluster shown; Stop and OK act on no cluster.
  open.presses_act_on_nothing_shown(d, {id_st_stop, 1, 2});
  open.on_resume([dp](const DialogChanges&) { resume_view(*dp); });
  d.run_modal();
  stop_and_wait();
  spatiotemporal_channel_map.clear();
  spatiotemporal_channel_map.shrink_to_fit();
  drop_frame_base();
}
