#pragma once
// The sync server's settings, from the command line or the environment (a
// flag wins over its variable). Secrets belong in the environment: the
// command line of a process is visible to every user of the machine.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "server/gateway.hpp"

namespace kelvane::sync {

struct SyncConfig {
    std::string listen_address = "127.0.0.1";
    std::uint16_t port = 5985;
    unsigned threads = 4;
    std::size_t max_connections = 1024;
    std::uint64_t max_body = 64ull << 20;
    std::uint64_t max_buffered = 256ull << 20;
    GatewaySettings gateway;
    // For the start-up line: the engine without its credentials.
    std::string engine_shown;
};

// The flags and variables, for --help and the README.
extern const char* const kSyncUsage;

// `env` reads one variable (empty: unset). Nothing answers "--help": the caller prints the usage.
Result<SyncConfig> read_sync_config(const std::vector<std::string>& args,
                                    const std::function<std::string(const char*)>& env);

}  // namespace kelvane::sync
