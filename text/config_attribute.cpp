// Configuration attribute strings: items such as "width=640;height=480" in one string.
#include <norb/core.h>
#include <norb/text.h>

#include <string.h>

#include <string>

#include "platform/last_error.h"
#include "text/split.h"

namespace norb::detail {
namespace {

// Looks up, reads and replaces values in a string of separated items. FindItem splits a copy of
// the text and reports where the matching item starts and what follows the key; the two getters
// use the value, and the setter uses the offset to edit the text in place.
struct Item {
    size_t offset;  // of the item in the configuration text
    std::string value;
};

// The first item that starts with key.
bool FindItem(const CBaseStringA* config, const char* separator, const char* key, Item& item) {
    // The pieces point into this copy and are used as nul-terminated strings, so it must outlive
    // the loop.
    std::string copy(config->GetString(), static_cast<size_t>(config->GetLength()));
    PieceList<char> list;
    SplitByStrings(&copy[0], copy.size(), &separator, 1, list);
    const size_t keyLength = strlen(key);
    for (char* piece : list.pieces) {
        // Only the start is compared, so the key should include its "=": "width" on "width=640"
        // would give "=640".
        if (strncmp(piece, key, keyLength) != 0) continue;
        // The copy has the layout of the original, so the offset holds there too: 10 for "height="
        // in "width=640;height=480".
        item.offset = static_cast<size_t>(piece - copy.data());
        item.value = piece + keyLength;
        return true;
    }
    return false;
}

}  // namespace
}  // namespace norb::detail

using namespace norb::detail;

extern "C" {

int32_t GetAttrValueFromConfig(const CBaseStringA* config, const char* separator, const char* key,
                               CBaseStringA* value) {
    if (!config || !separator || !key || !value) return 0;
    Item item;
    // value keeps what it held.
    if (!FindItem(config, separator, key, item)) return 0;
    value->Set(item.value.data(), static_cast<int32_t>(item.value.size()));
    return 1;
}

int32_t GetAttrValueFromConfigChecked(const CBaseStringA* config, const char* separator, const char* key,
                                      CBaseStringA* value) {
    ClearLastError();
    if (!config || !separator || !key || !value)
        return RecordFailure(NORB_ERROR_INVALID_ARGUMENT, "config value: no config, separator, key or value");
    Item item;
    if (!FindItem(config, separator, key, item)) {
        // Emptied so that a caller cannot take an old value for the one asked for.
        value->Set("", 0);
        return RecordFailure(NORB_ERROR_NOT_FOUND, std::string("config value \"") + key + "\": no such key");
    }
    value->Set(item.value.data(), static_cast<int32_t>(item.value.size()));
    return 1;
}

void SetAttrValueToConfig(CBaseStringA* config, const char* separator, const char* key, const char* value) {
    if (!config || !separator || !key || !value) return;
    Item item;
    // Edits go to this copy, and config changes only in the final Set.
    std::string text(config->GetString(), static_cast<size_t>(config->GetLength()));
    if (FindItem(config, separator, key, item)) {
        // Only the item that was found changes: other items that merely contain
        // the same key and value keep theirs.
        text.replace(item.offset + strlen(key), item.value.size(), value);
    } else {
        text.append(separator).append(key).append(value);
    }
    config->Set(text.data(), static_cast<int32_t>(text.size()));
}

}  // extern "C"
