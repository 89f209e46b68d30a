#pragma once

#include "platform/result/failure.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace velmo::files {

// libssh, loaded when the first SFTP connection opens rather than with the program: it brings
// libcrypto with it, which a start does not need. Loaded once per process and called under
// libssh's own names.
struct SshLibrary {
    // The library, loading it on the first call (any thread; a second caller waits for the first).
    // Fails with the loader's reason when the library or one of its functions cannot be found.
    static Result<const SshLibrary *> load();

    decltype(&::sftp_async_read) sftp_async_read = nullptr;
    decltype(&::sftp_async_read_begin) sftp_async_read_begin = nullptr;
    decltype(&::sftp_attributes_free) sftp_attributes_free = nullptr;
    decltype(&::sftp_close) sftp_close = nullptr;
    decltype(&::sftp_closedir) sftp_closedir = nullptr;
    decltype(&::sftp_dir_eof) sftp_dir_eof = nullptr;
    decltype(&::sftp_free) sftp_free = nullptr;
    decltype(&::sftp_fstat) sftp_fstat = nullptr;
    decltype(&::sftp_get_error) sftp_get_error = nullptr;
    decltype(&::sftp_init) sftp_init = nullptr;
    decltype(&::sftp_new) sftp_new = nullptr;
    decltype(&::sftp_open) sftp_open = nullptr;
    decltype(&::sftp_opendir) sftp_opendir = nullptr;
    decltype(&::sftp_read) sftp_read = nullptr;
    decltype(&::sftp_readdir) sftp_readdir = nullptr;
    decltype(&::sftp_seek64) sftp_seek64 = nullptr;
    decltype(&::sftp_stat) sftp_stat = nullptr;
    decltype(&::ssh_clean_pubkey_hash) ssh_clean_pubkey_hash = nullptr;
    decltype(&::ssh_connect) ssh_connect = nullptr;
    decltype(&::ssh_disconnect) ssh_disconnect = nullptr;
    decltype(&::ssh_free) ssh_free = nullptr;
    decltype(&::ssh_get_error) ssh_get_error = nullptr;
    decltype(&::ssh_get_fingerprint_hash) ssh_get_fingerprint_hash = nullptr;
    decltype(&::ssh_get_publickey_hash) ssh_get_publickey_hash = nullptr;
    decltype(&::ssh_get_server_publickey) ssh_get_server_publickey = nullptr;
    decltype(&::ssh_is_connected) ssh_is_connected = nullptr;
    decltype(&::ssh_key_free) ssh_key_free = nullptr;
    decltype(&::ssh_key_type) ssh_key_type = nullptr;
    decltype(&::ssh_key_type_to_char) ssh_key_type_to_char = nullptr;
    decltype(&::ssh_new) ssh_new = nullptr;
    decltype(&::ssh_options_set) ssh_options_set = nullptr;
    decltype(&::ssh_string_free_char) ssh_string_free_char = nullptr;
    decltype(&::ssh_userauth_kbdint) ssh_userauth_kbdint = nullptr;
    decltype(&::ssh_userauth_kbdint_getnprompts) ssh_userauth_kbdint_getnprompts = nullptr;
    decltype(&::ssh_userauth_kbdint_getprompt) ssh_userauth_kbdint_getprompt = nullptr;
    decltype(&::ssh_userauth_kbdint_setanswer) ssh_userauth_kbdint_setanswer = nullptr;
    decltype(&::ssh_userauth_list) ssh_userauth_list = nullptr;
    decltype(&::ssh_userauth_none) ssh_userauth_none = nullptr;
    decltype(&::ssh_userauth_password) ssh_userauth_password = nullptr;
};

} // namespace velmo::files
