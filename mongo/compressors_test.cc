/*
 * Checks how compressor names are read from a connection string, how the notice about names the
 * build lacks is worded, and which names the build reports. The first two are tested on literal
 * inputs, so their results don't depend on the linked driver; the last test asks the real build.
 */
#include "mongo/compressors.h"

#include <mongoc/mongoc.h>

#include <gtest/gtest.h>

namespace mongo {
namespace {

TEST(CompressorsTest, RequestedCompressorsOfConnectionStrings) {
  struct Case {
    const char* uri;
    std::vector<std::string> names;
  };
  // Option keys match in any case, while names keep their spelling and order. Splitting comes
  // before percent-decoding, so "zstd%2Clz4,,zlib" gives two names, the first with a comma inside
  // it.
  const Case cases[] = {
      {"mongodb://h/?compressors=zstd,zlib,snappy", {"zstd", "zlib", "snappy"}},
      {"mongodb+srv://u:p@c.example.net/?retryWrites=true&Compressors=ZSTD&w=1", {"ZSTD"}},
      // Percent-encoded, empty names, the last of two options.
      {"mongodb://h/?compressors=zstd%2Clz4,,zlib", {"zstd,lz4", "zlib"}},
      {"mongodb://h/?compressors=lz4&compressors=zlib", {"zlib"}},
      // A "?" in a password written raw is not where the options start.
      {"mongodb://u:a?compressors=x@h/?compressors=snappy", {"snappy"}},
      {"mongodb://h/?appName=compressors=zstd", {}},
      {"mongodb://h?appName=me@laptop&compressors=zlib", {"zlib"}},
      {"mongodb://u:p@h?compressors=zstd", {"zstd"}},
      {"mongodb://h/?zlibCompressionLevel=9", {}},
      {"mongodb://h/", {}},
      {"not a uri", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RequestedCompressors(c.uri), c.names) << c.uri;
}

TEST(CompressorsTest, NoticeNamesWhatTheBuildLacks) {
  const std::vector<std::string> all = {"zstd", "zlib", "snappy"};
  const std::vector<std::string> zlib_only = {"zlib"};
  using Names = std::vector<std::string>;
  // "ZLIB" matches despite its case, and "noop" is never reported although the build list lacks
  // it.
  EXPECT_EQ(CompressorNotice(Names{"zstd", "ZLIB", "snappy", "noop"}, all), std::nullopt);
  EXPECT_EQ(CompressorNotice(Names{}, zlib_only), std::nullopt);
  EXPECT_EQ(CompressorNotice(Names{"zstd", "zlib", "snappy"}, zlib_only),
            "the connection string's compressors include zstd and snappy, which this build does "
            "not have (it has zlib); the run goes on compressing with the others it names, as the "
            "server allows");
  // The repeated "lz4" is named once, and with no requested name left to use the ending changes to
  // "uncompressed".
  EXPECT_EQ(CompressorNotice(Names{"lz4", "lz4", "brotli", "x"}, all),
            "the connection string's compressors include lz4, brotli and x, which this build does "
            "not have (it has zstd, zlib and snappy); the run goes on uncompressed");
  EXPECT_EQ(CompressorNotice(Names{"zstd"}, Names{}),
            "the connection string's compressors include zstd, which this build does not have (it "
            "has none); the run goes on uncompressed");
}

TEST(CompressorsTest, BuildCompressorsAreWhatTheDriverTakes) {
  // A null handler silences the driver's log for the whole process, later tests included.
  mongoc_log_set_handler(nullptr, nullptr);
  const std::vector<std::string> names = BuildCompressors();
  // An empty list would pass this loop; the count below catches that.
  for (const std::string& name : names) {
    EXPECT_TRUE(name == "zstd" || name == "zlib" || name == "snappy") << name;
  }
  // Every build the project makes has all three.
  EXPECT_EQ(names.size(), 3u);
}

}  // namespace
}  // namespace mongo
