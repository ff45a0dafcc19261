#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>

// Every test program starts from the same random state, so a failure replays exactly.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::srand(12345);
  cv::theRNG().state = 12345;
  return RUN_ALL_TESTS();
}
