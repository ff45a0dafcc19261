#pragma once
// report.html: one page, opened from the file system, that shows a batch for checking every pair by
// eye. It fits a window 1400 pixels wide, loads nothing from outside the plan folder and runs no
// script.

#include "tools/veldor-batch/batch_report.h"

#include <string>

namespace veldor::batch {

/// Returns `text` with &, <, >, " and ' written as HTML character references.
std::string htmlEscaped(const std::string& text);

/// Returns a relative path as a URL path: every byte outside letters, digits, '-', '.', '_', '~'
/// and '/' written as %XX.
std::string urlPath(const std::string& path);

/// Returns the rows in the order the page shows them: pairs without a result (failed, missing and the
/// like), then the not registered, the doubtful, measured pairs from the largest mean error down, and
/// the unmeasured ones; ties by pair id.
std::vector<PairRow> worstFirst(std::vector<PairRow> rows);

/// Returns the page: what the statuses mean, the class table with the AUCs and mAUC and the success
/// curves, the pairs that are not ok with their reasons, a table of every pair (worst first) with
/// veldor's evidence, lens, errors and time, then per pair its checkerboard and blend (thumbnails
/// kThumbnailWidth wide, linked to the full-size pictures) and links to its run folder and log. The
/// pictures shown are those in <planFolder>/pairs/<id>/. Every link is relative to the plan folder,
/// where the page is written.
std::string reportHtml(const BatchReport& report, const std::string& planFolder);

}  // namespace veldor::batch
