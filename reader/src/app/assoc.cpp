/*
 * Builds the registry operations that create or remove the .pdb association under
 * HKEY_CURRENT_USER, and carries them out through a Calls table whose members can be replaced.
 * associate_ops and remove_ops only describe changes as RegistryOp values. apply hands each one to
 * run, which maps it to registry calls and treats missing keys or values as success when deleting.
 * apply keeps going after a failure, collects each failing key with its code, and notifies the
 * desktop last.
 */
#include "app/assoc.h"

#include "shellapi/assoc_changed.h"

#include <fmt/format.h>

namespace assoc {

// The desktop mirror looks for the same value.
static_assert(PROG_ID == shellapi::MIRRORED_PROG_ID && OPEN_WITH_KEY == shellapi::OPEN_WITH_KEY);

std::string prog_id_key() { return fmt::format("Software\\Classes\\{}", PROG_ID); }
std::string open_command_key() { return fmt::format("{}\\shell\\open\\command", prog_id_key()); }

std::vector<RegistryOp> associate_ops(std::string_view program) {
    const std::string key = prog_id_key();
    using K = RegistryOp::Kind;
    // The icon value "path",0 names icon index 0 of the program. The command quotes both the path
    // and %1, which the shell replaces with the opened file, so paths with spaces survive.
    return {
        {K::SetValue, key, std::nullopt, std::string(TYPE_NAME)},
        {K::SetValue, key, "FriendlyTypeName", std::string(TYPE_NAME)},
        {K::SetValue, fmt::format("{}\\DefaultIcon", key), std::nullopt, fmt::format("\"{}\",0", program)},
        {K::SetValue, open_command_key(), std::nullopt, fmt::format("\"{}\" \"%1\"", program)},
        {K::SetValue, std::string(OPEN_WITH_KEY), std::string(PROG_ID), ""},
    };
}

std::vector<RegistryOp> remove_ops() {
    using K = RegistryOp::Kind;
    // The OpenWithProgids value is removed before the ProgID tree. A value or key that is already
    // gone counts as success, so removal can be repeated.
    return {
        {K::DeleteValue, std::string(OPEN_WITH_KEY), std::string(PROG_ID), ""},
        {K::DeleteTree, prog_id_key(), std::nullopt, ""},
    };
}

namespace {

// The status of one operation; 0 when it succeeded.
reg::Status run(const RegistryOp& op, const Calls& calls) {
    // An absent name becomes the empty name, which the registry takes as the key's default value.
    const std::string_view name = op.name ? std::string_view(*op.name) : std::string_view();
    switch (op.kind) {
        case RegistryOp::Kind::SetValue: {
            reg::Hkey key;
            if (const reg::Status s = calls.create_key(reg::HKEY_CURRENT_USER, op.key, &key); s != reg::ERROR_SUCCESS)
                return s;
            // Empty data is written as REG_NONE with no bytes; any other text is encoded by
            // reg::sz_data as REG_SZ.
            const std::vector<std::uint8_t> bytes = op.data.empty() ? std::vector<std::uint8_t>{} : reg::sz_data(op.data);
            const reg::Status s = calls.set_value(key, name, op.data.empty() ? reg::REG_NONE : reg::REG_SZ, bytes);
            reg::reg_close_key(key);
            return s;
        }
        case RegistryOp::Kind::DeleteValue: {
            reg::Hkey key;
            const reg::Status opened = calls.open_key(reg::HKEY_CURRENT_USER, op.key, 0, reg::KEY_WRITE, &key);
            if (opened == reg::ERROR_FILE_NOT_FOUND) return reg::ERROR_SUCCESS;
            if (opened != reg::ERROR_SUCCESS) return opened;
            const reg::Status s = calls.delete_value(key, name);
            reg::reg_close_key(key);
            return s == reg::ERROR_FILE_NOT_FOUND ? reg::ERROR_SUCCESS : s;
        }
        case RegistryOp::Kind::DeleteTree: {
            // delete_tree clears the key's contents, then delete_key removes the key itself;
            // not-found from either call is ignored.
            const reg::Status tree = calls.delete_tree(reg::HKEY_CURRENT_USER, op.key);
            if (tree != reg::ERROR_SUCCESS && tree != reg::ERROR_FILE_NOT_FOUND) return tree;
            const reg::Status s = calls.delete_key(reg::HKEY_CURRENT_USER, op.key);
            return s == reg::ERROR_FILE_NOT_FOUND ? reg::ERROR_SUCCESS : s;
        }
    }
    // Reached only by a Kind outside the three enumerators.
    return reg::ERROR_INVALID_PARAMETER;
}

}  // namespace

vazir::Result<DesktopFault, std::string> apply(const std::vector<RegistryOp>& ops, const Calls& calls) {
    std::string failures;
    for (const RegistryOp& op : ops) {
        const reg::Status s = run(op, calls);
        if (s == reg::ERROR_SUCCESS) continue;
        if (!failures.empty()) failures += " ; ";
        failures += fmt::format("{}: code {}", op.key, s);
    }
    // notify runs whether or not operations failed; its result is dropped when there are failures.
    const DesktopFault desktop = calls.notify ? calls.notify() : shellapi::sh_change_notify_assoc_changed();
    if (failures.empty()) return desktop;
    return failures;
}

}  // namespace assoc
