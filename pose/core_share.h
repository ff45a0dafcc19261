#pragma once
// How many threads a short parallel scoring call should use on a machine that other processes share.
//
// A swarm generation scores its particles in well under a millisecond. When another process holds a
// core, a team thread that the kernel has parked keeps the whole team waiting at the region's end for
// a time slice (milliseconds), so two threads become many times slower than one. CoreShare times the
// calls it is given and keeps to the faster of "every thread" and "one thread", trying the other one
// now and then so that it notices when the cores are free again.

#include <array>

namespace veldor {

class CoreShare {
 public:
  /// Returns the thread count for the next call: 1 or `available` (the OpenMP thread limit).
  int threadsForNextCall(int available);

  /// Records that a call with `threads` threads did `work` units (any unit, the same for every call)
  /// in `seconds` of wall time.
  void record(int threads, double work, double seconds);

 private:
  static constexpr int kExploreEvery = 48;  // calls between trials of the option not in use
  static constexpr double kSmoothing = 0.3;  // weight of the newest rate in the running estimate

  int m_available = 0;
  long m_calls = 0;
  std::array<double, 2> m_rate{0.0, 0.0};  // work per second with one thread, with all threads
  std::array<bool, 2> m_measured{false, false};
};

/// Returns the calling thread's CoreShare: the optimiser scores from one thread, which keeps its own
/// measurements of how busy the machine is.
CoreShare& callingThreadCoreShare();

}  // namespace veldor
