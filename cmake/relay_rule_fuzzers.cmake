# The relay's event rules are pure functions over core, so they are fuzzed without building the
# rest of the application (which needs the desktop toolkits): their sources form a small library
# of their own here, and each fuzzer under app/relay/channels and app/relay/agent becomes a libFuzzer program against it.
set(relay_rule_sources
  app/relay/agent/agent_envelope.cpp
  app/relay/agent/memory_reply.cpp
  app/relay/agent/observer_event.cpp
  app/relay/channels/channel_metadata_tags.cpp
  app/relay/channels/channel_tag_forms.cpp
  app/relay/channels/deletion_rules.cpp
  app/relay/channels/direct_message.cpp
  app/relay/channels/publication_rules.cpp
  app/relay/channels/relay_sign_rules.cpp
  app/relay/channels/event_checks.cpp
  app/relay/client/tags/event_tag_finders.cpp
  app/relay/client/tags/event_tag_predicates.cpp
  app/relay/projects/project_event_rules.cpp
  app/relay/projects/project_reference_checks.cpp
  app/relay/client/relay_origin.cpp
  app/relay/client/relay_websocket_url.cpp
  app/relay/client/tags/tag_value_forms.cpp)
list(TRANSFORM relay_rule_sources PREPEND "${CMAKE_SOURCE_DIR}/")
add_library(zuvo_relay_rules STATIC ${relay_rule_sources})
zuvo_unity_batches(zuvo_relay_rules ${ZUVO_UNITY_BATCH_SIZE} ${relay_rule_sources})
zuvo_precompiled_headers(zuvo_relay_rules LIBRARY "")
target_include_directories(zuvo_relay_rules PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(zuvo_relay_rules PUBLIC zuvo_core)

file(GLOB relay_rule_fuzzers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/app/relay/channels/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/agent/fuzz/*.cpp")
foreach(fuzzer IN LISTS relay_rule_fuzzers)
  zuvo_fuzzer("${fuzzer}" zuvo_relay_rules)
endforeach()
