#include "pose/registration_verdict.h"

namespace veldor {

std::string verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Registered:
      return "registered";
    case Verdict::Doubtful:
      return "doubtful";
    case Verdict::NotRegistered:
      return "not-registered";
  }
  return "not-registered";
}

std::optional<Verdict> parseVerdictName(const std::string& word) {
  for (Verdict verdict : {Verdict::Registered, Verdict::Doubtful, Verdict::NotRegistered}) {
    if (word == verdictName(verdict)) return verdict;
  }
  return std::nullopt;
}

}  // namespace veldor
