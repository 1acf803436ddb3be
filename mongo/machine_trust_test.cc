/*
 * Runs RefuseMachineTrustOptions over a table of connection strings, some that must be refused and
 * some that must pass. The function is called directly, without asking DriverChangesMachineTrust
 * first, so the cases do not depend on which TLS the driver was built with.
 */
#include "mongo/machine_trust.h"

#include <gtest/gtest.h>

namespace mongo {
namespace {

TEST(MachineTrustTest, RefusesTheOptionsThatChangeTheComputersTrust) {
  struct Case {
    const char* uri;
    // Spelled as in `uri`, because the message repeats the name as written: TLSCAFILE stays in
    // capitals.
    const char* refused;  // the option named in the message; null when none is
  };
  // Several cases pin where the options begin. In "u:p?tlsCAFile=x@h/" the "?" comes before the
  // "@" that ends the user information, so no options are found; in
  // "/zad?appName=a@b&tlsCAFile=ca.pem" the later "@" must not hide the option after it.
  const Case cases[] = {
      {"mongodb+srv://u:pw@cluster0.example.net/?retryWrites=true&w=majority", nullptr},
      {"mongodb://h/?tls=true&tlsCAFile=ca.pem", "tlsCAFile"},
      {"mongodb://h/?tls=true&TLSCAFILE=C:\\certs\\ca.pem", "TLSCAFILE"},
      {"mongodb://h/?ssl=true;sslCertificateAuthorityFile=ca.pem", "sslCertificateAuthorityFile"},
      {"mongodb://h/?tlsCertificateAuthorityFile=ca.pem", "tlsCertificateAuthorityFile"},
      {"mongodb://h/?tlsCRLFile=crl.pem&tls=true", "tlsCRLFile"},
      {"mongodb://h/?tlsCAFile", "tlsCAFile"},
      {"mongodb://u:pw@h1:27017,h2:27018/zad?appName=a@b&tlsCAFile=ca.pem", "tlsCAFile"},
      // Other TLS files stay the user's own.
      {"mongodb://h/?tls=true&tlsCertificateKeyFile=client.pem", nullptr},
      // The name elsewhere than as an option's name.
      {"mongodb://u:tlsCAFile%3Dx@h/", nullptr},
      {"mongodb://u:p?tlsCAFile=x@h/", nullptr},
      {"mongodb://h/tlsCAFile", nullptr},
      {"mongodb://h/?appName=tlsCAFile&authSource=tlsCAFile", nullptr},
      {"mongodb://h/?xtlsCAFile=1&tlsCAFilex=1", nullptr},
      {"not a string", nullptr},
  };
  for (const Case& c : cases) {
    const base::Status status = RefuseMachineTrustOptions(c.uri);
    if (c.refused == nullptr) {
      EXPECT_TRUE(status) << c.uri;
      continue;
    }
    // ASSERT, not EXPECT: the next check reads status.error(), which exists only on failure.
    ASSERT_FALSE(status) << c.uri;
    // Compares the whole text, so a change of wording in machine_trust.cc must be repeated here.
    EXPECT_EQ(status.error().message,
              std::string(c.refused) +
                  " in MONGODB_URI is refused on Windows: the driver would add that file to the "
                  "trusted root certificates of the whole computer, for good; leave it out, and "
                  "trust a private CA for your user alone instead: certutil -user -addstore Root "
                  "ca.pem (in PowerShell: Import-Certificate -FilePath ca.pem -CertStoreLocation "
                  "Cert:\\CurrentUser\\Root)")
        << c.uri;
  }
}

}  // namespace
}  // namespace mongo
