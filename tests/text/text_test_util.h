// Helpers shared by the text suites: the same table drives the A and W forms.
#pragma once

#include <norb/norb.h>

#include <string>
#include <vector>

using u16 = std::basic_string<wchar16>;

// ASCII text widened unit by unit.
inline u16 U(const std::string& ascii) {
    u16 w;
    for (unsigned char c : ascii) w += static_cast<wchar16>(c);
    return w;
}

inline std::string Str(const CBaseStringA& s) { return std::string(s.GetString(), static_cast<size_t>(s.GetLength())); }
inline u16 Str(const CBaseStringW& s) { return u16(s.GetString(), static_cast<size_t>(s.GetLength())); }

// The pieces a split left in a container.
template <class C>
std::vector<std::basic_string<C>> Pieces(CPtrCtrl& list) {
    std::vector<std::basic_string<C>> out;
    for (int32_t i = 0; i < list.GetCount(); ++i) out.emplace_back(static_cast<const C*>(list.GetAt(i)));
    return out;
}

inline std::vector<u16> Widen(const std::vector<std::string>& v) {
    std::vector<u16> w;
    for (const std::string& s : v) w.push_back(U(s));
    return w;
}
