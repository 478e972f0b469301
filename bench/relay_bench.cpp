// Authorised relay requests per second to the loopback test relay over one reused connection,
// beside the curl command doing the same requests (pre-signed headers, one process, one
// connection). ZuvoAuthorisedPost includes building and signing each authorisation event;
// ZuvoPresignedPost, like curl, sends headers signed outside the timing. PairedAuthorisedPost
// takes ZuvoAuthorisedPost in turns with the same work done by the bare libraries (OpenSSL's
// SHA-256, base64 and random bytes, libsecp256k1's signature, nlohmann's JSON, one libcurl
// handle over its kept connection).
#include <benchmark/benchmark.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "app/identity/relay_event_signing.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "bench/paired_timing.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/text/hex.hpp"
#include "platform/random_bytes.hpp"
#include "testing/bare_curl_poster.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::relay_bench {

using zuvo::app::relay::RelayAuthorization;
using zuvo::app::relay::RelayHttpClient;
using zuvo::app::relay::RelayRequest;
using zuvo::testing::TestRelay;

// All four benchmarks post these same bytes, which keeps the cost of hashing and sending the body
// equal between them.
constexpr std::string_view body = R"({"kind":9,"content":"benchmark message","tags":[["h","general"]]})";
// Requests per curl process. The start of the process is spread over the batch: a start of 10 ms
// adds 0.05 ms to each of 200 requests. A smaller batch would weigh the start-up more heavily.
constexpr int curl_batch = 200;

// Lets the signing code draw from the platform's random source. The reason for a failure is
// dropped, as the interface only reports whether the bytes were filled.
class SystemRandom final : public zuvo::crypto::RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        return zuvo::platform::fill_random_bytes(bytes).has_value();
    }
};

// One signer for two kinds of caller: the relay client awaits `sign_event`, while the benchmarks
// that sign ahead of the timing call `sign` directly and need no `io_context`. Both ways run the
// same signing code.
class BenchSigner final : public zuvo::app::relay::RelayEventSigner {
public:
    boost::asio::awaitable<std::expected<zuvo::crypto::SignedEvent, std::string>> sign_event(
        zuvo::crypto::EventTemplate event) override {
        co_return sign(std::move(event));
    }
    // Answers with an error, so a request that asked the signer for its key would get no key here.
    boost::asio::awaitable<std::expected<std::string, std::string>> public_key() override {
        co_return std::unexpected("unused");
    }
    std::expected<zuvo::crypto::SignedEvent, std::string> sign(zuvo::crypto::EventTemplate event) {
        return zuvo::app::identity::sign_relay_event(m_key, std::move(event),
                                                     zuvo::app::identity::default_event_size_limit, m_random);
    }

private:
    // The same 32-byte key as in `BareSignedPoster`, so both sides sign as one identity. Change
    // the two together.
    std::vector<std::uint8_t> m_key =
        *zuvo::text::hex_decode("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
    SystemRandom m_random;
};

// A relay and a client that accepts its certificate. The relay must start first, because its
// certificate goes into the client's options. The client is declared last and so is destroyed
// first, while the relay is still there.
struct Loopback {
    Loopback() {
        relay = std::move(*TestRelay::start());
        relay->set_default_reply(zuvo::testing::ScriptedReply::with_body(200, R"({"accepted":true})"));
        zuvo::platform::net::HttpClientOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        // The options are captured by value because the client keeps this function, and the local
        // variable is gone once the constructor returns.
        client = std::make_unique<RelayHttpClient>(
            [options] { return zuvo::platform::net::HttpClient::create(options); });
    }
    std::unique_ptr<TestRelay> relay;
    std::unique_ptr<RelayHttpClient> client;
};

// One authorised request through the relay client, on an io_context the calling thread runs.
bool authorised_post(Loopback& loopback, const std::shared_ptr<BenchSigner>& signer,
                     const zuvo::url::Url& url, boost::asio::io_context& io) {
    RelayRequest request{url,
                         "POST",
                         std::string(body),
                         signer,
                         zuvo::app::relay::relay_response_limit_16_mib,
                         RelayAuthorization::Signed};
    // This only queues the request; its work is done by `io.run()` on the calling thread. Asking
    // the future for its result before that would wait for ever, as no other thread runs the
    // context.
    auto result = boost::asio::co_spawn(
        io, zuvo::app::relay::relay_authenticated_request(*loopback.client, std::move(request)),
        boost::asio::use_future);
    io.run();
    // A context that has run out of work stays stopped, and another `run` would return at once.
    // The restart readies it for the next call.
    io.restart();
    // `get` also rethrows an exception that left the coroutine, so such a failure ends the
    // benchmark instead of counting as a false result.
    const auto response = result.get();
    return response && response->status == 200;
}

// Relay, client and signer are made before the loop and are not timed. No request goes ahead of
// the loop, so the first iteration also bears the opening of the connection.
void ZuvoAuthorisedPost(benchmark::State& state) {
    Loopback loopback;
    const auto signer = std::make_shared<BenchSigner>();
    const auto url = *zuvo::url::Url::parse(loopback.relay->url("/events"));
    boost::asio::io_context io;
    for (auto _ : state) {
        if (!authorised_post(loopback, signer, url, io)) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Shows whether the connection was really reused: 1 means that every request went over the
    // same one.
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
// Real time is used because much of a request is waiting for the relay, which the processor time
// of this thread would leave out.
BENCHMARK(ZuvoAuthorisedPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::string lowercase_hex(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // The high four bits come first, so the byte 0x4f becomes "4f" and 0x07 keeps its leading
        // zero.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

// The bare libraries doing what one authorised request does: hash the body, draw a nonce, build
// and sign the event, write it sorted, base64 it into the header and post over one kept handle.
class BareSignedPoster {
public:
    // Members are initialised in the order of their declaration, so `m_url` copies the address
    // before `m_poster` takes it by move. Swapping the two declarations would leave `m_url` empty.
    // The public key is worked out here once, so `post` does not repeat that step.
    BareSignedPoster(std::string url, const std::string& authority_pem)
        : m_url(url),
          m_poster(std::move(url), authority_pem, {}, std::string(body)),
          m_context(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {
        secp256k1_keypair keypair;
        secp256k1_xonly_pubkey public_key;
        std::array<unsigned char, 32> serialised{};
        if (secp256k1_keypair_create(m_context, &keypair, m_key.data()) != 1 ||
            secp256k1_keypair_xonly_pub(m_context, &public_key, nullptr, &keypair) != 1 ||
            secp256k1_xonly_pubkey_serialize(m_context, serialised.data(), &public_key) != 1) {
            std::abort();
        }
        // The keypair holds the secret key. Unlike a plain `memset`, this wipe is not dropped by
        // the optimiser.
        OPENSSL_cleanse(&keypair, sizeof keypair);
        m_public_key = lowercase_hex(serialised);
    }
    ~BareSignedPoster() { secp256k1_context_destroy(m_context); }
    // The object owns the raw context, and a copy would destroy it a second time.
    BareSignedPoster(const BareSignedPoster&) = delete;
    BareSignedPoster& operator=(const BareSignedPoster&) = delete;

    // Each step feeds the next: the body's digest goes into the tags, the tags into the canonical
    // text, its hash becomes the id, the id is signed, and id and signature complete the event
    // that fills the header. Returns false if random bytes or the signature fail, or if the status
    // is not 200.
    bool post() {
        std::array<unsigned char, 32> digest{};
        SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data());
        std::array<unsigned char, 16> nonce{};
        std::array<unsigned char, 32> auxiliary{};
        // Two separate draws: 16 bytes for the nonce that is sent, and 32 that are mixed into the
        // signature and not sent.
        if (RAND_bytes(nonce.data(), nonce.size()) != 1 ||
            RAND_bytes(auxiliary.data(), auxiliary.size()) != 1) {
            return false;
        }
        // Marks the random bytes as a version 4 UUID: the upper half of byte 6 becomes 4 and the
        // top two bits of byte 8 become 10. Two bytes of 0xff turn into 0x4f and 0xbf.
        nonce[6] = static_cast<unsigned char>((nonce[6] & 0x0f) | 0x40);
        nonce[8] = static_cast<unsigned char>((nonce[8] & 0x3f) | 0x80);
        std::string uuid = lowercase_hex(nonce);
        // The positions are those in the finished text, so they must be inserted from left to
        // right, each one counting the dashes before it. The 32 digits become 36 characters in
        // groups of 8, 4, 4, 4 and 12.
        for (const std::size_t dash : {8, 13, 18, 23}) {
            uuid.insert(dash, 1, '-');
        }
        // Read once and used in both the hashed text and the event. Two readings could fall in
        // different seconds, and the id would no longer match the event.
        const auto created_at = static_cast<std::uint64_t>(std::time(nullptr));
        const nlohmann::json tags = {
            {"u", m_url}, {"method", "POST"}, {"payload", lowercase_hex(digest)}, {"nonce", uuid}};
        const std::string canonical =
            nlohmann::json::array({0, m_public_key, created_at, 27235, tags, ""}).dump();
        std::array<unsigned char, 32> id{};
        // The signature covers these 32 bytes and not the text itself, so the canonical text has
        // to be final at this point.
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        secp256k1_keypair keypair;
        std::array<unsigned char, 64> signature{};
        const bool signed_event = secp256k1_keypair_create(m_context, &keypair, m_key.data()) == 1 &&
                                  secp256k1_schnorrsig_sign32(m_context, signature.data(), id.data(),
                                                              &keypair, auxiliary.data()) == 1;
        // Wiped before the result is looked at, so the early return leaves no keypair behind
        // either.
        OPENSSL_cleanse(&keypair, sizeof keypair);
        if (!signed_event) {
            return false;
        }
        const std::string event = nlohmann::json{
            {"content", ""}, {"created_at", created_at}, {"id", lowercase_hex(id)},
            {"kind", 27235}, {"pubkey", m_public_key},   {"sig", lowercase_hex(signature)},
            {"tags", tags}}.dump();
        std::string header(std::string_view("Authorization: Nostr "));
        const std::size_t prefix = header.size();
        // Base64 turns every three bytes, or the rest of them, into four characters, and
        // `EVP_EncodeBlock` adds a NUL. An event of 500 bytes needs 4 * 167 = 668 characters, and
        // one more for the NUL.
        header.resize(prefix + 4 * ((event.size() + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(header.data() + prefix),
                                            reinterpret_cast<const unsigned char*>(event.data()),
                                            static_cast<int>(event.size()));
        // The returned length leaves out the NUL, so this cuts it off; otherwise it would be part
        // of the header.
        header.resize(prefix + static_cast<std::size_t>(written));
        return m_poster.post({header, "Content-Type: application/json"}) == 200;
    }

private:
    std::string m_url;
    zuvo::testing::BareCurlPoster m_poster;
    secp256k1_context* m_context;
    std::string m_public_key;
    // Filled by its own initialiser, which runs before the constructor's body reads the key,
    // although the member is declared last.
    std::array<unsigned char, 32> m_key = [] {
        std::array<unsigned char, 32> key{};
        const auto bytes =
            *zuvo::text::hex_decode("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
    }();
};

// The relay client's authorised request and the bare sign-plus-post in turns, against the same
// relay, each over a connection it opened before the timing.
void PairedAuthorisedPost(benchmark::State& state) {
    Loopback loopback;
    const auto signer = std::make_shared<BenchSigner>();
    const auto url = *zuvo::url::Url::parse(loopback.relay->url("/events"));
    boost::asio::io_context io;
    BareSignedPoster bare(loopback.relay->url("/events"), loopback.relay->certificate_authority_pem());
    // Besides opening the connections, these two posts show that both sides get a 200 before
    // anything is compared.
    if (!authorised_post(loopback, signer, url, io) || !bare.post()) {
        state.SkipWithError("request failed");
        return;
    }
    zuvo::bench::run_paired(
        state, zuvo::bench::PairedClock::Wall, [&] { return authorised_post(loopback, signer, url, io); },
        [&] { return bare.post(); });
    // With one connection kept by each side the count is 2; a higher figure means that one of them
    // had to reconnect.
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
BENCHMARK(PairedAuthorisedPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The transport alone, as curl is measured: pre-signed headers, sent through the platform
// client without the relay layer.
void ZuvoPresignedPost(benchmark::State& state) {
    Loopback loopback;
    BenchSigner signer;
    const std::string url = loopback.relay->url("/events");
    auto http_client = *loopback.client->client();
    for (auto _ : state) {
        // Drawing the nonce, signing, and building the request with its copy of the body all
        // happen while the clock is stopped. Each request still gets a header of its own.
        state.PauseTiming();
        auto event = zuvo::app::relay::request_authorization_template(
            url, "POST", std::string(body), *zuvo::app::relay::new_relay_nonce(),
            static_cast<std::uint64_t>(std::time(nullptr)));
        const auto header =
            zuvo::app::relay::nostr_authorization_header_value(*signer.sign(std::move(event)));
        zuvo::platform::net::HttpRequest request{
            "POST",
            url,
            {{"Authorization", *header}, {"Content-Type", "application/json"}},
            std::string(body)};
        state.ResumeTiming();
        // A new reader for each response, made after the clock resumes, so its cost belongs to the
        // request.
        auto reader = std::make_shared<zuvo::app::relay::ResponseBodyReader>(
            zuvo::app::relay::relay_response_limit_16_mib, zuvo::app::relay::relay_body_read_texts());
        // Turns the callback into something this thread can wait for. The callback holds `done` by
        // reference, so the promise must outlive the transfer; the `get` below waits for the
        // result before the iteration ends.
        std::promise<zuvo::platform::net::HttpTransferResult> done;
        http_client->start(
            std::move(request), reader,
            [&done](zuvo::platform::net::HttpTransferResult result) { done.set_value(std::move(result)); });
        if (done.get_future().get().outcome != zuvo::platform::net::HttpTransferOutcome::Completed) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
BENCHMARK(ZuvoPresignedPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same requests through one curl process: a config file of `curl_batch` requests joined by
// "next", so they share curl's connection cache.
void CurlCommandAuthorisedPost(benchmark::State& state) {
    Loopback loopback;
    BenchSigner signer;
    const zuvo::testing::TemporaryFolder folder;
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before curl reads them. The body is written in binary mode to keep the exact
        // bytes that are signed.
        std::ofstream(folder / "ca.pem") << loopback.relay->certificate_authority_pem();
        std::ofstream(folder / "body.json", std::ios::binary) << body;
    }
    const std::string url = loopback.relay->url("/events");
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Opening the file again empties it, so a batch never holds requests of the one
            // before. The enclosing block closes the stream, and so writes out its buffer, before
            // curl starts.
            std::ofstream config(folder / "requests.conf");
            for (int index = 0; index < curl_batch; ++index) {
                auto event = zuvo::app::relay::request_authorization_template(
                    url, "POST", std::string(body), *zuvo::app::relay::new_relay_nonce(),
                    static_cast<std::uint64_t>(std::time(nullptr)));
                const auto header =
                    zuvo::app::relay::nostr_authorization_header_value(*signer.sign(std::move(event)));
                // Written between requests only: 200 requests have 199 separators.
                if (index > 0) {
                    config << "next\n";
                }
                // The settings are repeated for every request because curl does not carry a
                // transfer's options past "next". `data-binary` makes the request a POST and sends
                // the file unchanged, `fail` treats a status of 400 or more as an error, and
                // `noproxy` keeps a proxy set in the environment out of the way.
                config << "url = \"" << url << "\"\n"
                       << "cacert = \"" << (folder / "ca.pem").string() << "\"\n"
                       << "header = \"Authorization: " << *header << "\"\n"
                       << "header = \"Content-Type: application/json\"\n"
                       << "data-binary = \"@" << (folder / "body.json").string() << "\"\n"
                       << "noproxy = \"*\"\n"
                       << "silent\nfail\noutput = \"/dev/null\"\n";
            }
        }
        const std::string command = "curl --config '" + (folder / "requests.conf").string() + "'";
        state.ResumeTiming();
        // The timed part takes in the shell, the start of curl and the whole batch.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    // An iteration is a whole batch, so the count is multiplied to give requests per second, as in
    // the other benchmarks.
    state.SetItemsProcessed(state.iterations() * curl_batch);
    // Each curl process opens its own connection, so with full reuse this equals the number of
    // iterations and not 1.
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
// The time shown is for a batch. Divide it by `curl_batch` before setting it beside the others: 40
// ms would be 200 microseconds for each request.
BENCHMARK(CurlCommandAuthorisedPost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace zuvo::bench::relay_bench
