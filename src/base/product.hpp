#pragma once
// The product's names, in one place for the host and every toolkit backend.
#include <string_view>

namespace kelvane {

inline constexpr std::string_view kProductName = "Kelvane";
inline constexpr std::string_view kProgramName = "kelvane";       // executable, desktop entry, automation name
inline constexpr std::string_view kBundleId = "com.kelvane.app";  // application id and data folder name
inline constexpr std::string_view kLinkScheme = "kelvane";        // kelvane://install?…
// The page's own origin, app://kelvane/.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "kelvane";
inline constexpr std::string_view kMainUrl = "app://kelvane/";

}  // namespace kelvane
