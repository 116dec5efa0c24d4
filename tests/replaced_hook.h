// A hook (one member of a hook table, a whole table, or any other global a
// test replaces) replaced for the life of the object: the destructor puts
// back what was there. The test entry checks after every test that each
// hook table member holds the routine it held before the test.
//
//   ReplacedHook flags(work_file_steps.recompute_pair_overlap_flags, [&] { ... });
//   ReplacedHook keep(work_file_steps);  // whatever the test does to it
#pragma once

#include <type_traits>
#include <utility>

template <class T>
class ReplacedHook {
 public:
  explicit ReplacedHook(T& slot) : slot_(slot), saved_(slot) {}
  ReplacedHook(T& slot, std::type_identity_t<T> replacement) : slot_(slot), saved_(slot) {
    slot_ = std::move(replacement);
  }
  ~ReplacedHook() { slot_ = std::move(saved_); }
  ReplacedHook(const ReplacedHook&) = delete;
  ReplacedHook& operator=(const ReplacedHook&) = delete;

 private:
  T& slot_;
  T saved_;
};
