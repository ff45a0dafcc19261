#include "pose/core_share.h"

namespace veldor {

int CoreShare::threadsForNextCall(int available) {
  if (available <= 1) return 1;
  if (available != m_available) {  // a new thread limit: measure afresh
    m_available = available;
    m_calls = 0;
    m_measured = {false, false};
  }
  ++m_calls;
  if (!m_measured[1]) return available;
  if (!m_measured[0]) return 1;
  const int best = m_rate[1] >= m_rate[0] ? 1 : 0;
  const int choice = m_calls % kExploreEvery == 0 ? 1 - best : best;
  return choice == 1 ? available : 1;
}

void CoreShare::record(int threads, double work, double seconds) {
  if (!(seconds > 0.0) || !(work > 0.0)) return;
  const int option = threads > 1 ? 1 : 0;
  const double rate = work / seconds;
  m_rate[option] = m_measured[option] ? (1.0 - kSmoothing) * m_rate[option] + kSmoothing * rate : rate;
  m_measured[option] = true;
}

CoreShare& callingThreadCoreShare() {
  thread_local CoreShare share;
  return share;
}

}  // namespace veldor
