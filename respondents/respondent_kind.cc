/*
 * Converts between RespondentKind and its name; parsing compares with what Name returns, so each
 * spelling is written once and both directions agree.
 */
#include "respondents/respondent_kind.h"

namespace respondents {

std::optional<RespondentKind> ParseRespondentKind(std::string_view text) {
  if (text == Name(RespondentKind::kFaculty)) return RespondentKind::kFaculty;
  if (text == Name(RespondentKind::kStudent)) return RespondentKind::kStudent;
  return std::nullopt;
}

std::string_view Name(RespondentKind kind) {
  switch (kind) {
    case RespondentKind::kFaculty:
      return "faculty";
    case RespondentKind::kStudent:
      return "student";
  }
  // Reached only by a value that is no enumerator.
  return "";
}

}  // namespace respondents
