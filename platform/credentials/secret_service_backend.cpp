/*
 * Reads, writes and deletes secrets in the desktop's Secret Service through libsecret, finding
 * each item by its service and user attributes. Every operation first checks that both names can
 * travel over D-Bus, then builds an attribute table and passes a start and a finish function to
 * `call_secret_service`, which runs them under the time limit and the shared stop. The finish
 * functions turn libsecret's results and errors into `CredentialFailure` values. A read needs two
 * such calls, one to search and one to fetch the secret.
 */
#include "platform/credentials/secret_service_backend.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/gio_call.hpp"

namespace zuvo::platform {
namespace {

// The attribute names must agree with the keys that `AttributeTable` inserts. The entry with a
// null name ends the list, and the static storage keeps the schema's address valid for calls still
// running.
const SecretSchema& credential_schema() {
    // Matching on attributes alone (not on the schema name) keeps items written by other tools
    // with the same attributes visible.
    static const SecretSchema schema = {
        secret_service_schema_name,
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

// Domain and code are compared together because GLib error codes are unique only within their
// domain. Anything not recognised as a refusal, including a missing error, counts as Unavailable.
CredentialFailure failure_of(const GError* error) {
    if (error == nullptr) {
        return CredentialFailure::Unavailable;
    }
    const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    const bool denied = error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED;
    // Calls cancelled by us are told apart before this: a cancellation here is the person
    // dismissing the keyring's prompt.
    const bool dismissed = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED;
    if (locked || denied || dismissed) {
        return CredentialFailure::AccessDenied;
    }
    return CredentialFailure::Unavailable;
}

// D-Bus carries attribute values as UTF-8 strings without NUL bytes; a name that cannot travel
// there cannot name an item.
bool is_attribute_text(const std::string& text) {
    // Given an explicit length, the check also fails on a NUL inside the text. Without that, "ab",
    // NUL, "c" would pass through `c_str()` as just "ab" and name a different item.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The table has no free functions and only borrows the key's characters, so the key must outlive
// it and stay unchanged.
struct AttributeTable {
    explicit AttributeTable(const CredentialKey& key) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(key.service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("user"), const_cast<char*>(key.user.c_str()));
    }
    ~AttributeTable() { g_hash_table_unref(table); }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;

    GHashTable* table;
};

// Owns the list and one reference to each item in it. A copy would release both twice, so it is
// passed around by shared pointer.
struct ItemList {
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    GList* items = nullptr;
};

// One call to the Secret Service under the backend's limit and stop: the outcome `finish` read,
// or Unavailable when the limit passed or the process is stopping.
template <typename Value>
std::expected<Value, CredentialFailure> call_secret_service(
    GioCallStop& calls, std::chrono::milliseconds limit,
    const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
    const std::function<std::expected<Value, CredentialFailure>(GAsyncResult*)>& finish) {
    GCancellable* cancellable = calls.take();
    // Stays a failure if `finish` never runs.
    std::expected<Value, CredentialFailure> outcome = std::unexpected(CredentialFailure::Unavailable);
    const GioCallEnd end = run_gio_call(
        cancellable, limit, start, [&outcome, &finish](GAsyncResult* result) { outcome = finish(result); });
    // Must pair with `take` above, however the call ended.
    calls.release(cancellable);
    // This overrides whatever `finish` stored. A call cut off by the limit or the stop reports a
    // cancelled error, which `failure_of` would otherwise take for a dismissed prompt and turn
    // into AccessDenied.
    if (end != GioCallEnd::Completed) {
        return std::unexpected(CredentialFailure::Unavailable);
    }
    return outcome;
}

class SecretServiceBackend final : public CredentialBackend {
public:
    explicit SecretServiceBackend(SecretServiceSettings settings) : m_settings(settings) {}

    std::expected<SecretBytes, CredentialFailure> read(const CredentialKey& key) override {
        // NotFound would be misleading here, since callers take it as leave to write a new entry
        // under the name.
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        auto items = call_secret_service<std::shared_ptr<ItemList>>(
            m_calls, m_settings.call_limit,
            [&attributes](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                // Without SECRET_SEARCH_ALL the search returns only the first match, and
                // duplicates would go unnoticed.
                secret_password_searchv(
                    &credential_schema(), attributes.table,
                    static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                   SECRET_SEARCH_LOAD_SECRETS),
                    cancellable, ready, data);
            },
            [](GAsyncResult* result) -> std::expected<std::shared_ptr<ItemList>, CredentialFailure> {
                g_autoptr(GError) error = nullptr;
                auto found = std::make_shared<ItemList>();
                found->items = secret_password_search_finish(result, &error);
                // The error decides, not the list: a null list without an error is simply an empty
                // result, which becomes NotFound below.
                if (error != nullptr) {
                    return std::unexpected(failure_of(error));
                }
                return found;
            });
        if (!items) {
            return std::unexpected(items.error());
        }
        const guint count = g_list_length((*items)->items);
        if (count == 0) {
            return std::unexpected(CredentialFailure::NotFound);
        }
        // With two matches neither secret is fetched, as nothing tells which one belongs to the
        // caller.
        if (count > 1) {
            return std::unexpected(CredentialFailure::Ambiguous);
        }
        // Borrowed from `items`, which stays in scope until the second call is done. That call
        // gets a full limit of its own, so a read can take nearly twice `call_limit`.
        auto* item = static_cast<SecretRetrievable*>((*items)->items->data);
        return call_secret_service<SecretBytes>(
            m_calls, m_settings.call_limit,
            [item](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_retrievable_retrieve_secret(item, cancellable, ready, data);
            },
            [item](GAsyncResult* result) -> std::expected<SecretBytes, CredentialFailure> {
                g_autoptr(GError) error = nullptr;
                g_autoptr(SecretValue) value =
                    secret_retrievable_retrieve_secret_finish(item, result, &error);
                if (value == nullptr) {
                    // No secret and no error: the item stayed locked because its unlock was refused.
                    return std::unexpected(error != nullptr ? failure_of(error)
                                                            : CredentialFailure::AccessDenied);
                }
                gsize length = 0;
                // The length comes back separately, so a secret containing NUL bytes is copied
                // whole.
                const gchar* bytes = secret_value_get(value, &length);
                // The value's own memory is libsecret's wiped allocation; this copy is the caller's.
                return SecretBytes(std::string_view(bytes, length));
            });
    }

    std::expected<void, CredentialFailure> write_new(const CredentialKey& key,
                                                     const SecretBytes& secret) override {
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        // Only a display name: user "main" and service "app" give "main.app". Lookups go by the
        // attributes.
        const std::string label = key.user + "." + key.service;
        const std::string_view text = secret.view();
        // The size is passed explicitly because the view need not end in a NUL. The lambda below
        // borrows this value, which is released when the function returns.
        g_autoptr(SecretValue) value =
            secret_value_new(text.empty() ? "" : text.data(), static_cast<gssize>(text.size()), "text/plain");
        return call_secret_service<void>(
            m_calls, m_settings.call_limit,
            [&attributes, &label, value](GCancellable* cancellable, GAsyncReadyCallback ready,
                                         gpointer data) {
                // New items go to the default collection, while `read` searches all collections; a
                // match elsewhere therefore makes the name ambiguous.
                secret_password_storev_binary(&credential_schema(), attributes.table,
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable,
                                              ready, data);
            },
            [](GAsyncResult* result) -> std::expected<void, CredentialFailure> {
                g_autoptr(GError) error = nullptr;
                if (!secret_password_store_finish(result, &error)) {
                    return std::unexpected(failure_of(error));
                }
                return {};
            });
    }

    std::expected<void, CredentialFailure> remove(const CredentialKey& key) override {
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        return call_secret_service<void>(
            m_calls, m_settings.call_limit,
            [&attributes](GCancellable* cancellable, GAsyncReadyCallback ready, gpointer data) {
                secret_password_clearv(&credential_schema(), attributes.table, cancellable, ready, data);
            },
            [](GAsyncResult* result) -> std::expected<void, CredentialFailure> {
                g_autoptr(GError) error = nullptr;
                // False covers both "nothing matched" and "the call failed"; only the error tells
                // them apart.
                if (secret_password_clear_finish(result, &error)) {
                    return {};
                }
                if (error != nullptr) {
                    return std::unexpected(failure_of(error));
                }
                return std::unexpected(CredentialFailure::NotFound);
            });
    }

    // All operations draw on the same `m_calls`, so one stop also reaches a read that is between
    // its two calls.
    void stop_calls() override { m_calls.stop(); }

private:
    SecretServiceSettings m_settings;
    GioCallStop m_calls;
};

}  // namespace

std::shared_ptr<CredentialBackend> make_secret_service_backend(SecretServiceSettings settings) {
    // Only stores the settings; the first operation is what contacts the Secret Service.
    return std::make_shared<SecretServiceBackend>(settings);
}

}  // namespace zuvo::platform
