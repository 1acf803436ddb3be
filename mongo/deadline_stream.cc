#include "mongo/deadline_stream.h"

#include <poll.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

// The driver's own transport (dial, TLS, buffering). It is exported by the
// library for wrappers such as this one but not declared in its headers.
extern "C" mongoc_stream_t* mongoc_client_default_stream_initiator(const mongoc_uri_t* uri,
                                                                   const mongoc_host_list_t* host,
                                                                   void* user_data,
                                                                   bson_error_t* error);

namespace mongo {

namespace {

// Distinct from the driver's own stream types, so that a poll over our
// streams comes to PollBounded.
constexpr int kBoundedStreamType = 0x7a64;

struct BoundedStream {
  mongoc_stream_t vtable;  // first member: the driver sees a mongoc_stream_t*
  mongoc_stream_t* inner;  // null: the connection could not be made
  const StreamBound* bound;
};

BoundedStream* Self(mongoc_stream_t* stream) { return reinterpret_cast<BoundedStream*>(stream); }

// The time left before the deadline, or -1 when there is no bound.
int32_t TimeLeftMs(const StreamBound* bound) {
  return bound->deadline ? bound->deadline->RemainingMs() : -1;
}

// `timeout_ms` as the driver asked (negative: wait forever), cut to the time
// left. The driver may end a wait up to a millisecond early (it rounds down
// to whole milliseconds); one more keeps a cut wait from ending before the
// deadline has in fact passed.
int32_t Clamp(int32_t timeout_ms, int32_t left_ms) {
  if (left_ms < 0) return timeout_ms;
  const int32_t limit = left_ms + 1;
  if (timeout_ms < 0 || timeout_ms > limit) return limit;
  return timeout_ms;
}

void Destroy(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  if (self->inner != nullptr) mongoc_stream_destroy(self->inner);
  delete self;
}

void Failed(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  if (self->inner != nullptr) mongoc_stream_failed(self->inner);
  delete self;
}

int Close(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  return self->inner != nullptr ? mongoc_stream_close(self->inner) : 0;
}

int Flush(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  return self->inner != nullptr ? mongoc_stream_flush(self->inner) : 0;
}

ssize_t Writev(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, int32_t timeout_ms) {
  BoundedStream* self = Self(stream);
  if (self->inner == nullptr) {
    errno = ECONNREFUSED;
    return -1;
  }
  const int32_t left = TimeLeftMs(self->bound);
  if (left == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  return mongoc_stream_writev(self->inner, iov, iovcnt, Clamp(timeout_ms, left));
}

ssize_t Readv(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, size_t min_bytes,
              int32_t timeout_ms) {
  BoundedStream* self = Self(stream);
  if (self->inner == nullptr) {
    errno = ECONNREFUSED;
    return -1;
  }
  const int32_t left = TimeLeftMs(self->bound);
  if (left == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  return mongoc_stream_readv(self->inner, iov, iovcnt, min_bytes, Clamp(timeout_ms, left));
}

int SetSockOpt(mongoc_stream_t* stream, int level, int name, void* value, mongoc_socklen_t length) {
  BoundedStream* self = Self(stream);
  if (self->inner == nullptr) return -1;
  return mongoc_stream_setsockopt(self->inner, level, name, value, length);
}

bool CheckClosed(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  return self->inner == nullptr || mongoc_stream_check_closed(self->inner);
}

bool TimedOut(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  return self->inner != nullptr && mongoc_stream_timed_out(self->inner);
}

bool ShouldRetry(mongoc_stream_t* stream) {
  BoundedStream* self = Self(stream);
  return self->inner != nullptr && mongoc_stream_should_retry(self->inner);
}

// The driver polls many connections at once while it checks servers; the
// wait is cut to the time left, and once the deadline has passed every
// connection reports a hang-up, so the check fails now instead of at its
// own timeout. A connection that could not be made reports a hang-up at
// once.
ssize_t PollBounded(mongoc_stream_poll_t* streams, size_t count, int32_t timeout_ms) {
  const StreamBound* bound = Self(streams[0].stream)->bound;
  const int32_t left = TimeLeftMs(bound);
  if (left == 0) {
    for (size_t i = 0; i < count; ++i) streams[i].revents = POLLHUP;
    return static_cast<ssize_t>(count);
  }
  std::vector<mongoc_stream_poll_t> inner;
  std::vector<size_t> polled;  // where each entry of `inner` came from
  ssize_t hung_up = 0;
  for (size_t i = 0; i < count; ++i) {
    mongoc_stream_t* connection = Self(streams[i].stream)->inner;
    if (connection == nullptr) {
      streams[i].revents = POLLHUP;
      ++hung_up;
      continue;
    }
    inner.push_back({connection, streams[i].events, 0});
    polled.push_back(i);
  }
  if (hung_up > 0 || inner.empty()) {
    for (size_t i : polled) streams[i].revents = 0;
    return hung_up;
  }
  const ssize_t ready = mongoc_stream_poll(inner.data(), inner.size(), Clamp(timeout_ms, left));
  for (size_t j = 0; j < inner.size(); ++j) streams[polled[j]].revents = inner[j].revents;
  return ready;
}

mongoc_stream_t* NewBoundedStream(mongoc_stream_t* inner, const StreamBound* bound) {
  auto* self = new BoundedStream{};
  self->vtable.type = kBoundedStreamType;
  self->vtable.destroy = Destroy;
  self->vtable.failed = Failed;
  self->vtable.close = Close;
  self->vtable.flush = Flush;
  self->vtable.writev = Writev;
  self->vtable.readv = Readv;
  self->vtable.setsockopt = SetSockOpt;
  // No base stream: the driver then treats this stream as the bottom of the
  // stack and polls it through PollBounded.
  self->vtable.get_base_stream = nullptr;
  self->vtable.check_closed = CheckClosed;
  self->vtable.poll = PollBounded;
  self->vtable.timed_out = TimedOut;
  self->vtable.should_retry = ShouldRetry;
  self->inner = inner;
  self->bound = bound;
  return &self->vtable;
}

}  // namespace

// A failure to connect is never returned here: the driver, when it checks a
// known server again from inside a check, takes a lock that its handling of
// such a failure takes too, and waits on itself forever. A connection that
// could not be made is a stream that reports a hang-up at its first use
// instead; the server check then fails in the ordinary way.
mongoc_stream_t* InitiateBoundedStream(const mongoc_uri_t* uri, const mongoc_host_list_t* host,
                                       void* user_data, bson_error_t* error) {
  auto* bound = static_cast<StreamBound*>(user_data);
  const int32_t left = TimeLeftMs(bound);
  if (left == 0) {
    bound->connect_errors[host->host_and_port] = kDeadlineExceeded;
    return NewBoundedStream(nullptr, bound);
  }
  // The dial and the TLS handshake take their time limit from the string's
  // connect timeout: hand the driver a copy with that limit cut to the time left.
  mongoc_stream_t* inner;
  const int32_t connect_ms = mongoc_uri_get_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, 0);
  if (left > 0 && (connect_ms <= 0 || connect_ms > left)) {
    std::unique_ptr<mongoc_uri_t, decltype(&mongoc_uri_destroy)> cut(mongoc_uri_copy(uri),
                                                                     &mongoc_uri_destroy);
    mongoc_uri_set_option_as_int32(cut.get(), MONGOC_URI_CONNECTTIMEOUTMS, left);
    inner = mongoc_client_default_stream_initiator(cut.get(), host, bound->client, error);
  } else {
    inner = mongoc_client_default_stream_initiator(uri, host, bound->client, error);
  }
  if (inner == nullptr) {
    bound->connect_errors[host->host_and_port] = error->message;
  } else {
    bound->connect_errors.erase(host->host_and_port);
  }
  return NewBoundedStream(inner, bound);
}

}  // namespace mongo
