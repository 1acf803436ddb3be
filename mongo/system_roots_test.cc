/*
 * Tests the choice of a CA bundle apart from the machine it runs on. The first test feeds
 * SystemCaBundle a probe backed by a set of paths and a map of variables; the second checks the
 * real probe against a temporary file and the process's environment.
 */
#include "mongo/system_roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace mongo {
namespace {

// Spelled out again here, so a path changed in kSystemCaBundles alone makes its row fail.
constexpr const char* kDebian = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kRhel = "/etc/pki/tls/certs/ca-bundle.crt";
constexpr const char* kRhelExtracted = "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem";
constexpr const char* kSuse = "/etc/ssl/ca-bundle.pem";
constexpr const char* kAlpine = "/etc/ssl/cert.pem";

TEST(SystemRootsTest, TakesTheFirstBundleThereUnlessTheUserChoseOne) {
  struct Case {
    const char* what;
    std::set<std::string> files;
    std::map<std::string, std::string> environment;
    std::optional<std::string> bundle;
  };
  // The first row has two bundles present, and the Debian one wins because it comes earlier in the
  // default list.
  const Case cases[] = {
      {"Debian, Ubuntu", {kDebian, kAlpine}, {}, kDebian},
      {"RHEL, Fedora", {kRhel, kRhelExtracted}, {}, kRhel},
      {"RHEL's extracted bundle alone", {kRhelExtracted}, {}, kRhelExtracted},
      {"SUSE", {kSuse}, {}, kSuse},
      {"Alpine, Arch", {kAlpine}, {}, kAlpine},
      {"no bundle at all", {"/etc/ssl/certs/other.pem"}, {}, std::nullopt},
      {"SSL_CERT_FILE wins", {kRhel}, {{"SSL_CERT_FILE", "/srv/ca.pem"}}, std::nullopt},
      {"SSL_CERT_DIR wins", {kRhel}, {{"SSL_CERT_DIR", "/srv/certs"}}, std::nullopt},
      {"an empty variable counts as unset", {kRhel}, {{"SSL_CERT_FILE", ""}}, kRhel},
      {"other variables do not count", {kSuse}, {{"CURL_CA_BUNDLE", "/srv/ca.pem"}}, kSuse},
  };
  for (const Case& c : cases) {
    const SystemRootsProbe probe{
        [&](const char* path) { return c.files.contains(path); },
        [&](const char* name) -> const char* {
          const auto found = c.environment.find(name);
          // The pointer stays valid because the map belongs to `cases`, which outlives the probe.
          return found == c.environment.end() ? nullptr : found->second.c_str();
        },
    };
    EXPECT_EQ(SystemCaBundle(probe), c.bundle) << c.what;
  }
}

TEST(SystemRootsTest, ThisMachineSeesFilesAndTheEnvironment) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path file = folder / "cmd_upload_system_roots_test.pem";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // probe looks.
  std::ofstream(file) << "-----BEGIN CERTIFICATE-----\n";
  const SystemRootsProbe probe = ThisMachine();
  EXPECT_TRUE(probe.file_exists(file.string().c_str()));
  EXPECT_FALSE(probe.file_exists(folder.string().c_str()));  // a folder is no bundle
  std::filesystem::remove(file);
  // Asking again after the removal shows that the probe looks afresh and keeps no earlier answer.
  EXPECT_FALSE(probe.file_exists(file.string().c_str()));
  EXPECT_NE(probe.environment("PATH"), nullptr);
  EXPECT_EQ(probe.environment("CMD_UPLOAD_NO_SUCH_VARIABLE"), nullptr);
}

}  // namespace
}  // namespace mongo
