// The text of an insert that the server refused in part.
//
// An insert goes out as one or more write commands; the replies (the
// server's, or the driver's summary of them) that list rejected records or
// a write concern error are gathered here, in the order the commands were
// sent. The text is "bulk write exception: " and the
// causes joined by ", ": first the latest write concern error, then the list
// of the rejected records' messages, cut once it has grown past 2000 bytes.
// Internal to mongo/ (its interface names a libbson type).
#pragma once

#include <bson/bson.h>

#include <optional>
#include <string>
#include <vector>

namespace mongo {

class BulkWriteErrors {
 public:
  // Takes the rejected records ("writeErrors") and the write concern error
  // ("writeConcernError") of `reply`, the answer to one insert command, and
  // returns whether it listed any.
  bool Add(const bson_t& reply);

  // Whether any reply so far listed a cause.
  bool empty() const { return write_errors_.empty() && !concern_error_; }

  // Whether the server refused any record for a duplicate key.
  bool duplicate_keys() const { return duplicate_keys_; }

  // The "bulk write exception: ..." text ("... no causes" when empty).
  std::string Text() const;

 private:
  std::vector<std::string> write_errors_;     // each rejected record's message
  std::optional<std::string> concern_error_;  // the latest write concern error
  bool duplicate_keys_ = false;
};

}  // namespace mongo
