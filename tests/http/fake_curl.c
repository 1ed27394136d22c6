/* A stand-in for libcurl for the loader's failure paths: every entry point the loader looks
 * up, and an easy_init that never makes a handle. A build that lacks one entry point renames
 * that one away on its command line. Nothing but the loader and easy_init's callers reach
 * the others. */
#include <stddef.h>

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

FAKE_EXPORT const char* curl_version(void) { return "fake-curl/0"; }
FAKE_EXPORT int curl_global_init(long flags) {
    (void)flags;
    return 0;
}
FAKE_EXPORT void curl_global_cleanup(void) {}
FAKE_EXPORT void* curl_easy_init(void) { return NULL; }
FAKE_EXPORT void* curl_easy_duphandle(void* handle) {
    (void)handle;
    return NULL;
}
FAKE_EXPORT void curl_easy_reset(void* handle) { (void)handle; }
FAKE_EXPORT void curl_easy_cleanup(void* handle) { (void)handle; }
FAKE_EXPORT int curl_easy_setopt(void* handle, int option, ...) {
    (void)handle;
    (void)option;
    return 0;
}
FAKE_EXPORT int curl_easy_perform(void* handle) {
    (void)handle;
    return 0;
}
FAKE_EXPORT int curl_easy_getinfo(void* handle, int info, ...) {
    (void)handle;
    (void)info;
    return 0;
}
FAKE_EXPORT const char* curl_easy_strerror(int code) { return code ? "fake-curl failure" : "No error"; }
FAKE_EXPORT void* curl_multi_init(void) { return NULL; }
FAKE_EXPORT int curl_multi_cleanup(void* multi) {
    (void)multi;
    return 0;
}
FAKE_EXPORT int curl_multi_add_handle(void* multi, void* handle) {
    (void)multi;
    (void)handle;
    return 0;
}
FAKE_EXPORT int curl_multi_remove_handle(void* multi, void* handle) {
    (void)multi;
    (void)handle;
    return 0;
}
FAKE_EXPORT int curl_multi_perform(void* multi, int* running) {
    (void)multi;
    (void)running;
    return 0;
}
FAKE_EXPORT int curl_multi_timeout(void* multi, long* timeout) {
    (void)multi;
    (void)timeout;
    return 0;
}
FAKE_EXPORT int curl_multi_fdset(void* multi, void* read, void* write, void* error, int* highest) {
    (void)multi;
    (void)read;
    (void)write;
    (void)error;
    (void)highest;
    return 0;
}
FAKE_EXPORT void* curl_multi_info_read(void* multi, int* left) {
    (void)multi;
    (void)left;
    return NULL;
}
FAKE_EXPORT void* curl_slist_append(void* list, const char* text) {
    (void)text;
    return list;
}
FAKE_EXPORT void curl_slist_free_all(void* list) { (void)list; }
