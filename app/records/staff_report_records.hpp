/*
 * Describes a report together with two optional nested records: the action in force and the
 * reported message. Each nested record is read through its own description, as part of reading the
 * report. Fields are judged one at a time, so nothing here makes the status agree with the
 * resolution fields, or the target with its kind.
 */
#pragma once

#include <optional>
#include <string>

#include "app/records/staff_action_records.hpp"
#include "app/records/staff_enums.hpp"
#include "core/json/describe.hpp"

// A moderation report as the staff API describes it, read only to confirm an answer's shape.
// Kinds, targets and report types are free texts; keys, identifiers and moments are not checked.
namespace zuvo::app::records {

// The reported message, when the staff API includes it.
struct ReportMessage {
    std::string author_pubkey;
    std::string content;
    std::string created_at;
    std::optional<std::string> deleted_at;

    friend bool operator==(const ReportMessage&, const ReportMessage&) = default;

    // Maps wire keys to members, so renaming a member leaves the JSON unchanged, while changing a
    // quoted key changes which answers read.
    static constexpr auto json_description = json::record(
        "ReportMessage", json::field("authorPubkey", &ReportMessage::author_pubkey),
        json::field("content", &ReportMessage::content), json::field("createdAt", &ReportMessage::created_at),
        json::field("deletedAt", &ReportMessage::deleted_at));
};

struct Report {
    std::string id;
    std::string community_id;
    std::string community_host;
    std::string report_event_id;
    std::string reporter_pubkey;
    std::string target_kind;
    // Stays a plain text whatever `target_kind` says; code that uses it must look at the kind
    // first.
    std::string target;
    std::string report_type;
    // Independent of `message->author_pubkey`: either may be present without the other, and they
    // are not compared.
    std::optional<std::string> target_author_pubkey;
    std::optional<std::string> channel_id;
    std::optional<std::string> note;
    Answered<ReportStatus> status;
    // `resolved_by`, `resolved_at` and `action_id` are each optional, whatever `status` holds, so
    // a status does not prove that they are set.
    std::optional<std::string> resolved_by;
    std::optional<std::string> resolved_at;
    std::optional<std::string> action_id;
    std::optional<ActionRecord> active_action;
    std::string created_at;
    std::optional<ReportMessage> message;

    friend bool operator==(const Report&, const Report&) = default;

    static constexpr auto json_description = json::record(
        "Report", json::field("id", &Report::id), json::field("communityId", &Report::community_id),
        json::field("communityHost", &Report::community_host),
        json::field("reportEventId", &Report::report_event_id),
        json::field("reporterPubkey", &Report::reporter_pubkey),
        json::field("targetKind", &Report::target_kind), json::field("target", &Report::target),
        json::field("reportType", &Report::report_type),
        json::field("targetAuthorPubkey", &Report::target_author_pubkey),
        json::field("channelId", &Report::channel_id), json::field("note", &Report::note),
        json::field("status", &Report::status), json::field("resolvedBy", &Report::resolved_by),
        json::field("resolvedAt", &Report::resolved_at), json::field("actionId", &Report::action_id),
        json::field("activeAction", &Report::active_action), json::field("createdAt", &Report::created_at),
        json::field("message", &Report::message));
};

}  // namespace zuvo::app::records
