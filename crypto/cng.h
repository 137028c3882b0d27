// The platform cryptography calls that the cryptography unit makes, in the shape of
// Windows CNG (bcrypt.dll). On Windows these forward to bcrypt.dll unchanged; on the
// host they are a small layer over OpenSSL 3 that gives the same results and the same
// status values for the situations the callers meet, so that the code above this
// header is the same on both targets.
//
// Handles are pointer-wide integers (32 bits in the i686 tool, 64 bits in the helper).
// A status of 0 is success; any other value is a failure (NTSTATUS, high bit set).
#pragma once

#include <cstdint>

namespace zrkq::cng {

using NTSTATUS = int32_t;
using Handle = uintptr_t;

inline constexpr NTSTATUS kStatusSuccess = 0;
// Failure statuses that the host layer returns, with their Windows values.
inline constexpr NTSTATUS kStatusUnsuccessful = static_cast<NTSTATUS>(0xC0000001);
inline constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
inline constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
inline constexpr NTSTATUS kStatusNoMemory = static_cast<NTSTATUS>(0xC0000017);
inline constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
inline constexpr NTSTATUS kStatusDataError = static_cast<NTSTATUS>(0xC000003E);
inline constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
inline constexpr NTSTATUS kStatusInvalidBufferSize = static_cast<NTSTATUS>(0xC0000206);
inline constexpr NTSTATUS kStatusNotFound = static_cast<NTSTATUS>(0xC0000225);

// Identifiers, passed to the platform as NUL-terminated UTF-16 texts.
inline constexpr char16_t kPrimitiveProvider[] = u"Microsoft Primitive Provider";
inline constexpr char16_t kAesAlgorithm[] = u"AES";
inline constexpr char16_t kSha256Algorithm[] = u"SHA256";
inline constexpr char16_t kMd5Algorithm[] = u"MD5";
inline constexpr char16_t kRngAlgorithm[] = u"RNG";
inline constexpr char16_t kObjectLength[] = u"ObjectLength";
inline constexpr char16_t kHashDigestLength[] = u"HashDigestLength";
inline constexpr char16_t kChainingMode[] = u"ChainingMode";
inline constexpr char16_t kChainModeCbc[] = u"ChainingModeCBC";
inline constexpr char16_t kKeyDataBlob[] = u"KeyDataBlob";
inline constexpr uint32_t kKeyDataBlobMagic = 0x4d42444b;  // "KDBM"
inline constexpr uint32_t kKeyDataBlobVersion1 = 1;
inline constexpr uint32_t kBlockPadding = 1;
inline constexpr uint32_t kHashReusableFlag = 0x20;

// BCRYPT_KEY_DATA_BLOB_HEADER; the key bytes follow it.
struct KeyDataBlobHeader {
  uint32_t dwMagic;
  uint32_t dwVersion;
  uint32_t cbKeyData;
};
static_assert(sizeof(KeyDataBlobHeader) == 12, "key data blob header is three 32-bit fields");

NTSTATUS OpenAlgorithmProvider(Handle* phAlgorithm, const char16_t* algId, const char16_t* implementation,
                               uint32_t flags);
NTSTATUS CloseAlgorithmProvider(Handle hAlgorithm, uint32_t flags);
NTSTATUS SetProperty(Handle hObject, const char16_t* property, const uint8_t* input, uint32_t cbInput, uint32_t flags);
NTSTATUS GetProperty(Handle hObject, const char16_t* property, uint8_t* output, uint32_t cbOutput, uint32_t* cbResult,
                     uint32_t flags);
NTSTATUS ImportKey(Handle hAlgorithm, Handle hImportKey, const char16_t* blobType, Handle* phKey, uint8_t* keyObject,
                   uint32_t cbKeyObject, const uint8_t* input, uint32_t cbInput, uint32_t flags);
NTSTATUS DestroyKey(Handle hKey);
NTSTATUS Encrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags);
NTSTATUS Decrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags);
NTSTATUS GenRandom(Handle hAlgorithm, uint8_t* buffer, uint32_t cbBuffer, uint32_t flags);
NTSTATUS CreateHash(Handle hAlgorithm, Handle* phHash, uint8_t* hashObject, uint32_t cbHashObject,
                    const uint8_t* secret, uint32_t cbSecret, uint32_t flags);
NTSTATUS HashData(Handle hHash, const uint8_t* input, uint32_t cbInput, uint32_t flags);
NTSTATUS FinishHash(Handle hHash, uint8_t* output, uint32_t cbOutput, uint32_t flags);
NTSTATUS DestroyHash(Handle hHash);

// Not a bcrypt.dll call: the digest hashed over and over. hHash is a reusable hash handle
// that has just been finished into digest (cbDigest bytes, the digest length); `count`
// more rounds follow, each hashing the digest as the whole message and finishing into
// digest again. The result is that of `count` pairs of HashData and FinishHash, and on
// Windows it is made so, bcrypt having no cheaper way; the host feeds a SHA-256 digest to
// the compression function directly (crypto/sha256_chain.h). On failure *failedCall (when
// not null) names the bcrypt call that failed.
NTSTATUS RehashDigest(Handle hHash, uint8_t* digest, uint32_t cbDigest, uint32_t count, const char16_t** failedCall);

}  // namespace zrkq::cng
