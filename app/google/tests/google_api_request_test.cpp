// Google API calls for a connected agent against a loopback stand-in of Google's hosts: the
// token step, the headers, the renewal after a 401, resumable uploads and the three answer forms.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/google/google_accounts.hpp"
#include "app/google/google_api_checks.hpp"
#include "app/google/google_api_request.hpp"
#include "core/text/base64.hpp"
#include "testing/app/google_fixture.hpp"
#include "testing/file_modes.hpp"
#include "testing/process_environment.hpp"

namespace zuvo::app::google {
namespace {

using zuvo::testing::ScriptedReply;

constexpr std::string_view drive_files = "https://www.googleapis.com/drive/v3/files";
constexpr std::string_view upload_files =
    "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable";

class GoogleApiRequestTest : public zuvo::testing::GoogleStandInTest {
protected:
    std::expected<records::GoogleRequestResult, std::string> request(records::GoogleRequest call) {
        return run(google_api_request(fixture.host, blocking(), std::string(agent), std::move(call)));
    }
    static records::GoogleRequest get(std::string_view url = drive_files) {
        return records::GoogleRequest{.method = "GET",
                                      .url = std::string(url),
                                      .body = std::nullopt,
                                      .save = std::nullopt,
                                      .upload = std::nullopt};
    }
    // Starts from the GET record and replaces what differs; the file's bytes travel as base64
    // inside the request record.
    static records::GoogleRequest upload_of(const std::string& bytes) {
        auto call = get(upload_files);
        call.method = "POST";
        call.upload =
            records::GoogleUpload{.data = text::base64_encode(std::span(
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
                                  .type = "text/plain"};
        return call;
    }
    // The answer to the first step of a resumable upload: no body, only the Location to which the
    // bytes are then sent.
    static ScriptedReply session_started(std::string location) {
        auto reply = ScriptedReply::with_body(200, "", "");
        reply.headers.push_back({"Location", std::move(location)});
        return reply;
    }
    // Token requests are left out, so that the counts in the tests cover API calls alone;
    // refreshes are counted separately.
    std::vector<zuvo::testing::RecordedRequest> api_requests() const {
        std::vector<zuvo::testing::RecordedRequest> calls;
        for (auto& recorded : google->relay().requests()) {
            if (recorded.target != "/token") {
                calls.push_back(std::move(recorded));
            }
        }
        return calls;
    }

    // The order of these two members matters: the variable's value is read from the folder, which
    // must therefore be constructed first, and it is destroyed before the folder is. Saved answers
    // land under this folder because of it.
    zuvo::testing::TemporaryFolder temporary;
    zuvo::testing::ScopedEnvironmentVariable temporary_folder{"TMPDIR", temporary.path().string()};
};

TEST_F(GoogleApiRequestTest, AGetAnswersGooglesJsonAndTheNextCallUsesTheCachedToken) {
    connect();
    const auto first = request(get());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->body, (nlohmann::json{{"method", "GET"}, {"target", "/drive/v3/files"}}));
    EXPECT_FALSE(first->path);
    ASSERT_TRUE(request(get("https://gmail.googleapis.com/gmail/v1/users/me/labels")));
    // Two calls to different hosts but one refresh: the second call reuses the token that the
    // first obtained, as the equal authorization headers below confirm.
    EXPECT_EQ(google->refreshes(), 1u);
    const auto calls = api_requests();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].header("host"), "www.googleapis.com");
    EXPECT_EQ(calls[1].header("host"), "gmail.googleapis.com");
    for (const auto& call : calls) {
        EXPECT_EQ(call.header("authorization"), "Bearer access-1");
        EXPECT_FALSE(call.header("content-type"));
        EXPECT_TRUE(call.body.empty());
    }
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();
}

TEST_F(GoogleApiRequestTest, AStaleTokenIsRenewedOnceAndASecond401IsARefusal) {
    connect();
    ASSERT_TRUE(request(get()));
    google->make_access_tokens_stale();
    const auto renewed = request(get());
    ASSERT_TRUE(renewed) << renewed.error();
    EXPECT_EQ(google->refreshes(), 2u);
    EXPECT_EQ(api_requests().back().header("authorization"), "Bearer access-2");

    // Both tries of one call are refused here. The first 401 leads to the third refresh, the
    // second ends the call, and the message reported is that of the second answer.
    google->relay().enqueue_for("/drive/v3/files",
                                ScriptedReply::with_body(401, R"({"error":{"message":"No"}})"));
    google->relay().enqueue_for("/drive/v3/files",
                                ScriptedReply::with_body(401, R"({"error":{"message":"Still no"}})"));
    EXPECT_EQ(request(get()).error(), "Google refused the request: Still no");
    EXPECT_EQ(google->refreshes(), 3u);
}

TEST_F(GoogleApiRequestTest, ABodyIsCompactJsonAndAPostWithoutOneHasNoContentType) {
    connect();
    auto post = get();
    post.method = "POST";
    ASSERT_TRUE(request(post));
    // The keys are given out of order on purpose: the JSON object sorts them, so the text sent
    // starts with "a" and has no blanks outside the strings.
    post.body = nlohmann::json{{"name", "x y"}, {"a", 1}};
    ASSERT_TRUE(request(post));
    const auto calls = api_requests();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].body.empty());
    EXPECT_FALSE(calls[0].header("content-type"));
    EXPECT_EQ(calls[1].body, R"({"a":1,"name":"x y"})");
    EXPECT_EQ(calls[1].header("content-type"), "application/json");
}

TEST_F(GoogleApiRequestTest, ARefusedRefreshMarksTheAccountBrokenAndLaterCallsAskNobody) {
    connect(agent, "known-to-nobody");
    // This refusal code means that the refresh token is no longer accepted, so the stored account
    // is marked broken and the user gets the text for that.
    google->relay().enqueue_for("/token", ScriptedReply::with_body(400, R"({"error":"invalid_grant"})"));
    EXPECT_EQ(request(get()).error(), broken_account_text);
    const auto account = google_load_account(*fixture.host, agent);
    ASSERT_TRUE(account && *account);
    EXPECT_TRUE((*account)->broken);
    // The count is taken before the second call and compared after it: an account marked broken is
    // refused from its stored record, without even a token request.
    const auto asked = google->relay().requests().size();
    EXPECT_EQ(request(get()).error(), broken_account_text);
    EXPECT_EQ(google->relay().requests().size(), asked);

    google->relay().enqueue_for("/token",
                                ScriptedReply::with_body(400, R"({"error":"unauthorized_client"})"));
    // A second agent is needed, because the first is already broken and would not reach the queued
    // answer. This other code appears in the error text itself.
    const std::string other(64, 'd');
    connect(other, "also-unknown");
    EXPECT_EQ(run(google_api_request(fixture.host, blocking(), other, get())).error(),
              "Google refused the sign-in (unauthorized_client).");
}

TEST_F(GoogleApiRequestTest, TheChecksComeFirstAndNothingIsSentWhenOneFails) {
    connect();
    // Both the address and the method are wrong, so the error received shows that the address is
    // checked first. Mending the address then brings out the method's error.
    auto bad = get("http://www.googleapis.com/drive/v3/files");
    bad.method = "get";
    EXPECT_EQ(request(bad).error(), not_an_api_address_text);
    bad.url = drive_files;
    EXPECT_EQ(request(bad).error(), unsupported_method_text);
    auto upload = upload_of("abcd");
    // Six characters are not a multiple of four: the padding is absent, and the data is refused
    // instead of being decoded leniently.
    upload.upload->data = "YWJjZA";
    EXPECT_EQ(request(upload).error(), "Invalid upload data");
    // No account was connected for this key, so the call ends before a token is asked for.
    EXPECT_EQ(run(google_api_request(fixture.host, blocking(), std::string(64, 'e'), get())).error(),
              no_account_text);
    // Covers the token endpoint as well, so none of the failed checks cost a refresh.
    EXPECT_TRUE(google->relay().requests().empty());
}

TEST_F(GoogleApiRequestTest, AnUploadOfExactlyTheLimitIsPutWholeFromTheSessionGoogleStarted) {
    connect();
    std::string bytes(largest_upload, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // The pattern repeats only every 251 bytes, a prime length that does not line up with
        // buffers sized in powers of two. A block that was lost, doubled or swapped would
        // therefore show in the comparison.
        bytes[index] = static_cast<char>(index * 7 % 251);
    }
    google->relay().enqueue_for(
        "/upload/drive/v3/files?uploadType=resumable",
        session_started("https://www.googleapis.com/upload/drive/v3/files?upload_id=s1"));
    const auto uploaded = request(upload_of(bytes));
    ASSERT_TRUE(uploaded) << uploaded.error();
    const auto calls = api_requests();
    // One request starts the session, with the file's type in a header of its own, and a single
    // PUT then carries all the bytes to the address from the Location.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].body, "{}");
    EXPECT_EQ(calls[0].header("content-type"), "application/json");
    EXPECT_EQ(calls[0].header("x-upload-content-type"), "text/plain");
    EXPECT_EQ(calls[1].method, "PUT");
    EXPECT_EQ(calls[1].target, "/upload/drive/v3/files?upload_id=s1");
    EXPECT_EQ(calls[1].header("content-type"), "text/plain");
    EXPECT_EQ(calls[1].body.size(), bytes.size());
    // Compared as a plain truth value, since an equality check would print both large strings on
    // failure.
    EXPECT_TRUE(calls[1].body == bytes);
    EXPECT_TRUE(google->faults().empty()) << google->faults().front();

    // One byte more than the limit is refused.
    EXPECT_EQ(request(upload_of(bytes + "x")).error(), "Files over 50 MB cannot be uploaded");
}

TEST_F(GoogleApiRequestTest, AnUploadNeedsAUsableLocationAndA401OnThePutStartsAgain) {
    connect();
    const std::string target = "/upload/drive/v3/files?uploadType=resumable";
    // A success without a Location is not enough, as there is then nowhere to send the bytes.
    google->relay().enqueue_for(target, ScriptedReply::with_body(200, "{}"));
    EXPECT_EQ(request(upload_of("abc")).error(), "Google did not start the upload");
    // The Location passes through the same address check as the caller's own URL, so neither a
    // relative path nor another host is followed.
    for (std::string location :
         {"/upload/drive/v3/files?upload_id=s", "https://evil.example/upload/drive/"}) {
        google->relay().enqueue_for(target, session_started(location));
        EXPECT_EQ(request(upload_of("abc")).error(), not_an_api_address_text) << location;
    }
    // The first session's PUT meets a 401. The retry begins the upload again and gets session "b"
    // instead of sending to "a" with a new token. The two refreshes are the one for the first
    // upload of this test and the one after the 401.
    google->relay().enqueue_for(
        target, session_started("https://www.googleapis.com/upload/drive/v3/files?upload_id=a"));
    google->relay().enqueue_for("/upload/drive/v3/files?upload_id=a", ScriptedReply::with_body(401, "{}"));
    google->relay().enqueue_for(
        target, session_started("https://www.googleapis.com/upload/drive/v3/files?upload_id=b"));
    const auto again = request(upload_of("abc"));
    ASSERT_TRUE(again) << again.error();
    const auto calls = api_requests();
    EXPECT_EQ(calls.back().target, "/upload/drive/v3/files?upload_id=b");
    EXPECT_EQ(calls.back().body, "abc");
    EXPECT_EQ(google->refreshes(), 2u);
}

TEST_F(GoogleApiRequestTest, AnswersOfEachFormAndTheirLimits) {
    connect();
    struct Case {
        ScriptedReply reply;
        std::string failure;
    };
    // One character over the limit and nothing but blanks, so the error also tells whether size or
    // syntax is judged first: the expected text is the one for size.
    const std::string big(largest_json_answer + 1, ' ');
    // An empty 204 counts as success. The brackets take two characters, so the padded array is
    // exactly as long as the limit allows. A redirect is not followed but reported as a refusal
    // with its status, and an answer cut after three bytes counts as Google being out of reach,
    // not as bad JSON.
    const Case cases[] = {
        {ScriptedReply::with_body(204, "", ""), ""},
        {ScriptedReply::with_body(200, "not json"), "Google's answer was not JSON"},
        {ScriptedReply::with_body(200, "[" + std::string(largest_json_answer - 2, ' ') + "]"), ""},
        {ScriptedReply::with_body(200, big), std::string(answer_too_large_text)},
        {ScriptedReply::with_body(403, R"({"error":{"message":"Forbidden here"}})"),
         "Google refused the request: Forbidden here"},
        {ScriptedReply::with_body(403, "<html>"), "Google refused the request: status 403"},
        {ScriptedReply::redirect(302, "https://www.googleapis.com/drive/v3/other"),
         "Google refused the request: status 302"},
        {ScriptedReply::cut_midway(R"({"a":1})", 3), std::string(unreachable_text)},
    };
    for (const Case& entry : cases) {
        google->relay().enqueue_for("/drive/v3/files", entry.reply);
        const auto answered = request(get());
        if (entry.failure.empty()) {
            EXPECT_TRUE(answered) << answered.error();
        } else {
            EXPECT_EQ(answered.error(), entry.failure);
        }
    }
}

TEST_F(GoogleApiRequestTest, SavedAnswersGoToPrivateFoldersOfTheirOwn) {
    connect();
    auto save = get();
    // The name tries to climb out of the folder; only its last part is kept.
    save.save = records::GoogleSave{.name = "../reports/q1.csv", .attachment = false};
    google->relay().enqueue_for("/drive/v3/files",
                                ScriptedReply::generated_body(3'000'000, "abc", "text/csv"));
    const auto streamed = request(save);
    ASSERT_TRUE(streamed) << streamed.error();
    ASSERT_TRUE(streamed->path);
    const std::filesystem::path path(*streamed->path);
    EXPECT_EQ(path.filename(), "q1.csv");
    // The layout is the temporary folder, one folder common to all answers, a fresh folder for
    // each answer, then the file.
    EXPECT_EQ(path.parent_path().parent_path(), temporary.path() / "zuvo-agent-google");
    EXPECT_TRUE(path.parent_path().filename().string().starts_with(".tmp"));
    // Ten characters are the four of ".tmp" and six more that set the folders apart.
    EXPECT_EQ(path.parent_path().filename().string().size(), 10u);
    // Both folders and the file are open to their owner alone.
    EXPECT_EQ(zuvo::testing::permission_bits(path.parent_path().parent_path()), 0700u);
    EXPECT_EQ(zuvo::testing::permission_bits(path.parent_path()), 0700u);
    EXPECT_EQ(zuvo::testing::permission_bits(path), 0600u);
    EXPECT_EQ(streamed->size, 3'000'000u);
    EXPECT_EQ(std::filesystem::file_size(path), 3'000'000u);
    // A saved answer gives its path and size, and the body stays null.
    EXPECT_EQ(streamed->body, nullptr);

    // In this form the answer is JSON whose "data" member holds the file in URL-safe base64, where
    // "-" and "_" stand in for "+" and "/". What is saved is the decoded bytes.
    save.save->attachment = true;
    google->relay().enqueue_for("/drive/v3/files",
                                ScriptedReply::with_body(200, R"({"data":"aGk_-w==","size":4})"));
    const auto attachment = request(save);
    ASSERT_TRUE(attachment) << attachment.error();
    std::ifstream saved(*attachment->path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "hi?\xfb");
    // The same name saved twice does not overwrite, because each answer has a folder of its own.
    EXPECT_NE(*attachment->path, *streamed->path);

    // An attachment without data is saved as an empty file, while data in the standard base64
    // alphabet is an error.
    google->relay().enqueue_for("/drive/v3/files", ScriptedReply::with_body(200, R"({"other":1})"));
    EXPECT_EQ(request(save)->size, 0u);
    google->relay().enqueue_for("/drive/v3/files", ScriptedReply::with_body(200, R"({"data":"a+b/"})"));
    EXPECT_EQ(request(save).error(), "Google's attachment could not be read");
}

// The process's peak resident memory so far, from the kernel's accounting.
std::uint64_t peak_resident_kibibytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long. The number conversion skips the blanks after it and
        // stops at the unit.
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

TEST_F(GoogleApiRequestTest, AStreamedSaveTakesExactlyTheLimitWithoutHoldingItAndKeepsThePartialFileOfMore) {
    connect();
    auto save = get();
    save.save = records::GoogleSave{.name = "big.bin", .attachment = false};
    // The peak never falls, so the difference between two readings is how far the save pushed it
    // up.
    const std::uint64_t peak_before = peak_resident_kibibytes();
    google->relay().enqueue_for(
        "/drive/v3/files",
        ScriptedReply::generated_body(largest_saved_stream, "0123456789abcdef", "application/octet-stream"));
    const auto whole = request(save);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->size, largest_saved_stream);
    EXPECT_EQ(std::filesystem::file_size(*whole->path), largest_saved_stream);
    // The allowance is 64 MiB for a body of 500 MiB, which a save that collected the answer in
    // memory could not meet.
    EXPECT_LT(peak_resident_kibibytes() - peak_before, 64u * 1024);
    // Removed so that the search below cannot take this file for the partial one. Its folder stays
    // behind, which is why the search tests each folder for the file.
    std::filesystem::remove(*whole->path);

    // A single byte over the limit is enough to fail the save.
    google->relay().enqueue_for("/drive/v3/files",
                                ScriptedReply::generated_body(largest_saved_stream + 1, "0123456789abcdef",
                                                              "application/octet-stream"));
    EXPECT_EQ(request(save).error(), "Files over 500 MiB cannot be saved");
    std::uint64_t partial = 0;
    for (const auto& folder : std::filesystem::directory_iterator(temporary.path() / "zuvo-agent-google")) {
        if (std::filesystem::exists(folder.path() / "big.bin")) {
            partial = std::filesystem::file_size(folder.path() / "big.bin");
        }
    }
    // The part written before the failure is left on disk, and it does not exceed the limit.
    EXPECT_GT(partial, 0u);
    EXPECT_LE(partial, largest_saved_stream);
}

TEST_F(GoogleApiRequestTest, APlantedAnswersFolderIsNotUsed) {
    connect();
    zuvo::testing::TemporaryFolder elsewhere;
    // A link already stands where the answers folder belongs. The save must fail instead of
    // following it, and the link's target must stay empty.
    std::filesystem::create_directory_symlink(elsewhere.path(), temporary.path() / "zuvo-agent-google");
    auto save = get();
    save.save = records::GoogleSave{.name = "mail.eml", .attachment = false};
    EXPECT_EQ(request(save).error(), "The file could not be saved");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_F(GoogleApiRequestTest, TheCommandAnswersTheWrittenResult) {
    connect();
    // Goes through the command instead of the function, to check the written form: the path and
    // size that this answer does not have are left out, not written as null.
    const auto answer =
        call("google_request",
             {{"pubkey", agent}, {"request", {{"method", "GET"}, {"url", std::string(drive_files)}}}});
    EXPECT_EQ(answer.text, R"({"body":{"method":"GET","target":"/drive/v3/files"}})");
    EXPECT_EQ(call("google_request",
                   {{"pubkey", agent}, {"request", {{"method", "HEAD"}, {"url", std::string(drive_files)}}}})
                  .value,
              "Unsupported request method");
}

}  // namespace
}  // namespace zuvo::app::google
