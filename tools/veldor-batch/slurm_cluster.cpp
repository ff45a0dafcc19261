/*
 * Asks a Slurm cluster about itself by running its client programs (scontrol, sinfo, squeue)
 * through programOutput, and turns their text into limits, counts or a message.
 * queryPartitionLimits runs sinfo and hands its text to the pure parser partitionLimits.
 * memoryMegabytes reads sbatch --mem sizes. When a query fails it returns an empty optional and
 * fills `why`.
 */
#include "tools/veldor-batch/slurm_cluster.h"

#include "tools/veldor-batch/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace veldor::batch {

namespace {

// Time limit, in seconds, passed to every client call.
constexpr double kQuerySeconds = 30;

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // Empty output becomes "no output", so messages never end in empty parentheses.
  return line.empty() ? "no output" : line;
}

}  // namespace

std::string slurmReachability() {
  const auto [status, output] = programOutput({"scontrol", "ping"}, kQuerySeconds);
  if (status == 0 && output.find("is UP") != std::string::npos) return "";
  const char* conf = std::getenv("SLURM_CONF");
  // Exit status 127 is treated as the program not being found. Any other failure is reported with
  // the first line of scontrol's output.
  std::string why = status == 127 ? "scontrol is not in PATH (is this a Slurm login node?)"
                                  : "Slurm's controller does not answer (scontrol ping: " + firstLine(output) + ")";
  why += conf && *conf ? "; SLURM_CONF is " + std::string(conf)
                       : "; point the clients at the cluster's configuration: export SLURM_CONF=/path/to/slurm.conf";
  return why;
}

std::optional<PartitionLimits> partitionLimits(const std::string& sinfoLines, const std::string& partition) {
  std::istringstream lines(sinfoLines);
  std::string line;
  std::optional<PartitionLimits> found;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, cores, memory;
    if (!(fields >> name >> cores >> memory)) continue;
    // sinfo marks the default partition with a trailing '*'. The mark is stripped, so asking for
    // "debug" matches "debug*".
    const bool isDefault = !name.empty() && name.back() == '*';
    if (isDefault) name.pop_back();
    // An empty `partition` keeps only the lines marked as default; otherwise only exact name
    // matches are kept.
    if (partition.empty() ? !isDefault : name != partition) continue;
    if (!found) found = PartitionLimits{name, 0, 0};
    // With one line per node, cores and memory each take their own maximum over nodes, possibly
    // from different nodes. atoi/atol stop at a trailing '+'. For example, "gpu 32 190000" and
    // "gpu 64+ 380000" give 64 cores and 380000 MB.
    found->cores = std::max(found->cores, std::atoi(cores.c_str()));
    found->memoryMb = std::max(found->memoryMb, std::atol(memory.c_str()));
  }
  return found;
}

std::optional<PartitionLimits> queryPartitionLimits(const std::string& partition, std::string& why) {
  const auto [status, output] = programOutput({"sinfo", "-h", "-N", "-o", "%P %c %m"}, kQuerySeconds);
  if (status != 0) {
    why = "sinfo failed: " + firstLine(output);
    return std::nullopt;
  }
  std::optional<PartitionLimits> limits = partitionLimits(output, partition);
  if (!limits) {
    std::string names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      // Gathers the first field of each line for the message, so the user sees which partitions
      // exist.
      const std::string name = line.substr(0, line.find(' '));
      if (!name.empty() && names.find(name) == std::string::npos) names += (names.empty() ? "" : ", ") + name;
    }
    why = partition.empty() ? "the cluster has no default partition (give --partition; partitions: " + names + ")"
                            : "the cluster has no partition '" + partition + "' (partitions: " + names + ")";
  }
  return limits;
}

long memoryMegabytes(const std::string& text) {
  if (text.empty()) return -1;
  std::size_t used = 0;
  long value = 0;
  try {
    // `used` counts the characters stol parsed, and the rest is taken as the unit. "6.5G" parses
    // as 6 with unit ".5G", which gives -1.
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    return -1;
  }
  if (value < 0) return -1;
  const std::string unit = text.substr(used);
  if (unit.empty() || unit == "M" || unit == "m") return value;
  // Kilobytes round up: 1500K gives (1500+1023)/1024 = 2 MB, so the size never comes out smaller
  // than asked.
  if (unit == "K" || unit == "k") return (value + 1023) / 1024;
  if (unit == "G" || unit == "g") return value * 1024;
  if (unit == "T" || unit == "t") return value * 1024 * 1024;
  return -1;
}

std::optional<std::map<std::string, int>> queuedStates(const std::vector<std::string>& jobIds, std::string& why) {
  std::string list;
  for (const std::string& id : jobIds) list += (list.empty() ? "" : ",") + id;
  // -r lists each array element on its own line, so states are counted per element. -h drops the
  // header, and %T prints only the state.
  const auto [status, output] = programOutput({"squeue", "-h", "-r", "-j", list, "-o", "%T"}, kQuerySeconds);
  std::map<std::string, int> states;
  if (status != 0) {
    // Jobs that have left the queue make squeue fail with "Invalid job id": none of them is queued.
    if (output.find("Invalid job id") != std::string::npos) return states;
    why = status == 127 ? "squeue is not in PATH" : "squeue failed: " + firstLine(output);
    if (std::getenv("SLURM_CONF") == nullptr) why += " (is SLURM_CONF set to the cluster's configuration?)";
    return std::nullopt;
  }
  std::istringstream lines(output);
  std::string state;
  while (lines >> state) ++states[state];
  return states;
}

}  // namespace veldor::batch
