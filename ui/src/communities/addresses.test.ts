import { expect, it } from "vitest";
import { community_address } from "./addresses";

it.each([
  ["https://relay.example.org", { origin: "https://relay.example.org/", websocket: "wss://relay.example.org" }],
  ["wss://relay.example.org:8443/", { origin: "https://relay.example.org:8443/", websocket: "wss://relay.example.org:8443" }],
  ["relay.example.org", { origin: "https://relay.example.org/", websocket: "wss://relay.example.org" }],
  ["http://relay.example.org", undefined],
  ["https://user:pw@relay.example.org", undefined],
  ["https://", undefined],
])("%j is reached as %j", (listed, address) => {
  expect(community_address(listed)).toEqual(address);
});
