// The pictures veldor draws to check a registered pair by eye (outputCheckPictures), at full fundus
// resolution (2912 x 2912): the solved mapping sampled on its coarse grid, the test image drawn in the
// reference frame through it, both pictures, and everything a run pays for them (drawn, encoded as
// JPEG full size and as thumbnails, written). Next to them the mapping cast at every pixel, which the
// coarse grid replaces.

#include "app/check_pictures.h"
#include "app/run_files.h"
#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/solved_eye_mapping.h"
#include "imaging/overlay_pictures.h"
#include "imaging/pair_pictures.h"
#include "synth/eye_rays.h"
#include "synth/fundus_like_image.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

namespace {

using namespace veldor;

constexpr int kSize = 2912;

cv::Mat vec(float a, float b, float c) { return (cv::Mat_<float>(1, 3) << a, b, c); }

// A pair at full resolution: one generated fundus image seen by the reference camera and, through the
// lens, by a test camera moved as a realistic pair's is.
const PairPictureInputs& pair() {
  static const PairPictureInputs inputs = [] {
    PairPictureInputs made;
    made.reference = testing::fundusLikeImage(kSize, 11);
    made.test = testing::fundusLikeImage(kSize, 12);
    made.referenceMask = testing::circularFieldOfViewMask(kSize);
    made.testMask = made.referenceMask;
    made.referenceCamera = buildCameraModel(45.0f, 10.0f, kPixelSize, made.reference, made.referenceMask);
    made.testCamera = made.referenceCamera;
    made.pose = makeEyePose(vec(0.4f, -0.3f, 0.1f), vec(4.0f, -3.0f, 1.0f), vec(12.0f, 11.8f, 12.1f),
                            vec(0.0f, 2.0f, 0.0f), 0.0, 0.0f);
    made.lens = PairLenses(Lens{-0.03, 0.0});
    for (int k = 0; k < 20; ++k) {
      made.truth.emplace_back(800.0 + 60.0 * k, 1400.0 + 20.0 * k);
      made.mapped.emplace_back(803.0 + 60.0 * k, 1398.0 + 20.0 * k);
    }
    return made;
  }();
  return inputs;
}

void BM_MappingEveryPixel(benchmark::State& state) {
  const PairPictureInputs& inputs = pair();
  for (auto _ : state) {
    auto maps = referenceToTestMaps(inputs.referenceMask, inputs.referenceCamera, inputs.testCamera, inputs.pose,
                                    inputs.lens);
    benchmark::DoNotOptimize(maps.first.data);
  }
}
BENCHMARK(BM_MappingEveryPixel)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SampledMapping(benchmark::State& state) {
  const PairPictureInputs& inputs = pair();
  for (auto _ : state) {
    const SampledEyeMapping mapping(inputs.reference.size(), inputs.referenceCamera, inputs.testCamera, inputs.pose,
                                    inputs.lens, kPictureMappingStep);
    benchmark::DoNotOptimize(&mapping);
  }
}
BENCHMARK(BM_SampledMapping)->Unit(benchmark::kMillisecond);

void BM_RegisterTestImage(benchmark::State& state) {
  const PairPictureInputs& inputs = pair();
  const SampledEyeMapping mapping(inputs.reference.size(), inputs.referenceCamera, inputs.testCamera, inputs.pose,
                                  inputs.lens, kPictureMappingStep);
  for (auto _ : state) {
    const RegisteredView view = registerTestImage(inputs.test, inputs.testMask, inputs.referenceMask, mapping);
    benchmark::DoNotOptimize(view.image.data);
  }
}
BENCHMARK(BM_RegisterTestImage)->Unit(benchmark::kMillisecond);

// The pair's test image drawn in the reference frame, once.
const RegisteredView& registeredView() {
  static const RegisteredView view = [] {
    const PairPictureInputs& inputs = pair();
    const SampledEyeMapping mapping(inputs.reference.size(), inputs.referenceCamera, inputs.testCamera, inputs.pose,
                                    inputs.lens, kPictureMappingStep);
    return registerTestImage(inputs.test, inputs.testMask, inputs.referenceMask, mapping);
  }();
  return view;
}

void BM_Checkerboard(benchmark::State& state) {
  const RegisteredView& view = registeredView();
  for (auto _ : state) benchmark::DoNotOptimize(checkerboard(pair().reference, view.image, kSize / 8, view.covered).data);
}
BENCHMARK(BM_Checkerboard)->Unit(benchmark::kMillisecond);

void BM_ColourBlend(benchmark::State& state) {
  const RegisteredView& view = registeredView();
  for (auto _ : state) benchmark::DoNotOptimize(colourBlend(pair().reference, view.image, view.covered).data);
}
BENCHMARK(BM_ColourBlend)->Unit(benchmark::kMillisecond);

// The four JPEG files of a pair's pictures, encoded one after the other.
void BM_EncodePictures(benchmark::State& state) {
  const PairPictures pictures = drawPairPictures(pair());
  for (auto _ : state) {
    for (const cv::Mat* picture : {&pictures.checkerboard, &pictures.blend}) {
      std::vector<uchar> bytes;
      cv::imencode(".jpg", *picture, bytes, {cv::IMWRITE_JPEG_QUALITY, kCheckPictureQuality});
      cv::imencode(".jpg", thumbnailOf(*picture), bytes, {cv::IMWRITE_JPEG_QUALITY, kCheckPictureQuality});
      benchmark::DoNotOptimize(bytes.data());
    }
  }
}
BENCHMARK(BM_EncodePictures)->Unit(benchmark::kMillisecond);

void BM_DrawPairPictures(benchmark::State& state) {
  for (auto _ : state) {
    const PairPictures pictures = drawPairPictures(pair());
    benchmark::DoNotOptimize(pictures.blend.data);
  }
}
BENCHMARK(BM_DrawPairPictures)->Unit(benchmark::kMillisecond);

// What a run pays per registered test image: drawn, encoded and written.
void BM_WriteCheckPictures(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veldor_bench_pictures";
  std::filesystem::create_directories(folder);
  RunConfig config;
  config.outputFolder = folder.string();
  config.imageBodyName = "img";
  for (auto _ : state) benchmark::DoNotOptimize(writeCheckPictures(config, 1, pair()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteCheckPictures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
