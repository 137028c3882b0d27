// zrkq_bench_start_reference: the start-up reference of zrkqadmin --version on Linux, an
// empty C++ program linked with OpenSSL's libcrypto (one call, so that the library is
// loaded and initialised as in zrkqadmin, whatever the linker's --as-needed).
#include <openssl/crypto.h>

int main() { return OpenSSL_version_num() != 0 ? 0 : 1; }
