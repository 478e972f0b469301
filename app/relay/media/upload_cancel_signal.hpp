#pragma once

#include "platform/cancellation.hpp"
#include "platform/one_shot_cancel.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::media {

// A cancel signal, for the helpers that race one, that is cancelled once the upload's receiver
// fires. The receiver always fires in the end, when its upload's registry entry is finished, so
// the watch it leaves on the current executor ends too.
platform::Task<platform::CancelSignal> cancel_signal_of(platform::CancelReceiver receiver);

}  // namespace zuvo::app::relay::media
