#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <filesystem>

#include <QFont>
#include <QFontInfo>

#include "platform/headless/headless.h"
#include "platform/platform.h"

using namespace platform;

namespace {
class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogTemplate t;
    std::string err;
    ASSERT_TRUE(parse_dialog_template(
        "dialog 9001 \"Worker test\" 200 100\n"
        "button 1100 \"Start\" row=0 col=0\n"
        "button 1 \"Done\" row=0 col=1\n"
        "progress 1045 \"\" row=1 col=0 colspan=2\n"
        "edit 1002 \"\" row=2 col=0 readonly\n"
        "spin 1003 \"\" row=3 col=0 buddy=1004 min=1 max=5\n"
        "edit 1004 \"\" row=3 col=1\n"
        "radio 1010 \"a\" row=4 col=0 group=1\n"
        "radio 1011 \"b\" row=4 col=1 group=1\n",
        t, err))
        << err;
    register_dialog_template(t);
    set_front_end(&fe_);
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    set_front_end(nullptr);
  }
  headless::ScriptedResponder responder_;
  headless::HeadlessFrontEnd fe_{&responder_};
};
}  // namespace

// A worker reports progress into a modal dialog and asks a Yes/No question
// while the dialog runs; the dialog refuses to close until the worker ends.
TEST_F(LayerTest, WorkerWritesProgressAndAsksWhileDialogIsModal) {
  std::atomic<int> answer{0};
  Dialog dlg;
  ASSERT_TRUE(dlg.init(9001));
  dlg.set_callback(1100, [&](Dialog& d, int, int) {
    d.set_busy(true);
    d.set_enabled(1100, false);
    start_worker("test", [&d, &answer] {
      d.set_range(1045, 0, 100);
      for (int i = 1; i <= 10; ++i) d.set_int(1045, i * 10);
      d.set_text(1002, "half way");
      answer = message_box("Go on?", "Question", mb_yes_no | mb_icon_question);
      d.set_enabled(1100, true);
      d.set_busy(false);
    });
  });
  responder_.expect_message_box(answer_yes, "Go on?");
  responder_.expect_dialog(9001, [&](Dialog& d) {
    EXPECT_TRUE(d.user_press(1100));
    EXPECT_FALSE(d.user_press(1));   // Done refused while the worker runs
    EXPECT_FALSE(d.user_cancel());   // and so is Escape
    ASSERT_TRUE(pump_until([&] { return n_running_workers() == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(d.user_press(1));
  });
  EXPECT_EQ(dlg.run_modal(), 1);
  EXPECT_EQ(answer.load(), answer_yes);
  EXPECT_EQ(dlg.get_int(1045), 100);
  EXPECT_EQ(dlg.get_text(1002), "half way");
  EXPECT_TRUE(dlg.is_enabled(1100));
}

// A dialog whose Cancel callback ends its worker and waits for it: Escape
// (and the close box) reaches that callback while the dialog is busy, which
// stops the worker and closes the dialog, while a button that closes the
// dialog without a callback stays refused. Any other busy dialog refuses
// Escape until its worker has ended.
TEST_F(LayerTest, EscapeReachesACancelThatEndsTheWork) {
  for (const bool cancel_ends_work : {true, false}) {
    SCOPED_TRACE(cancel_ends_work ? "cancel ends the work" : "plain busy dialog");
    std::atomic<bool> stop{false}, worker_ended{false};
    int cancels = 0;
    bool ended_when_closed = false;
    Dialog dlg;
    ASSERT_TRUE(dlg.init(9001));
    dlg.set_cancel_ends_work(cancel_ends_work);
    dlg.set_callback(1100, [&](Dialog& d, int, int) {
      d.set_busy(true);
      start_worker("test", [&d, &stop, &worker_ended] {
        while (!stop.load()) sleep_ms(1);
        d.set_busy(false);
        worker_ended = true;
      });
    });
    dlg.set_callback(2, [&](Dialog& d, int, int) {
      ++cancels;
      stop = true;
      pump_until([&] { return worker_ended.load(); }, std::chrono::seconds(60));
      ended_when_closed = worker_ended.load();
      d.close(2);
    });
    responder_.expect_dialog(9001, [&](Dialog& d) {
      ASSERT_TRUE(d.user_press(1100));
      ASSERT_TRUE(d.busy());
      EXPECT_FALSE(d.user_press(1)) << "Done closes without a callback: refused while busy";
      EXPECT_EQ(d.user_cancel(), cancel_ends_work);
      EXPECT_EQ(cancels, cancel_ends_work ? 1 : 0);
      EXPECT_EQ(d.is_running(), !cancel_ends_work);
      if (!d.is_running()) return;
      stop = true;
      EXPECT_TRUE(pump_until([&] { return worker_ended.load(); }, std::chrono::seconds(60)));
      EXPECT_TRUE(d.user_cancel());
    });
    EXPECT_EQ(dlg.run_modal(), 2);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(ended_when_closed);
    ASSERT_TRUE(pump_until([] { return n_running_workers() == 0; }, std::chrono::seconds(60)));
  }
}

// A dialog placed beside another that is open: its corner at the offset
// asked for, kept on the screen; without a hint, or beside a dialog that
// has not been shown, the front end's own place.
TEST_F(LayerTest, PlacementBesideAnotherDialog) {
  const int x0 = headless::headless_dialog_x, y0 = headless::headless_dialog_y;
  // (dx, dy) -> the corner the inner dialog gets
  struct Case {
    int dx, dy, x, y;
  };
  for (Case c : {Case{20, -170, x0 + 20, y0 - 170}, Case{-x0 - 50, 15, 0, y0 + 15}, Case{5, -y0 - 1, x0 + 5, 0}}) {
    Dialog outer, inner;
    ASSERT_TRUE(outer.init(9001));
    ASSERT_TRUE(inner.init(9001));
    inner.set_placement(outer, c.dx, c.dy);
    int x = -1, y = -1;
    EXPECT_FALSE(inner.placement(x, y)) << "the other dialog is not on screen yet";
    outer.set_callback(1100, [&](Dialog&, int, int) { inner.run_modal(); });
    responder_.expect_dialog(9001, [](Dialog& d) {
      d.user_press(1100);
      d.user_press(1);
    });
    responder_.expect_dialog(9001, [&](Dialog& d) {
      int px = 0, py = 0;
      ASSERT_TRUE(d.screen_position(px, py));
      EXPECT_EQ(px, c.x) << c.dx << " " << c.dy;
      EXPECT_EQ(py, c.y) << c.dx << " " << c.dy;
      d.user_press(1);
    });
    outer.run_modal();
    EXPECT_TRUE(outer.screen_position(x, y));
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
  }
}

TEST_F(LayerTest, ProgramWritesFireNoCallbacksUserActionsDo) {
  Dialog dlg;
  ASSERT_TRUE(dlg.init(9001));
  int spin_calls = 0, buddy_calls = 0;
  dlg.set_callback(1003, [&](Dialog&, int id, int type) {
    EXPECT_EQ(id, 1003);
    EXPECT_EQ(type, callback_changed);
    ++spin_calls;
  });
  dlg.set_callback(1004, [&](Dialog&, int, int) { ++buddy_calls; });
  dlg.set_int(1003, 3);
  dlg.set_text(1004, "3");
  EXPECT_EQ(spin_calls + buddy_calls, 0);
  EXPECT_TRUE(dlg.user_set_int(1003, 9));  // clamped to the range, written to the buddy
  EXPECT_EQ(dlg.get_int(1003), 5);
  EXPECT_EQ(dlg.get_text(1004), "5");
  EXPECT_EQ(spin_calls, 1);
  EXPECT_EQ(buddy_calls, 1);
  // Radios of one group are exclusive.
  dlg.set_logical(1010, true);
  EXPECT_TRUE(dlg.user_press(1011));
  EXPECT_FALSE(dlg.get_logical(1010));
  EXPECT_TRUE(dlg.get_logical(1011));
}

TEST_F(LayerTest, UnexpectedQuestionFailsLoudlyWithWhatWasAsked) {
  std::string reported;
  headless::set_failure_handler([&](const std::string& what) { reported = what; });
  int a = message_box("Delete everything?", "Careful", mb_yes_no);
  EXPECT_EQ(a, answer_no);
  EXPECT_NE(reported.find("Delete everything?"), std::string::npos);
  headless::set_failure_handler([](const std::string& what) { ADD_FAILURE() << "Unexpected question: " << what; });
  responder_.clear();
}

TEST(Canvas, XorDrawnTwiceLeavesTheCanvasUnchanged) {
  Canvas c;
  c.resize(40, 30, 0x123456);
  Canvas before = c;
  Pen p;
  p.mode = WriteMode::exclusive_or;
  p.colour_bgr = 0xFFFFFF;
  for (int pass = 0; pass < 2; ++pass) {
    canvas_rectangle(c, p, false, 2, 3, 30, 20);
    canvas_ellipse(c, p, false, 5, 5, 25, 25);
    p.x = 0, p.y = 0;
    canvas_line_to(c, p, 39, 29);
    if (pass == 0) {
      EXPECT_NE(c.pixels, before.pixels);
    }
  }
  EXPECT_EQ(c.pixels, before.pixels);
}

TEST(Canvas, DashedLineFollowsTheStyleMask) {
  Canvas c;
  c.resize(16, 1, 0);
  Pen p;
  p.colour_bgr = 0x0000FF;  // red
  p.line_style = 0xCCCC;    // two on, two off
  canvas_line_to(c, p, 15, 0);
  std::string seen;
  for (int x = 0; x < 16; ++x) seen += c.get_bgr(x, 0) ? '#' : '.';
  EXPECT_EQ(seen, "##..##..##..##..");
  EXPECT_EQ(c.pixel(0, 0), 0xFFFF0000u);  // stored as 0xFFRRGGBB
}

TEST(Canvas, TextIsDrawnInTheOptionStringFont) {
  Canvas c;
  c.resize(200, 60, 0);
  Pen p;
  p.font = "t'Arial'h20w0";
  p.x = 5;
  p.y = 5;
  ASSERT_TRUE(canvas_text(c, p, "Brindlewick"));
  int lit = 0;
  for (auto px : c.pixels) lit += (px & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 50);
  EXPECT_GT(canvas_text_extent(p, "Brindlewick"), canvas_text_extent(p, "Brin"));
  FontInfo fi = font_info("t'Courier'h12w8f");
  EXPECT_TRUE(fi.found);
  EXPECT_GE(fi.pixel_height, 10);
}

// The test programs draw text with their own fonts (tests/test_fonts.h):
// every face the program's pictures and dialogs name, also one the machine
// maps to a font of its own ("Arial" to Nimbus Sans where the URW fonts are
// installed), is DejaVu Sans, bold too.
TEST(Canvas, TestsDrawTextWithTheirOwnFonts) {
  for (const char* face : {"Arial", "Courier", "Helvetica", "Times New Roman", "Sans Serif"})
    for (const bool bold : {false, true}) {
      QFont f(face);
      f.setBold(bold);
      const QFontInfo used(f);
      EXPECT_EQ(used.family().toStdString(), "DejaVu Sans") << face << (bold ? " bold" : "");
      EXPECT_EQ(used.bold(), bold) << face;
    }
}

TEST(Text, Cp1252MicroSignRoundTrips) {
  std::string bytes = "\xB5V per bit";
  EXPECT_EQ(cp1252_to_utf8(bytes), "\xC2\xB5V per bit");
  EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(bytes)), bytes);
}

TEST(Workers, DenormalsAreFlushedInWorkersAndTheirOpenMPTeams) {
  std::atomic<bool> worker_ftz{false}, team_ftz{true};
  start_worker("ftz", [&] {
    worker_ftz = denormals_zero_enabled();
#pragma omp parallel
    {
      if (!denormals_zero_enabled()) team_ftz = false;
    }
  });
  ASSERT_TRUE(wait_for_workers(10000));
  EXPECT_TRUE(worker_ftz.load());
  EXPECT_TRUE(team_ftz.load());
}

// A worker's thread still tears down its thread-local state after its work
// is done; once wait_for_workers says every worker has ended, that teardown
// is over too (the exit sequence relies on it before the process unloads
// its libraries).
std::atomic<bool> g_teardown_over{false};
struct SlowTeardown {
  ~SlowTeardown() {
    sleep_ms(200);
    g_teardown_over = true;
  }
};

TEST(Workers, WaitingForWorkersIncludesTheirThreadsTeardown) {
  g_teardown_over = false;
  start_worker("teardown", [] {
    thread_local SlowTeardown state;
    (void)&state;
  });
  ASSERT_TRUE(wait_for_workers(10000));
  EXPECT_TRUE(g_teardown_over.load());
  // A worker started afterwards runs as before.
  std::atomic<bool> ran{false};
  start_worker("second", [&] { ran = true; });
  ASSERT_TRUE(wait_for_workers(10000));
  EXPECT_TRUE(ran.load());
}

// No exception leaves a worker: it is written to the run log, handed to
// the program's reporter and to the worker's own clean-up, and the worker
// counts as ended.
TEST(Workers, AnExceptionEndsOnlyItsWorker) {
  platform::run_log_clear();
  std::vector<std::string> reported;
  std::mutex m;
  platform::set_worker_failure_reporter([&](const std::string& name, const std::string& what) {
    std::lock_guard<std::mutex> lock(m);
    reported.push_back(name + ": " + what);
  });
  std::atomic<int> cleaned{0};
  int before = platform::n_running_workers();
  platform::start_worker("thrower", [] { throw std::runtime_error("bad value"); }, platform::Priority::normal,
                         [&](const std::string& what) { cleaned += what == "bad value"; });
  platform::start_worker("allocator", [] { throw std::bad_alloc(); }, platform::Priority::normal,
                         [&](const std::string& what) { cleaned += what == "not enough memory"; });
  ASSERT_TRUE(platform::pump_until([&] { return platform::n_running_workers() == before && cleaned == 2; },
                                   std::chrono::seconds(60)));
  std::lock_guard<std::mutex> lock(m);
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"allocator: not enough memory", "thrower: bad value"}));
  auto lines = platform::run_log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The thrower stopped: bad value"), lines.end());
  platform::set_worker_failure_reporter(nullptr);
}

// The run log keeps its lines in order, completes the last line, tells its
// observers and the front end, and at its limit of 100,000 lines drops the
// oldest tenth.
TEST(RunLog, KeepsLinesCompletesTheLastAndDropsTheOldestTenthAtItsLimit) {
  class Recorder : public headless::HeadlessFrontEnd {
   public:
    using HeadlessFrontEnd::HeadlessFrontEnd;
    void run_log_line(std::string_view line, uint32_t colour) override {
      lines.emplace_back(line);
      colours.push_back(colour);
    }
    void run_log_extend(std::string_view text) override { extended.emplace_back(text); }
    std::vector<std::string> lines, extended;
    std::vector<uint32_t> colours;
  };
  using Lines = std::vector<std::string>;
  headless::ScriptedResponder r;
  Recorder fe(&r);
  set_front_end(&fe);
  run_log_clear();
  Lines observed;
  const int observer = add_run_log_observer([&](const std::string& l) { observed.push_back(l); });
  const std::string with_nul("byte \0 inside", 14);
  run_log_extend_last_line("alone");  // on an empty log: a line of its own
  run_log_write("first");
  run_log_write_coloured("", 0x0000FF);
  run_log_write(with_nul);
  run_log_extend_last_line(" resumed");
  EXPECT_EQ(run_log_lines(), (Lines{"alone", "first", "", with_nul + " resumed"}));
  EXPECT_EQ(observed, (Lines{"alone", "first", "", with_nul, " resumed"}));
  EXPECT_EQ(fe.lines, (Lines{"first", "", with_nul}));
  EXPECT_EQ(fe.colours, (std::vector<uint32_t>{0, 0x0000FF, 0}));
  EXPECT_EQ(fe.extended, (Lines{"alone", " resumed"}));
  remove_run_log_observer(observer);
  run_log_write("unobserved");
  EXPECT_EQ(observed.size(), 5u);
  run_log_clear();
  EXPECT_TRUE(run_log_lines().empty());

  for (int i = 1; i <= 100000; ++i) run_log_write("line " + std::to_string(i));
  EXPECT_EQ(run_log_lines().size(), 100000u);
  run_log_extend_last_line("!");
  run_log_write("one more");
  const Lines kept = run_log_lines();
  ASSERT_EQ(kept.size(), 90001u);
  for (size_t i = 0; i + 1 < 90000; ++i) ASSERT_EQ(kept[i], "line " + std::to_string(i + 10001)) << i;
  EXPECT_EQ(kept[89999], "line 100000!");
  EXPECT_EQ(kept.back(), "one more");
  run_log_clear();
  set_front_end(nullptr);
}

TEST(GuiThread, PostedOnceWaitsInTheQueueOncePerKey) {
  headless::ScriptedResponder r;
  headless::HeadlessFrontEnd fe(&r);
  set_front_end(&fe);
  int a_runs = 0, b_runs = 0;
  const int a_key = 0, b_key = 0;
  // A thread hands over 1000 results while the GUI does nothing: one call
  // per key waits, and it runs once.
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) post_to_gui_once(&a_key, [&] { ++a_runs; });
    for (int i = 0; i < 3; ++i) post_to_gui_once(&b_key, [&] { ++b_runs; });
  });
  worker.join();
  fe.process_events(50);
  EXPECT_EQ(a_runs, 1);
  EXPECT_EQ(b_runs, 1);
  // Once it has run, the next one is queued again; one posted while the
  // call runs (a result handed over meanwhile) is queued too.
  post_to_gui_once(&a_key, [&] {
    ++a_runs;
    post_to_gui_once(&a_key, [&] { a_runs += 10; });
  });
  fe.process_events(50);
  EXPECT_EQ(a_runs, 12);
  // A call left in the queue of a front end that is no longer in use does
  // not hold back the next one on the new front end.
  post_to_gui_once(&b_key, [&] { b_runs += 100; });
  headless::HeadlessFrontEnd next(&r);
  set_front_end(&next);
  post_to_gui_once(&b_key, [&] { b_runs += 10; });
  next.process_events(50);
  EXPECT_EQ(b_runs, 11);
  set_front_end(nullptr);
}

TEST(Menus, ChosenItemsRunOnTheGuiThreadByLabelOrRoutine) {
  headless::ScriptedResponder r;
  headless::HeadlessFrontEnd fe(&r);
  set_front_end(&fe);
  int runs = 0;
  Menu file{"&File", {}};
  file.items.push_back({"&Open a recording file", "open_recording_menu", [&] { ++runs; }});
  file.items.push_back({"", "", nullptr, true});
  file.items.push_back({"E&xit", "exit_program", [&] { runs += 10; }, false, false, false});
  set_menu_bar({file});
  EXPECT_TRUE(choose_menu_item("File", "Open a recording file"));
  EXPECT_TRUE(choose_menu_routine("open_recording_menu"));
  EXPECT_FALSE(choose_menu_item("File", "Exit"));  // greyed
  EXPECT_FALSE(choose_menu_item("File", "Nothing"));
  pump_until([&] { return runs == 2; }, std::chrono::seconds(60));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(insert_menu_item(1, 4, {"&1: a.ns5", "open_recent_file", nullptr}));
  EXPECT_FALSE(insert_menu_item(1, 9, {"x", "", nullptr}));
  EXPECT_EQ(menu_bar()[0].items.size(), 4u);
  set_menu_bar({});
  set_front_end(nullptr);
}

TEST_F(LayerTest, SaveBitmapWritesTheFocusedWindowAndPrintTakesItsPicture) {
  namespace fs = std::filesystem;
  fs::path target = fs::temp_directory_path() / ("bw_bitmap_" + std::to_string(::getpid()));
  fs::remove(target.string() + ".bmp");
  UnitConfig cfg;
  cfg.width = 32;
  cfg.height = 16;
  cfg.background_bgr = 0x00FF00;
  ASSERT_TRUE(open_unit(77, cfg));
  focus_unit(77);
  responder_.expect_file_dialog(target.string());  // no extension: .bmp is added
  EXPECT_TRUE(save_active_window_bitmap());
  EXPECT_TRUE(fs::exists(target.string() + ".bmp"));
  EXPECT_GT(fs::file_size(target.string() + ".bmp"), 32u * 16u * 3u);
  EXPECT_TRUE(print_active_window());
  EXPECT_EQ(fe_.printed().width, 32);
  responder_.expect_file_dialog("");  // cancelled: nothing written
  EXPECT_FALSE(save_active_window_bitmap());
  close_unit(77);
  EXPECT_FALSE(print_active_window());
  fs::remove(target.string() + ".bmp");
}

TEST_F(LayerTest, CursorShapeBelongsToItsWindowAndEndsWithIt) {
  UnitConfig cfg;
  ASSERT_TRUE(open_unit(78, cfg));
  EXPECT_EQ(unit_cursor(78), CursorShape::arrow);
  set_unit_cursor(78, CursorShape::region_select);
  EXPECT_EQ(unit_cursor(78), CursorShape::region_select);
  close_unit(78);
  set_unit_cursor(78, CursorShape::hand);  // no window: ignored
  EXPECT_EQ(unit_cursor(78), CursorShape::arrow);
}
