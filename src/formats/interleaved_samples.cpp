// De-interleaving of 16-bit frames into the voltage record, shared by the
// readers of interleaved formats. The file is cut into pieces of whole
// frames of about 256 kB; the threads take runs of consecutive pieces,
// read each with pread into its own buffer (small enough to stay in the
// processor's cache while the channels are copied out of it) and write
// each channel's run of samples sequentially into its row, eight channels
// at a time through 8 x 8 transposes. Pieces write disjoint samples, so the
// result does not depend on which thread takes which piece. (Reading the
// file through mmap instead measured ten times slower here: every 4 kB of
// the mapping costs a page fault taken from user code.)
#include "formats/interleaved_samples.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "core/preferences.h"
#include "core/recording_model.h"

static_assert(std::endian::native == std::endian::little, "the sample files are little-endian");

namespace {

// Values per piece: whole frames of about 256 kB.
int64_t piece_values(int64_t C) { return std::max<int64_t>(1, 131072 / C) * C; }

// The layout checked against the record, with each file channel's row start.
struct Plan {
  int64_t C = 0;
  std::vector<int16_t*> row;  // sample 0 of the target row, or null when the channel is dropped
  int64_t first_sample = 1;
  int64_t frames_fit = 0;     // frames that fit between first_sample and the capacity
};

bool make_plan(const InterleavedSamples& src, Plan& plan, std::string& error) {
  const int64_t C = src.values_per_frame;
  if (C < 1) {
    error = "no values per frame";
    return false;
  }
  if (int64_t(src.channels.size()) != C) {
    error = "the channel list has " + std::to_string(src.channels.size()) + " entries for " + std::to_string(C) +
            " values per frame";
    return false;
  }
  if (src.n_frames < 0 || src.n_frames > std::numeric_limits<int64_t>::max() / C / 2) {
    error = "the frame count " + std::to_string(src.n_frames) + " is out of range";
    return false;
  }
  if (!voltage_data.allocated()) {
    error = "the voltage record is not allocated";
    return false;
  }
  const int64_t last = voltage_data.upper(0);
  if (src.first_sample < voltage_data.lower(0) || src.first_sample > last + 1) {
    error = "the first sample " + std::to_string(src.first_sample) + " is outside the voltage record";
    return false;
  }
  plan.C = C;
  plan.first_sample = src.first_sample;
  plan.frames_fit = last - src.first_sample + 1;
  plan.row.assign(size_t(C), nullptr);
  for (int64_t f = 0; f < C; ++f) {
    const int32_t r = src.channels[size_t(f)].row;
    if (r == 0) continue;
    if (r < voltage_data.lower(1) || r > voltage_data.upper(1)) {
      error = "file channel " + std::to_string(f + 1) + " goes to row " + std::to_string(r) +
              ", outside the voltage record";
      return false;
    }
    plan.row[size_t(f)] = voltage_data.ptr(0, r);
  }
  return true;
}

// count values of one channel, `stride` apart in `in`, converted into out[0 .. count-1].
void convert_run(int16_t* out, const int16_t* in, int64_t stride, int64_t count, const InterleavedChannel& ch) {
  switch (ch.conversion) {
    case SampleConversion::copy:
      for (int64_t i = 0; i < count; ++i) out[i] = in[i * stride];
      break;
    case SampleConversion::offset_binary:
      for (int64_t i = 0; i < count; ++i) out[i] = int16_t(uint16_t(in[i * stride]) ^ 0x8000u);
      break;
    case SampleConversion::rescale:
      for (int64_t i = 0; i < count; ++i) out[i] = rescaled_sample(in[i * stride], ch.scale, ch.reference);
      break;
  }
}

// Stores values first_value .. first_value + n - 1, one channel at a time
// (each row is written sequentially); frames beyond plan.frames_fit are
// dropped. Any start and length.
void store_values_by_channel(const Plan& plan, const std::vector<InterleavedChannel>& channels, const int16_t* v,
                             int64_t first_value, int64_t n) {
  const int64_t C = plan.C;
  for (int64_t p = 0; p < std::min(C, n); ++p) {
    const int64_t value = first_value + p;
    const int64_t f = value % C;
    int16_t* row = plan.row[size_t(f)];
    if (row == nullptr) continue;
    const int64_t frame = value / C;
    if (frame >= plan.frames_fit) continue;
    const int64_t count = std::min((n - p + C - 1) / C, plan.frames_fit - frame);
    convert_run(row + plan.first_sample + frame, v + p, C, count, channels[size_t(f)]);
  }
}

#if defined(__SSE2__)
// Eight samples rescaled as `rescaled` does each: the same single-precision
// product and quotient, truncated and saturated to the int16 range (a
// value that is not a number gives -32768).
inline __m128i rescaled_8(__m128i raw, float scale, float reference) {
  if (scale == reference) return raw;
  const __m128 s = _mm_set1_ps(scale), ref = _mm_set1_ps(reference);
  const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  auto four = [&](__m128i widened) {
    const __m128 v = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(widened), s), ref);
    // maxps gives its second operand when the first is not a number.
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, lowest), highest));
  };
  const __m128i low = four(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
  const __m128i high = four(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
  return _mm_packs_epi32(low, high);
}

// r[j] holds channels 0..7 of frame j; afterwards r[c] holds frames 0..7 of channel c.
inline void transpose_8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}
#endif

// Stores nf whole frames (w[0] is channel 1 of frame frame0), already
// limited to plan.frames_fit. Groups of eight channels go through 8 x 8
// transposes (one load and one store per eight values instead of one of
// each per value); the channels after the last group, and the frames after
// the last eight, one at a time.
void store_whole_frames(const Plan& plan, const std::vector<InterleavedChannel>& channels, const int16_t* w,
                        int64_t frame0, int64_t nf) {
  const int64_t C = plan.C;
  int64_t g = 0;
#if defined(__SSE2__)
  const int64_t nf8 = nf / 8 * 8;
  for (; g + 8 <= C; g += 8) {
    bool any = false;
    for (int c = 0; c < 8; ++c) any = any || plan.row[size_t(g + c)] != nullptr;
    if (!any) continue;
    int16_t* out[8];
    for (int c = 0; c < 8; ++c)
      out[c] = plan.row[size_t(g + c)] ? plan.row[size_t(g + c)] + plan.first_sample + frame0 : nullptr;
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    for (int64_t k = 0; k < nf8; k += 8) {
      __m128i r[8];
      for (int j = 0; j < 8; ++j) r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + (k + j) * C + g));
      transpose_8x8(r);
      for (int c = 0; c < 8; ++c) {
        if (out[c] == nullptr) continue;
        const InterleavedChannel& ch = channels[size_t(g + c)];
        if (ch.conversion == SampleConversion::copy) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + k), r[c]);
        } else if (ch.conversion == SampleConversion::offset_binary) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + k), _mm_xor_si128(r[c], flip));
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + k), rescaled_8(r[c], ch.scale, ch.reference));
        }
      }
    }
    for (int c = 0; c < 8; ++c)
      if (out[c] != nullptr) convert_run(out[c] + nf8, w + nf8 * C + g + c, C, nf - nf8, channels[size_t(g + c)]);
  }
#endif
  for (; g < C; ++g)
    if (plan.row[size_t(g)] != nullptr)
      convert_run(plan.row[size_t(g)] + plan.first_sample + frame0, w + g, C, nf, channels[size_t(g)]);
}

// Stores values first_value .. first_value + n - 1 (any start and length):
// the partial frames at either end value by value, the whole frames
// between them by store_whole_frames.
void store_piece(const Plan& plan, const std::vector<InterleavedChannel>& channels, const int16_t* v,
                 int64_t first_value, int64_t n) {
  const int64_t C = plan.C;
  const int64_t head = std::min(n, (C - first_value % C) % C);
  store_values_by_channel(plan, channels, v, first_value, head);
  const int64_t frame0 = (first_value + head) / C;
  const int64_t whole = (n - head) / C;
  const int64_t nf = std::max<int64_t>(0, std::min(whole, plan.frames_fit - frame0));
  if (nf > 0) store_whole_frames(plan, channels, v + head, frame0, nf);
  const int64_t tail = head + whole * C;
  store_values_by_channel(plan, channels, v + tail, first_value + tail, n - tail);
}

// Reads up to `bytes` at `offset`; the count read (short only at the end of
// the file), or -1 with errno set.
int64_t read_fully(int fd, void* buf, int64_t bytes, int64_t offset) {
  int64_t got = 0;
  while (got < bytes) {
    const ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, size_t(bytes - got), off_t(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool store_interleaved_values(const InterleavedSamples& layout, const int16_t* values, int64_t first_value,
                              int64_t n_values, std::string& error) {
  Plan plan;
  if (!make_plan(layout, plan, error)) return false;
  if (first_value < 0 || n_values < 0 || (n_values > 0 && values == nullptr)) {
    error = "the values to store are out of range";
    return false;
  }
  store_piece(plan, layout.channels, values, first_value, n_values);
  return true;
}

bool read_interleaved_samples(const InterleavedSamples& src, InterleavedReadResult& result) {
  result = InterleavedReadResult{};
  Plan plan;
  if (!make_plan(src, plan, result.error)) return false;
  const int64_t C = plan.C;
  result.values_wanted = src.n_frames * C;
  if (src.data_offset < 0) {
    result.error = "the samples start at a negative offset";
    return false;
  }

  const int fd = src.fd >= 0 ? src.fd : ::open(src.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::string("it cannot be opened: ") + std::strerror(errno);
    return false;
  }
  FileCloser closer{src.fd >= 0 ? -1 : fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = std::string("its size cannot be read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = "it is not a file";
    return false;
  }
  const int64_t size = int64_t(st.st_size);
  const int64_t in_file = size > src.data_offset ? (size - src.data_offset) / 2 : 0;
  // The values to read: those announced, as far as the file and the
  // record's capacity go.
  const int64_t fit = plan.frames_fit * C;
  const int64_t total = std::min({result.values_wanted, in_file, fit});
  if (total <= 0) {
    result.ok = true;
    return true;
  }
  const int64_t piece = piece_values(C);
  // Read-ahead pays off over more than one piece only.
  if (total > piece) ::posix_fadvise(fd, off_t(src.data_offset), off_t(2 * total), POSIX_FADV_SEQUENTIAL);
  // The record's memory for the samples to come is taken before the
  // de-interleaving, on all processors and in 2 MB pages: a first write to
  // each 4 kB page of a fresh record would otherwise cost a page fault in
  // the middle of the copying.
  int32_t first_row = std::numeric_limits<int32_t>::max(), last_row = 0;
  for (const InterleavedChannel& ch : src.channels)
    if (ch.row != 0) first_row = std::min(first_row, ch.row), last_row = std::max(last_row, ch.row);
  ready_record_for_filling(plan.first_sample, plan.first_sample + (total + C - 1) / C - 1, first_row, last_row);

  const int64_t n_pieces = (total + piece - 1) / piece;
  int n_threads = multi_threaded && n_pieces > 1 ? std::max(1, omp_get_max_threads()) : 1;
  n_threads = int(std::min<int64_t>(n_threads, n_pieces));

  std::vector<std::unique_ptr<int16_t[]>> buffers;
  try {
    // A file of less than one piece needs a buffer of its own size only;
    // what a buffer holds is read before it is used, so it is not cleared.
    for (int t = 0; t < n_threads; ++t)
      buffers.push_back(std::make_unique_for_overwrite<int16_t[]>(size_t(std::min(piece, total))));
  } catch (const std::bad_alloc&) {
    result.error = "there is not enough memory for the read buffers";
    return false;
  }

  // The first value that could not be read (a read error, or a file cut
  // while it was read): nothing from there on counts as read.
  std::mutex end_mutex;
  int64_t end_value = total;
  int read_errno = 0;
  std::mutex progress_mutex;
  int64_t values_done = 0;

  const auto read_piece = [&](int64_t k, int16_t* buf) {
    const int64_t first = k * piece;
    const int64_t want = std::min(piece, total - first);
    const int64_t got_bytes = read_fully(fd, buf, 2 * want, src.data_offset + 2 * first);
    const int64_t got = got_bytes < 0 ? 0 : got_bytes / 2;
    if (got < want) {
      std::lock_guard<std::mutex> lock(end_mutex);
      if (first + got < end_value) {
        end_value = first + got;
        read_errno = got_bytes < 0 ? errno : 0;
      }
    }
    store_piece(plan, src.channels, buf, first, got);
    if (src.progress) {
      std::lock_guard<std::mutex> lock(progress_mutex);
      values_done += want;
      try {
        src.progress(values_done, total);
      } catch (...) {
        // Progress is only shown; a failure to show it does not stop the read.
      }
    }
  };
  if (n_threads == 1) {
    // One thread: the pieces in order, without starting a parallel region
    // (which costs more than a short read itself).
    for (int64_t k = 0; k < n_pieces; ++k) read_piece(k, buffers[0].get());
  } else {
    // The threads take runs of eight consecutive pieces (2 MB of the file)
    // as they come free, each reading its run sequentially: on a busy
    // machine a thread that gets less processor time takes fewer runs,
    // rather than holding the others up at the end.
#pragma omp parallel for num_threads(n_threads) schedule(dynamic, 8)
    for (int64_t k = 0; k < n_pieces; ++k) read_piece(k, buffers[size_t(omp_get_thread_num())].get());
  }

  result.values_read = end_value;
  if (read_errno != 0) {
    result.error = std::string("it cannot be read: ") + std::strerror(read_errno);
    return false;
  }
  result.ok = true;
  return true;
}
