#pragma once
// The engine's database names of an account: its settings and each site's.
// Hashing keeps them short, fixed in form and unguessable from a site id
// alone; the page computes the same names.
#include <string>
#include <string_view>

namespace kelvane::sync {

// "u-" and the first 40 hex digits of SHA-256(webid).
std::string settings_database(std::string_view webid);
// "s-" and the first 40 hex digits of SHA-256(webid "\n" siteId).
std::string site_database(std::string_view webid, std::string_view site_id);

}  // namespace kelvane::sync
