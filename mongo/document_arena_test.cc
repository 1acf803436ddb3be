#include "mongo/document_arena.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace mongo {
namespace {

std::string AsJson(std::string_view encoded) {
  bson_t view;
  EXPECT_TRUE(
      bson_init_static(&view, reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()));
  size_t offset = 0;
  EXPECT_TRUE(bson_validate(&view, BSON_VALIDATE_NONE, &offset)) << "invalid at " << offset;
  char* json = bson_as_canonical_extended_json(&view, nullptr);
  std::string text = json;
  bson_free(json);
  return text;
}

TEST(DocumentArenaTest, EncodesEveryKindOfValue) {
  DocumentArena arena;
  arena.BeginDocument();
  arena.AppendInteger("small", 7);
  arena.AppendInteger("min32", std::numeric_limits<int32_t>::min());
  arena.AppendInteger("big", int64_t{1} << 31);
  arena.AppendInteger("min64", std::numeric_limits<int64_t>::min());
  arena.AppendUtf8("text", "a\xC3\xA9");
  arena.AppendUtf8("empty", "");
  arena.AppendNull("none");
  arena.AppendDateTime("at", 1700000000123);
  const std::vector<std::string> options{"x", ""};
  arena.AppendUtf8Array("list", options);
  arena.AppendUtf8Array("nolist", {});
  arena.EndDocument();
  arena.BeginDocument();
  arena.EndDocument();

  ASSERT_EQ(arena.size(), 2u);
  EXPECT_EQ(AsJson(arena.Document(0)),
            R"({ "small" : { "$numberInt" : "7" }, "min32" : { "$numberInt" : "-2147483648" }, )"
            R"("big" : { "$numberLong" : "2147483648" }, )"
            R"("min64" : { "$numberLong" : "-9223372036854775808" }, "text" : "aé", )"
            R"("empty" : "", "none" : null, )"
            R"("at" : { "$date" : { "$numberLong" : "1700000000123" } }, "list" : [ "x", "" ], )"
            R"("nolist" : [  ] })");
  EXPECT_EQ(AsJson(arena.Document(1)), "{ }");

  const auto pointers = arena.Views(0, 2);
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[1]->len, 5u);
  EXPECT_EQ(bson_count_keys(pointers[0]), 10u);
}

TEST(DocumentArenaTest, ElementSizesMatchTheEncoder) {
  DocumentArena arena;
  size_t expected = kDocumentFrameSize;
  arena.BeginDocument();
  for (const int64_t value : {int64_t{0}, int64_t{INT32_MAX}, int64_t{INT32_MIN},
                              int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, INT64_MIN}) {
    arena.AppendInteger("_id", value);
    expected += IntegerElementSize("_id", value);
  }
  for (const std::string_view value : {"", "pending", "a\xC3\xA9"}) {
    arena.AppendUtf8("firstName", value);
    expected += Utf8ElementSize("firstName", value.size());
  }
  arena.AppendNull("claimedAt");
  expected += NullElementSize("claimedAt");
  arena.AppendDateTime("updatedAt", 1700000000123);
  expected += DateTimeElementSize("updatedAt");
  arena.EndDocument();
  EXPECT_EQ(arena.Document(0).size(), expected);
  AsJson(arena.Document(0));  // and valid BSON
}

}  // namespace
}  // namespace mongo
