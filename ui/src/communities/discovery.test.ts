import { expect, it } from "vitest";
import { join_policy_text, read_relay_document } from "./discovery";

it.each([
  ['{"name":" Acme ","description":"Our place","supported_nips":[1,29,42]}', { name: "Acme", description: "Our place", groups: true }],
  ['{"supported_nips":[1]}', { name: "acme.example", description: "", groups: false }],
  ["[1,2]", undefined],
  ["<html>", undefined],
])("reads the document %j as %j", (body, document) => {
  expect(read_relay_document(body, "acme.example")).toEqual(document);
});

it.each([
  ['{"invite_only":true,"open":true}', "Joining needs an invitation."],
  ['{"open":true}', "Anyone can join."],
  ['{"policy":"open"}', "Anyone can join."],
  ['{"mode":"request"}', "Joining needs the staff's approval."],
  ['{"policy":"by the moon"}', "by the moon"],
  ['{"message":"Ask Robin for an invitation."}', "Ask Robin for an invitation."],
  ['{"open":false}', undefined],
  ["not json", undefined],
])("reads the policy %j as %j", (body, text) => {
  expect(join_policy_text(body)).toBe(text);
});
