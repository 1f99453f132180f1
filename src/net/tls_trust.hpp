#pragma once
// The certificate authorities outgoing HTTPS trusts: the system's store, and
// one more file when given (a private authority, or a test's).
#include <memory>
#include <string>

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio/ssl/context.hpp>

#include "base/result.hpp"

namespace kelvane {

class TlsTrust {
public:
    // TLS 1.2 at least; peers are verified, their names checked by each connection.
    static Result<std::shared_ptr<TlsTrust>> make(const std::string& extra_ca_file = {});
    boost::asio::ssl::context& context() { return context_; }

private:
    TlsTrust() : context_(boost::asio::ssl::context::tls_client) {}
    boost::asio::ssl::context context_;
};

}  // namespace kelvane
