/*
 * Tests the SURF detector and descriptor on synthetic images. Blobs must be found at their centre
 * with a size proportional to their spread, and the mask must limit detection. describeSurf must
 * drop keypoints it cannot describe while keeping rows aligned with those it keeps. Descriptors of
 * the same structure must stay close under rotation or a 10 percent scale change. The last test
 * matches a rotated fundus-like image and recovers the turn from matched positions.
 * detectionParameters yield 128-value descriptors and descriptionParameters 64-value ones.
 */
#include "imaging/descriptor_matcher.h"
#include "imaging/surf.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldor {
namespace {

using testing::fundusLikeImage;

// The settings used for detection and for description of control points.
SurfParameters detectionParameters() { return SurfParameters{40.0, 4, 2, true, false}; }
SurfParameters descriptionParameters() { return SurfParameters{}; }

// A gray image with bright Gaussian blobs of the given standard deviations at the given centres.
cv::Mat blobImage(const std::vector<cv::Point2f>& centres, const std::vector<float>& sigmas) {
  // A background of 20 plus a peak of 200 keeps a lone blob at 220, below the 8-bit ceiling;
  // overlapping blobs would saturate in the conversion.
  cv::Mat image(256, 256, CV_32F, cv::Scalar(20.0f));
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      for (size_t k = 0; k < centres.size(); ++k) {
        const float dx = x - centres[k].x, dy = y - centres[k].y;
        image.at<float>(y, x) += 200.0f * std::exp(-(dx * dx + dy * dy) / (2.0f * sigmas[k] * sigmas[k]));
      }
    }
  }
  cv::Mat out;
  image.convertTo(out, CV_8U);
  return out;
}

cv::Point2f transformPoint(const cv::Matx23d& m, const cv::Point2f& p) {
  return cv::Point2f(static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)),
                     static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)));
}

TEST(Surf, FindsBlobsAtTheirPositionAndScale) {
  const std::vector<cv::Point2f> centres{{70, 70}, {170, 160}};
  // With the 5.6 ratio checked below, these spreads should give sizes near 16.8 and 39.2.
  const std::vector<float> sigmas{3.0f, 7.0f};
  const std::vector<cv::KeyPoint> keypoints = detectSurf(blobImage(centres, sigmas), cv::Mat(), detectionParameters());
  for (size_t k = 0; k < centres.size(); ++k) {
    const auto nearest = std::min_element(keypoints.begin(), keypoints.end(), [&](const auto& a, const auto& b) {
      return cv::norm(a.pt - centres[k]) < cv::norm(b.pt - centres[k]);
    });
    ASSERT_NE(nearest, keypoints.end());
    EXPECT_LT(cv::norm(nearest->pt - centres[k]), 1.0) << "blob " << k;
    // The response to a Gaussian blob of deviation s peaks where the middle lobe (L/3) about spans
    // the blob's inflection points (2s): the same ratio L/s for every blob size.
    EXPECT_NEAR(nearest->size / sigmas[k], 5.6, 0.5) << "blob " << k << " size " << nearest->size;
    // The smaller blob must come from the first octave and the larger from the second.
    EXPECT_EQ(nearest->octave, k == 0 ? 0 : 1);
  }
}

TEST(Surf, MaskRestrictsDetection) {
  const cv::Mat image = blobImage({{70, 70}, {170, 160}}, {4.0f, 4.0f});
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  // Only the blob at (170, 160) lies in this square, which spans columns 120 to 219 and rows 110
  // to 209.
  mask(cv::Rect(120, 110, 100, 100)).setTo(255);
  const auto keypoints = detectSurf(image, mask, detectionParameters());
  ASSERT_FALSE(keypoints.empty());
  for (const auto& k : keypoints) EXPECT_GT(mask.at<uchar>(cvRound(k.pt.y), cvRound(k.pt.x)), 0);
}

TEST(Surf, DescriptorKeepsKeypointsAndRowsAligned) {
  const cv::Mat image = fundusLikeImage(256, 3);
  // The keypoints at (3, 3) and (250, 128) lie too close to the border to describe; the angle of
  // -1 marks the one at (100, 140) as having no orientation.
  std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(128, 128, 20, 30), cv::KeyPoint(3, 3, 20, 30),
                                      cv::KeyPoint(100, 140, 15, -1), cv::KeyPoint(250, 128, 9, 0)};
  // describeSurf edits keypoints in place, removing those it drops and filling in computed angles,
  // so keypoints and rows stay aligned.
  const cv::Mat descriptors = describeSurf(image, keypoints, descriptionParameters());
  ASSERT_EQ(keypoints.size(), 2u);  // the two near the border are dropped
  ASSERT_EQ(descriptors.rows, 2);
  EXPECT_EQ(descriptors.cols, 64);
  EXPECT_EQ(keypoints[0].pt, cv::Point2f(128, 128));
  EXPECT_EQ(keypoints[0].angle, 30.0f);  // a given angle is used as it is
  EXPECT_GE(keypoints[1].angle, 0.0f);   // a missing one is computed
  // Every descriptor row is normalised to unit length.
  for (int r = 0; r < descriptors.rows; ++r) EXPECT_NEAR(cv::norm(descriptors.row(r)), 1.0, 1e-5);
  std::vector<cv::KeyPoint> extendedKeypoints{cv::KeyPoint(128, 128, 20, 30)};
  EXPECT_EQ(describeSurf(image, extendedKeypoints, detectionParameters()).cols, 128);
}

// For keypoints of the original whose mapped position meets a keypoint of the transformed image,
// the descriptors of the pair must be much closer than descriptors of unrelated keypoints.
void expectStableDescriptors(double angleDegrees, double scale) {
  const cv::Mat image = fundusLikeImage(400, 11);
  const cv::Matx23d m = cv::getRotationMatrix2D(cv::Point2f(200, 200), angleDegrees, scale);
  cv::Mat moved;
  cv::warpAffine(image, moved, m, image.size(), cv::INTER_LINEAR);
  std::vector<cv::KeyPoint> k1 = detectSurf(image, cv::Mat(), detectionParameters());
  std::vector<cv::KeyPoint> k2 = detectSurf(moved, cv::Mat(), detectionParameters());
  const cv::Mat d1 = describeSurf(image, k1, descriptionParameters());
  const cv::Mat d2 = describeSurf(moved, k2, descriptionParameters());
  std::vector<double> paired, unrelated;
  for (size_t i = 0; i < k1.size(); ++i) {
    const cv::Point2f p = transformPoint(m, k1[i].pt);
    for (size_t j = 0; j < k2.size(); ++j) {
      // A pair needs the mapped position within 1.5 pixels and a size within 20 percent of the
      // scaled original; only the first such keypoint is taken.
      if (cv::norm(k2[j].pt - p) < 1.5 && std::abs(k2[j].size / (k1[i].size * scale) - 1.0) < 0.2) {
        paired.push_back(cv::norm(d1.row(static_cast<int>(i)), d2.row(static_cast<int>(j))));
        // (j · 7 + 3) modulo the count picks another keypoint of the moved image, giving a
        // baseline distance for unrelated descriptors.
        unrelated.push_back(cv::norm(d1.row(static_cast<int>(i)), d2.row(static_cast<int>((j * 7 + 3) % k2.size()))));
        break;
      }
    }
  }
  ASSERT_GE(paired.size(), 20u) << "repeatable keypoints of " << k1.size() << " and " << k2.size();
  std::nth_element(paired.begin(), paired.begin() + paired.size() / 2, paired.end());
  std::nth_element(unrelated.begin(), unrelated.begin() + unrelated.size() / 2, unrelated.end());
  // Medians keep a few pairs that meet the position test on different structure from deciding the
  // outcome.
  const double pairedMedian = paired[paired.size() / 2], unrelatedMedian = unrelated[unrelated.size() / 2];
  std::cout << "angle " << angleDegrees << " scale " << scale << ": " << paired.size() << " pairs, median distance "
            << pairedMedian << " vs " << unrelatedMedian << " unrelated\n";
  // Distances between unit-length descriptors lie between 0 and 2, so 0.3 is close, and the
  // unrelated median must be more than three times larger.
  EXPECT_LT(pairedMedian, 0.3);
  EXPECT_LT(pairedMedian * 3.0, unrelatedMedian);
}

TEST(Surf, DescriptorIsStableUnderRotation) { expectStableDescriptors(37.0, 1.0); }

TEST(Surf, DescriptorIsStableUnderATenPercentScaleChange) { expectStableDescriptors(0.0, 1.1); }

TEST(Surf, MatchingARotatedFundusImageRecoversTheRotation) {
  const cv::Mat image = fundusLikeImage(480, 5);
  const double angle = 25.0;
  const cv::Matx23d m = cv::getRotationMatrix2D(cv::Point2f(240, 240), angle, 1.0);
  cv::Mat rotated;
  cv::warpAffine(image, rotated, m, image.size(), cv::INTER_LINEAR);
  std::vector<cv::KeyPoint> k1 = detectSurf(image, cv::Mat(), detectionParameters());
  std::vector<cv::KeyPoint> k2 = detectSurf(rotated, cv::Mat(), detectionParameters());
  const cv::Mat d1 = describeSurf(image, k1, descriptionParameters());
  const cv::Mat d2 = describeSurf(rotated, k2, descriptionParameters());
  const auto matches = matchDescriptors(d1, d2, true, true);
  ASSERT_GE(matches.size(), 15u);
  int correct = 0;
  std::vector<double> turns;
  for (size_t a = 0; a < matches.size(); ++a) {
    const cv::Point2f p = k1[matches[a].queryIdx].pt, q = k2[matches[a].trainIdx].pt;
    // A match counts as correct when the rotation carries its reference point within 2 pixels of
    // its partner.
    if (cv::norm(transformPoint(m, p) - q) < 2.0) ++correct;
    for (size_t b = a + 1; b < matches.size(); ++b) {
      const cv::Point2f u = k1[matches[b].queryIdx].pt - p, v = k2[matches[b].trainIdx].pt - q;
      // Short baselines are skipped: 2 pixels of error over 20 pixels already turns the direction
      // by about 6 degrees.
      if (cv::norm(u) < 20.0) continue;
      double turn = (std::atan2(u.y, u.x) - std::atan2(v.y, v.x)) * 180.0 / CV_PI;
      // remainder brings the difference into [-180, 180], so a turn of 25 is not read as -335.
      turn = std::remainder(turn, 360.0);
      turns.push_back(turn);
    }
  }
  EXPECT_GE(correct, static_cast<int>(0.9 * matches.size())) << correct << " of " << matches.size();
  std::nth_element(turns.begin(), turns.begin() + turns.size() / 2, turns.end());
  // getRotationMatrix2D turns counter-clockwise on screen, i.e. towards negative image angles.
  EXPECT_NEAR(turns[turns.size() / 2], angle, 0.5);
}

}  // namespace
}  // namespace veldor
