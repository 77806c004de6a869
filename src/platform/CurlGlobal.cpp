/*
 * Defines the libcurl functions the program calls under libcurl's own names and forwards each one
 * to the library, which is opened at the first call. The forwarders go through curl(), whose table
 * of pointers loadCurl fills once, and check CurlAvailable before touching a pointer. The hidden
 * visibility keeps these definitions out of the program's exported symbols, so a loaded library
 * does not bind to them by name. CurlGlobalInit must run before the first handle is made. A
 * further libcurl function needs a pointer in CurlApi, a lookup in loadCurl and a forwarder.
 */
#include "CurlGlobal.h"
#include "ProgramModules.h"

// The definitions below stand in for libcurl's own: the checked macros would
// rename them.
#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include <cstdarg>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

namespace {

// One pointer per libcurl function the program calls, looked up in the
// library itself (never in the program, whose functions of these names are
// the ones below).
struct CurlApi {
    // Each type is taken from the header's own declaration, so a forwarder that passes unsuitable
    // arguments fails to compile.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_timeout) multi_timeout = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_mime_init) mime_init = nullptr;
    decltype(&::curl_mime_free) mime_free = nullptr;
    decltype(&::curl_mime_addpart) mime_addpart = nullptr;
    decltype(&::curl_mime_data) mime_data = nullptr;
    decltype(&::curl_mime_type) mime_type = nullptr;
    decltype(&::curl_mime_encoder) mime_encoder = nullptr;
    decltype(&::curl_mime_filename) mime_filename = nullptr;
    decltype(&::curl_mime_filedata) mime_filedata = nullptr;
    // True only when every lookup succeeded. The pointers may be used only then, since a partly
    // filled table still holds nulls.
    bool loaded = false;
};

CurlApi loadCurl()
{
    CurlApi a;
    // Kept open for the rest of the process, as a linked library would be.
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    // The returned table has loaded false, which turns every forwarder into its failure answer.
    if (!lib)
        return a;
    // The chain stops at the first lookup that fails and leaves loaded false. One absent function
    // therefore makes the whole library count as unavailable, rather than leaving a null pointer
    // to be called later.
    a.loaded = LookUpFunction(lib, "curl_global_init", a.global_init) && LookUpFunction(lib, "curl_easy_init", a.easy_init)
        && LookUpFunction(lib, "curl_easy_setopt", a.easy_setopt) && LookUpFunction(lib, "curl_easy_perform", a.easy_perform)
        && LookUpFunction(lib, "curl_easy_cleanup", a.easy_cleanup) && LookUpFunction(lib, "curl_easy_reset", a.easy_reset)
        && LookUpFunction(lib, "curl_easy_getinfo", a.easy_getinfo) && LookUpFunction(lib, "curl_easy_strerror", a.easy_strerror)
        && LookUpFunction(lib, "curl_slist_append", a.slist_append) && LookUpFunction(lib, "curl_slist_free_all", a.slist_free_all)
        && LookUpFunction(lib, "curl_multi_init", a.multi_init) && LookUpFunction(lib, "curl_multi_cleanup", a.multi_cleanup)
        && LookUpFunction(lib, "curl_multi_add_handle", a.multi_add_handle)
        && LookUpFunction(lib, "curl_multi_remove_handle", a.multi_remove_handle)
        && LookUpFunction(lib, "curl_multi_perform", a.multi_perform) && LookUpFunction(lib, "curl_multi_poll", a.multi_poll)
        && LookUpFunction(lib, "curl_multi_timeout", a.multi_timeout) && LookUpFunction(lib, "curl_multi_info_read", a.multi_info_read)
        && LookUpFunction(lib, "curl_mime_init", a.mime_init) && LookUpFunction(lib, "curl_mime_free", a.mime_free)
        && LookUpFunction(lib, "curl_mime_addpart", a.mime_addpart) && LookUpFunction(lib, "curl_mime_data", a.mime_data)
        && LookUpFunction(lib, "curl_mime_type", a.mime_type) && LookUpFunction(lib, "curl_mime_encoder", a.mime_encoder)
        && LookUpFunction(lib, "curl_mime_filename", a.mime_filename) && LookUpFunction(lib, "curl_mime_filedata", a.mime_filedata);
    return a;
}

// Thread-safe: the publish workers may be the first to call.
const CurlApi& curl()
{
    // A failed load is kept as well: the library is not tried again until the program restarts.
    static const CurlApi api = loadCurl();
    return api;
}

} // namespace

bool CurlAvailable() { return curl().loaded; }

void CurlGlobalInit()
{
    // Threads that arrive during the first call wait until it has finished, so none goes on to
    // make a handle too early. The name inside the lambda is the forwarder below, so this call is
    // also what opens the library when nothing has done so before.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// ---- libcurl's functions, forwarded to the library once it is open. Without
// it, handles are not made (callers report that) and codes say it failed.

namespace {

// What a forwarder gives back when libcurl could not be loaded.
template <typename R> R unavailable()
{
    // The choice is made by exact return type at compile time. The text case has to come before
    // the pointer case, because const char* is a pointer too and would otherwise give null to
    // callers that print the message. For example, curl_easy_perform gives CURLE_FAILED_INIT and
    // curl_easy_init gives nullptr.
    if constexpr (std::is_same_v<R, CURLcode>)
        return CURLE_FAILED_INIT;
    else if constexpr (std::is_same_v<R, CURLMcode>)
        return CURLM_INTERNAL_ERROR;
    else if constexpr (std::is_same_v<R, const char*>)
        return "libcurl (libcurl.so.4) could not be loaded";
    else {
        // Stops the build when a new forwarder returns some other type, such as a plain number,
        // for which no failure value has been chosen.
        static_assert(std::is_pointer_v<R>, "a forwarder returns a code, a text or a handle");
        return nullptr;
    }
}

// Calls the library's function fn, or without the library does nothing and
// gives back unavailable().
template <auto fn, typename... Args> auto callCurl(Args... args)
{
    using R = decltype((curl().*fn)(args...));
    // The void case needs its own branch because unavailable has no value to make for it. Cleanup
    // functions then do nothing, which suits handles that were never made.
    if (!CurlAvailable()) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return unavailable<R>();
    }
    // fn names a member of CurlApi, so this reads the pointer out of the table and calls it. The
    // arguments are plain C values and pass through unchanged.
    return (curl().*fn)(args...);
}

} // namespace

CURLcode curl_global_init(long flags) { return callCurl<&CurlApi::global_init>(flags); }

CURL* curl_easy_init() { return callCurl<&CurlApi::easy_init>(); }

// Written out instead of using callCurl, because the value's type is known only from the option at
// run time and a variadic argument must be read with the type it was passed as.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!CurlAvailable())
        return unavailable<CURLcode>();
    // The option's number says which type its value has, as libcurl reads it.
    va_list args;
    va_start(args, option);
    CURLcode result;
    // The option ranges are tested in ascending order, so each test needs only its upper bound.
    // CURLOPT_TIMEOUT (13) is read as a long, CURLOPT_URL (10002) as a pointer and
    // CURLOPT_INFILESIZE_LARGE (30115) as a curl_off_t.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        // Callers must pass a real long, as in 1L: with the checking macros off, the compiler does
        // not notice a plain int.
        result = curl().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        // Objects, strings, lists and callbacks: one pointer each.
        result = curl().easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        // A blob option takes a pointer to a curl_blob structure.
        result = curl().easy_setopt(handle, option, va_arg(args, void*));
    }
    // The result is held in a variable so that va_end runs on each path before the return.
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) { return callCurl<&CurlApi::easy_perform>(handle); }

void curl_easy_cleanup(CURL* handle) { callCurl<&CurlApi::easy_cleanup>(handle); }

void curl_easy_reset(CURL* handle) { callCurl<&CurlApi::easy_reset>(handle); }

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    // Every piece of information is returned through a pointer.
    va_list args;
    va_start(args, info);
    // The target may be a long*, a char** or another pointer; all are read as void*, and libcurl
    // picks the real type from info. Without the library nothing is written there, so callers
    // should set the target beforehand or check the code.
    void* out = va_arg(args, void*);
    va_end(args);
    return callCurl<&CurlApi::easy_getinfo>(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) { return callCurl<&CurlApi::easy_strerror>(code); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) { return callCurl<&CurlApi::slist_append>(list, text); }

void curl_slist_free_all(curl_slist* list) { callCurl<&CurlApi::slist_free_all>(list); }

CURLM* curl_multi_init() { return callCurl<&CurlApi::multi_init>(); }

CURLMcode curl_multi_cleanup(CURLM* multi) { return callCurl<&CurlApi::multi_cleanup>(multi); }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) { return callCurl<&CurlApi::multi_add_handle>(multi, handle); }

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    return callCurl<&CurlApi::multi_remove_handle>(multi, handle);
}

// Without the library running keeps its old value, so a loop on it must also look at the returned
// code.
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return callCurl<&CurlApi::multi_perform>(multi, running); }

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready)
{
    return callCurl<&CurlApi::multi_poll>(multi, extra, count, timeoutMs, ready);
}

CURLMcode curl_multi_timeout(CURLM* multi, long* timeoutMs) { return callCurl<&CurlApi::multi_timeout>(multi, timeoutMs); }

// Null is also libcurl's answer for no more messages, so a loop that drains the queue ends without
// the library as well.
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return callCurl<&CurlApi::multi_info_read>(multi, left); }

curl_mime* curl_mime_init(CURL* handle) { return callCurl<&CurlApi::mime_init>(handle); }

void curl_mime_free(curl_mime* mime) { callCurl<&CurlApi::mime_free>(mime); }

curl_mimepart* curl_mime_addpart(curl_mime* mime) { return callCurl<&CurlApi::mime_addpart>(mime); }

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size)
{
    return callCurl<&CurlApi::mime_data>(part, data, size);
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) { return callCurl<&CurlApi::mime_type>(part, type); }

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding)
{
    return callCurl<&CurlApi::mime_encoder>(part, encoding);
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* name) { return callCurl<&CurlApi::mime_filename>(part, name); }

CURLcode curl_mime_filedata(curl_mimepart* part, const char* name) { return callCurl<&CurlApi::mime_filedata>(part, name); }
