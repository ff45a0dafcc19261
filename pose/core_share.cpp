#include "pose/core_share.h"

#include <algorithm>

namespace veldor {

int CoreShare::threadsForNextCall(int available) {
  if (available <= 1) return 1;
  if (available != m_available) {  // a new thread limit: measure afresh
    m_available = available;
    m_sinceTrial = 0;
    m_interval = kFirstTrialAfter;
    m_trial = -1;
    m_measured = {false, false};
  }
  if (!m_measured[1]) return available;
  if (!m_measured[0]) return 1;
  int choice = best();
  if (++m_sinceTrial >= m_interval) {
    m_sinceTrial = 0;
    m_trial = 1 - choice;
    choice = m_trial;
  }
  return choice == 1 ? available : 1;
}

void CoreShare::record(int threads, double work, double seconds) {
  if (!(seconds > 0.0) || !(work > 0.0)) return;
  const int option = threads > 1 ? 1 : 0;
  const double rate = work / seconds;
  if (option == m_trial) {
    // A trial measures the machine as it is now: its figure replaces the old one. Trials that keep
    // losing come ever more rarely, so a busy machine pays for them less and less.
    m_rate[option] = rate;
    m_trial = -1;
    m_interval = best() == option ? kFirstTrialAfter : std::min(2 * m_interval, kLongestTrialInterval);
  } else {
    m_rate[option] = m_measured[option] ? (1.0 - kSmoothing) * m_rate[option] + kSmoothing * rate : rate;
  }
  m_measured[option] = true;
}

int CoreShare::best() const { return m_rate[1] >= m_rate[0] ? 1 : 0; }

CoreShare& callingThreadCoreShare() {
  thread_local CoreShare share;
  return share;
}

}  // namespace veldor
