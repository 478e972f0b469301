# The fuzz build leaves out the application, whose toolkits do not build under the fuzzing
# sanitizers; the pure readers of outside input that live in it are built here on their own,
# each with the fuzzers beside it.
set(zuvo_app_fuzzed_sources
  app/app_agents/agent_media_type.cpp
  app/app_agents/agent_relay_answers.cpp
  app/archive/archive_page_answer.cpp
  app/browser/browser_rules.cpp
  app/google/google_api_checks.cpp
  app/google/google_callback.cpp
  app/identity/private_record_opening.cpp
  app/identity/sidebar_checks.cpp
  app/identity/sidebar_metadata_projection.cpp
  app/identity/sidebar_projection.cpp
  app/pairing/relay/pairing_relay_details.cpp
  app/pairing/relay/pairing_relay_frames.cpp
  app/plugin_host/host_answer_headers.cpp
  app/plugin_host/host_mcp_gate.cpp
  app/plugin_host/host_process_text.cpp
  app/plugin_host/host_request_rules.cpp
  app/plugin_host/host_upload_form.cpp
  app/relay/agent/agent_envelope.cpp
  app/relay/agent/observer_event.cpp
  app/relay/huddle/group_member_list.cpp
  app/plugin_host/json_content_type.cpp
  app/relay/huddle/relay_receipt.cpp
  app/relay/kits/kit_records.cpp
  app/relay/kits/kit_value_rules.cpp
  app/relay/media/clipboard_format_decoders.cpp
  app/relay/media/clipboard_image_decoding.cpp
  app/relay/media/local_media_url.cpp
  app/relay/media/media_protocol_request.cpp
  app/relay/media/media_stream_request.cpp
  app/relay/client/outgoing_signature.cpp
  app/relay/media/range_header.cpp
  app/relay/pass_through/events_screen.cpp
  app/relay/project_git/repository_listing.cpp
  app/relay/client/relay_clock.cpp
  app/relay/media/relay_media_url.cpp
  app/relay/client/relay_origin.cpp
  app/relay/reminders/reminder_event_decoder.cpp
  app/relay/reminders/reminder_rules.cpp
  app/relay/client/tags/tag_value_forms.cpp
  app/relay/media/webp_copy_check.cpp
  app/relay_admin/admin_checks.cpp
  app/relay_admin/admin_error.cpp
  app/relay_admin/admin_origin.cpp
  app/relay_admin/admin_response_type.cpp
  app/relay_admin/attachment_names.cpp
  app/relay_admin/admin_url.cpp
  app/relay_admin/staff_answer_shape.cpp
  app/relay_admin/staff_list_answer.cpp
  app/relay_admin/staff_routes.cpp
  app/terminal/terminal_context_validation.cpp)
list(TRANSFORM zuvo_app_fuzzed_sources PREPEND "${CMAKE_SOURCE_DIR}/")
add_library(zuvo_app_fuzzed STATIC ${zuvo_app_fuzzed_sources})
# In batches with the libraries' precompiled header, as the application compiles them (the
# folder's file-local names are already unique, scripts/check-file-local-names).
zuvo_unity_batches(zuvo_app_fuzzed ${ZUVO_UNITY_BATCH_SIZE} ${zuvo_app_fuzzed_sources})
zuvo_precompiled_headers(zuvo_app_fuzzed LIBRARY "")
target_include_directories(zuvo_app_fuzzed PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(zuvo_app_fuzzed PUBLIC zuvo_platform zuvo_pairing zuvo_app_records PkgConfig::PNG PkgConfig::JPEG PkgConfig::GIF
                      PkgConfig::WEBP)

file(GLOB zuvo_app_fuzzers CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/app/app_agents/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/archive/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/browser/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/google/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/identity/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/pairing/relay/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/plugin_host/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/huddle/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/kits/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/media/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/pass_through/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/project_git/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay/reminders/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/relay_admin/fuzz/*.cpp"
  "${CMAKE_SOURCE_DIR}/app/terminal/fuzz/*.cpp")
foreach(fuzzer IN LISTS zuvo_app_fuzzers)
  zuvo_fuzzer("${fuzzer}" zuvo_app_fuzzed)
endforeach()
