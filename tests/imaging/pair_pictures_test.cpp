// The pictures by which a registered pair is checked by eye: the checkerboard and the blend of two
// images, uncovered pixels hatched, the test image drawn through a solved eye, the control points with
// their error vectors, and the thumbnails.

#include "geometry/camera_model.h"
#include "imaging/overlay_pictures.h"
#include "imaging/pair_pictures.h"
#include "synth/eye_rays.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <iostream>

namespace veldor {
namespace {

cv::Mat vec(float a, float b, float c) { return (cv::Mat_<float>(1, 3) << a, b, c); }

bool isHatch(const cv::Vec3b& pixel) { return pixel == cv::Vec3b::all(150) || pixel == cv::Vec3b::all(90); }

TEST(OverlayPictures, CheckerboardAlternatesAndBlendIsGreyWhereImagesAgree) {
  cv::Mat reference(64, 64, CV_8UC3, cv::Scalar(10, 20, 30));
  cv::Mat registered(64, 64, CV_8UC3, cv::Scalar(200, 100, 50));
  const cv::Mat board = checkerboard(reference, registered, 16);
  EXPECT_EQ(board.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(board.at<cv::Vec3b>(0, 16), cv::Vec3b(200, 100, 50));
  EXPECT_EQ(board.at<cv::Vec3b>(16, 16), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(board.at<cv::Vec3b>(63, 32), cv::Vec3b(200, 100, 50));
  // Where the registered image has no pixel (black), its squares are hatched grey, never filled from
  // the reference; the reference's own squares stay as they are.
  registered(cv::Rect(16, 0, 8, 8)).setTo(cv::Scalar::all(0));
  reference(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar::all(0));
  const cv::Mat holed = checkerboard(reference, registered, 16);
  EXPECT_TRUE(isHatch(holed.at<cv::Vec3b>(0, 16))) << holed.at<cv::Vec3b>(0, 16);
  EXPECT_EQ(holed.at<cv::Vec3b>(0, 24), cv::Vec3b(200, 100, 50));
  EXPECT_EQ(holed.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
  const cv::Mat blendHoled = colourBlend(reference, registered);
  EXPECT_EQ(blendHoled.at<cv::Vec3b>(2, 18), holed.at<cv::Vec3b>(2, 18)) << "the blend hatches the same pixels";

  cv::Mat ramp(32, 32, CV_8UC3);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ramp.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uchar>(x * 8));
  const cv::Mat same = colourBlend(ramp, ramp);
  for (int x = 0; x < 32; ++x) {
    const cv::Vec3b pixel = same.at<cv::Vec3b>(5, x);
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[2], pixel[1]);
  }
  cv::Mat flipped;
  cv::flip(ramp, flipped, 1);
  const cv::Vec3b left = colourBlend(ramp, flipped).at<cv::Vec3b>(5, 0);
  EXPECT_LT(left[1], left[2]) << "the reference is dark and the registered image bright: magenta";
}

// One generated fundus image as reference and test image, seen by the same camera.
class PairPicturesTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 384;
  void SetUp() override {
    inputs_.reference = testing::fundusLikeImage(kSize, 5);
    inputs_.test = inputs_.reference.clone();
    inputs_.referenceMask = testing::circularFieldOfViewMask(kSize);
    inputs_.testMask = inputs_.referenceMask.clone();
    inputs_.referenceCamera = buildCameraModel(45.0f, 10.0f, kPixelSize, inputs_.reference, inputs_.referenceMask);
    inputs_.testCamera = inputs_.referenceCamera;
    inputs_.pose = makeEyePose(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 0.0, 0.0f);
  }
  PairPictureInputs inputs_;
};

TEST_F(PairPicturesTest, TheCameraStandingStillDrawsTheTestImageOntoTheReference) {
  const PairPictures pictures = drawPairPictures(inputs_);
  ASSERT_EQ(pictures.checkerboard.size(), inputs_.reference.size());
  ASSERT_EQ(pictures.blend.size(), inputs_.reference.size());
  ASSERT_EQ(pictures.checkerboard.type(), CV_8UC3);
  // The same image through the identity mapping: inside the field of view the board is the reference
  // itself, and nothing is hatched.
  cv::Mat difference, inside;
  cv::absdiff(pictures.checkerboard, inputs_.reference, difference);
  cv::erode(inputs_.referenceMask, inside, cv::Mat(), cv::Point(-1, -1), 2);
  cv::Mat channels[3];
  cv::split(difference, channels);
  double largest = 0.0;
  cv::minMaxLoc(cv::max(channels[0], cv::max(channels[1], channels[2])), nullptr, &largest, nullptr, nullptr, inside);
  EXPECT_LE(largest, 2.0);
  // The blend is grey where both agree.
  const cv::Vec3b centre = pictures.blend.at<cv::Vec3b>(kSize / 2 + 40, kSize / 2 - 40);
  EXPECT_NEAR(centre[0], centre[1], 3);
  EXPECT_EQ(centre[0], centre[2]);
}

TEST_F(PairPicturesTest, PixelsTheTestImageDoesNotCoverAreHatchedNeverFilledFromTheReference) {
  // The test camera saw only the left half of the field of view.
  inputs_.testMask.colRange(kSize / 2, kSize).setTo(0);
  const PairPictures pictures = drawPairPictures(inputs_);
  const int tile = std::max(16, kSize / 8);
  int hatched = 0, registeredSquarePixels = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = kSize / 2 + 2; x < kSize; ++x) {
      if (inputs_.referenceMask.at<uchar>(y, x) != 255) continue;
      EXPECT_TRUE(isHatch(pictures.blend.at<cv::Vec3b>(y, x))) << x << ", " << y;
      if ((y / tile + x / tile) % 2 == 0) {
        EXPECT_EQ(pictures.checkerboard.at<cv::Vec3b>(y, x), inputs_.reference.at<cv::Vec3b>(y, x))
            << "the reference's own squares stay";
      } else {
        ++registeredSquarePixels;
        hatched += isHatch(pictures.checkerboard.at<cv::Vec3b>(y, x)) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(registeredSquarePixels, 1000);
  EXPECT_EQ(hatched, registeredSquarePixels);
  EXPECT_FALSE(isHatch(pictures.blend.at<cv::Vec3b>(kSize / 2, kSize / 4)));
}

TEST_F(PairPicturesTest, ControlPointsShowTheirErrorTenTimesLongerAndMissingPointsAsCrosses) {
  const cv::Mat plain = drawPairPictures(inputs_).blend;
  inputs_.truth = {{100.0, 200.0}, {250.0, 120.0}};
  inputs_.mapped = {{102.0, 200.0}, {std::nan(""), std::nan("")}};
  const PairPictures pictures = drawPairPictures(inputs_);
  // The blend is grey or green and magenta; the error lines are yellow (smoothed at their edges).
  const auto yellow = [](const cv::Vec3b& p) { return p[0] < 80 && p[1] > 180 && p[2] > 180; };
  // The error of 2 px to the right is drawn as a line 20 px long.
  EXPECT_TRUE(yellow(pictures.blend.at<cv::Vec3b>(200, 112))) << pictures.blend.at<cv::Vec3b>(200, 112);
  EXPECT_TRUE(yellow(pictures.blend.at<cv::Vec3b>(200, 118))) << pictures.blend.at<cv::Vec3b>(200, 118);
  EXPECT_FALSE(yellow(pictures.blend.at<cv::Vec3b>(200, 126))) << pictures.blend.at<cv::Vec3b>(200, 126);
  EXPECT_NE(pictures.blend.at<cv::Vec3b>(120, 250), plain.at<cv::Vec3b>(120, 250)) << "a cross for the missing point";
  EXPECT_EQ(pictures.checkerboard.at<cv::Vec3b>(200, 112), drawPairPictures(inputs_).checkerboard.at<cv::Vec3b>(200, 112))
      << "the checkerboard stays clean";
  // Lists that do not pair up draw nothing.
  inputs_.mapped.pop_back();
  cv::Mat difference;
  cv::absdiff(drawPairPictures(inputs_).blend, plain, difference);
  EXPECT_EQ(cv::countNonZero(difference.reshape(1)), 0);
}

TEST_F(PairPicturesTest, TheTestImageFollowsTheSolvedMapping) {
  // A moved test camera: the test image is drawn by the solved mapping, as remapping through the mapping
  // of every pixel draws it.
  inputs_.pose = makeEyePose(vec(0.3f, -0.2f, 0.1f), vec(3.0f, -2.0f, 1.0f), vec(12, 12, 12), vec(0, 0, 0), 0.0,
                             0.0f);
  inputs_.lens = PairLenses(Lens{-0.04, 0.0});
  inputs_.test = testing::fundusLikeImage(kSize, 6);
  const SampledEyeMapping mapping(inputs_.reference.size(), inputs_.referenceCamera, inputs_.testCamera,
                                  inputs_.pose, inputs_.lens, kPictureMappingStep);
  const RegisteredView view = registerTestImage(inputs_.test, inputs_.testMask, inputs_.referenceMask, mapping);
  const auto [mapX, mapY] = referenceToTestMaps(inputs_.referenceMask, inputs_.referenceCamera, inputs_.testCamera,
                                                inputs_.pose, inputs_.lens);
  cv::Mat exact, exactCovered;
  cv::remap(inputs_.test, exact, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::remap(inputs_.testMask, exactCovered, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat both = (exactCovered == 255) & (view.covered == 255) & (inputs_.referenceMask == 255);
  cv::erode(both, both, cv::Mat(), cv::Point(-1, -1), 2);
  ASSERT_GT(cv::countNonZero(both), kSize * kSize / 3);
  cv::Mat difference;
  cv::absdiff(view.image, exact, difference);
  EXPECT_LT(cv::mean(difference, both)[1], 1.0);
  // Outside the reference's field of view counts as covered; inside it, what the test camera misses does not.
  EXPECT_EQ(view.covered.at<uchar>(0, 0), 255);
  const cv::Mat exactView = (exactCovered == 255) | (inputs_.referenceMask != 255);
  EXPECT_LT(cv::countNonZero(view.covered != exactView), kSize * kSize / 100) << "they differ only along the rim";
}

TEST(PairPictures, TheCoarseMappingStaysWithinATenthOfAPixelOfCastingEveryPixel) {
  // Half the full resolution bends the mapping twice as sharply per pixel as 2912 x 2912 does: the
  // pictures' grid, interpolated, stays within a tenth of a pixel of casting every pixel, through a
  // lens and a strongly moved camera, and leaves out only pixels next to where the rays miss the eye.
  constexpr int kSize = 1456;
  const cv::Mat mask = testing::circularFieldOfViewMask(kSize);
  const cv::Mat image(kSize, kSize, CV_8UC3, cv::Scalar::all(100));
  const CameraModel camera = buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask);
  const EyePose pose = makeEyePose(vec(0.8f, -0.6f, 0.3f), vec(8.0f, -6.0f, 2.0f), vec(12.5f, 11.5f, 12.0f),
                                   vec(0.0f, 5.0f, 0.0f), 0.0, 0.0f);
  const PairLenses lens(Lens{-0.05, 0.0});
  const auto [exactX, exactY] = referenceToTestMaps(mask, camera, camera, pose, lens);
  const SampledEyeMapping sampled(mask.size(), camera, camera, pose, lens, kPictureMappingStep);
  const auto [sampledX, sampledY] = sampled.band(0, kSize, mask);
  double largest = 0.0;
  int drawn = 0, exact = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Both maps hold (-1, -1) where they have nothing; test pixels left of or above the test image
      // are negative too.
      const auto has = [&](const cv::Mat& mapX, const cv::Mat& mapY) {
        return mapX.at<float>(y, x) != -1.0f || mapY.at<float>(y, x) != -1.0f;
      };
      const bool inExact = has(exactX, exactY), inSampled = has(sampledX, sampledY);
      exact += inExact ? 1 : 0;
      if (!inSampled) continue;
      ASSERT_TRUE(inExact) << "drawn where the exact mapping has nothing: " << x << ", " << y;
      ++drawn;
      largest = std::max<double>(largest, std::hypot(sampledX.at<float>(y, x) - exactX.at<float>(y, x),
                                                     sampledY.at<float>(y, x) - exactY.at<float>(y, x)));
    }
  }
  EXPECT_LT(largest, 0.1);
  EXPECT_GT(drawn, 0.99 * exact);
  std::cout << "largest difference " << largest << " px, " << drawn << " of " << exact << " pixels drawn\n";
}

TEST(PairPictures, ThumbnailsAre768PixelsWide) {
  const cv::Mat wide(2912, 2912, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(thumbnailOf(wide).size(), cv::Size(768, 768));
  const cv::Mat narrow(300, 500, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(thumbnailOf(narrow).size(), narrow.size()) << "never enlarged";
}

}  // namespace
}  // namespace veldor
