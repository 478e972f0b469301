/*
 * Serves bare repositories over HTTP by running git http-backend as a CGI program, and builds the
 * repositories that tests fetch. The responder that TestGitServer::start installs on a TestRelay
 * passes each request to git_http_backend_reply, which turns it into environment variables and an
 * input file, runs git and parses the output into a reply. make_bare_repository commits an
 * existing work folder with ordinary git commands, while make_fixture_repository generates a
 * history and feeds it to git fast-import.
 */
#include "testing/git_server/test_git_server.hpp"

#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"
#include "platform/process_job.hpp"
#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

// Output is collected in memory before it is parsed, so this bounds what one request may take up.
constexpr std::size_t cgi_output_limit = 256 * 1024 * 1024;

// Inside single quotes the shell treats nothing but the quote itself as special, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// Splits a CGI answer into its status, its headers and its body.
ScriptedReply reply_from_cgi(const std::string& output) {
    // The head may end in CRLF or bare LF lines; `separator` is the length of the blank line
    // found, so that the body starts right after it.
    auto head_end = output.find("\r\n\r\n");
    std::size_t separator = 4;
    if (head_end == std::string::npos) {
        head_end = output.find("\n\n");
        separator = 2;
    }
    if (head_end == std::string::npos) {
        return ScriptedReply::with_body(502, "git http-backend gave no CGI head", "text/plain");
    }
    ScriptedReply reply;
    reply.body = output.substr(head_end + separator);
    std::size_t start = 0;
    const auto head = output.substr(0, head_end);
    while (start < head.size()) {
        auto end = head.find('\n', start);
        end = end == std::string::npos ? head.size() : end;
        auto line = head.substr(start, end - start);
        // For a last line without a newline `end` is the head's size, so this steps past it and
        // ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const auto name = line.substr(0, colon);
        const auto value = line.substr(line.find_first_not_of(' ', colon + 1));
        // Status is a CGI field, not an HTTP header, so it sets the reply's status and is not
        // passed on. From "404 Not Found" stoi reads 404 and stops at the space.
        if (name == "Status") {
            reply.status = static_cast<std::uint16_t>(std::stoi(value));
        } else {
            reply.headers.push_back({name, value});
        }
    }
    return reply;
}

}  // namespace

ScriptedReply git_http_backend_reply(const std::filesystem::path& projects, const TestGitServer::Modes& modes,
                                     const RecordedRequest& request) {
    // Only the scheme is compared; what follows "Nostr " is not decoded.
    if (modes.require_nostr_authorization &&
        !request.header("Authorization").value_or("").starts_with("Nostr ")) {
        return ScriptedReply::with_body(401, "authorization required", "text/plain");
    }
    const auto question = request.target.find('?');
    // "/a.git/info/refs?service=git-upload-pack" splits into the path "/a.git/info/refs" and the
    // query "service=git-upload-pack". Without a "?" the npos length takes the whole target as the
    // path. GIT_HTTP_EXPORT_ALL spares each repository the marker file that git otherwise asks for
    // before serving it.
    platform::Environment environment = {
        {"GIT_PROJECT_ROOT", projects.string()},
        {"GIT_HTTP_EXPORT_ALL", "1"},
        {"REQUEST_METHOD", request.method},
        {"PATH_INFO", request.target.substr(0, question)},
        {"QUERY_STRING", question == std::string::npos ? "" : request.target.substr(question + 1)},
        {"CONTENT_LENGTH", std::to_string(request.body.size())},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"PATH", platform::environment_variable("PATH").value_or("/usr/bin:/bin")},
    };
    for (const auto& [header, variable] : {std::pair{"content-type", "CONTENT_TYPE"},
                                           {"content-encoding", "HTTP_CONTENT_ENCODING"},
                                           {"git-protocol", "GIT_PROTOCOL"}}) {
        // Withholding the variable makes git answer in its oldest protocol even when the client
        // asked for a newer one.
        if (std::string_view(variable) == "GIT_PROTOCOL" && modes.protocol_v0) {
            continue;
        }
        if (auto value = request.header(header)) {
            environment[variable] = *value;
        }
    }
    // The request body goes through a file so that this thread has just the output to attend to;
    // with two pipes, git and this function could each wait for the other. The child shares the
    // file's offset, so without the seek back it would find the end of the file at once.
    auto input = platform::create_anonymous_file(std::filesystem::temp_directory_path());
    if (!input || !platform::write_all(*input, std::as_bytes(std::span(request.body))) ||
        !platform::seek_to_start(*input)) {
        return ScriptedReply::with_body(500, "could not hand the request to git", "text/plain");
    }
    platform::ProcessCommand command;
    command.program = "git";
    command.arguments = {"http-backend"};
    command.environment = std::move(environment);
    command.input = platform::StandardStream::File;
    command.input_file = input->get();
    command.output = platform::StandardStream::Pipe;
    auto job = platform::ProcessJob::start(command);
    if (!job) {
        return ScriptedReply::with_body(500, "could not start git http-backend", "text/plain");
    }
    auto output_end = job->take_output();
    // Reading comes before waiting: git would block on a full pipe if nobody emptied it, and the
    // wait would never end. The exit status is dropped, as the outcome is taken from the CGI head.
    auto output = platform::read_to_end(output_end, cgi_output_limit);
    (void)job->wait_for_exit();
    if (!output) {
        return ScriptedReply::with_body(500, "could not read git http-backend", "text/plain");
    }
    return reply_from_cgi(*output);
}

std::expected<std::unique_ptr<TestGitServer>, std::string> TestGitServer::start(
    std::filesystem::path projects) {
    auto relay = TestRelay::start();
    if (!relay) {
        return std::unexpected(relay.error());
    }
    // The server object and the responder share one Modes, so a mode changed through the server
    // applies to later requests, and the responder's copy of the pointer keeps it alive.
    auto modes = std::make_shared<Modes>();
    (*relay)->set_responder([projects, modes](const RecordedRequest& request) {
        return git_http_backend_reply(projects, *modes, request);
    });
    return std::unique_ptr<TestGitServer>(new TestGitServer(std::move(*relay), std::move(modes)));
}

// Computes the path and creates nothing. Owner "ab" and dtag "site" give git/ab/site.git under
// `projects`, which the server offers at /git/ab/site.git.
std::filesystem::path TestGitServer::project_repository(const std::filesystem::path& projects,
                                                        std::string_view owner, std::string_view dtag) {
    return projects / "git" / std::string(owner) / (std::string(dtag) + ".git");
}

std::string TestGitServer::repository_url(std::string_view name) const {
    std::string path = "/";
    path.append(name);
    return m_relay->url(path);
}

// Turns `work` into a repository with one new commit and clones it bare to `name` under
// `projects`. The folder needs something to commit, or the commit fails and the && chain with it.
// The commit takes its time from the clock, so the returned id differs between runs.
std::expected<std::string, std::string> make_bare_repository(const std::filesystem::path& projects,
                                                             std::string_view name,
                                                             const std::filesystem::path& work) {
    const auto bare = projects / std::string(name);
    // Name, address and branch are given on the command line so that the result does not depend on
    // the git configuration of the machine.
    const std::string git =
        "git -c user.name=Test -c user.email=test@example.com -c init.defaultBranch=main ";
    const auto script = git + "init -q " + shell_quoted(work.string()) + " && " + git + "-C " +
                        shell_quoted(work.string()) + " add -A && " + git + "-C " +
                        shell_quoted(work.string()) + " commit -q -m plugins && " + git + "clone -q --bare " +
                        shell_quoted(work.string()) + " " + shell_quoted(bare.string()) + " >/dev/null 2>&1";
    if (command_status(script) != 0) {
        return std::unexpected("could not build the repository " + std::string(name));
    }
    auto head = command_output("git -C " + shell_quoted(bare.string()) + " rev-parse HEAD");
    // rev-parse ends its output with a newline, which is not part of the id.
    while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) {
        head.pop_back();
    }
    return head;
}

namespace {

// The count tells fast-import how many bytes to take, so the data may itself contain newlines or
// command words. "version 1\n" is announced as 10 bytes; the newline added last is outside the
// count.
void add_data(std::string& stream, std::string_view data) {
    stream += "data ";
    stream += std::to_string(data.size());
    stream += '\n';
    stream += data;
    stream += '\n';
}

// Writes a linear history of numbered commits. Names and times are fixed, one second apart, so the
// same description gives the same commit ids in every run. With three commits, the second names
// mark :1 as its parent and the third :2.
std::string fast_import_stream(const FixtureRepository& repository) {
    std::string stream;
    for (std::size_t number = 1; number <= repository.commits; ++number) {
        const std::string when = std::to_string(1'700'000'000 + number) + " +0000\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(number) + "\n";
        stream += "author Author " + std::to_string(number) + " <author@example.com> " + when;
        stream += "committer Committer <committer@example.com> " + when;
        add_data(stream, "Commit " + std::to_string(number) + "\n\nThe body of commit " +
                             std::to_string(number) + ".\n");
        if (number > 1) {
            stream += "from :" + std::to_string(number - 1) + "\n";
        } else {
            // Files go into the first commit alone; later ones inherit them from their parent and
            // change just history.txt, which keeps every commit's tree different.
            for (const FixtureFile& file : repository.files) {
                // Mode 120000 is a symbolic link, whose content is the path it points to.
                stream += (file.link ? "M 120000 inline " : "M 100644 inline ") + file.path + "\n";
                add_data(stream, file.content);
            }
            if (repository.submodule_path) {
                // A submodule entry stores a commit id and needs no such object here, but the id
                // must have the length of the repository's hash: 64 digits for SHA-256, 40 for
                // SHA-1.
                const std::size_t digits = repository.object_format == "sha256" ? 64 : 40;
                stream += "M 160000 " + std::string(digits, 'a') + " " + *repository.submodule_path + "\n";
            }
        }
        stream += "M 100644 inline history.txt\n";
        add_data(stream, "version " + std::to_string(number) + "\n");
    }
    return stream;
}

}  // namespace

std::expected<std::string, std::string> make_fixture_repository(
    const std::filesystem::path& bare, const std::optional<FixtureRepository>& repository) {
    const std::string format = repository ? repository->object_format : "sha1";
    std::filesystem::create_directories(bare.parent_path());
    // HEAD is pointed at main explicitly because the import writes that branch, whatever default
    // branch git is configured with.
    const std::string init = "git init -q --bare --object-format=" + format + " " +
                             shell_quoted(bare.string()) + " && git -C " + shell_quoted(bare.string()) +
                             " symbolic-ref HEAD refs/heads/main";
    if (command_status(init + " >/dev/null 2>&1") != 0) {
        return std::unexpected("could not create " + bare.string());
    }
    // No description means a repository without commits; HEAD then names no commit, so the id is
    // empty.
    if (!repository) {
        return std::string();
    }
    const auto stream_file = bare / "fixture.fast-import";
    {
        auto created = platform::create_private_file(stream_file);
        const std::string stream = fast_import_stream(*repository);
        if (!created || !platform::write_all(*created, std::as_bytes(std::span(stream)))) {
            return std::unexpected("could not write the import stream");
        }
    }
    const std::string import = "git -C " + shell_quoted(bare.string()) + " fast-import --quiet < " +
                               shell_quoted(stream_file.string()) + " >/dev/null 2>&1";
    const int status = command_status(import);
    // Removed before the status is looked at, so a failed import does not leave the stream in the
    // repository either.
    std::filesystem::remove(stream_file);
    if (status != 0) {
        return std::unexpected("git fast-import failed for " + bare.string());
    }
    auto head = command_output("git -C " + shell_quoted(bare.string()) + " rev-parse HEAD");
    while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) {
        head.pop_back();
    }
    return head;
}

}  // namespace zuvo::testing
