#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::testing {

// Runs one Node process over many cases: the script testing/node/{script} reads the cases one
// per line on standard input and answers each with one line, in order. Records a test failure
// when Node fails or answers a different number of lines.
std::vector<std::string> run_node_judge(std::string_view script, const std::vector<std::string>& cases);

// A judge that needs more of Node: flags for it (such as "--experimental-websocket") and a file
// of certificate authorities it trusts beside its own (NODE_EXTRA_CA_CERTS), for a client of a
// loopback peer.
struct NodeJudgeOptions {
    std::vector<std::string> flags;
    std::string extra_certificate_authorities_file;
};
std::vector<std::string> run_node_judge(std::string_view script, const std::vector<std::string>& cases,
                                        const NodeJudgeOptions& options);

// Random UTF-8 text of exactly `length` bytes, rich in the characters a JSON writer must treat
// carefully: control characters, quotes, solidus and reverse solidus, DEL, and sequences of two
// to four bytes (U+2028 among them).
std::string random_text(std::mt19937_64& engine, std::size_t length);

}  // namespace zuvo::testing
