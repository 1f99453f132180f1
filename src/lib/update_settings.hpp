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

// The signing key, KELVANE_UPDATE_PUBKEY when set.
std::string update_signing_key();
// The update endpoint from the page's settings table (KELVANE_UPDATE_ENDPOINT when set).
std::string update_endpoint();

// The updater of this process: its executable as it was at start-up (an
// installed update leaves /proc/self/exe naming a deleted file).
UpdaterConfig updater_config();

}  // namespace kelvane
