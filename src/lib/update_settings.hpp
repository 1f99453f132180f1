#pragma once
// Where the updater looks for releases and the key they must be signed with.
#include <string>
#include <string_view>

#include "updater/updater.hpp"

namespace kelvane {

// The release public key (Base64 of the whole minisign `.pub` file). Its
// secret half never enters the repository.
inline constexpr std::string_view kUpdateSigningKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjM3MTY0Mjg3N0I2QTk0NApSV1JFcWJaM0tHUnhZMDFiTVpoTWxTTGZwVHk1M1"
    "hFdXZpWWVxc3RqeUUxTWVoeERJZ00vbjZQSAo=";
inline constexpr std::string_view kUpdateSigningKeyEnv = "KELVANE_UPDATE_PUBKEY";
inline constexpr std::string_view kUpdateEndpointEnv = "KELVANE_UPDATE_ENDPOINT";

struct UpdateSource {
    std::string endpoint;
    std::string signing_key;
};

// The shipped endpoint (the page's settings table) and signing key, or, when
// `overrides_allowed`, KELVANE_UPDATE_ENDPOINT and KELVANE_UPDATE_PUBKEY
// where they are set. A packaged build must not take them: whoever sets the
// environment could otherwise hand it an archive signed by any key.
UpdateSource update_source(bool overrides_allowed);

// The updater of this process, with `update_source(overrides_allowed)`: its
// executable as it was at start-up (an installed update leaves /proc/self/exe
// naming a deleted file).
UpdaterConfig updater_config(bool overrides_allowed);

}  // namespace kelvane
