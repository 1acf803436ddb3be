#include "mongo/redact.h"

#include <gtest/gtest.h>

namespace mongo {
namespace {

TEST(RedactTest, PasswordFormsOfConnectionStrings) {
  struct Case {
    const char* uri;
    std::vector<std::string> forms;
  };
  const Case cases[] = {
      {"mongodb+srv://user:s3cret@cluster0.example.net/?w=majority", {"s3cret"}},
      {"mongodb://user:p%40ss%2Fw@host/", {"p%40ss%2Fw", "p@ss/w"}},
      {"mongodb://user:raw@pass@host/", {"raw@pass"}},
      {"mongodb://user@host/", {}},
      {"mongodb://user:@host/", {}},
      {"mongodb://host/", {}},
      {"not a uri", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PasswordForms(c.uri), c.forms) << c.uri;
}

TEST(RedactTest, HidesEveryOccurrenceOfEveryForm) {
  const auto secrets = PasswordForms("mongodb://u:p%40ss@h/");
  EXPECT_EQ(Redact("bad 'mongodb://u:p%40ss@h/' and p@ss and p@ssp@ss", secrets),
            "bad 'mongodb://u:xxxxx@h/' and xxxxx and xxxxxxxxxx");
  EXPECT_EQ(Redact("nothing here", secrets), "nothing here");
}

}  // namespace
}  // namespace mongo
