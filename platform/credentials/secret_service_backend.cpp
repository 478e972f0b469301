#include "platform/credentials/secret_service_backend.hpp"

#include <libsecret/secret.h>

#include <string>

namespace zuvo::platform {
namespace {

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

CredentialFailure failure_of(const GError* error) {
    if (error == nullptr) {
        return CredentialFailure::Unavailable;
    }
    const bool locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    const bool denied = error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED;
    // Nothing here cancels a call, so a cancellation is the person dismissing the keyring's prompt.
    const bool dismissed = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED;
    if (locked || denied || dismissed) {
        return CredentialFailure::AccessDenied;
    }
    return CredentialFailure::Unavailable;
}

// D-Bus carries attribute values as UTF-8 strings without NUL bytes; a name that cannot travel
// there cannot name an item.
bool is_attribute_text(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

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

struct ItemList {
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    GList* items = nullptr;
};

class SecretServiceBackend final : public CredentialBackend {
public:
    std::expected<SecretBytes, CredentialFailure> read(const CredentialKey& key) override {
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        g_autoptr(GError) error = nullptr;
        ItemList found;
        found.items = secret_password_searchv_sync(
            &credential_schema(), attributes.table,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                           SECRET_SEARCH_LOAD_SECRETS),
            nullptr, &error);
        if (error != nullptr) {
            return std::unexpected(failure_of(error));
        }
        const guint count = g_list_length(found.items);
        if (count == 0) {
            return std::unexpected(CredentialFailure::NotFound);
        }
        if (count > 1) {
            return std::unexpected(CredentialFailure::Ambiguous);
        }
        auto* item = static_cast<SecretRetrievable*>(found.items->data);
        g_autoptr(SecretValue) value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
        if (value == nullptr) {
            // No secret and no error: the item stayed locked because its unlock was refused.
            return std::unexpected(error != nullptr ? failure_of(error) : CredentialFailure::AccessDenied);
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The value's own memory is libsecret's wiped allocation; this copy is the caller's.
        return SecretBytes(std::string_view(bytes, length));
    }

    std::expected<void, CredentialFailure> write_new(const CredentialKey& key,
                                                     const SecretBytes& secret) override {
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        const std::string label = key.user + "." + key.service;
        const std::string_view text = secret.view();
        g_autoptr(SecretValue) value =
            secret_value_new(text.empty() ? "" : text.data(), static_cast<gssize>(text.size()), "text/plain");
        g_autoptr(GError) error = nullptr;
        if (!secret_password_storev_binary_sync(&credential_schema(), attributes.table,
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                &error)) {
            return std::unexpected(failure_of(error));
        }
        return {};
    }

    std::expected<void, CredentialFailure> remove(const CredentialKey& key) override {
        if (!is_attribute_text(key.service) || !is_attribute_text(key.user)) {
            return std::unexpected(CredentialFailure::Unavailable);
        }
        const AttributeTable attributes(key);
        g_autoptr(GError) error = nullptr;
        if (secret_password_clearv_sync(&credential_schema(), attributes.table, nullptr, &error)) {
            return {};
        }
        if (error != nullptr) {
            return std::unexpected(failure_of(error));
        }
        return std::unexpected(CredentialFailure::NotFound);
    }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_secret_service_backend() {
    return std::make_shared<SecretServiceBackend>();
}

}  // namespace zuvo::platform
