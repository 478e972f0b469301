// A listReports answer of about 50 MiB, from the body's bytes to the headless answer line: the
// staff API's body judged (each element parsed, checked against the route's record and written
// out in turn), the outcome written around it and the line made, against json::parse and json::dump of the
// same bytes, in turns. The ratio asked for is the bare pair's time over ours, at least 0.7. `peak_mib` is
// the process's peak resident size once the benchmark has run, the body and its parsed value included.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "app/dispatch/command_result.hpp"
#include "app/records/staff_request.hpp"
#include "app/relay_admin/admin_exchange.hpp"
#include "app/relay_admin/relay_admin_commands.hpp"
#include "bench/paired_timing.hpp"
#include "core/json/json.hpp"
#include "platform/shell/page_messages.hpp"

namespace zuvo::bench::staff_answer_bench {

constexpr std::size_t answer_bytes = 50 * 1'048'576;

std::string report_at(std::size_t index) {
    const std::string number = std::to_string(index);
    return R"({"communityHost":"community.example","communityId":"c-)" + number +
           R"(","createdAt":"2026-12-01T10:00:00Z","id":"r-)" + number +
           R"(","reportEventId":"e7b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1",)"
           R"("reportType":"spam","reporterPubkey":"p)" +
           number + R"(","status":"open","target":"t)" + number + R"(","targetKind":"message"})";
}

const std::string& list_reports_body() {
    static const std::string body = [] {
        std::string text = "[";
        for (std::size_t index = 0; text.size() < answer_bytes - 400; ++index) {
            if (index > 0) {
                text += ',';
            }
            text += report_at(index);
        }
        return text + "]";
    }();
    return body;
}

// VmHWM of /proc/self/status, in MiB.
double peak_resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1'024;
        }
    }
    return 0;
}

// The headless shell's answer line of a command's answer.
void dispatch_line(std::size_t& written, app::dispatch::CommandAnswer answer) {
    written =
        platform::shell::answer_message(1, platform::shell::AnswerKind::Success, std::move(answer).written())
            .size();
}

void PairedStaffAnswerToLine(benchmark::State& state) {
    const std::string& body = list_reports_body();
    const app::records::StaffRequest request = app::records::staff_route::ListReports{};
    std::size_t written = 0;
    run_paired(
        state, PairedClock::ThreadCpu,
        [&] {
            auto judged = app::relay_admin::judge_successful_answer(200, body, &request);
            const bool accepted = judged.has_value();
            dispatch_line(written, app::dispatch::CommandAnswer(
                                       app::relay_admin::admin_request_outcome_json(std::move(judged))));
            return accepted;
        },
        [&] {
            auto parsed = json::parse(body);
            if (!parsed) {
                return false;
            }
            written = json::dump(*parsed).size();
            return true;
        });
    benchmark::DoNotOptimize(written);
    state.counters["body_mib"] = static_cast<double>(body.size()) / 1'048'576;
    state.counters["peak_mib"] = peak_resident_mib();
}
BENCHMARK(PairedStaffAnswerToLine)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace zuvo::bench::staff_answer_bench
