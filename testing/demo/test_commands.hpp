#pragma once

#include <string>
#include <vector>

#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/demo/demo_people.hpp"
#include "testing/relay/community_relay_peer.hpp"

namespace zuvo::testing::demo {

// A test's commands, one a line, each answered "ok" (or "unknown command"):
// "refuse-next-publish <kind> <reason>" makes the relay refuse the next event of that kind;
// "refuse-next-older-page <reason>" makes it close the next subscription for older events;
// "relay-down" and "relay-up" stop and start the community relay, keeping its store and port, and
// "peers-down" and "peers-up" the account service with it;
// "stored-size <sha256>" answers "ok <size>" for a file uploaded with that digest, or "missing";
// "save-media <sha256> <path>" writes the file uploaded with that digest there and answers "ok
// <its content type>", or "missing";
// "invitation-token <email>" answers "ok <token>" for the invitation last mailed there, or "missing";
// "invite <email> <role>" invites the address into the demo community, as a member would, and
// answers "ok <token>" with the invitation's link token;
// "staff-requests" answers "ok " and, on the same line, what reached the staff API as a JSON array
// of {method, url, target, authorization, body};
// "huddle-admit" admits the next huddle audio connection with the person alone in its roster, and
// "huddle-send <json>" sends that text on it (a roster change, as the relay would), and
// "huddle-video <json>" answers the next ask for a huddle's media access with that body;
// "seed-busy <messages> <images>" adds the channel "busy" and answers "ok <its id>";
// "store-media <content type> <path>" keeps that file on the relay and answers "ok <url> <sha256>
// <size>".
void follow_test_commands(TestRelay& relay, RelayMediaStore& media, AccountServiceStandIn& accounts,
                          const TestRelay& staff, const std::string& staff_origin,
                          CommunityRelayPeer& community, const std::vector<const DemoPerson*>& people);

}  // namespace zuvo::testing::demo
