#pragma once

#include <memory>
#include <string>

#include "app/relay/media/media_stream_server.hpp"
#include "core/crypto/keys.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/tone_wav.hpp"

namespace zuvo::testing {

// A relay that keeps one tone as a media file, and the loopback stream server that plays it to
// web views under its token. Throws when either cannot start.
class ToneStream {
public:
    ToneStream()
        : m_relay(TestRelay::start().value()),
          m_store("127.0.0.1:" + std::to_string(m_relay->port()),
                  *crypto::public_key_hex(KeySigner::secret_key())),
          m_client(client_for(*m_relay)),
          m_clock(std::make_shared<platform::SteadyClock>()) {
        m_relay->set_responder(m_store.responder());
        const std::string sound = media_file_name("streamed tone", "wav");
        m_store.add(sound, stored_media(tone_wav(), "audio/wav"));
        url::append_percent_encoded(m_tone_path, m_relay->url("/media/" + sound), url::EncodeSet::Userinfo);
        auto server = app::relay::media::start_media_stream_server(
            m_runtime.executor(),
            {{std::make_shared<KeySigner>(), m_client.get()},
             std::make_shared<app::relay::media::MediaStores>(m_clock, m_runtime.blocking_pool()),
             m_clock});
        m_server = server.value();
    }

    // The server's base URL, which holds its token.
    [[nodiscard]] const std::string& base_url() const { return m_server->base_url(); }
    // What follows the base URL for the tone: the relay's media address, percent-encoded.
    [[nodiscard]] const std::string& tone_path() const { return m_tone_path; }
    // What the relay was asked for and refused.
    [[nodiscard]] const RelayMediaStore& store() const { return m_store; }

private:
    std::unique_ptr<TestRelay> m_relay;
    RelayMediaStore m_store;
    std::unique_ptr<app::relay::RelayHttpClient> m_client;
    std::shared_ptr<platform::SteadyClock> m_clock;
    platform::Runtime m_runtime;
    std::string m_tone_path;
    std::shared_ptr<app::relay::media::MediaStreamServer> m_server;
};

}  // namespace zuvo::testing
