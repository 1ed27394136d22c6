// Configuration attribute strings: the input is "separator \n key \n configuration".
#include <norb/norb.h>

#include <string>

// Cuts the input at its first two newlines into separator, key and configuration, and drops inputs
// with fewer. The attribute is read, overwritten and read again, and the value last read is then
// written back with separator and key swapped, so either text meets both roles.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t a = input.find('\n');
    size_t b = a == std::string::npos ? std::string::npos : input.find('\n', a + 1);
    if (b == std::string::npos) return 0;
    std::string separator = input.substr(0, a), key = input.substr(a + 1, b - a - 1);
    CBaseStringA config(input.data() + b + 1, static_cast<int32_t>(size - b - 1)), value;
    GetAttrValueFromConfig(&config, separator.c_str(), key.c_str(), &value);
    SetAttrValueToConfig(&config, separator.c_str(), key.c_str(), "new=value");
    GetAttrValueFromConfig(&config, separator.c_str(), key.c_str(), &value);
    SetAttrValueToConfig(&config, key.c_str(), separator.c_str(), value.GetString());
    return 0;
}
