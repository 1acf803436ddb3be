// Reads each file named on the command line as an answer pool and prints one
// JSON line per file for json_differential.py:
//   {"file": PATH, "verdict": "valid"|"syntax"|"type", "error": TEXT,
//    "pool": [[KEY, [OPTION, ...] or null], ...]}
// "error" is present unless the verdict is "valid", "pool" only then.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "answer_pool/pool_reader.h"
#include "fuzz/pool_json.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "json_verdict: cannot open %s\n", argv[i]);
      return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto pool = answer_pool::ParseAnswerPool(text);

    std::string line = "{\"file\":";
    fuzz::AppendJsonString(line, argv[i]);
    if (pool) {
      line += ",\"verdict\":\"valid\",\"pool\":" + fuzz::PoolAsPairs(*pool);
    } else {
      const std::string& message = pool.error().message;
      const bool type = std::string_view(message).starts_with("cannot read ");
      line += type ? ",\"verdict\":\"type\"" : ",\"verdict\":\"syntax\"";
      line += ",\"error\":";
      fuzz::AppendJsonString(line, message);
    }
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}
