#include "mongo/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mongo/testing/wire_peer.h"

namespace mongo {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A listener on 127.0.0.1 that accepts every connection and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        const int connection = accept(fd_, nullptr, nullptr);
        if (connection < 0) return;
        accepted_.push_back(connection);
      }
    });
  }
  ~SilentServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    for (int connection : accepted_) close(connection);
  }
  std::string Uri(const std::string& options = "") const {
    return "mongodb://127.0.0.1:" + std::to_string(port_) + "/" + options;
  }

 private:
  int fd_;
  int port_;
  std::thread acceptor_;
  std::vector<int> accepted_;
};

double SecondsSince(steady_clock::time_point start) {
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

TEST(ClientTest, OperationInFlightEndsAtTheDeadlineAndLaterOnesAtOnce) {
  SilentServer server;
  const auto start = steady_clock::now();
  const Deadline deadline(milliseconds(1500));
  // The disconnect waits for a server up to the selection timeout, and the
  // monitor's handshake with it up to the connect timeout.
  auto client =
      Client::Connect(server.Uri("?serverSelectionTimeoutMS=2000&connectTimeoutMS=1000"), deadline);
  ASSERT_TRUE(client) << client.error().message;
  Collection collection = (*client)->GetCollection("zad", "faculty");

  const auto dropped = collection.Drop();
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().message.starts_with(
      "server selection error: context deadline exceeded, current topology: { "))
      << dropped.error().message;
  EXPECT_GE(SecondsSince(start), 1.45);

  // Later operations fail before they look for a server at all.
  const auto indexed = collection.CreateIndex("status");
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message, "context deadline exceeded");
}

// A command whose reply never comes ends at the deadline: the connection it
// waits on is cut then.
TEST(ClientTest, AStalledReplyEndsAtTheDeadline) {
  const std::string document("\x05\0\0\0\0", 5);  // {}
  const std::vector<std::string_view> documents(1, document);
  for (const std::string command : {"drop", "insert", "createIndexes"}) {
    testing::WirePeer peer({command});
    const auto start = steady_clock::now();
    const Deadline deadline(milliseconds(800));
    auto client = Client::Connect(peer.Uri(), deadline);
    ASSERT_TRUE(client) << client.error().message;
    Collection collection = (*client)->GetCollection("zad", "faculty");
    ClientStatus status;
    if (command == "drop") status = collection.Drop();
    if (command == "insert") {
      const auto inserted = collection.InsertMany(documents, false);
      if (!inserted) status = std::unexpected(inserted.error());
    }
    if (command == "createIndexes") {
      const auto indexed = collection.CreateIndex("status");
      if (!indexed) status = std::unexpected(indexed.error());
    }
    ASSERT_FALSE(status) << command;
    EXPECT_EQ(status.error().message, "context deadline exceeded") << command;
    EXPECT_EQ(status.error().kind, ErrorKind::kDeadlineExceeded) << command;
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.79) << command;
    EXPECT_LT(seconds, 1.5) << command;
  }
}

// Once the deadline has passed, operations fail without a word to the
// server, but the disconnect still ends the client's sessions there, and
// says so once it has.
TEST(ClientTest, DisconnectIsNotBoundByTheDeadline) {
  testing::WirePeer peer;
  const Deadline deadline(milliseconds(300));
  std::vector<std::string> seen_when_ended;
  {
    auto client = Client::Connect(peer.Uri(), deadline);
    ASSERT_TRUE(client) << client.error().message;
    Collection collection = (*client)->GetCollection("zad", "faculty");
    ASSERT_TRUE(collection.Drop());
    std::this_thread::sleep_for(milliseconds(350));
    const auto late = collection.Drop();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "context deadline exceeded");
    (*client)->OnSessionsEnded([&] {
      for (const auto& command : peer.Commands()) seen_when_ended.push_back(command.name);
    });
  }
  ASSERT_FALSE(seen_when_ended.empty());
  EXPECT_EQ(seen_when_ended.back(), "endSessions");
  std::vector<std::string> names;
  for (const auto& command : peer.Commands()) {
    if (command.name != "isMaster" && command.name != "hello") names.push_back(command.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"drop", "endSessions"}));
}

// A driver that split one insert call into two commands would give both the
// same transaction number, and a cluster would store only the first; such a
// call fails instead of being counted. Here the server's handshake on the
// operations' connection allows two documents a command, while its checks
// allowed many: the driver splits a call of three.
TEST(ClientTest, AnInsertCallSentAsTwoCommandsFails) {
  testing::WirePeer peer({}, /*later_max_write_batch=*/2);
  const Deadline deadline(std::chrono::seconds(30));
  auto client = Client::Connect(peer.Uri(), deadline);
  ASSERT_TRUE(client) << client.error().message;
  Collection collection = (*client)->GetCollection("zad", "faculty");
  const std::string document("\x05\0\0\0\0", 5);  // {}
  const std::vector<std::string_view> documents(3, document);

  const auto inserted = collection.InsertMany(documents, false);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message,
            "the driver sent one insert call as 2 commands, which could store only the first; "
            "its documents are not counted as stored");
  int inserts = 0;
  for (const auto& command : peer.Commands()) inserts += command.name == "insert" ? 1 : 0;
  EXPECT_EQ(inserts, 2);
}

TEST(ClientTest, RejectedStringsNameTheProblemAndHideThePassword) {
  const Deadline deadline(std::chrono::seconds(5));
  struct Case {
    std::string uri;
    std::string prefix;
  };
  const Case cases[] = {
      {"postgres://user:hunter2secret@127.0.0.1/", "error parsing uri: "},
      {"mongodb://user:hunter2secret@", "error parsing uri: "},
      {"mongodb+srv://user:hunter2secret@a.b.c,d.e.f/", "error parsing uri: "},
  };
  for (const Case& c : cases) {
    auto client = Client::Connect(c.uri, deadline);
    ASSERT_FALSE(client) << c.uri;
    EXPECT_TRUE(client.error().message.starts_with(c.prefix)) << client.error().message;
    EXPECT_EQ(client.error().message.find("hunter2secret"), std::string::npos)
        << client.error().message;
  }
}

}  // namespace
}  // namespace mongo
