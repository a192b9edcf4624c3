// Linked into the sanitized builds only.
//
// By default OpenSSL frees its state in an atexit handler, and with it deletes
// its thread-local keys. A thread that ends after that handler has run (Qt's
// network threads wind down while the program exits) can no longer free its own
// error queue and random generators, and LeakSanitizer reports them, at random,
// as leaks of ours. Without the handler, what OpenSSL holds at exit stays
// reachable from its globals, and every thread still frees its own state when
// it ends. This must be OpenSSL's first initialisation: it runs when the binary
// is loaded, before any TLS backend can start.
#include <openssl/crypto.h>

namespace {

[[maybe_unused]] const bool kOpenSslWithoutExitHandler =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

} // namespace
