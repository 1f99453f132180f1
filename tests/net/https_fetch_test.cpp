// Fetching over HTTPS from a real TLS server on loopback, whose certificates
// are made for each run by an authority of the test's own.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <utility>  // before Asio: Boost 1.74 needs it with g++ 12
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include "net/http_client.hpp"
#include "net/tls_trust.hpp"

using namespace kelvane;

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Makes a fresh P-256 key pair; the returned pointer owns it and frees it with EVP_PKEY_free.
Key new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    return Key(key, EVP_PKEY_free);
}

// Builds the extension from OpenSSL's text form, with `issuer` as the issuing certificate and
// `cert` as the subject. It appends the extension at the end (position -1), then frees the local
// one because the certificate keeps its own copy.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer_key` (itself when no issuer is given).
Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, const char* alt_names) {
    Cert cert(X509_new(), X509_free);
    // Version field 2 is X.509 v3, the version that allows the extensions added below.
    X509_set_version(cert.get(), 2);
    // Shared by every call in the process, so each certificate made in a run gets a different
    // serial: 1, 2, 3 and so on.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    // With no issuer the certificate names itself as issuer, making it self-signed.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    // Given alt_names, the certificate is a server certificate for those names; without them it is
    // marked as a CA so it may sign the peer certificates.
    if (alt_names) add_extension(cert.get(), signer, NID_subject_alt_name, alt_names);
    else add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

// Copies the PEM text out of the memory BIO before freeing it, since `data` points into the BIO's
// own buffer.
std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

// An authority, written to a file as a CA file is given, and what it signs.
struct Authority {
    // The key is declared before the certificate because member initialisers run in declaration
    // order and the certificate needs `key`.
    Key key = new_key();
    Cert cert = new_cert(key.get(), "Test authority", nullptr, nullptr, nullptr);
    std::filesystem::path file;

    Authority() {
        // The process id and the object's address keep the file name apart from other test
        // processes and from other authorities alive at the same time.
        file =
            std::filesystem::temp_directory_path() / ("kelvane-ca-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before TlsTrust::make reads it.
        std::ofstream(file) << pem(cert.get());
    }
    ~Authority() { std::filesystem::remove(file); }
};

// Answers every request on its own thread with `body`, over TLS with a
// certificate for `alt_names` signed by `authority`.
class TlsPeer {
public:
    // Port 0 lets the system choose a free loopback port, which is read back into port_ once
    // bound. The key and certificate are locals; the SSL context keeps its own references to them.
    TlsPeer(Authority& authority, const char* alt_names, std::string body)
        : context_(ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        Key key = new_key();
        Cert cert = new_cert(key.get(), "peer", authority.cert.get(), authority.key.get(), alt_names);
        SSL_CTX_use_certificate(context_.native_handle(), cert.get());
        SSL_CTX_use_PrivateKey(context_.native_handle(), key.get());
        port_ = acceptor_.local_endpoint().port();
        // Serves one connection at a time, with a fresh TLS stream for each; `body` is moved into
        // the thread so it outlives the constructor's argument.
        thread_ = std::thread([this, body = std::move(body)] {
            for (;;) {
                ssl::stream<asio::ip::tcp::socket> stream(io_, context_);
                boost::system::error_code ec;
                acceptor_.accept(stream.lowest_layer(), ec);
                // The destructor wakes the blocking accept with a throwaway connection; stopping_
                // makes the loop end there instead of serving it.
                if (ec || stopping_) return;
                stream.handshake(ssl::stream_base::server, ec);
                if (ec) continue;  // the client refused the certificate
                asio::streambuf request;
                // Read errors are not checked: the answer is written whatever came in.
                asio::read_until(stream, request, "\r\n\r\n", ec);
                std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
                asio::write(stream, asio::buffer(answer), ec);
                stream.shutdown(ec);
            }
        });
    }
    // stopping_ must be set before the poke connects. Otherwise the thread would take the poke as
    // a client, fail its handshake and wait in accept again, and join would never return.
    ~TlsPeer() {
        stopping_ = true;
        boost::system::error_code ec;
        asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::io_context io_;
    ssl::context context_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    // Atomic because the destructor writes it while the server thread reads it.
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// Runs one GET for /doc on a private io_context until the client has no work left. It then returns
// what the callback stored, or the failure "no answer" if the callback never ran.
Result<ClientAnswer> fetch_once(std::shared_ptr<TlsTrust> trust, const std::string& url, std::size_t max_body = 1024) {
    asio::io_context io;
    HttpClient client(io.get_executor(),
                      HttpClient::Options{.connect_timeout = std::chrono::seconds(10), .trust = trust});
    auto origin = HttpOrigin::parse(url);
    EXPECT_TRUE(origin) << url;
    std::optional<Result<ClientAnswer>> got;
    client.fetch(*origin, ClientRequest{"GET", "/doc", {}, ""}, max_body,
                 [&](Result<ClientAnswer> a) { got = std::move(a); });
    io.run();
    return got ? std::move(*got) : fail("no answer");
}

TEST(HttpsFetch, ChecksThePeerAgainstTheTrustedAuthoritiesAndItsName) {
    Authority authority;
    auto trusted = TlsTrust::make(authority.file.string());
    ASSERT_TRUE(trusted) << trusted.error();
    auto system_only = TlsTrust::make();
    ASSERT_TRUE(system_only) << system_only.error();
    TlsPeer named(authority, "DNS:localhost,IP:127.0.0.1", R"({"issuer":"x"})");
    TlsPeer misnamed(authority, "DNS:other.example", "{}");
    struct Case {
        const char* what;
        std::shared_ptr<TlsTrust> trust;
        std::string url;
        const char* error;  // nullptr: the answer comes
    };
    const std::string port = std::to_string(named.port());
    const Case cases[] = {
        {"a host name", *trusted, "https://localhost:" + port, nullptr},
        {"an address literal", *trusted, "https://127.0.0.1:" + port, nullptr},
        {"an authority not trusted", *system_only, "https://localhost:" + port, "certificate verify failed"},
        {"a certificate for another name", *trusted, "https://localhost:" + std::to_string(misnamed.port()),
         "certificate verify failed"},
        {"no trust at all", nullptr, "https://localhost:" + port, "no certificate authorities"},
    };
    for (auto& c : cases) {
        auto answer = fetch_once(c.trust, c.url);
        if (!c.error) {
            ASSERT_TRUE(answer) << c.what << ": " << answer.error();
            EXPECT_EQ(answer->head.status, 200u) << c.what;
            EXPECT_EQ(answer->body, R"({"issuer":"x"})") << c.what;
        } else {
            ASSERT_FALSE(answer) << c.what;
            EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.what << ": " << answer.error();
        }
    }
}

// The 4096-byte body is four times the 1024-byte cap passed to fetch_once.
TEST(HttpsFetch, AnAnswerOverTheCapFails) {
    Authority authority;
    auto trusted = TlsTrust::make(authority.file.string());
    ASSERT_TRUE(trusted);
    TlsPeer peer(authority, "DNS:localhost", std::string(4096, 'x'));
    auto answer = fetch_once(*trusted, "https://localhost:" + std::to_string(peer.port()), 1024);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "answer too large");
}

TEST(HttpsFetch, AnUnreadableAuthorityFileIsNamed) {
    auto trust = TlsTrust::make("/nonexistent/ca.pem");
    ASSERT_FALSE(trust);
    EXPECT_NE(trust.error().find("/nonexistent/ca.pem"), std::string::npos) << trust.error();
}

// `error` holds no value until the head callback runs. The first check shows that the callback
// ran, and the second that the HTTPS origin was refused for streaming.
TEST(HttpsFetch, AStreamedExchangeIsPlainHttpOnly) {
    asio::io_context io;
    HttpClient client(io.get_executor());
    std::optional<std::string> error;
    HttpClient::Reader reader;
    reader.head = [&](Result<ClientHead> head) { error = head ? "" : head.error(); };
    reader.piece = [](std::string_view, std::function<void()>) {};
    reader.done = [](Result<void>) {};
    client.send(*HttpOrigin::parse("https://localhost:1"), ClientRequest{}, std::move(reader));
    io.run();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not streamed"), std::string::npos) << *error;
}

}  // namespace
