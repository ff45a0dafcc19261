/*
 * Lowers this process's scheduling priority and never raises it.
 */
#include "app/process_priority.h"

#include <sys/resource.h>

#include <cerrno>

namespace veldor {

void lowerProcessPriority() {
  // errno is cleared because getpriority may return -1 on success.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, 0);
  if (errno != 0 || current >= kBelowNormalNiceness) return;
  (void)setpriority(PRIO_PROCESS, 0, kBelowNormalNiceness);
}

}  // namespace veldor
