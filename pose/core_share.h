#pragma once
// How many threads a short parallel scoring call should use on a machine that other processes share.
//
// A swarm generation scores its particles in well under a millisecond. When another process holds a
// core, a team thread that the kernel has parked keeps the whole team waiting at the region's end for
// a time slice (milliseconds), so two threads become many times slower than one. CoreShare times the
// calls it is given and keeps to the faster of "every thread" and "one thread", trying the other one
// now and then so that it notices when the machine changes: after 48 calls, and twice as long after
// each trial the other count lost (up to 768 calls), so that on a busy machine the trials cost little.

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
  static constexpr int kFirstTrialAfter = 48;        // calls before a trial of the option not in use
  static constexpr int kLongestTrialInterval = 768;  // calls between trials that keep losing, at most
  static constexpr double kSmoothing = 0.3;          // weight of the newest rate in the running estimate

  int best() const;  // 1: all threads are faster lately, 0: one thread

  int m_available = 0;
  int m_sinceTrial = 0;
  int m_interval = kFirstTrialAfter;
  int m_trial = -1;  // the option being tried by the call in flight, -1 for none
  std::array<double, 2> m_rate{0.0, 0.0};  // work per second with one thread, with all threads
  std::array<bool, 2> m_measured{false, false};
};

/// Returns the calling thread's CoreShare: the optimiser scores from one thread, which keeps its own
/// measurements of how busy the machine is.
CoreShare& callingThreadCoreShare();

}  // namespace veldor
