/*
 * Checks results against Node by passing cases and answers through files in a temporary folder,
 * and makes random text to use as input. The shorter run_node_judge() forwards to the full one
 * with default options. That one blocks until Node exits, then reads back its answers and error
 * output.
 */
#include "testing/node_judge.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/temporary_folder.hpp"

namespace zuvo::testing {

std::vector<std::string> run_node_judge(std::string_view script, const std::vector<std::string>& cases) {
    return run_node_judge(script, cases, NodeJudgeOptions{});
}

std::vector<std::string> run_node_judge(std::string_view script, const std::vector<std::string>& cases,
                                        const NodeJudgeOptions& options) {
    const TemporaryFolder folder;
    {
        // The inner scope closes the file, so all cases are on disk before Node starts. A case
        // must not contain a newline, or the script would read it as two.
        std::ofstream input(folder / "cases.txt", std::ios::binary);
        for (const std::string& line : cases) {
            input << line << '\n';
        }
    }
    std::string node = "node";
    if (!options.extra_certificate_authorities_file.empty()) {
        node = "NODE_EXTRA_CA_CERTS='" + options.extra_certificate_authorities_file + "' " + node;
    }
    for (const std::string& flag : options.flags) {
        node += " " + flag;
    }
    const std::string command = node + " '" ZUVO_TEST_SOURCE_DIR "/testing/node/" + std::string(script) +
                                "' < '" + (folder / "cases.txt").string() + "' > '" +
                                (folder / "answers.txt").string() + "' 2> '" +
                                (folder / "errors.txt").string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream errors(folder / "errors.txt");
    std::stringstream error_text;
    error_text << errors.rdbuf();
    // EXPECT does not stop the function, so whatever answers were written are still returned,
    // possibly fewer than the cases.
    EXPECT_EQ(status, 0) << error_text.str();
    std::ifstream output(folder / "answers.txt", std::ios::binary);
    std::vector<std::string> answers;
    for (std::string line; std::getline(output, line);) {
        answers.push_back(line);
    }
    EXPECT_EQ(answers.size(), cases.size()) << error_text.str();
    return answers;
}

// A piece that would overshoot is dropped and another drawn: with one byte left, only a one-byte
// piece fits, so the length is met exactly without splitting a sequence.
std::string random_text(std::mt19937_64& engine, std::size_t length) {
    static const std::string_view pieces[] = {
        "\x00",
        "\x01",
        "\x1f",
        "\b",
        "\t",
        "\n",
        "\f",
        "\r",
        "\"",
        "\\",
        "/",
        "\x7f",
        "a",
        "Z",
        " ",
        "~",
        "\xc3\xa9",
        "\xd7\x90",
        "\xe2\x80\xa8",
        "\xe2\x80\xa9",
        "\xe4\xb8\xad",
        "\xef\xbf\xbd",
        "\xf0\x9f\x98\x80",
        "\xf4\x8f\xbf\xbf",
    };
    std::string text;
    text.reserve(length);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    while (text.size() < length) {
        std::string_view piece = pieces[pick(engine)];
        // "\x00" becomes an empty view, because its length is taken up to the first NUL; here it
        // is turned into one real NUL byte.
        if (piece.empty()) {
            piece = std::string_view("\0", 1);
        }
        if (text.size() + piece.size() <= length) {
            text.append(piece);
        }
    }
    return text;
}

}  // namespace zuvo::testing
