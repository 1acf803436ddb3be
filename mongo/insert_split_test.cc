#include "mongo/insert_split.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mongo {
namespace {

TEST(InsertSplitTest, CommandsEndWhereTheLimitsSay) {
  struct Case {
    std::vector<size_t> sizes;
    CommandLimits limits;
    std::vector<size_t> ends;  // of the successive commands
  };
  // An entry costs 3 bytes beside its document for keys 0-9, 4 for 10-99.
  const Case cases[] = {
      {{10, 10, 10}, {1000, 500}, {3}},
      {{10, 10, 10}, {1000, 2}, {2, 3}},
      {{10, 10, 10}, {26, 500}, {2, 3}},  // 13 + 13 fits exactly
      {{10, 10, 10}, {25, 500}, {1, 2, 3}},
      {{100, 5, 5}, {50, 500}, {1, 3}},  // too long alone: a command of its own
      {{5, 100, 5}, {50, 500}, {1, 2, 3}},
      {std::vector<size_t>(12, 1), {4 * 10 + 5 * 2, 500}, {12}},
      {std::vector<size_t>(12, 1), {4 * 10 + 5 * 2 - 1, 500}, {11, 12}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage;
    for (size_t size : c.sizes) storage.emplace_back(size, 'x');
    std::vector<std::string_view> documents(storage.begin(), storage.end());
    std::vector<size_t> ends;
    for (size_t first = 0; first < documents.size(); first = ends.back()) {
      ends.push_back(CommandEnd(documents, first, c.limits));
    }
    EXPECT_EQ(ends, c.ends) << c.limits.max_bytes << " bytes, " << c.limits.max_documents;
  }
}

}  // namespace
}  // namespace mongo
