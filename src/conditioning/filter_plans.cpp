// Plans of the frequency-domain filters' transforms: estimated, or measured
// once per computer and rebuilt on every later run from the wisdom file.
// Reads and writes the wisdom file; holds FFTW's planner lock
// (fftw_planner_mutex) while it plans, imports or forgets.
#include "conditioning/filter_plans.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "conditioning/block_filter.h"
#include "core/message_log.h"
#include "numerics/fft.h"
#include "platform/run_log.h"
#include "platform/file_writer.h"

// Keeps one pair of forward and inverse transforms, built by the first get_filter_plans and handed
// out until forget_filter_plans destroys it. A wisdom file must be named before that first call,
// because existing plans are not rebuilt. The public functions take the planner lock; the helpers
// expect it to be held.
unsigned program_filter_plan_rigour = FFTW_MEASURE;

namespace {

// All under fftw_planner_mutex().
fftwf_plan forward_plan = nullptr;
fftwf_plan inverse_plan = nullptr;
std::string wisdom_file;  // "" = estimated plans, no file
unsigned file_rigour = FFTW_MEASURE;
// Counts each planning the stored wisdom could not supply, even one that then failed.
int n_timings = 0;

void destroy_plans() {
  if (forward_plan) fftwf_destroy_plan(forward_plan);
  if (inverse_plan) fftwf_destroy_plan(inverse_plan);
  forward_plan = inverse_plan = nullptr;
}

// Both transforms work in place on one buffer, whose contents planning may overwrite.
void plan_both(float* r, fftwf_complex* c, unsigned flags) {
  forward_plan = fftwf_plan_dft_r2c_1d(fft_block_points, r, c, flags);
  inverse_plan = fftwf_plan_dft_c2r_1d(fft_block_points, c, r, flags);
}

// Writes all wisdom gathered in the process, not just these two plans. FFTW allocates the text, so
// it is freed here.
void save_wisdom() {
  char* text = fftwf_export_wisdom_to_string();
  if (text == nullptr) return;
  std::string error;
  const bool saved = platform::write_file(wisdom_file, text, error);
  std::free(text);
  if (!saved)
    platform::run_log_write("Cannot save the filter transform timings in " + wisdom_file + " (" + error +
                            "): the next run times them again, and its filtered samples may differ in the last bits");
}

}  // namespace

void use_filter_plan_file(const std::string& wisdom_path, unsigned rigour) {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  wisdom_file = wisdom_path;
  file_rigour = rigour;
  std::error_code ec;
  if (wisdom_path.empty() || !std::filesystem::is_regular_file(wisdom_path, ec)) return;
  if (!fftwf_import_wisdom_from_filename(wisdom_path.c_str()))
    platform::run_log_write("The filter transform timings in " + wisdom_path +
                            " cannot be read: they will be taken again");
}

bool get_filter_plans(fftwf_plan& forward, fftwf_plan& inverse) {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  if (!forward_plan || !inverse_plan) {
    destroy_plans();
    // An in-place real transform needs room for half the points plus one complex values: 8 points
    // take 2 x 5 = 10 floats.
    float* r = fftwf_alloc_real(2 * (size_t(fft_block_half) + 1));
    fftwf_complex* c = reinterpret_cast<fftwf_complex*>(r);
    if (r && c) {
      if (wisdom_file.empty()) {
        plan_both(r, c, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
      } else {
        // The file's plans are exactly those of these flags.
        const unsigned flags = file_rigour | FFTW_DESTROY_INPUT;
        // With this flag FFTW returns null instead of timing when its wisdom lacks the plan.
        plan_both(r, c, flags | FFTW_WISDOM_ONLY);
        if (!forward_plan || !inverse_plan) {
          destroy_plans();
          if (file_rigour != FFTW_ESTIMATE) add_message("Timing the filter transforms on this computer (done once)");
          plan_both(r, c, flags);
          ++n_timings;
          if (forward_plan && inverse_plan) save_wisdom();
        }
      }
    }
    // The plans outlive this buffer, so callers must execute them on arrays of their own.
    if (r) fftwf_free(r);
    if (!forward_plan || !inverse_plan) destroy_plans();
  }
  forward = forward_plan;
  inverse = inverse_plan;
  return forward != nullptr && inverse != nullptr;
}

int filter_plan_timings() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  return n_timings;
}

std::string filter_plan_description() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  std::string d;
  for (fftwf_plan p : {forward_plan, inverse_plan}) {
    if (!p) return "";
    char* s = fftwf_sprint_plan(p);
    if (s) d += s;
    std::free(s);
    d += '\n';
  }
  return d;
}

// Plans handed out earlier become invalid. The file stays on disk, but with its name cleared the
// next plans are estimated.
void forget_filter_plans() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  destroy_plans();
  fftwf_forget_wisdom();
  wisdom_file.clear();
}
