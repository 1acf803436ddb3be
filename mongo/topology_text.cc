#include "mongo/topology_text.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace mongo {

namespace {

// The kind of deployment, as far as the known servers tell it.
std::string TopologyType(mongoc_server_description_t** servers, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string_view type = mongoc_server_description_type(servers[i]);
    if (type == "Standalone") return "Single";
    if (type == "Mongos") return "Sharded";
    if (type == "LoadBalancer") return "LoadBalanced";
    if (type.starts_with("RS")) return "ReplicaSet";
  }
  return "Unknown";
}

}  // namespace

std::string DescribeTopology(mongoc_client_t* client, const ClientEvents& events) {
  // The driver describes only the servers it has reached; the others are
  // the hosts of the string (or of its SRV records), in the state Unknown.
  size_t count = 0;
  mongoc_server_description_t** known = mongoc_client_get_server_descriptions(client, &count);
  std::vector<std::pair<std::string, std::string>> servers;  // address, type
  for (const mongoc_host_list_t* host = mongoc_uri_get_hosts(mongoc_client_get_uri(client));
       host != nullptr; host = host->next) {
    servers.emplace_back(host->host_and_port, "Unknown");
  }
  for (size_t i = 0; i < count; ++i) {
    const std::string address = mongoc_server_description_host(known[i])->host_and_port;
    auto listed = std::find_if(servers.begin(), servers.end(),
                               [&](const auto& server) { return server.first == address; });
    if (listed == servers.end()) listed = servers.emplace(servers.end(), address, "");
    listed->second = mongoc_server_description_type(known[i]);
  }
  std::string text = "Type: " + TopologyType(known, count) + ", Servers: [";
  mongoc_server_descriptions_destroy_all(known, count);
  for (const auto& [address, type] : servers) {
    text.append("{ Addr: ").append(address).append(", Type: ").append(type);
    const std::string problem = events.CheckProblem(address);
    if (!problem.empty()) text.append(", Last error: ").append(problem);
    text += " }, ";
  }
  text += "]";
  return text;
}

}  // namespace mongo
