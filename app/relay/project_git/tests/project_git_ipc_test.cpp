// Project reads through the real program (the headless test host, a signed-in identity) against
// repositories that real git builds, served by git http-backend behind the loopback relay. A git
// stand-in first on the program's PATH records every git run and hands it to the real git.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "platform/lock_file.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/ipc_session.hpp"
#include "testing/node_judge.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::relay::project_git {
namespace ipc_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::FixtureFile;
using testing::FixtureRepository;

// Both the stored secret and the expected public key are derived from this one byte, so they must
// change together.
constexpr std::uint8_t identity_byte = 0x2c;
// The lower-case form names the folders on disk and the request URLs. Reads send the upper-case
// form below, so a read finds its repository only if the program lowers the owner.
const std::string owner = std::string(62, 'c') + "0f";
const std::string owner_upper = std::string(62, 'C') + "0F";
// Compared as text, so the spacing counts too.
const std::string error_body = R"({"error":"Repository content could not be read"})";

// Wraps text for the shell without escaping, so the text must hold no single quote.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Without a further newline, find gives npos and min turns that into the end of the text, so an
// unfinished last line is kept. A closing newline adds no empty line, but blank lines inside stay:
// "a\n\nb" gives "a", "", "b". Empty text gives an empty list.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Works like lines_of with NUL as the end mark, which is how both the recorded arguments and /proc
// environ files are laid out. An empty argument survives as an empty string, even in last place.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// What git itself says of the fixture, in the answer's own form.
struct GitView {
    std::filesystem::path bare;

    // The arguments are spliced into the command line as written, so a caller quotes whatever
    // needs it.
    std::string git(const std::string& arguments) const {
        return testing::command_output("git -C " + quoted(bare.string()) + " " + arguments);
    }
    std::string head() const { return lines_of(git("rev-parse HEAD")).at(0); }
    // Newest first and without a limit, unlike commits(), so index 0 is the head and index 100
    // lies just past the hundred commits an answer lists.
    std::vector<std::string> hashes() const { return lines_of(git("log --format=%H HEAD")); }
    // The format prints four lines per commit, and -100 matches the number of commits an answer
    // carries. The loop takes whole groups of four: 100 commits give 400 lines, and the last group
    // starts at index 396.
    Json commits() const {
        const auto lines = lines_of(git("log -100 --format=%H%n%an%n%at%n%s HEAD"));
        Json list = Json::array();
        for (std::size_t index = 0; index + 3 < lines.size(); index += 4) {
            list.push_back({{"hash", lines[index]},
                            {"author", lines[index + 1]},
                            {"date", std::stoull(lines[index + 2])},
                            {"subject", lines[index + 3]}});
        }
        return list;
    }
    Json files() const {
        Json list = Json::array();
        for (const std::string& line : lines_of(git("ls-tree -r -l HEAD"))) {
            // A line reads "mode type hash size", then a tab, then the path. Cutting at the first
            // tab keeps spaces in the path, and reading the front part as a stream skips the
            // padding git puts before the size.
            const std::size_t tab = line.find('\t');
            std::istringstream fields(line.substr(0, tab));
            std::string mode;
            std::string type;
            std::string hash;
            std::uint64_t size = 0;
            fields >> mode >> type >> hash >> size;
            // A submodule is listed with type "commit" and "-" in place of a size, so it is left
            // out here, as the answer must leave it out.
            if (type == "blob") {
                list.push_back({{"hash", hash}, {"path", line.substr(tab + 1)}, {"size", size}});
            }
        }
        return list;
    }
    // The tests compare this text with the answer's diff byte for byte, so these options have to
    // yield the same form as the program's own. The closing "--" makes git take the argument as a
    // revision and not as a path.
    std::string show(const std::string& commit) const {
        return git("show --format=fuller --no-ext-diff --no-textconv --no-renames " + commit + " --");
    }
};

// The repositories are built once and shared by the tests, which only read them; the server,
// session, environment and folder belong to a single test. A test calls start_session before it
// uses the send, call or read helpers, since those need m_server and m_session.
class ProjectGitIpcTest : public testing::IdentityEntryTest {
protected:
    static void SetUpTestSuite() {
        s_projects = std::make_unique<testing::TemporaryFolder>();
        // 150 commits exceed the hundred an answer lists. The tree mixes text, a binary file, a
        // nested README, a symbolic link, a second readme name and a submodule, so one read meets
        // these kinds together. The explicit length 3 keeps the NUL in data.bin; without it the
        // string would end after "a".
        const FixtureRepository main{.object_format = "sha1",
                                     .commits = 150,
                                     .files = {{"README.md", "# Zuvo\n"},
                                               {"data.bin", std::string("a\0b", 3)},
                                               {"docs/README.md", "inner\n"},
                                               {"link", "README.md", true},
                                               {"readme.txt", "plain\n"}},
                                     .submodule_path = "sub"};
        std::vector<FixtureFile> many;
        for (int index = 0; index < 20'000; ++index) {
            many.push_back({"f/" + std::to_string(index), std::to_string(index)});
        }
        // The fixture builder adds a history.txt of its own. So 19,999 files here become 20,000 in
        // the repository, the most a read accepts, and the full list becomes 20,001, one too many.
        std::vector<FixtureFile> one_fewer(many.begin(), many.end() - 1);
        const auto small = [](std::string format, std::size_t commits, std::vector<FixtureFile> files) {
            return FixtureRepository{.object_format = std::move(format),
                                     .commits = commits,
                                     .files = std::move(files),
                                     .submodule_path = std::nullopt};
        };
        // An absent fixture makes a repository without commits. "limit" and "over" hold a README
        // of exactly 1 MiB and of one byte more.
        const std::vector<std::pair<std::string, std::optional<FixtureRepository>>> repositories = {
            {"main", main},
            {"hashed", small("sha256", 2, {{"README.md", "sha\n"}})},
            {"empty", std::nullopt},
            {"single", small("sha1", 1, {{"readme.txt", "only\n"}})},
            {"limit", small("sha1", 1, {{"README.md", std::string(1'048'576, 'r')}})},
            {"over", small("sha1", 1, {{"README.md", std::string(1'048'577, 'r')}})},
            {"many", small("sha1", 1, one_fewer)},
            {"too-many", small("sha1", 1, many)},
        };
        for (const auto& [dtag, repository] : repositories) {
            const auto made = testing::make_fixture_repository(bare(dtag), repository);
            ASSERT_TRUE(made) << made.error();
        }
    }
    // Releases the folder when the suite ends instead of leaving it to the destruction of static
    // objects.
    static void TearDownTestSuite() { s_projects.reset(); }

    // Asks the test server's own code for the path, so the fixtures lie where it will look for
    // them.
    static std::filesystem::path bare(const std::string& dtag) {
        return testing::TestGitServer::project_repository(s_projects->path(), owner, dtag);
    }

    // A session of the test host; `trusted` gives its git the loopback server's authority.
    void start_session(bool trusted) {
        auto server = testing::TestGitServer::start(s_projects->path());
        ASSERT_TRUE(server) << server.error();
        m_server = std::move(*server);
        m_server->modes().require_nostr_authorization = true;
        testing::write_file(m_folder / "authority.pem", m_server->certificate_authority_pem());
        std::filesystem::create_directories(m_folder / "bin");
        std::filesystem::create_directories(m_folder / "records");
        // The sweep test creates this folder and fills it before the session starts;
        // create_directories accepts a folder that is already there.
        std::filesystem::create_directories(m_folder / "tmp");
        const std::string real_git = lines_of(testing::command_output("command -v git")).at(0);
        // The shell's process id names the pair of records. The environment is copied from /proc,
        // which shows what the process was started with and not what the shell added. It is
        // written before the arguments, so an .argv file implies its .env partner. exec keeps the
        // process id, so signals and the exit status belong to the real git.
        testing::write_file(m_folder / "bin" / "git",
                            "#!/bin/sh\nrecord=" + quoted((m_folder / "records").string()) +
                                "/$$\ncat /proc/$$/environ > \"$record.env\"\nprintf '%s\\0' \"$@\" > "
                                "\"$record.argv\"\nexec " +
                                real_git + " \"$@\"\n");
        std::filesystem::permissions(m_folder / "bin" / "git", std::filesystem::perms::owner_all);
        m_environment = testing::private_zuvo_environment(m_folder / "zuvo");
        m_environment["PATH"] = (m_folder / "bin").string() + ":/usr/bin:/bin";
        m_environment["TMPDIR"] = (m_folder / "tmp").string();
        m_environment["GIT_SSH_COMMAND"] = "ssh -o ProxyCommand=evil";
        m_environment.erase("DISPLAY");
        // The person's own git settings must change nothing.
        testing::write_file(std::filesystem::path(m_environment.at("HOME")) / ".gitconfig",
                            "[url \"https://127.0.0.1:1/\"]\n\tinsteadOf = https://127.0.0.1\n"
                            "[credential]\n\thelper = !echo password=leaked\n");
        std::vector<std::string> arguments;
        if (trusted) {
            arguments.push_back("--git-authority=" + (m_folder / "authority.pem").string());
        }
        m_session = std::make_unique<testing::IpcSession>(testing::ipc_test_host_program(),
                                                          std::move(arguments), m_environment);
        // The secret has to be in the store before identity_restore is called, whose answer must
        // be the public key that belongs to it.
        ASSERT_TRUE(testing::secret_tool_store(identity::identity_credential_service(), "human",
                                               testing::IdentityFixture::nsec_of(identity_byte)));
        EXPECT_EQ(call("identity_restore", Json::object())["ok"],
                  testing::IdentityFixture::public_key_of(identity_byte));
    }

    // Returns without waiting, which lets a test hold one read open while it sends another
    // command. The callback number is what later picks out the matching answer.
    std::uint64_t send(const std::string& command, const Json& payload) {
        const std::uint64_t callback = m_next_callback++;
        m_session->send({{"cmd", command}, {"callback", callback}, {"payload", payload}, {"window", "main"}});
        return callback;
    }
    Json call(const std::string& command, const Json& payload) {
        const std::uint64_t callback = send(command, payload);
        // With no answer in 60 seconds the result is an empty object instead of a parse error.
        return Json::parse(m_session->answer_line(callback, 60s).value_or("{}"));
    }

    // A commit or path that is not asked for is sent as JSON null, not left out.
    static Json read_of(const std::string& dtag, Json commit = nullptr, Json path = nullptr) {
        return {
            {"owner", owner_upper}, {"dtag", dtag}, {"commit", std::move(commit)}, {"path", std::move(path)}};
    }
    std::uint64_t send_read(const std::string& id, const Json& read) {
        return send("relay_project_git",
                    {{"community", m_server->relay().origin()}, {"id", id}, {"read", read}});
    }
    // The whole answer line of a read.
    std::string read_line(const std::string& id, const Json& read) {
        // The fallback text is not JSON, so a caller that parses the line throws when no answer
        // came.
        return m_session->answer_line(send_read(id, read), 60s).value_or("no answer");
    }
    Json read(const std::string& dtag, Json commit = nullptr, Json path = nullptr) {
        // The id uses the next callback number, which grows with each send, so reads made through
        // this helper do not share an id.
        const Json answer =
            Json::parse(read_line("read-" + std::to_string(m_next_callback), read_of(dtag, commit, path)));
        // A failed read also comes back under "ok", with its failure in the status, so the same
        // header is expected for 200, 404 and 502. The folder check makes each of these reads
        // prove that it cleaned up.
        EXPECT_EQ(answer["ok"]["headers"], (Json{{"content-type", "application/json"}})) << answer.dump();
        EXPECT_TRUE(leftover_folders().empty());
        return answer["ok"];
    }
    Json read_body(const std::string& dtag, Json commit = nullptr, Json path = nullptr) {
        const Json answer = read(dtag, std::move(commit), std::move(path));
        EXPECT_EQ(answer["status"], 200) << answer.dump();
        // The body is JSON text held in a JSON string, so it needs a second parse.
        return Json::parse(answer.value("body", std::string("null")));
    }

    // The directory is listed in no fixed order, so a caller that compares the names sorts them
    // first.
    std::vector<std::string> leftover_folders() const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "tmp")) {
            if (entry.path().filename().string().starts_with("zuvo-project-read-")) {
                left.push_back(entry.path().string());
            }
        }
        return left;
    }

    // The git runs recorded since the last call: each one's arguments and environment.
    struct GitRun {
        std::vector<std::string> arguments;
        platform::Environment environment;
    };
    // Reading a record also deletes it, so the next call sees only later runs. Call it once the
    // read has answered, when its git runs have written their records.
    std::vector<GitRun> take_git_runs() {
        std::vector<GitRun> runs;
        std::vector<std::filesystem::path> records;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "records")) {
            if (entry.path().extension() == ".argv") {
                records.push_back(entry.path());
            }
        }
        // The file names are process ids, which say nothing reliable about order, so the write
        // time of the argument file decides.
        std::ranges::sort(records, {}, [](const std::filesystem::path& path) {
            return std::filesystem::last_write_time(path);
        });
        for (const auto& argv : records) {
            GitRun run{split_nul(testing::read_file(argv)), {}};
            auto environment_file = argv;
            environment_file.replace_extension(".env");
            for (const std::string& pair : split_nul(testing::read_file(environment_file))) {
                // Only the first equals sign divides name from value; "GIT_SSH_COMMAND=ssh -o
                // ProxyCommand=evil" keeps the later one in its value.
                const std::size_t equals = pair.find('=');
                run.environment[pair.substr(0, equals)] = pair.substr(equals + 1);
            }
            runs.push_back(std::move(run));
            std::filesystem::remove(argv);
            std::filesystem::remove(environment_file);
        }
        return runs;
    }

    static inline std::unique_ptr<testing::TemporaryFolder> s_projects;
    // Declared before the server and the session, so it is destroyed after them and their files
    // outlast them.
    testing::TemporaryFolder m_folder;
    std::unique_ptr<testing::TestGitServer> m_server;
    platform::Environment m_environment;
    std::unique_ptr<testing::IpcSession> m_session;
    std::uint64_t m_next_callback = 1;
};

TEST_F(ProjectGitIpcTest, AnswersWhatGitItselfSaysOfTheRepository) {
    start_session(true);
    const GitView main{bare("main")};
    // This read is checked as raw text, because parsing would hide the order of the members and
    // the fact that the body is an escaped string.
    const std::string line = read_line("first", read_of("main"));
    EXPECT_TRUE(line.starts_with(R"({"callback":)")) << line.substr(0, 200);
    EXPECT_NE(
        line.find(
            R"("ok":{"status":200,"headers":{"content-type":"application/json"},"body":"{\"commits\":[)"),
        std::string::npos)
        << line.substr(0, 200);
    const Json body = read_body("main");
    // Without a commit or path in the request, diff and file are null. The README at the top wins
    // over both readme.txt and docs/README.md.
    const Json expected = {{"commits", main.commits()}, {"diff", nullptr},     {"file", nullptr},
                           {"files", main.files()},     {"head", main.head()}, {"readme", "# Zuvo\n"}};
    EXPECT_EQ(body, expected);
    EXPECT_EQ(body["commits"].size(), 100u);
    std::vector<std::string> paths;
    for (const Json& file : body["files"]) {
        paths.push_back(file["path"]);
    }
    // history.txt comes from the fixture builder, and "sub" is missing because a submodule is not
    // a blob. Capitals sort before small letters, as git orders names by byte.
    EXPECT_EQ(paths, (std::vector<std::string>{"README.md", "data.bin", "docs/README.md", "history.txt",
                                               "link", "readme.txt"}));

    // Content with a NUL byte is answered as null, while the size still tells its 3 bytes.
    const Json binary = read_body("main", nullptr, "data.bin")["file"];
    EXPECT_EQ(binary, (Json{{"content", nullptr}, {"path", "data.bin"}, {"size", 3}}));
    // A link is answered as its target's name, 9 bytes long, and is not followed to the 7 bytes of
    // README.md.
    EXPECT_EQ(read_body("main", nullptr, "link")["file"],
              (Json{{"content", "README.md"}, {"path", "link"}, {"size", 9}}));
    EXPECT_EQ(read_body("main", nullptr, "docs/README.md")["file"]["content"], "inner\n");
    // A folder, a submodule and a name that does not exist are alike here: none is a file that can
    // be shown.
    for (const char* absent : {"docs", "sub", "missing.txt"}) {
        const Json answer = read("main", nullptr, absent);
        EXPECT_EQ(answer["status"], 404) << absent;
        EXPECT_EQ(answer["body"], error_body);
    }

    const std::vector<std::string> hashes = main.hashes();
    ASSERT_EQ(hashes.size(), 150u);
    // The commit is sent in capitals and must come back in git's lower-case form.
    std::string upper = hashes[0];
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // When a commit is named, head is that commit and diff is what git shows for it.
    const Json newest = read_body("main", upper);
    EXPECT_EQ(newest["head"], hashes[0]);
    EXPECT_EQ(newest["diff"], main.show(hashes[0]));

    // Ids in a SHA-256 repository have 64 digits, so this fails if some step assumes 40. Index 1
    // is the older of the two commits.
    const GitView hashed{bare("hashed")};
    const Json sha256 = read_body("hashed");
    EXPECT_EQ(sha256["head"], hashed.head());
    EXPECT_EQ(sha256["head"].get<std::string>().size(), 64u);
    EXPECT_EQ(sha256["files"], hashed.files());
    EXPECT_EQ(read_body("hashed", hashed.hashes()[1])["diff"], hashed.show(hashed.hashes()[1]));

    const Json single = read_body("single");
    EXPECT_EQ(single["commits"], GitView{bare("single")}.commits());
    // With no README.md in the tree, readme.txt is used.
    EXPECT_EQ(single["readme"], "only\n");
    // Two limits that act differently: a README one byte over 1 MiB becomes null inside a good
    // answer, while one file over 20,000 fails the whole read with 502.
    EXPECT_EQ(read_body("limit")["readme"].get<std::string>().size(), 1'048'576u);
    EXPECT_EQ(read_body("over")["readme"], nullptr);
    EXPECT_EQ(read_body("many")["files"].size(), 20'000u);
    EXPECT_EQ(read("too-many")["status"], 502);

    // Every request the server saw carried a header that Node judges sound for its repository.
    std::vector<std::string> cases;
    // This stays after the reads above, since it looks at the requests they made.
    for (const auto& request : m_server->relay().requests()) {
        const std::string target = request.target;
        // Adding 4 to the position of ".git/" keeps ".git" and drops the slash:
        // "/git/<owner>/main.git/info/refs" is cut to "/git/<owner>/main.git". The leading "/git/"
        // has no dot and does not match. The token is thus judged against the repository's URL,
        // not the request's.
        const std::size_t end = target.find(".git/") + 4;
        cases.push_back(Json{{"token", request.header("Authorization").value_or("")},
                             {"url", m_server->relay().url(target.substr(0, end))},
                             {"pubkey", testing::IdentityFixture::public_key_of(identity_byte)}}
                            .dump());
        EXPECT_TRUE(target.starts_with("/git/" + owner + "/")) << target;
    }
    // Without this, two empty lists would compare equal and the check below would pass with
    // nothing judged.
    ASSERT_FALSE(cases.empty());
    EXPECT_EQ(testing::run_node_judge("git_authorization.mjs", cases),
              std::vector<std::string>(cases.size(), "ok"));
}

TEST_F(ProjectGitIpcTest, AServerThatWillNotSendACommitByItsIdIsReadFromTheHeadsCopy) {
    start_session(true);
    // Set after start_session, which creates the server, and before the first read.
    m_server->modes().protocol_v0 = true;
    const GitView main{bare("main")};
    const std::vector<std::string> hashes = main.hashes();
    // Index 99 is the hundredth commit counted from the head and can still be read. Index 100 is
    // one step further back and fails, as do a much older commit and an id the repository does not
    // have.
    const Json hundredth = read_body("main", hashes[99]);
    EXPECT_EQ(hundredth["head"], hashes[99]);
    EXPECT_EQ(hundredth["diff"], main.show(hashes[99]));
    EXPECT_EQ(read("main", hashes[100])["status"], 502);
    EXPECT_EQ(read("main", hashes[140])["status"], 502);
    EXPECT_EQ(read("main", std::string(40, 'a'))["status"], 502);
}

TEST_F(ProjectGitIpcTest, AnEmptyRemoteIsAnsweredWithoutARepository) {
    start_session(true);
    // Compared as text: an empty repository is a good answer with empty lists and nulls, not an
    // error.
    EXPECT_EQ(read("empty")["body"],
              R"({"commits":[],"diff":null,"file":null,"files":[],"head":null,"readme":null})");
    const auto runs = take_git_runs();
    // One recorded run means the read stopped after ls-remote, with no repository created and
    // nothing fetched. The "--" keeps the URL from being taken as an option.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments,
              (std::vector<std::string>{"ls-remote", "--symref", "--",
                                        m_server->relay().url("/git/" + owner + "/empty.git")}));
    // Asking an empty repository for a certain file or commit is answered with 404 instead of the
    // empty body.
    EXPECT_EQ(read("empty", nullptr, "README.md")["status"], 404);
    EXPECT_EQ(read("empty", std::string(40, 'a'))["status"], 404);
}

TEST_F(ProjectGitIpcTest, ReadsAreCancelledBeforeTheyBeginAndWhileGitWaits) {
    start_session(true);
    // The cancel comes before its read and must be remembered by id. The read that follows ends
    // with 499, and the empty list of runs shows that git was not started for it.
    EXPECT_EQ(call("relay_project_git_cancel", {{"id", "early-1"}})["ok"], nullptr);
    const Json early = Json::parse(read_line("early-1", read_of("main")));
    EXPECT_EQ(early["ok"]["status"], 499);
    EXPECT_EQ(early["ok"]["body"], error_body);
    EXPECT_TRUE(take_git_runs().empty());

    // The scripted reply holds git at its first request. Waiting for that request makes sure the
    // read is under way before the next commands go out. The early read reached no server, so a
    // count of 1 can only mean this read.
    m_server->relay().enqueue(testing::ScriptedReply::never_answer());
    const std::uint64_t stalled = send_read("stall-1", read_of("main"));
    ASSERT_EQ(m_server->relay().wait_for_requests(1, 30s).size(), 1u);
    // A second read under an id still in use is turned away with "err"; the first one goes on and
    // is ended by the cancel below.
    EXPECT_EQ(Json::parse(read_line("stall-1", read_of("main")))["err"], "Repository reads are busy");
    EXPECT_EQ(call("relay_project_git_cancel", {{"id", "stall-1"}})["ok"], nullptr);
    // The cancel has its own answer, and the cancelled read still answers on its own callback.
    const Json cancelled = Json::parse(m_session->answer_line(stalled, 60s).value_or("{}"));
    EXPECT_EQ(cancelled["ok"]["status"], 499);
    EXPECT_TRUE(leftover_folders().empty());

    for (const char* command : {"relay_project_git", "relay_project_git_cancel"}) {
        // One payload serves both commands, so the underscore in the id is the fault each of them
        // has to find.
        const Json answer = call(
            command, {{"community", m_server->relay().origin()}, {"id", "a_b"}, {"read", read_of("main")}});
        EXPECT_EQ(answer["err"], "Invalid Git read") << command;
    }
    // A request that breaks the rules is answered under "err", unlike a read that was begun and
    // failed, which has a status under "ok".
    EXPECT_EQ(Json::parse(read_line("bad", read_of(".hidden")))["err"], "Invalid Git read");
    EXPECT_EQ(call("relay_project_git",
                   {{"community", "http://127.0.0.1"}, {"id", "x"}, {"read", read_of("main")}})["err"],
              "Relay access requires an HTTPS origin without credentials or a path");
}

// A folder whose lock no copy holds is what a killed copy left; a folder still locked belongs to
// a running one.
TEST_F(ProjectGitIpcTest, ReadFoldersNoCopyHoldsAreSweptAtStartAndAReadCutOffByTheEndLeavesNone) {
    // These entries must exist before start_session, because the sweep runs as the program starts.
    // The unheld folder has contents, so removing it has to reach into subfolders.
    const auto temporary = m_folder / "tmp";
    std::filesystem::create_directories(temporary / "zuvo-project-read-left01" / "objects");
    testing::write_file(temporary / "zuvo-project-read-left01" / "objects" / "pack", "x");
    std::filesystem::create_directories(temporary / "zuvo-project-read-held01");
    testing::write_file(temporary / "zuvo-project-read-plain", "a file, not a read's folder");
    // The lock lasts as long as this object, which therefore has to live until the final
    // comparison.
    auto held = platform::LockFile::open_folder(temporary / "zuvo-project-read-held01");
    ASSERT_TRUE(held && held->try_lock(platform::LockMode::Exclusive));
    start_session(true);
    // The plain file has the prefix too, but it is not a folder and must stay. The two names are
    // listed in sorted order, to match the sorted results below.
    const std::vector<std::string> kept = {(temporary / "zuvo-project-read-held01").string(),
                                           (temporary / "zuvo-project-read-plain").string()};
    auto left = leftover_folders();
    std::ranges::sort(left);
    EXPECT_EQ(left, kept);

    m_server->relay().enqueue(testing::ScriptedReply::never_answer());
    send_read("cut-1", read_of("main"));
    ASSERT_EQ(m_server->relay().wait_for_requests(1, 30s).size(), 1u);
    // Shows that the stalled read did have a folder, without which its absence at the end would
    // prove nothing.
    EXPECT_EQ(leftover_folders().size(), kept.size() + 1);
    // Closing the input makes the program end in the middle of the read. The folders are looked at
    // only after it has exited, when its clean-up is over.
    m_session->close_input();
    EXPECT_TRUE(m_session->wait_for_exit(30s));
    left = leftover_folders();
    std::ranges::sort(left);
    EXPECT_EQ(left, kept);
}

TEST_F(ProjectGitIpcTest, ARedirectIsAFailureAndItsTargetHearsNothing) {
    start_session(true);
    auto other = testing::TestRelay::start();
    ASSERT_TRUE(other) << other.error();
    // The redirect points at a well-formed repository address on a second server, so following it
    // would leave a request there. The empty request list is what proves that git stopped at the
    // reply.
    m_server->relay().enqueue(testing::ScriptedReply::redirect(
        302, (*other)->url("/git/" + owner + "/main.git/info/refs?service=git-upload-pack")));
    EXPECT_EQ(read("main")["status"], 502);
    EXPECT_TRUE((*other)->requests().empty());
}

TEST_F(ProjectGitIpcTest, GitSeesExactlyTheLockedEnvironmentAndNoHeaderOnItsCommandLine) {
    // Without the test authority git cannot trust the loopback server, so the read fails at its
    // first step, which is the run looked at here.
    start_session(false);
    EXPECT_EQ(read("main")["status"], 502);
    const auto runs = take_git_runs();
    ASSERT_EQ(runs.size(), 1u);
    platform::Environment expected;
    // Starts from what the program was given, without PATH and the GIT_ names, which are set from
    // the locked list below.
    for (const auto& [name, value] : m_environment) {
        if (!name.starts_with("GIT_") && name != "PATH") {
            expected[name] = value;
        }
    }
    const platform::Environment& seen = runs[0].environment;
    // The token cannot be known beforehand, so the header is taken from what git saw. Its prefix
    // is checked here, and the comparison below then holds it against itself.
    const std::string header = seen.contains("GIT_CONFIG_VALUE_0") ? seen.at("GIT_CONFIG_VALUE_0") : "";
    EXPECT_TRUE(header.starts_with("Authorization: Nostr ")) << header;
    // The count of 9 covers the pairs numbered 0 to 8. Git reads just as many as the count says,
    // so another setting needs both a new pair and a higher count. The general protocol rule
    // forbids transports, and the two specific rules allow http and https again.
    const platform::Environment locked = {
        {"PATH", m_environment.at("PATH")},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CEILING_DIRECTORIES", (m_folder / "tmp").string()},
        {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_CONFIG_COUNT", "9"},
        {"GIT_CONFIG_KEY_0", "http.extraHeader"},
        {"GIT_CONFIG_VALUE_0", header},
        {"GIT_CONFIG_KEY_1", "http.followRedirects"},
        {"GIT_CONFIG_VALUE_1", "false"},
        {"GIT_CONFIG_KEY_2", "credential.helper"},
        {"GIT_CONFIG_VALUE_2", ""},
        {"GIT_CONFIG_KEY_3", "core.hooksPath"},
        {"GIT_CONFIG_VALUE_3", "/dev/null"},
        {"GIT_CONFIG_KEY_4", "protocol.allow"},
        {"GIT_CONFIG_VALUE_4", "never"},
        {"GIT_CONFIG_KEY_5", "protocol.http.allow"},
        {"GIT_CONFIG_VALUE_5", "always"},
        {"GIT_CONFIG_KEY_6", "protocol.https.allow"},
        {"GIT_CONFIG_VALUE_6", "always"},
        {"GIT_CONFIG_KEY_7", "fetch.fsckObjects"},
        {"GIT_CONFIG_VALUE_7", "true"},
        {"GIT_CONFIG_KEY_8", "transfer.fsckObjects"},
        {"GIT_CONFIG_VALUE_8", "true"},
    };
    // insert keeps an entry that is already there, so the locked values count only because the
    // loop above left their names out.
    expected.insert(locked.begin(), locked.end());
    // Whole environments are compared, so an extra variable such as the planted GIT_SSH_COMMAND
    // fails as surely as a lacking one.
    EXPECT_EQ(seen, expected);
    // Other processes can list a command line, so the authorization header has to travel in the
    // environment alone.
    for (const std::string& argument : runs[0].arguments) {
        EXPECT_EQ(argument.find("Nostr"), std::string::npos) << argument;
    }
    EXPECT_TRUE(leftover_folders().empty());
}

}  // namespace
}  // namespace ipc_test
}  // namespace zuvo::app::relay::project_git
