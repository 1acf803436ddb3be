#include "mongo/redact.h"

#include <mongoc/mongoc.h>

#include <gtest/gtest.h>

namespace mongo {
namespace {

class RedactTest : public ::testing::Test {
 protected:
  // Parsing some of the strings below makes the driver warn.
  RedactTest() { mongoc_log_set_handler(nullptr, nullptr); }
};

TEST_F(RedactTest, SecretsOfConnectionStrings) {
  struct Case {
    const char* uri;
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      // The deployment's own form.
      {"mongodb+srv://user:s3cret@cluster0.example.net/?retryWrites=true&w=majority&appName=ZAD",
       {"s3cret"}},
      // An "@" among the options.
      {"mongodb+srv://user:s3cret@cluster0.example.net/?appName=me@laptop", {"s3cret"}},
      {"mongodb://user:pass@h1:27017,h2:27018/zad?appName=me@laptop&w=majority", {"pass"}},
      {"mongodb://user@host/?appName=me@laptop", {}},
      {"mongodb://host:27017/?appName=me@laptop", {}},
      {"mongodb://host/db@x?appName=me", {}},
      // Percent-encoded passwords: both forms.
      {"mongodb://user:p%40ss%2Fw@host/?appName=me@laptop", {"p%40ss%2Fw", "p@ss/w"}},
      {"mongodb+srv://user:%3A%25%3F@cluster0.example.net/", {"%3A%25%3F", ":%?"}},
      // A raw "@" in the password: the driver takes "raw" for the password
      // and "pass@host" for the host; every reading is hidden.
      {"mongodb://user:raw@pass@host/?appName=a@b", {"raw@pass", "pass", "raw"}},
      // The TLS key file's password, by either name, in any case, with an
      // "@" or percent-encoded.
      {"mongodb://u:pw@h/?tls=true&tlsCertificateKeyFilePassword=k%40y%26z",
       {"k%40y%26z", "k@y&z", "pw"}},
      {"mongodb://u:pw@h/?tlscertificatekeyfilepassword=key@file&appName=me@x", {"key@file", "pw"}},
      {"mongodb://h/?ssl=true&sslClientCertificateKeyPassword=older", {"older"}},
      {"mongodb+srv://cluster0.example.net/?tlsCertificateKeyFilePassword=only", {"only"}},
      // Strings the driver rejects are read by their text.
      {"mongodb://u:s3cret@h:99999/?appName=me@laptop", {"s3cret"}},
      {"mongodb://u:p%4@h/", {"p%4"}},
      {"mongodb://u:s3cret@h/?tlsInsecure=true&tlsAllowInvalidCertificates=true&"
       "tlsCertificateKeyFilePassword=k3y",
       {"s3cret", "k3y"}},
      // No secret.
      {"mongodb://user:@host/", {}},
      {"mongodb://host/", {}},
      {"not a uri", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SecretsOf(c.uri), c.secrets) << c.uri;
}

TEST_F(RedactTest, HidesEverySecretWhereverItAppears) {
  struct Case {
    const char* uri;
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"mongodb://u:p%40ss@h/", "bad 'mongodb://u:p%40ss@h/' and p@ss and p@ssp@ss",
       "bad 'mongodb://u:xxxxx@h/' and xxxxx and xxxxxxxxxx"},
      {"mongodb+srv://u:s3cret@cluster0.example.net/?appName=me@laptop",
       "mongodb+srv://u:s3cret@cluster0.example.net/?appName=me@laptop failed",
       "mongodb+srv://u:xxxxx@cluster0.example.net/?appName=me@laptop failed"},
      {"mongodb://u:raw@pass@host/", "{ Addr: pass@host:27017, Last error: auth 'raw' }",
       "{ Addr: xxxxx@host:27017, Last error: auth 'xxxxx' }"},
      {"mongodb://u:pw1@h/?tlsCertificateKeyFilePassword=k%40y", "cannot open key with k@y (pw1)",
       "cannot open key with xxxxx (xxxxx)"},
      // A secret that the mask spells is not hidden twice.
      {"mongodb://u:x@h/", "x and xx", "xxxxx and xxxxxxxxxx"},
      {"mongodb://u:s3cret@h/", "nothing here", "nothing here"},
      {"mongodb://h/", "s3cret", "s3cret"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.text, SecretsOf(c.uri)), c.redacted) << c.uri;
}

}  // namespace
}  // namespace mongo
