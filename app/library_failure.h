#pragma once
// Failures of the libraries underneath (memory, the image library, the standard library) explained in
// one sentence that says what could not be done and with which settings, instead of a bare
// "std::bad_alloc".

#include "geometry/input_error.h"

#include <opencv2/core.hpp>

#include <new>
#include <stdexcept>
#include <string>

namespace veldor {

/// A library failure that stopped the run; `what()` is the sentence for the user.
class LibraryFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Returns the sentence for a failure of `action` (lower case, "load the test image img3.png") whose
/// cause is `cause`: "Could not <action>: <cause>."
inline std::string failureSentence(const std::string& action, const std::string& cause) {
  return "Could not " + action + ": " + cause + ".";
}

/// Returns what `work()` returns. A library failure inside it is raised again as LibraryFailure saying
/// that `action` could not be done and why; InputError and LibraryFailure pass unchanged.
template <typename Work>
auto explainFailures(const std::string& action, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const InputError&) {
    throw;
  } catch (const LibraryFailure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw LibraryFailure(failureSentence(action, "there is not enough memory"));
  } catch (const cv::Exception& error) {
    throw LibraryFailure(failureSentence(action, "the image library failed (" + error.err + " in " + error.func + ")"));
  } catch (const std::exception& error) {
    throw LibraryFailure(failureSentence(action, error.what()));
  }
}

}  // namespace veldor
