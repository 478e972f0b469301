// Any bytes as an answer of the account service: every reader refuses them or reads a record,
// and a record read is written in a form that reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/records/account_records.hpp"

namespace {

namespace records = zuvo::app::records;

template <class Record>
void expect_stable(const std::expected<Record, std::string>& read,
                   std::expected<Record, std::string> (*read_again)(std::string_view),
                   std::string (*write)(const Record&)) {
    if (!read) {
        return;
    }
    const std::string written = write(*read);
    const auto again = read_again(written);
    if (!again || !(*again == *read)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)records::read_body(text);
    (void)records::read_outcome(text);
    (void)records::read_list(text);
    (void)records::read_reply(text);
    (void)records::read_no_record(text);
    expect_stable<records::Signed>(records::read_signed(text), &records::read_signed,
                                   &records::encode_signed);
    expect_stable<records::SlugCheck>(records::read_slug_check(text), &records::read_slug_check,
                                      &records::encode_slug_check);
    expect_stable<records::Invitation>(records::read_invitation(text), &records::read_invitation,
                                       &records::encode_invitation);
    if (const auto session = records::read_session(text)) {
        const std::string written = records::encode_signed(session->signed_view());
        if (!records::read_signed(written)) {
            std::abort();
        }
    }
    return 0;
}
