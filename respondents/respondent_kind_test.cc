/*
 * Checks that both kind names parse, that near misses such as another case, added spaces, a plural
 * or a trailing newline do not, and that parsing undoes Name for both kinds.
 */
#include "respondents/respondent_kind.h"

#include <gtest/gtest.h>

namespace respondents {
namespace {

TEST(RespondentKindTest, OnlyTheExactNamesParse) {
  EXPECT_EQ(ParseRespondentKind("faculty"), RespondentKind::kFaculty);
  EXPECT_EQ(ParseRespondentKind("student"), RespondentKind::kStudent);
  for (const std::string_view text :
       {"", "Faculty", "STUDENT", " student", "student ", "students", "faculty\n", "-csv"}) {
    EXPECT_EQ(ParseRespondentKind(text), std::nullopt) << text;
  }
  for (const RespondentKind kind : {RespondentKind::kFaculty, RespondentKind::kStudent}) {
    EXPECT_EQ(ParseRespondentKind(Name(kind)), kind);
  }
}

}  // namespace
}  // namespace respondents
