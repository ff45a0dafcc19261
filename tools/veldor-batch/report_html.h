#pragma once
// report.html: one page, opened from the file system, that shows a batch for visual checking. It
// loads nothing from outside the plan folder and runs no script.

#include "tools/veldor-batch/batch_report.h"

#include <string>

namespace veldor::batch {

/// Returns `text` with &, <, >, " and ' written as HTML character references.
std::string htmlEscaped(const std::string& text);

/// Returns a relative path as a URL path: every byte outside letters, digits, '-', '.', '_', '~'
/// and '/' written as %XX.
std::string urlPath(const std::string& path);

/// Returns the rows in the order the page shows them: pairs that are not ok first, then measured
/// pairs from the largest mean error down, then the unmeasured ones; ties by pair id.
std::vector<PairRow> worstFirst(std::vector<PairRow> rows);

/// Returns the page: the class table with the AUCs and mAUC and the success curves on top, the pairs
/// that are not ok, then one row per pair (worst first) with status, errors, time, the checkerboard
/// thumbnail linked to the full-size picture, and links to the run folder and log. Every link is
/// relative to the plan folder, where the page is written.
std::string reportHtml(const BatchReport& report);

}  // namespace veldor::batch
