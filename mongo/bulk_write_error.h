// The text of an insert that the server refused in part.
//
// Built from the insert's reply: "bulk write exception: " and the causes
// joined by ", ": first the write concern error, then the list of the
// rejected records' messages, cut once it has grown past 2000 bytes.
#pragma once

#include <bson/bson.h>

#include <string>

namespace mongo {

// Whether `reply` lists rejected records or a write concern error.
bool HasBulkWriteErrors(const bson_t& reply);

// The text for `reply`.
std::string BulkWriteErrorText(const bson_t& reply);

}  // namespace mongo
