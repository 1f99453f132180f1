/*
 * Builds the client TLS context for outgoing HTTPS, with TLS 1.2 at least, peer verification on,
 * the system's authorities and then one extra authority file when named.
 */
#include "net/tls_trust.hpp"

#include <openssl/ssl.h>

namespace kelvane {

Result<std::shared_ptr<TlsTrust>> TlsTrust::make(const std::string& extra_ca_file) {
    std::shared_ptr<TlsTrust> trust(new TlsTrust());
    auto& context = trust->context_;
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    context.set_verify_mode(boost::asio::ssl::verify_peer);
    boost::system::error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) return fail("certificate authorities: the system's cannot be read: " + ec.message());
    if (!extra_ca_file.empty()) {
        context.load_verify_file(extra_ca_file, ec);
        // A named file that cannot be read fails the whole make; there is no falling back to the
        // system store alone.
        if (ec) return fail("certificate authorities: cannot read " + extra_ca_file);
    }
    return trust;
}

}  // namespace kelvane
