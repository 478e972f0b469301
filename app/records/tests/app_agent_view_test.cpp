/*
 * Pins the exact JSON text written for an agent view, first with few members set, then with more,
 * and last for lists of views.
 */
#include "app/records/app_agent_view.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zuvo::app::records {
namespace {

TEST(AppAgentViewWriter, WritesItsKeysInOrderAndLeavesOutWhatIsNotSet) {
    AppAgentView plain;
    plain.pubkey = "p";
    plain.relay = "wss://r";
    plain.owner = "o";
    plain.type = "t";
    plain.name = "N\"1";
    // `deleted` is written even when false, while `picture`, `deleting`, `home` and `joining` are
    // left out until set. The quote in the name must come out escaped.
    EXPECT_EQ(encode_app_agent_view(plain),
              R"({"pubkey":"p","relay":"wss://r","owner":"o","type":"t","name":"N\"1","deleted":false})");

    AppAgentView full = plain;
    full.picture = "https://i";
    full.deleted = true;
    full.deleting = true;
    full.home = "wss://h";
    full.joining = true;
    EXPECT_EQ(encode_app_agent_view(full),
              R"({"pubkey":"p","relay":"wss://r","owner":"o","type":"t","name":"N\"1","picture":"https://i",)"
              R"("deleted":true,"deleting":true,"home":"wss://h","joining":true})");

    const std::vector<AppAgentView> views{plain, full};
    // A list is the single texts joined by commas, with no spaces.
    EXPECT_EQ(encode_app_agent_views(views),
              "[" + encode_app_agent_view(plain) + "," + encode_app_agent_view(full) + "]");
    EXPECT_EQ(encode_app_agent_views({}), "[]");
}

}  // namespace
}  // namespace zuvo::app::records
