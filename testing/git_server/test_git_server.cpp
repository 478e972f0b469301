#include "testing/git_server/test_git_server.hpp"

#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"
#include "platform/process_job.hpp"
#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

constexpr std::size_t cgi_output_limit = 256 * 1024 * 1024;

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// Splits a CGI answer into its status, its headers and its body.
ScriptedReply reply_from_cgi(const std::string& output) {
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
        if (name == "Status") {
            reply.status = static_cast<std::uint16_t>(std::stoi(value));
        } else {
            reply.headers.push_back({name, value});
        }
    }
    return reply;
}

ScriptedReply run_http_backend(const std::filesystem::path& projects, const RecordedRequest& request) {
    const auto question = request.target.find('?');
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
        if (auto value = request.header(header)) {
            environment[variable] = *value;
        }
    }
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
    auto output = platform::read_to_end(output_end, cgi_output_limit);
    (void)job->wait_for_exit();
    if (!output) {
        return ScriptedReply::with_body(500, "could not read git http-backend", "text/plain");
    }
    return reply_from_cgi(*output);
}

}  // namespace

std::expected<std::unique_ptr<TestGitServer>, std::string> TestGitServer::start(
    std::filesystem::path projects) {
    auto relay = TestRelay::start();
    if (!relay) {
        return std::unexpected(relay.error());
    }
    (*relay)->set_responder(
        [projects](const RecordedRequest& request) { return run_http_backend(projects, request); });
    return std::unique_ptr<TestGitServer>(new TestGitServer(std::move(*relay)));
}

std::string TestGitServer::repository_url(std::string_view name) const {
    std::string path = "/";
    path.append(name);
    return m_relay->url(path);
}

std::expected<std::string, std::string> make_bare_repository(const std::filesystem::path& projects,
                                                             std::string_view name,
                                                             const std::filesystem::path& work) {
    const auto bare = projects / std::string(name);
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
    while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) {
        head.pop_back();
    }
    return head;
}

}  // namespace zuvo::testing
