#pragma once
// Brute-force, mutually consistent nearest-neighbour matching of descriptor rows with a distance-ratio
// test in both directions.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Returns the matches (queryIdx = row of `query`, trainIdx = row of `train`, imgIdx -1, distance 0)
/// in increasing query order. A query row i matches train row j when j is its nearest train row, the
/// nearest squared distance is below r²·(second nearest) with r = 0.5 when `strict`, else 0.8, and
/// the same holds from train row j back over the query rows, whose nearest must be i. With
/// `scaleBy255` both matrices are multiplied by 255 first (on copies). Any depth is read as float.
/// The result equals matchDescriptorsSequential() exactly, for any number of threads.
std::vector<cv::DMatch> matchDescriptors(const cv::Mat& query, const cv::Mat& train, bool scaleBy255, bool strict);

/// The plain definition of matchDescriptors(): for each query row in increasing order a forward
/// search over the train rows in increasing order, then a reverse search from the chosen train row
/// over the query rows from the last down to the first. Squared distances accumulate in double; a
/// candidate is abandoned once a partial sum after component 0, 8, 16, … exceeds the second-best
/// distance so far truncated to an integer. Slow; kept as the reference for tests and benchmarks.
std::vector<cv::DMatch> matchDescriptorsSequential(const cv::Mat& query, const cv::Mat& train, bool scaleBy255,
                                                   bool strict);

}  // namespace veldor
