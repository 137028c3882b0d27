// Windows: the calls go to bcrypt.dll as they are.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "crypto/cng.h"
#include "platform/wide_text.h"

namespace zrkq::cng {
namespace {

// Reinterprets the module's opaque Handle as the specific bcrypt handle type each call expects;
// the size check below keeps this cast from losing bits.
template <class H>
inline H As(Handle h) {
  return reinterpret_cast<H>(h);
}

}  // namespace

// These checks tie the module's own header layout and constants to the SDK values, so code that
// builds key blobs or passes flags through crypto/cng.h without windows.h gets the same bits; any
// mismatch stops the build.
static_assert(sizeof(BCRYPT_KEY_DATA_BLOB_HEADER) == sizeof(KeyDataBlobHeader));
static_assert(BCRYPT_KEY_DATA_BLOB_MAGIC == kKeyDataBlobMagic);
static_assert(BCRYPT_BLOCK_PADDING == kBlockPadding);
static_assert(BCRYPT_HASH_REUSABLE_FLAG == kHashReusableFlag);
static_assert(sizeof(Handle) == sizeof(BCRYPT_HANDLE));

// The handle goes through a local that starts as nullptr and is always copied out, so *phAlgorithm
// is written even when the call fails and holds null unless bcrypt set it.
NTSTATUS OpenAlgorithmProvider(Handle* phAlgorithm, const char16_t* algId, const char16_t* implementation,
                               uint32_t flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  const NTSTATUS s = ::BCryptOpenAlgorithmProvider(&h, W(algId), W(implementation), flags);
  *phAlgorithm = reinterpret_cast<Handle>(h);
  return s;
}

NTSTATUS CloseAlgorithmProvider(Handle hAlgorithm, uint32_t flags) {
  return ::BCryptCloseAlgorithmProvider(As<BCRYPT_ALG_HANDLE>(hAlgorithm), flags);
}

// bcrypt declares its input buffers as non-const PUCHAR, hence the const_cast here and in the
// other input-taking calls below.
NTSTATUS SetProperty(Handle hObject, const char16_t* property, const uint8_t* input, uint32_t cbInput, uint32_t flags) {
  return ::BCryptSetProperty(As<BCRYPT_HANDLE>(hObject), W(property), const_cast<PUCHAR>(input), cbInput, flags);
}

// bcrypt reports the byte count as a ULONG; it is copied to *cbResult whatever the status.
NTSTATUS GetProperty(Handle hObject, const char16_t* property, uint8_t* output, uint32_t cbOutput, uint32_t* cbResult,
                     uint32_t flags) {
  ULONG r = 0;
  const NTSTATUS s = ::BCryptGetProperty(As<BCRYPT_HANDLE>(hObject), W(property), output, cbOutput, &r, flags);
  *cbResult = r;
  return s;
}

// The key handle is written out even on failure, as in OpenAlgorithmProvider; a keyObject buffer
// the caller passes is used by bcrypt for the key's lifetime, so it must outlive DestroyKey.
NTSTATUS ImportKey(Handle hAlgorithm, Handle hImportKey, const char16_t* blobType, Handle* phKey, uint8_t* keyObject,
                   uint32_t cbKeyObject, const uint8_t* input, uint32_t cbInput, uint32_t flags) {
  BCRYPT_KEY_HANDLE k = nullptr;
  const NTSTATUS s =
      ::BCryptImportKey(As<BCRYPT_ALG_HANDLE>(hAlgorithm), As<BCRYPT_KEY_HANDLE>(hImportKey), W(blobType), &k,
                        keyObject, cbKeyObject, const_cast<PUCHAR>(input), cbInput, flags);
  *phKey = reinterpret_cast<Handle>(k);
  return s;
}

NTSTATUS DestroyKey(Handle hKey) { return ::BCryptDestroyKey(As<BCRYPT_KEY_HANDLE>(hKey)); }

// iv is writable because bcrypt updates it in place, so consecutive calls with the same buffer
// continue the chain; *cbResult receives the byte count bcrypt reports.
NTSTATUS Encrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags) {
  ULONG r = 0;
  const NTSTATUS s = ::BCryptEncrypt(As<BCRYPT_KEY_HANDLE>(hKey), const_cast<PUCHAR>(input), cbInput, paddingInfo, iv,
                                     cbIV, output, cbOutput, &r, flags);
  *cbResult = r;
  return s;
}

// Mirrors Encrypt: the IV buffer is advanced in place and the reported byte count is copied out
// even when the status is a failure.
NTSTATUS Decrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags) {
  ULONG r = 0;
  const NTSTATUS s = ::BCryptDecrypt(As<BCRYPT_KEY_HANDLE>(hKey), const_cast<PUCHAR>(input), cbInput, paddingInfo, iv,
                                     cbIV, output, cbOutput, &r, flags);
  *cbResult = r;
  return s;
}

NTSTATUS GenRandom(Handle hAlgorithm, uint8_t* buffer, uint32_t cbBuffer, uint32_t flags) {
  return ::BCryptGenRandom(As<BCRYPT_ALG_HANDLE>(hAlgorithm), buffer, cbBuffer, flags);
}

// A hash created with kHashReusableFlag can be fed again after FinishHash, which RehashDigest
// depends on; the handle is written out even on failure.
NTSTATUS CreateHash(Handle hAlgorithm, Handle* phHash, uint8_t* hashObject, uint32_t cbHashObject,
                    const uint8_t* secret, uint32_t cbSecret, uint32_t flags) {
  BCRYPT_HASH_HANDLE h = nullptr;
  const NTSTATUS s = ::BCryptCreateHash(As<BCRYPT_ALG_HANDLE>(hAlgorithm), &h, hashObject, cbHashObject,
                                        const_cast<PUCHAR>(secret), cbSecret, flags);
  *phHash = reinterpret_cast<Handle>(h);
  return s;
}

NTSTATUS HashData(Handle hHash, const uint8_t* input, uint32_t cbInput, uint32_t flags) {
  return ::BCryptHashData(As<BCRYPT_HASH_HANDLE>(hHash), const_cast<PUCHAR>(input), cbInput, flags);
}

NTSTATUS FinishHash(Handle hHash, uint8_t* output, uint32_t cbOutput, uint32_t flags) {
  return ::BCryptFinishHash(As<BCRYPT_HASH_HANDLE>(hHash), output, cbOutput, flags);
}

NTSTATUS DestroyHash(Handle hHash) { return ::BCryptDestroyHash(As<BCRYPT_HASH_HANDLE>(hHash)); }

// bcrypt.dll has no call below a whole message: two calls per round on the one reusable
// object, which allocates nothing after its creation.
NTSTATUS RehashDigest(Handle hHash, uint8_t* digest, uint32_t cbDigest, uint32_t count, const char16_t** failedCall) {
  const auto h = As<BCRYPT_HASH_HANDLE>(hHash);
  // Each round hashes the current digest and writes the result over it, so count 2 gives H(H(d));
  // count 0 leaves digest as it was and returns 0.
  for (uint32_t i = 0; i < count; ++i) {
    // cbDigest is both the input length and the FinishHash output length, which bcrypt requires to
    // equal the hash length exactly.
    NTSTATUS s = ::BCryptHashData(h, digest, cbDigest, 0);
    if (s != 0) {
      // failedCall is optional; it is set only on failure and names the step that failed.
      if (failedCall != nullptr) *failedCall = u"BCryptHashData";
      return s;
    }
    s = ::BCryptFinishHash(h, digest, cbDigest, 0);
    if (s != 0) {
      if (failedCall != nullptr) *failedCall = u"BCryptFinishHash";
      return s;
    }
  }
  return 0;
}

}  // namespace zrkq::cng
