// The respondent kind: which survey a CSV file answers.
//
// The kind names the collection the records go to, the default CSV file
// ("<kind>_needed.csv") and the column map of its work records.
#pragma once

#include <optional>
#include <string_view>

namespace respondents {

enum class RespondentKind { kFaculty, kStudent };

// The kind spelled exactly `text` ("faculty" or "student", case and all);
// none for anything else.
std::optional<RespondentKind> ParseRespondentKind(std::string_view text);

// "faculty" or "student".
std::string_view Name(RespondentKind kind);

}  // namespace respondents
