/*
 * Fills one process-wide table of libssh function pointers from the library opened at run time.
 * load() runs open() once, and open() looks up each function by name and hands out the table's
 * address only when every lookup succeeded. Callers therefore get either a complete table or a
 * failure, and need no null checks on its members.
 */
#include "platform/files/ssh_library.h"

#include "platform/loader/runtime_library.h"

namespace velmo::files {

namespace {

// The field and the library's symbol share one name: VELMO_RESOLVE(ssh_new) becomes
// library.resolve(functions.ssh_new, "ssh_new").
#define VELMO_RESOLVE(name) library.resolve(functions.name, #name)

Result<const SshLibrary *> open()
{
    auto opened = loader::RuntimeLibrary::open(VELMO_LIBSSH_SONAME);
    if (!opened)
        return std::unexpected(opened.error());
    auto &library = *opened;
    // Static, because the returned pointer must outlive this call.
    static SshLibrary functions;
    // The chain stops at the first function that fails to resolve, leaving the later pointers
    // null. A field added to SshLibrary needs its own entry here, or it stays null in a table
    // reported as complete.
    const bool complete = VELMO_RESOLVE(sftp_async_read) && VELMO_RESOLVE(sftp_async_read_begin)
        && VELMO_RESOLVE(sftp_attributes_free) && VELMO_RESOLVE(sftp_close) && VELMO_RESOLVE(sftp_closedir)
        && VELMO_RESOLVE(sftp_dir_eof) && VELMO_RESOLVE(sftp_free) && VELMO_RESOLVE(sftp_fstat)
        && VELMO_RESOLVE(sftp_get_error) && VELMO_RESOLVE(sftp_init) && VELMO_RESOLVE(sftp_new)
        && VELMO_RESOLVE(sftp_open) && VELMO_RESOLVE(sftp_opendir) && VELMO_RESOLVE(sftp_read)
        && VELMO_RESOLVE(sftp_readdir) && VELMO_RESOLVE(sftp_seek64) && VELMO_RESOLVE(sftp_stat)
        && VELMO_RESOLVE(ssh_clean_pubkey_hash) && VELMO_RESOLVE(ssh_connect) && VELMO_RESOLVE(ssh_disconnect)
        && VELMO_RESOLVE(ssh_free) && VELMO_RESOLVE(ssh_get_error) && VELMO_RESOLVE(ssh_get_fingerprint_hash)
        && VELMO_RESOLVE(ssh_get_publickey_hash) && VELMO_RESOLVE(ssh_get_server_publickey)
        && VELMO_RESOLVE(ssh_is_connected) && VELMO_RESOLVE(ssh_key_free) && VELMO_RESOLVE(ssh_key_type)
        && VELMO_RESOLVE(ssh_key_type_to_char) && VELMO_RESOLVE(ssh_new) && VELMO_RESOLVE(ssh_options_set)
        && VELMO_RESOLVE(ssh_string_free_char) && VELMO_RESOLVE(ssh_userauth_kbdint)
        && VELMO_RESOLVE(ssh_userauth_kbdint_getnprompts) && VELMO_RESOLVE(ssh_userauth_kbdint_getprompt)
        && VELMO_RESOLVE(ssh_userauth_kbdint_setanswer) && VELMO_RESOLVE(ssh_userauth_list)
        && VELMO_RESOLVE(ssh_userauth_none) && VELMO_RESOLVE(ssh_userauth_password);
    if (!complete)
        return std::unexpected(library.missing());
    return &functions;
}

#undef VELMO_RESOLVE

} // namespace

Result<const SshLibrary *> SshLibrary::load()
{
    // Once per process, whichever thread comes first; a failure is kept like a success.
    static const Result<const SshLibrary *> library = open();
    return library;
}

} // namespace velmo::files
