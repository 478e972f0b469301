/*
 * Passes the object to LeakSanitizer when AddressSanitizer is on, detected by a predefined macro
 * or by `__has_feature`; otherwise the function body is empty.
 */
#include "platform/deliberate_leak.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZUVO_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUVO_LEAK_SANITIZER 1
#endif
#endif

#ifdef ZUVO_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace zuvo::platform {

void declare_deliberate_leak([[maybe_unused]] const void* object) {
#ifdef ZUVO_LEAK_SANITIZER
    __lsan_ignore_object(object);
#endif
}

}  // namespace zuvo::platform
