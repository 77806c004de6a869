// libzip is opened the first time an archive is read or written: a start
// that touches none (a site build of an unchanged categories file among them)
// loads neither it nor the cipher library it brings. The functions below
// stand in for libzip's own, so callers use zip.h as usual.

#include "ProgramModules.h"
#include "VornException.h"

#pragma GCC visibility push(hidden)
#include <zip.h>
#pragma GCC visibility pop

#include <QString>
#include <dlfcn.h>

namespace {

// One pointer per libzip function the program calls, looked up in the
// library itself (never in the program, whose functions of these names are
// the ones below).
struct ZipApi {
    // Each pointer takes its type from the zip.h declaration of the same name, so the table cannot
    // disagree with the header about a signature. The :: is needed because the member has the same
    // name as the function. decltype only reads the type and calls nothing.
    decltype(&::zip_close) zip_close = nullptr;
    decltype(&::zip_discard) zip_discard = nullptr;
    decltype(&::zip_error_fini) zip_error_fini = nullptr;
    decltype(&::zip_error_init) zip_error_init = nullptr;
    decltype(&::zip_error_init_with_code) zip_error_init_with_code = nullptr;
    decltype(&::zip_error_set) zip_error_set = nullptr;
    decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
    decltype(&::zip_error_to_data) zip_error_to_data = nullptr;
    decltype(&::zip_fclose) zip_fclose = nullptr;
    decltype(&::zip_file_add) zip_file_add = nullptr;
    decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes = nullptr;
    decltype(&::zip_file_set_mtime) zip_file_set_mtime = nullptr;
    decltype(&::zip_file_strerror) zip_file_strerror = nullptr;
    decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
    decltype(&::zip_fread) zip_fread = nullptr;
    decltype(&::zip_get_name) zip_get_name = nullptr;
    decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
    decltype(&::zip_open) zip_open = nullptr;
    decltype(&::zip_open_from_source) zip_open_from_source = nullptr;
    decltype(&::zip_register_cancel_callback_with_state) zip_register_cancel_callback_with_state = nullptr;
    decltype(&::zip_register_progress_callback_with_state) zip_register_progress_callback_with_state = nullptr;
    decltype(&::zip_set_file_compression) zip_set_file_compression = nullptr;
    decltype(&::zip_source_buffer) zip_source_buffer = nullptr;
    decltype(&::zip_source_buffer_create) zip_source_buffer_create = nullptr;
    decltype(&::zip_source_close) zip_source_close = nullptr;
    decltype(&::zip_source_free) zip_source_free = nullptr;
    decltype(&::zip_source_function) zip_source_function = nullptr;
    decltype(&::zip_source_function_create) zip_source_function_create = nullptr;
    decltype(&::zip_source_keep) zip_source_keep = nullptr;
    decltype(&::zip_source_open) zip_source_open = nullptr;
    decltype(&::zip_source_read) zip_source_read = nullptr;
    decltype(&::zip_source_stat) zip_source_stat = nullptr;
    decltype(&::zip_stat_index) zip_stat_index = nullptr;
    decltype(&::zip_stat_init) zip_stat_init = nullptr;
    decltype(&::zip_strerror) zip_strerror = nullptr;
    // True only when the library opened and every name above was found. zipApi hands the table out
    // only then, so the wrappers below call the pointers without a null check.
    bool loaded = false;
};

// Returns the table by value. After a failure it still comes back, with loaded false and some
// pointers possibly null; raising is left to zipApi.
ZipApi loadZip()
{
    ZipApi a;
    // Kept open for the rest of the process, as a linked library would be.
    void* lib = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the symbols the library needs at once, so a missing dependency shows up
    // here as a null handle and not in the middle of an archive operation.
    if (!lib)
        return a;
    // The chain stops at the first name that is missing: without zip_open, zip_open_from_source
    // and those after it stay null and loaded is false. A function added to this file needs three
    // entries: its member in ZipApi, its lookup here and its wrapper below. If the lookup is
    // forgotten, loaded can be true while that pointer is null.
    a.loaded = LookUpFunction(lib, "zip_close", a.zip_close)
        && LookUpFunction(lib, "zip_discard", a.zip_discard)
        && LookUpFunction(lib, "zip_error_fini", a.zip_error_fini)
        && LookUpFunction(lib, "zip_error_init", a.zip_error_init)
        && LookUpFunction(lib, "zip_error_init_with_code", a.zip_error_init_with_code)
        && LookUpFunction(lib, "zip_error_set", a.zip_error_set)
        && LookUpFunction(lib, "zip_error_strerror", a.zip_error_strerror)
        && LookUpFunction(lib, "zip_error_to_data", a.zip_error_to_data)
        && LookUpFunction(lib, "zip_fclose", a.zip_fclose)
        && LookUpFunction(lib, "zip_file_add", a.zip_file_add)
        && LookUpFunction(lib, "zip_file_get_external_attributes", a.zip_file_get_external_attributes)
        && LookUpFunction(lib, "zip_file_set_mtime", a.zip_file_set_mtime)
        && LookUpFunction(lib, "zip_file_strerror", a.zip_file_strerror)
        && LookUpFunction(lib, "zip_fopen_index", a.zip_fopen_index)
        && LookUpFunction(lib, "zip_fread", a.zip_fread)
        && LookUpFunction(lib, "zip_get_name", a.zip_get_name)
        && LookUpFunction(lib, "zip_get_num_entries", a.zip_get_num_entries)
        && LookUpFunction(lib, "zip_open", a.zip_open)
        && LookUpFunction(lib, "zip_open_from_source", a.zip_open_from_source)
        && LookUpFunction(lib, "zip_register_cancel_callback_with_state", a.zip_register_cancel_callback_with_state)
        && LookUpFunction(lib, "zip_register_progress_callback_with_state", a.zip_register_progress_callback_with_state)
        && LookUpFunction(lib, "zip_set_file_compression", a.zip_set_file_compression)
        && LookUpFunction(lib, "zip_source_buffer", a.zip_source_buffer)
        && LookUpFunction(lib, "zip_source_buffer_create", a.zip_source_buffer_create)
        && LookUpFunction(lib, "zip_source_close", a.zip_source_close)
        && LookUpFunction(lib, "zip_source_free", a.zip_source_free)
        && LookUpFunction(lib, "zip_source_function", a.zip_source_function)
        && LookUpFunction(lib, "zip_source_function_create", a.zip_source_function_create)
        && LookUpFunction(lib, "zip_source_keep", a.zip_source_keep)
        && LookUpFunction(lib, "zip_source_open", a.zip_source_open)
        && LookUpFunction(lib, "zip_source_read", a.zip_source_read)
        && LookUpFunction(lib, "zip_source_stat", a.zip_source_stat)
        && LookUpFunction(lib, "zip_stat_index", a.zip_stat_index)
        && LookUpFunction(lib, "zip_stat_init", a.zip_stat_init)
        && LookUpFunction(lib, "zip_strerror", a.zip_strerror);
    // The handle is dropped here, but nothing closes the library, so the copied pointers stay
    // valid until the process ends.
    return a;
}

// Thread-safe: the first call opens the library. Raises when it cannot be
// opened, before any archive is touched.
const ZipApi& zipApi()
{
    // The outcome is kept either way. After a failed load each later call raises again without
    // another attempt, so a library installed meanwhile is found only at the next start.
    static const ZipApi api = loadZip();
    if (!api.loaded)
        throw VornException(QStringLiteral("The archive library (libzip.so.4) could not be loaded."));
    return api;
}

} // namespace

extern "C" {

// The wrappers all work alike: zipApi() yields the table, loading it if needed, and the call goes
// through the member pointer, not back into the wrapper, although both have the same name. Each
// signature must match zip.h, as these are the definitions of the functions declared there. A
// successful zip_close frees the archive; after a failure it is still open and has to be given to
// zip_discard or closed again.
int zip_close(zip_t* a0)
{
    return zipApi().zip_close(a0);
}

void zip_discard(zip_t* a0)
{
    zipApi().zip_discard(a0);
}

void zip_error_fini(zip_error_t* a0)
{
    zipApi().zip_error_fini(a0);
}

// Works on the caller's structure and touches no archive, yet it needs the library too and may be
// the call that loads it.
void zip_error_init(zip_error_t* a0)
{
    zipApi().zip_error_init(a0);
}

void zip_error_init_with_code(zip_error_t* a0, int a1)
{
    zipApi().zip_error_init_with_code(a0, a1);
}

void zip_error_set(zip_error_t* a0, int a1, int a2)
{
    zipApi().zip_error_set(a0, a1, a2);
}

const char*  zip_error_strerror(zip_error_t* a0)
{
    return zipApi().zip_error_strerror(a0);
}

zip_int64_t zip_error_to_data(const zip_error_t* a0, void* a1, zip_uint64_t a2)
{
    return zipApi().zip_error_to_data(a0, a1, a2);
}

int zip_fclose(zip_file_t* a0)
{
    return zipApi().zip_fclose(a0);
}

// On success the archive takes over the source. On a negative result the source still belongs to
// the caller, who has to release it with zip_source_free.
zip_int64_t zip_file_add(zip_t* a0, const char* a1, zip_source_t* a2, zip_flags_t a3)
{
    return zipApi().zip_file_add(a0, a1, a2, a3);
}

int zip_file_get_external_attributes(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t* a3, zip_uint32_t* a4)
{
    return zipApi().zip_file_get_external_attributes(a0, a1, a2, a3, a4);
}

int zip_file_set_mtime(zip_t* a0, zip_uint64_t a1, time_t a2, zip_flags_t a3)
{
    return zipApi().zip_file_set_mtime(a0, a1, a2, a3);
}

const char*  zip_file_strerror(zip_file_t* a0)
{
    return zipApi().zip_file_strerror(a0);
}

zip_file_t*  zip_fopen_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2)
{
    return zipApi().zip_fopen_index(a0, a1, a2);
}

zip_int64_t zip_fread(zip_file_t* a0, void* a1, zip_uint64_t a2)
{
    return zipApi().zip_fread(a0, a1, a2);
}

const char*  zip_get_name(zip_t* a0, zip_uint64_t a1, zip_flags_t a2)
{
    return zipApi().zip_get_name(a0, a1, a2);
}

zip_int64_t zip_get_num_entries(zip_t* a0, zip_flags_t a1)
{
    return zipApi().zip_get_num_entries(a0, a1);
}

// When the library cannot be loaded this raises and leaves a2 unset. Callers therefore meet two
// kinds of failure: the exception, and a null result with libzip's error code in a2.
zip_t*  zip_open(const char* a0, int a1, int* a2)
{
    return zipApi().zip_open(a0, a1, a2);
}

zip_t*  zip_open_from_source(zip_source_t* a0, int a1, zip_error_t* a2)
{
    return zipApi().zip_open_from_source(a0, a1, a2);
}

// a2 is the function libzip calls to release the state a3 once the callback is no longer needed;
// it may be null when there is nothing to release.
int zip_register_cancel_callback_with_state(zip_t* a0, zip_cancel_callback a1, void (*a2)(void*), void* a3)
{
    return zipApi().zip_register_cancel_callback_with_state(a0, a1, a2, a3);
}

int zip_register_progress_callback_with_state(zip_t* a0, double a1, zip_progress_callback a2, void (*a3)(void*), void* a4)
{
    return zipApi().zip_register_progress_callback_with_state(a0, a1, a2, a3, a4);
}

int zip_set_file_compression(zip_t* a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3)
{
    return zipApi().zip_set_file_compression(a0, a1, a2, a3);
}

// A non-zero a3 gives the buffer to libzip, which releases it with free(), so only memory from
// malloc may be passed that way. With 0 the caller keeps the buffer and must leave it in place
// while the source is in use, which for an archive being written lasts until zip_close.
zip_source_t*  zip_source_buffer(zip_t* a0, const void* a1, zip_uint64_t a2, int a3)
{
    return zipApi().zip_source_buffer(a0, a1, a2, a3);
}

zip_source_t*  zip_source_buffer_create(const void* a0, zip_uint64_t a1, int a2, zip_error_t* a3)
{
    return zipApi().zip_source_buffer_create(a0, a1, a2, a3);
}

int zip_source_close(zip_source_t* a0)
{
    return zipApi().zip_source_close(a0);
}

// Drops one reference, while zip_source_keep adds one. The source goes when its last reference
// does, so each keep needs a free to match.
void zip_source_free(zip_source_t* a0)
{
    zipApi().zip_source_free(a0);
}

zip_source_t*  zip_source_function(zip_t* a0, zip_source_callback a1, void* a2)
{
    return zipApi().zip_source_function(a0, a1, a2);
}

zip_source_t*  zip_source_function_create(zip_source_callback a0, void* a1, zip_error_t* a2)
{
    return zipApi().zip_source_function_create(a0, a1, a2);
}

void zip_source_keep(zip_source_t* a0)
{
    zipApi().zip_source_keep(a0);
}

int zip_source_open(zip_source_t* a0)
{
    return zipApi().zip_source_open(a0);
}

zip_int64_t zip_source_read(zip_source_t* a0, void* a1, zip_uint64_t a2)
{
    return zipApi().zip_source_read(a0, a1, a2);
}

int zip_source_stat(zip_source_t* a0, zip_stat_t* a1)
{
    return zipApi().zip_source_stat(a0, a1);
}

int zip_stat_index(zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3)
{
    return zipApi().zip_stat_index(a0, a1, a2, a3);
}

void zip_stat_init(zip_stat_t* a0)
{
    zipApi().zip_stat_init(a0);
}

const char*  zip_strerror(zip_t* a0)
{
    return zipApi().zip_strerror(a0);
}

} // extern "C"
