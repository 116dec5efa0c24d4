// Text written on a window: text drawn once over a fresh picture sets its
// characters only, so the picture under its cell stays; text written
// again in place paints its cell (its own extent) in the window's
// background colour before its characters, so the label written again at
// the same place, as wide or wider, shows only the new text (straight,
// turned, on a white or a black picture); and the spatio-temporal view's
// time label, rewritten by every frame of the movie, reads as one label
// whatever its width.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "displays/spatiotemporal_view.h"
#include "displays/window_text.h"
#include "layout_test_support.h"
#include "platform/gui_thread.h"

namespace {

class WindowText : public LayoutDisplayTest {
 protected:
  // Sites at (0, 0) and (300, 60) µm (a 100 µm bar: its label sets the
  // proportional font) and cluster 1 on site 1, its template a falling ramp, in a window
  // from -0.6 to 1 ms.
  void one_cluster_from_minus_0_6_ms() {
    make_layout({{0, 0}, {300, 60}});
    template_window_start_ms = -0.6f;
    template_window_end_ms = 1.0f;
    make_cluster(1, {1});
    current_cluster = 1;
    for (int32_t p = 1; p <= n_template_points; ++p) cluster_templates.at(1, 1, p) = -float(p);
  }

  // Opens the view (dialog 211), runs body in it with the picture's height
  // H and the window's size, and closes it by OK.
  void in_view(const std::function<void(platform::Dialog&, int32_t H, int32_t ww, int32_t wh)>& body) {
    bool ran = false;
    responder.expect_dialog(211, [&](platform::Dialog& d) {
      ran = true;
      int32_t W = 0, H = 0, ww = 0, wh = 0;
      spatiotemporal_size(W, H);
      spatiotemporal_window_size(ww, wh);
      body(d, H, ww, wh);
      d.user_press(1);
    });
    spatiotemporal_view_dialog();
    EXPECT_TRUE(ran);
  }

  // The strip under the picture (rows H + 10 on, the time label's, across
  // the window) of two pictures: how many pixels differ, and how many are
  // ink (black) in the second.
  static std::pair<int32_t, int32_t> compare_strips(const platform::Canvas& a, const platform::Canvas& b, int32_t H,
                                                    int32_t ww, int32_t wh) {
    int32_t differ = 0, ink = 0;
    for (int y = H + 10; y < wh; ++y)
      for (int x = 0; x < ww; ++x) {
        differ += a.get_bgr(x, y) != b.get_bgr(x, y);
        ink += b.get_bgr(x, y) == 0;
      }
    return {differ, ink};
  }
};

TEST_F(WindowText, ALabelWrittenAgainInPlaceShowsOnlyTheNewText) {
  struct Case {
    const char* old_text;
    const char* new_text;
    int32_t rotation;
    int32_t picture;  // the colour the picture is cleared to
    int32_t ink;
  };
  const Case cases[] = {
      {"t=  0030 ms", "t=  0038 ms", 0, 0xFFFFFF, 0x000000},
      {"t=  0.35 ms", "t=  0.45 ms", 0, 0xFFFFFF, 0x000000},
      {"200 \xB5V", "100 \xB5V", 900, 0xFFFFFF, 0x000000},
      {"  17", "  14", 0, 0x000000, 0xFFFFFF},
      {"   4", "  17", 0, 0x000000, 0xFFFFFF},  // a wider text covers a narrower one
  };
  int32_t w = 200, h = 120;
  open_template_image_window(w, h);
  auto picture = [&](int32_t colour) {
    image_init(w, h);
    image_clear(colour);
    image_set_colour(colour ^ 0xFFFFFF);
    for (int32_t y = 1; y <= h; y += 3) {  // lines under the labels
      image_move_to(1, y);
      image_line_to(w, y);
    }
    image_show();
  };
  auto label = [&](const Case& c, const char* text) {
    window_set_font("t'Arial'h14w0pe");
    window_set_text_rotation(c.rotation);
    window_set_colour(c.ink);
    window_move_to(40, c.rotation == 0 ? 50 : 90);
    window_rewrite_text(text);
    window_set_text_rotation(0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_text);
    picture(c.picture);
    label(c, c.old_text);
    label(c, c.new_text);
    const platform::Canvas twice = canvas(template_image_unit);
    picture(c.picture);
    label(c, c.new_text);
    const platform::Canvas once = canvas(template_image_unit);
    int32_t differ = 0, ink = 0, cell = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        differ += twice.get_bgr(x, y) != once.get_bgr(x, y);
        ink += once.get_bgr(x, y) == uint32_t(c.ink);
      }
    EXPECT_EQ(differ, 0);
    // The cell is the picture's own colour: on the lines' rows within the
    // label only that colour and the ink are left.
    picture(c.picture);
    const platform::Canvas bare = canvas(template_image_unit);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        cell += bare.get_bgr(x, y) != once.get_bgr(x, y) && once.get_bgr(x, y) == uint32_t(c.picture);
    EXPECT_GT(ink, 10);
    EXPECT_GT(cell, 10);
  }
}

// Text drawn once over a picture of lines (every third row, in the
// colour opposite the picture's) changes no pixel but its own ink: every
// pixel of the window is the picture's or the ink, whether the text is
// written alone or in a batch, straight or turned. The lines crossing the
// label's box are still there, ink aside.
TEST_F(WindowText, TextDrawnOnceLeavesThePictureUnderIt) {
  struct Case {
    const char* text;
    int32_t rotation;
    int32_t picture;
    int32_t ink;
    bool batch;
  };
  const Case cases[] = {
      {"  10 ms", 0, 0xFFFFFF, 0x000000, false},
      {"   3", 0, 0xFFFFFF, 0x0000FF, true},
      {"200 \xB5V", 900, 0xFFFFFF, 0x000000, false},
      {"  17", 0, 0x000000, 0xFFFFFF, true},
  };
  int32_t w = 200, h = 120;
  open_template_image_window(w, h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t line_colour = 0x808080;
    image_init(w, h);
    image_clear(c.picture);
    image_set_colour(line_colour);
    for (int32_t y = 1; y <= h; y += 3) {
      image_move_to(1, y);
      image_line_to(w, y);
    }
    image_show();
    const platform::Canvas bare = canvas(template_image_unit);
    window_set_font("t'Arial'h14w0pe");
    window_set_text_rotation(c.rotation);
    window_set_colour(c.ink);
    const int32_t x0 = 40, y0 = c.rotation == 0 ? 50 : 90;
    if (c.batch) {
      window_out_texts({::WindowText{x0, y0, c.text}});
    } else {
      window_move_to(x0, y0);
      window_out_text(c.text);
    }
    window_set_text_rotation(0);
    const platform::Canvas labelled = canvas(template_image_unit);
    int32_t other = 0, ink = 0, lines_kept = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t was = bare.get_bgr(x, y), is = labelled.get_bgr(x, y);
        ink += is == uint32_t(c.ink) && is != was;
        other += is != was && is != uint32_t(c.ink);
        lines_kept += is == uint32_t(line_colour) && std::abs(x - x0) < 24 && std::abs(y - y0) < 24;
      }
    EXPECT_GT(ink, 10);
    EXPECT_EQ(other, 0);
    EXPECT_GT(lines_kept, 100);
  }
}

// In exclusive-or mode only the characters are drawn: writing the same
// text twice leaves the window as it was.
TEST_F(WindowText, ExclusiveOrTextHasNoCell) {
  int32_t w = 120, h = 60;
  open_template_image_window(w, h);
  const platform::Canvas before = canvas(template_image_unit);
  window_set_font("t'Arial'h14w0pe");
  window_set_colour(0xFFFF00);
  platform::with_unit_canvas(template_image_unit, [](platform::Canvas&, platform::Pen& p) {
    p.mode = platform::WriteMode::exclusive_or;
  });
  window_move_to(10, 10);
  window_rewrite_text("12");
  EXPECT_NE(canvas(template_image_unit).pixels, before.pixels);
  window_rewrite_text("12");
  EXPECT_EQ(canvas(template_image_unit).pixels, before.pixels);
  platform::with_unit_canvas(template_image_unit, [](platform::Canvas&, platform::Pen& p) {
    p.mode = platform::WriteMode::copy;
  });
}

// A frame drawn by another thread than the one that drew the frame before
// (as the movie's frames are) writes its time label on the same strip.
// At 20 kHz from -0.6 ms the first sample is trunc(-0.6 x 20000 / 1000) =
// -12: the frame at t = 2 is at (-12 - 1 + 2) / 20 = -0.55 ms, written
// " -0.55", and the one at t = 33 at (-12 - 1 + 33) / 20 = 1 ms, written
// "     1", a narrower text. After the second the strip shows exactly what
// the window thread draws for that frame.
TEST_F(WindowText, FrameFromAnotherThreadReplacesTheTimeLabel) {
  one_cluster_from_minus_0_6_ms();
  in_view([&](platform::Dialog& d, int32_t H, int32_t ww, int32_t wh) {
    d.user_set_int(id_st_time, 2);
    EXPECT_EQ(d.get_text(id_st_time_ms), " -0.55");
    d.set_int(id_st_time, 33);
    std::thread other([&d] { draw_spatiotemporal_frame(d); });
    other.join();
    EXPECT_EQ(d.get_text(id_st_time_ms), "     1");
    const platform::Canvas from_other = canvas(template_image_unit);
    d.user_set_int(id_st_time, 33);
    const platform::Canvas from_window = canvas(template_image_unit);
    const auto [differ, ink] = compare_strips(from_other, from_window, H, ww, wh);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(ink, 10);
  });
}

// Play in the spatio-temporal view: the movie's frames (drawn in its own
// thread, from a picture of the window taken at its first frame) each
// write the time label at the same place. After a stop the label reads as
// the same frame's label drawn by the window thread on a clean picture.
TEST_F(WindowText, MovieTimeLabelReadsAsOneLabel) {
  one_cluster_from_minus_0_6_ms();
  in_view([&](platform::Dialog& d, int32_t H, int32_t ww, int32_t wh) {
    d.user_press(id_st_play);
    platform::pump_until([&] { return d.get_int(id_st_time) >= 6; }, std::chrono::seconds(60));
    d.user_press(id_st_stop);
    platform::pump_until([] { return !spatiotemporal_movie_running(); }, std::chrono::seconds(60));
    ASSERT_FALSE(spatiotemporal_movie_running());
    const int32_t t = d.get_int(id_st_time);
    ASSERT_GE(t, 6);
    const platform::Canvas played = canvas(template_image_unit);
    d.user_set_int(id_st_time, t);
    const platform::Canvas drawn = canvas(template_image_unit);
    const auto [differ, ink] = compare_strips(played, drawn, H, ww, wh);
    EXPECT_EQ(differ, 0) << "frame " << t;
    EXPECT_GT(ink, 10);
    if (const char* dir = std::getenv("BW_WINDOW_TEXT_PNG_DIR")) {
      played.save_png(std::string(dir) + "/movie_stopped.png");
      drawn.save_png(std::string(dir) + "/frame_redrawn.png");
    }
  });
}

}  // namespace
