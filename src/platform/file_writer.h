// The one way the program writes a file: the new contents are streamed into
// a temporary file with a unique name in the target's folder, every write is
// checked, the file is flushed to disk (fsync) and only then renamed over
// the target, after which the folder is flushed too. Until the rename the
// old file stays as it was; after it the new one is complete. A writer that
// fails or is abandoned removes its temporary file. A process killed in the
// middle leaves only its temporary, which remove_leftover_temporaries (run
// at start-up on the program folder) takes away later.
//
//   platform::FileWriter w;
//   if (!w.open(path) || !w.write(bytes) || !w.commit()) report(w.error());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();  // abandons a file that was not committed
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates the temporary file beside path. False (with error()) when the
  // folder is missing or not writable.
  bool open(const std::string& path);
  // Appends bytes (buffered; large blocks go straight through). False once
  // any write has failed; later writes then do nothing.
  bool write(const void* data, std::size_t n);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Finishes the file: flush, fsync, close, rename over the target, fsync
  // of the folder. False on any failure: the target is as it was before and
  // the temporary file is gone.
  bool commit();
  // The first half of commit: flush, fsync and close the temporary file,
  // which stays beside the target, not yet renamed. A later commit() only
  // renames it; abandon() (or the destructor) removes it. Lets a writer of
  // several files rename none of them until all are complete. False on any
  // failure (the temporary file is then gone).
  bool finish();
  bool finished() const { return finished_; }
  // Drops the temporary file; the target stays as it was.
  void abandon();

  bool is_open() const { return fd_ >= 0; }
  bool failed() const { return !error_.empty(); }
  // Why the writer failed: what it was doing, the file, the system's reason.
  const std::string& error() const { return error_; }
  const std::string& target_path() const { return target_; }
  const std::string& temporary_path() const { return temporary_; }
  std::uint64_t bytes_written() const { return bytes_; }
  // Seconds that commit spent waiting for the disk (fsync of file and folder).
  double sync_seconds() const { return sync_seconds_; }

 private:
  bool flush_buffer();
  bool write_through(const char* p, std::size_t n);
  void fail(const std::string& what, int err);

  int fd_ = -1;
  bool finished_ = false;
  std::string target_, temporary_, error_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // of buffer_
  std::size_t buffered_ = 0;
  std::uint64_t bytes_ = 0;
  double sync_seconds_ = 0.0;
};

// The whole of bytes as the new contents of path, through a FileWriter.
// False with the writer's error text on failure (the old file stays).
bool write_file(const std::string& path, std::string_view bytes, std::string& error);

// Removes from folder the temporary files of writers whose process no
// longer runs. Returns how many were removed.
int remove_leftover_temporaries(const std::string& folder);
// Whether a file name is one of the writers' temporary names.
bool is_writer_temporary_name(const std::string& file_name);

// Test hook: every writer fails (as on a full disk) once this many bytes
// have gone to its file; a negative value (the default) never fails.
void set_write_failure_after_bytes_for_tests(std::int64_t n);

}  // namespace platform
