/*
 * Checks the arena's hand-written BSON against libbson, and the size formulas in the header
 * against the bytes really written. The first test encodes one document with every kind of value
 * and an empty one, then compares each with expected JSON that has passed through the same
 * library. The second adds up predicted element sizes alongside the appends and compares the total
 * with the encoded length.
 */
#include "mongo/document_arena.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mongo/testing/bson_text.h"

namespace mongo {
namespace {

using testing::CanonicalJson;
using testing::FieldCount;

// The canonical extended JSON of the document that `json` spells, printed by
// the same libbson as the document under test: the two texts are equal when
// the documents hold the same fields in the same order with the same types
// and values, whatever spacing this release of the library prints.
std::string Canonical(std::string_view json) {
  const testing::OwnedBson document = testing::BsonFromJson(json);
  // Text that does not parse gives a string no real document prints, so the comparison fails and
  // shows the bad input.
  if (document == nullptr) return "not JSON: " + std::string(json);
  return CanonicalJson(
      {reinterpret_cast<const char*>(bson_get_data(document.get())), document->len});
}

TEST(DocumentArenaTest, EncodesEveryKindOfValue) {
  DocumentArena arena;
  arena.BeginDocument();
  arena.AppendInteger("small", 7);
  arena.AppendInteger("min32", std::numeric_limits<int32_t>::min());
  // 2147483648 is one above the 32-bit maximum, the smallest positive value that needs the 64-bit
  // type.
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
  // An empty document straight after a full one shows that the second starts where the first ends.
  arena.BeginDocument();
  arena.EndDocument();

  ASSERT_EQ(arena.size(), 2u);
  EXPECT_EQ(CanonicalJson(arena.Document(0)),
            Canonical(R"({"small": {"$numberInt": "7"}, "min32": {"$numberInt": "-2147483648"},)"
                      R"("big": {"$numberLong": "2147483648"},)"
                      R"("min64": {"$numberLong": "-9223372036854775808"}, "text": "aé",)"
                      R"("empty": "", "none": null,)"
                      R"("at": {"$date": {"$numberLong": "1700000000123"}}, "list": ["x", ""],)"
                      R"("nolist": []})"));
  EXPECT_EQ(CanonicalJson(arena.Document(1)), Canonical("{}"));

  const auto documents = arena.Documents(0, 2);
  ASSERT_EQ(documents.size(), 2u);
  // Four length bytes and the final NUL.
  EXPECT_EQ(documents[1].size(), 5u);
  EXPECT_EQ(FieldCount(documents[0]), 10u);
}

TEST(DocumentArenaTest, ElementSizesMatchTheEncoder) {
  DocumentArena arena;
  size_t expected = kDocumentFrameSize;
  arena.BeginDocument();
  // Both 32-bit limits and their neighbours just outside: with the key "_id" an element takes 1 +
  // 3 + 1 + 4 = 9 bytes inside the range and 13 beyond it.
  for (const int64_t value : {int64_t{0}, int64_t{INT32_MAX}, int64_t{INT32_MIN},
                              int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, INT64_MIN}) {
    arena.AppendInteger("_id", value);
    expected += IntegerElementSize("_id", value);
  }
  // Sizes count bytes, not characters: the last value is two characters but three bytes, so its
  // element takes 1 + 9 + 1 + 4 + 3 + 1 = 19.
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
  CanonicalJson(arena.Document(0));  // and valid BSON
}

}  // namespace
}  // namespace mongo
