#pragma once
// The template configuration of a batch: read by veldor's own configuration reader, so that any
// configuration veldor runs is a template, optional entries included. A task's configuration is the
// template's record with only what the task needs set (its images, folders, control points, masks,
// field of view); an output setting the batch changes is said once when the plan is made.

#include "io/run_config.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// A template as read, with what the batch will change in every task's configuration.
struct BatchTemplate {
  std::string path;
  std::string text;                // the file as given
  RunConfig config;                // as veldor reads it
  bool rayTracedOutputs = false;   // keep the template's outputProjectedImage and traced point lists
  std::vector<std::string> notes;  // the settings every task changes, one sentence each
  std::vector<std::string> warnings;  // the warnings veldor's reader gives about the file
};

/// What one task sets in the template: its image extension, test images 1..tests, whether they have
/// control points to map, masks (mask_<index>.png beside the images), its field of view ("" keeps
/// the template's cameras) and the known lens of its camera (a calibrated one, when `hasLens`).
struct TaskSettings {
  std::string extension = "png";
  int tests = 1;
  bool controlPoints = false;
  bool masks = false;
  std::string fov;
  bool hasLens = false;
  Lens lens;
};

/// Returns the template at `path` read and checked as veldor reads and checks a configuration.
/// `rayTracedOutputs` keeps its ray-traced outputs (the registered image and traced point lists),
/// which tasks otherwise turn off. Throws InputError naming the file for a configuration veldor
/// refuses, and for external point files or feature masks, which a batch cannot give per pair.
BatchTemplate readTemplate(const std::string& path, bool rayTracedOutputs);

/// Returns the record of a task's configuration: the template's with imageFolder ".", body "img",
/// reference 0, test images 1..tests one at a time, outputFolder "out", no fixed-name folder, the
/// control points mapped from control_points_img0_<i>.txt when it has them (none otherwise, unless the
/// template finds them itself), external masks mask_<index>.png when it has them, the ray-traced outputs
/// off unless the template keeps them, the pictures to check by eye (outputCheckPictures) on unless the
/// template gives that entry, both fields of view from `settings.fov` when it is given, and
/// lensDistortion, lensDistortionK2 from `settings.lens` when it has one.
RunConfig taskRecord(const BatchTemplate& batchTemplate, const TaskSettings& settings);

/// Returns the text of taskRecord, checked against the template: read back by veldor's reader, every
/// setting the task does not set reads as in the template. Throws InputError naming the template and
/// the setting when one would change (a setting this tool cannot write yet).
std::string taskConfiguration(const BatchTemplate& batchTemplate, const TaskSettings& settings);

/// Returns the configuration file at `path` as veldor reads it. Throws InputError naming it when
/// veldor would refuse it.
RunConfig readConfigurationFile(const std::string& path);

/// Returns whether the template registers one test image at a time, so that pairs sharing a
/// reference can run in one task that loads the reference once.
bool allowsSeveralTests(const BatchTemplate& batchTemplate);

}  // namespace veldor::batch
