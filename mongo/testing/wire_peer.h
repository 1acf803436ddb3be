// WirePeer: a database server for tests, on 127.0.0.1, that speaks just
// enough of the wire protocol for the client to connect and run commands.
//
// It answers the handshake as a standalone server with sessions, answers
// every other command {ok: 1} (inserts with n), and records each command's
// name with the time it arrived. Commands named in `silent_commands` get no
// answer at all, as from a server that has stopped responding. The
// handshake of every connection but the first (a pooled client's monitor
// makes the first) names `later_max_write_batch` as the largest number of
// documents a write command may carry.
//
// It keeps count of the documents inserted since the last drop, as one
// collection that reports no UUID: a counting aggregate and $collStats get
// that number, listCollections lists the collection while it holds any.
#pragma once

#include <arpa/inet.h>
#include <bson/bson.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mongo::testing {

class WirePeer {
 public:
  struct Command {
    std::string name;
    std::chrono::steady_clock::time_point arrived;
  };

  explicit WirePeer(std::set<std::string> silent_commands = {},
                    int32_t later_max_write_batch = kMaxWriteBatch)
      : silent_(std::move(silent_commands)), later_max_write_batch_(later_max_write_batch) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~WirePeer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (int connection : connections_) shutdown(connection, SHUT_RDWR);
    for (std::thread& serving : serving_) serving.join();
    for (int connection : connections_) close(connection);
  }

  std::string Uri() const { return "mongodb://127.0.0.1:" + std::to_string(port_) + "/"; }

  std::vector<Command> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void Accept() {
    while (true) {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      const bool first = connections_.empty();
      connections_.push_back(connection);
      serving_.emplace_back([this, connection, first] {
        Serve(connection, first ? kMaxWriteBatch : later_max_write_batch_);
      });
    }
  }

  static bool ReadExactly(int fd, char* out, size_t length) {
    while (length > 0) {
      const ssize_t n = read(fd, out, length);
      if (n <= 0) return false;
      out += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  static int32_t Int32At(const char* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }

  void Serve(int fd, int32_t max_write_batch) {
    constexpr int32_t kOpReply = 1, kOpQuery = 2004, kOpMsg = 2013;
    while (true) {
      char header[16];
      if (!ReadExactly(fd, header, 16)) return;
      const int32_t length = Int32At(header), request_id = Int32At(header + 4),
                    op_code = Int32At(header + 12);
      std::string body(static_cast<size_t>(length - 16), '\0');
      if (!ReadExactly(fd, body.data(), body.size())) return;

      const char* document = nullptr;
      if (op_code == kOpQuery) {
        const char* name = body.data() + 4;
        document = name + std::strlen(name) + 1 + 8;
      } else if (op_code == kOpMsg) {
        document = body.data() + 5;  // flag bits, then a kind-0 section
      } else {
        return;
      }
      bson_t command;
      bson_init_static(&command, reinterpret_cast<const uint8_t*>(document),
                       static_cast<size_t>(Int32At(document)));
      bson_iter_t iter;
      bson_iter_init(&iter, &command);
      bson_iter_next(&iter);
      const std::string name = bson_iter_key(&iter);
      {
        std::lock_guard lock(mutex_);
        commands_.push_back({name, std::chrono::steady_clock::now()});
      }
      if (silent_.count(name) != 0) continue;

      if (name == "insert" && op_code == kOpMsg) {
        const int64_t inserted = SequenceDocuments(body, Int32At(document));
        std::lock_guard lock(mutex_);
        stored_ += inserted;
      } else if (name == "drop") {
        std::lock_guard lock(mutex_);
        stored_ = 0;
      }

      bson_t reply = BSON_INITIALIZER;
      if (name == "aggregate" || name == "listCollections") {
        int64_t stored;
        {
          std::lock_guard lock(mutex_);
          stored = stored_;
        }
        // Built inside out: the array appended whole, as libbson 2 wants.
        bson_t entry = BSON_INITIALIZER, batch = BSON_INITIALIZER, cursor = BSON_INITIALIZER;
        if (name == "aggregate") {
          // Both counts' answers: the $group's n, $collStats' count.
          BSON_APPEND_INT32(&entry, "_id", 1);
          BSON_APPEND_INT64(&entry, "n", stored);
          BSON_APPEND_INT64(&entry, "count", stored);
        } else {
          BSON_APPEND_UTF8(&entry, "name", "c");
          BSON_APPEND_UTF8(&entry, "type", "collection");
        }
        if (stored > 0) BSON_APPEND_DOCUMENT(&batch, "0", &entry);
        BSON_APPEND_INT64(&cursor, "id", 0);
        BSON_APPEND_UTF8(&cursor, "ns", "zad.c");
        BSON_APPEND_ARRAY(&cursor, "firstBatch", &batch);
        BSON_APPEND_DOCUMENT(&reply, "cursor", &cursor);
        bson_destroy(&cursor);
        bson_destroy(&batch);
        bson_destroy(&entry);
      } else if (name == "isMaster" || name == "ismaster" || name == "hello") {
        BSON_APPEND_BOOL(&reply, "ismaster", true);
        BSON_APPEND_BOOL(&reply, "helloOk", true);
        BSON_APPEND_INT32(&reply, "minWireVersion", 0);
        BSON_APPEND_INT32(&reply, "maxWireVersion", 17);
        BSON_APPEND_INT32(&reply, "maxBsonObjectSize", 16 * 1024 * 1024);
        BSON_APPEND_INT32(&reply, "maxMessageSizeBytes", 48000000);
        BSON_APPEND_INT32(&reply, "maxWriteBatchSize", max_write_batch);
        BSON_APPEND_INT32(&reply, "logicalSessionTimeoutMinutes", 30);
      } else if (name == "insert") {
        BSON_APPEND_INT32(&reply, "n", 0);
      }
      BSON_APPEND_DOUBLE(&reply, "ok", 1.0);

      std::string message(16, '\0');
      if (op_code == kOpQuery) {
        const int32_t fields[] = {0, 0, 0, 0, 1};  // flags, cursor id (8), from, count
        message.append(reinterpret_cast<const char*>(fields), sizeof fields);
      } else {
        message.append(5, '\0');  // flag bits, kind-0 section
      }
      message.append(reinterpret_cast<const char*>(bson_get_data(&reply)), reply.len);
      bson_destroy(&reply);
      const int32_t out_header[] = {static_cast<int32_t>(message.size()), 0, request_id,
                                    op_code == kOpQuery ? kOpReply : kOpMsg};
      std::memcpy(message.data(), out_header, 16);
      if (write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
        return;
      }
    }
  }

  // The number of documents in the document sequences (kind-1 sections) of
  // an OP_MSG `body` whose kind-0 document is `command_length` bytes long.
  static int64_t SequenceDocuments(const std::string& body, int32_t command_length) {
    int64_t documents = 0;
    size_t at = 5 + static_cast<size_t>(command_length);
    while (at + 5 <= body.size() && body[at] == 1) {
      const size_t end = at + 1 + static_cast<size_t>(Int32At(body.data() + at + 1));
      size_t next = body.find('\0', at + 5) + 1;  // after the sequence's name
      while (next + 4 <= end) {
        next += static_cast<size_t>(Int32At(body.data() + next));
        ++documents;
      }
      at = end;
    }
    return documents;
  }

  static constexpr int32_t kMaxWriteBatch = 100000;

  std::set<std::string> silent_;
  int64_t stored_ = 0;  // guarded by mutex_
  int32_t later_max_write_batch_;
  int listener_;
  int port_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> serving_;
  std::vector<Command> commands_;
};

}  // namespace mongo::testing
