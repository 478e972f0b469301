#pragma once

#include <memory>

#include "app/relay/media/media_block_cache.hpp"
#include "app/relay/media/media_spool.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::media {

// The process's block cache and media spools, made once and shared by everything that serves
// relay media to the pages (the media scheme and the stream server), so a file fetched for one
// is there for the other.
class MediaStores {
public:
    MediaStores(std::shared_ptr<platform::Clock> clock, platform::asio::thread_pool& blocking)
        : m_clock(std::move(clock)), m_spools(*m_clock, blocking) {}
    MediaStores(const MediaStores&) = delete;
    MediaStores& operator=(const MediaStores&) = delete;

    [[nodiscard]] MediaSources sources(MediaAccess access) {
        return {std::move(access), &m_blocks, &m_spools};
    }

private:
    std::shared_ptr<platform::Clock> m_clock;
    MediaBlockCache m_blocks;
    MediaSpools m_spools;
};

}  // namespace zuvo::app::relay::media
