// What veldor-batch reads from Slurm's clients: a partition's largest node from sinfo lines, and
// sbatch's memory sizes.

#include "tools/veldor-batch/slurm_cluster.h"

#include <gtest/gtest.h>

namespace veldor::batch {
namespace {

TEST(SlurmClusterTest, PartitionLimitsAreThoseOfItsLargestNode) {
  // Each sinfo line gives partition, cores and memory in MB. A '*' marks the default partition,
  // which an empty name selects, and a trailing '+' is dropped, so "256000+" reads as 256000.
  const std::string sinfo = "short* 2 21694\nshort* 8 64000\nlong 32 256000+\nlong 16 128000\ngpu 4+ 32000\n";
  const struct {
    const char* partition;
    bool found;
    const char* name;
    int cores;
    long memory;
  } cases[] = {{"", true, "short", 8, 64000},      {"long", true, "long", 32, 256000}, {"gpu", true, "gpu", 4, 32000},
               {"short", true, "short", 8, 64000}, {"none", false, "", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partition);
    // For short, the nodes 2/21694 and 8/64000 give limits of 8 cores and 64000 MB.
    const std::optional<PartitionLimits> limits = partitionLimits(sinfo, c.partition);
    ASSERT_EQ(limits.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(limits->partition, c.name);
    EXPECT_EQ(limits->cores, c.cores);
    EXPECT_EQ(limits->memoryMb, c.memory);
  }
  EXPECT_FALSE(partitionLimits("long 32 256000\n", "").has_value()) << "no default partition";
}

TEST(SlurmClusterTest, MemorySizesAsSbatchReadsThem) {
  // A bare number is megabytes. K divides by 1024 (2048K is 2), and G and T multiply by 1024 and
  // 1048576. A two-letter unit, empty text, a sign or a unit alone give -1.
  const std::pair<const char*, long> cases[] = {{"6G", 6144}, {"4000M", 4000}, {"4000", 4000}, {"2048K", 2},
                                                {"1T", 1048576}, {"6GB", -1}, {"", -1}, {"-1G", -1}, {"G", -1}};
  for (const auto& [text, megabytes] : cases) EXPECT_EQ(memoryMegabytes(text), megabytes) << text;
}

}  // namespace
}  // namespace veldor::batch
