// The .pdb file association in the registry: the operations that make and undo it, and
// carrying them out, every failure recorded and the others still tried.
#pragma once

#include "registry/registry.h"
#include "shellapi/assoc_changed.h"
#include "vazir/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assoc {

inline constexpr std::string_view PROG_ID = "Quorvin.Reader.pdb";
inline constexpr std::string_view TYPE_NAME = "Quorvin Reader document";
inline constexpr std::string_view OPEN_WITH_KEY = "Software\\Classes\\.pdb\\OpenWithProgids";

// "Software\Classes\Quorvin.Reader.pdb", and its open command's key.
std::string prog_id_key();
std::string open_command_key();

// One change under HKEY_CURRENT_USER.
struct RegistryOp {
    enum class Kind : std::uint8_t { SetValue, DeleteValue, DeleteTree };
    Kind kind = Kind::SetValue;
    std::string key;
    std::optional<std::string> name;  // none: the key's default value
    std::string data;                 // SetValue: REG_SZ text, or a REG_NONE value when empty
    friend bool operator==(const RegistryOp&, const RegistryOp&) = default;
};

// The five operations that register the ProgID for `program` (its full path as text) and
// list it among the programs offered for .pdb files; the .pdb key's default stays as it is.
std::vector<RegistryOp> associate_ops(std::string_view program);
// The two that undo them.
std::vector<RegistryOp> remove_ops();

// Why the desktop entry could not follow the registry, if it could not.
using DesktopFault = std::optional<shellapi::DesktopEntryFault>;

// The registry and shell calls apply makes; tests put failures in.
struct Calls {
    std::function<reg::Status(const reg::Hkey&, std::string_view, reg::Hkey*)> create_key = reg::reg_create_key;
    std::function<reg::Status(const reg::Hkey&, std::string_view, std::uint32_t, std::uint32_t, reg::Hkey*)> open_key =
        reg::reg_open_key_ex;
    std::function<reg::Status(const reg::Hkey&, std::string_view, std::uint32_t, std::span<const std::uint8_t>)>
        set_value = reg::reg_set_value_ex;
    std::function<reg::Status(const reg::Hkey&, std::string_view)> delete_value = reg::reg_delete_value;
    std::function<reg::Status(const reg::Hkey&, std::string_view)> delete_tree = reg::reg_delete_tree;
    std::function<reg::Status(const reg::Hkey&, std::string_view)> delete_key = reg::reg_delete_key;
    std::function<DesktopFault()> notify;  // empty: the desktop is told
};

// Carries out every operation in order, then tells the desktop that associations changed,
// whatever happened. A failure is "<key>: code <n>"; all of them, joined by " ; ", make
// the result's failure text. Missing keys and values are no failure when deleting. When the
// registry took every operation, the value says whether the desktop's entry followed: the
// registry alone does not show the association on the desktop.
vazir::Result<DesktopFault, std::string> apply(const std::vector<RegistryOp>& ops, const Calls& calls = {});

}  // namespace assoc
