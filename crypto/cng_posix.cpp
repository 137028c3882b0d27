// Host stand-in for bcrypt.dll over OpenSSL 3. A provider handle is a fetched
// algorithm; a key or hash handle lives in the working object that the caller passes
// (as with CNG), holding the OpenSSL context. Statuses follow what bcrypt returns in the
// same situation.
//
// SHA-256 goes through OpenSSL's SHA256_* functions where the library still has them:
// the EVP layer spends about as much on dispatch around each block as the block function
// itself. The key derivation's rounds over a digest (RehashDigest) go further, to the
// compression function alone (sha256_chain.h). MD5 and libraries built without the
// deprecated functions take the EVP path.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "crypto/cng.h"
#include "crypto/sha256_chain.h"
#include "platform/secure_zero.h"

namespace zrkq::cng {
namespace {

constexpr uint32_t kProviderMagic = 0x50524f56;  // "PROV"
constexpr uint32_t kKeyMagic = 0x4b455931;
constexpr uint32_t kHashMagic = 0x48534831;
constexpr uint32_t kAesBlock = 16;

enum class Kind { Aes, Sha256, Md5, Rng };

struct Provider {
  uint32_t magic = kProviderMagic;
  Kind kind = Kind::Rng;
  uint32_t flags = 0;
  bool hash = false;
  uint32_t digestSize = 0;
  EVP_MD* md = nullptr;  // for the hashes that go through EVP
  ~Provider() {
    EVP_MD_free(md);
    magic = 0;
  }
};

struct KeyObject {
  uint32_t magic = kKeyMagic;
  bool ownsMemory = false;
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
  uint32_t keyLen = 0;
  uint8_t key[32] = {};
  ~KeyObject() {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_free(cipher);
    SecureZero(key, sizeof key);
    magic = 0;
  }
};

struct HashObject {
  uint32_t magic = kHashMagic;
  bool ownsMemory = false;
  bool reusable = false;
  bool finished = false;
  uint32_t digestSize = 0;
  EVP_MD_CTX* ctx = nullptr;  // the EVP path
#ifndef OPENSSL_NO_DEPRECATED_3_0
  bool sha256 = false;  // the SHA256_* path, in the working object itself
  SHA256_CTX sha;
#endif
  ~HashObject() {
    EVP_MD_CTX_free(ctx);
#ifndef OPENSSL_NO_DEPRECATED_3_0
    SecureZero(&sha, sizeof sha);
#endif
    magic = 0;
  }
};

bool Equals(const char16_t* a, std::u16string_view b) { return a != nullptr && std::u16string_view(a) == b; }

Provider* AsProvider(Handle h) {
  auto* p = reinterpret_cast<Provider*>(h);
  return p != nullptr && p->magic == kProviderMagic ? p : nullptr;
}
KeyObject* AsKey(Handle h) {
  auto* k = reinterpret_cast<KeyObject*>(h);
  return k != nullptr && k->magic == kKeyMagic ? k : nullptr;
}
HashObject* AsHash(Handle h) {
  auto* k = reinterpret_cast<HashObject*>(h);
  return k != nullptr && k->magic == kHashMagic ? k : nullptr;
}

// Places T in the caller's working object, as CNG does; without one, allocates.
template <class T>
T* PlaceObject(uint8_t* memory, uint32_t size, NTSTATUS* status) {
  if (memory == nullptr) {
    T* t = new (std::nothrow) T;
    if (t == nullptr) *status = kStatusNoMemory;
    else
      t->ownsMemory = true;
    return t;
  }
  if (size < sizeof(T)) {
    *status = kStatusBufferTooSmall;
    return nullptr;
  }
  if (reinterpret_cast<uintptr_t>(memory) % alignof(T) != 0) {
    *status = kStatusInvalidParameter;
    return nullptr;
  }
  return new (memory) T;
}

template <class T>
void ReleaseObject(T* t) {
  if (t->ownsMemory) {
    delete t;
  } else {
    t->~T();
    SecureZero(static_cast<void*>(t), sizeof(T));
  }
}

const char* CipherName(uint32_t keyLen) {
  switch (keyLen) {
    case 16: return "AES-128-CBC";
    case 24: return "AES-192-CBC";
    case 32: return "AES-256-CBC";
    default: return nullptr;
  }
}

}  // namespace

NTSTATUS OpenAlgorithmProvider(Handle* phAlgorithm, const char16_t* algId, const char16_t* implementation,
                               uint32_t flags) {
  if (phAlgorithm == nullptr || algId == nullptr) return kStatusInvalidParameter;
  *phAlgorithm = 0;
  if (implementation != nullptr && !Equals(implementation, kPrimitiveProvider)) return kStatusNotFound;
  Kind kind;
  const char* mdName = nullptr;
  if (Equals(algId, kAesAlgorithm)) kind = Kind::Aes;
  else if (Equals(algId, kSha256Algorithm))
    kind = Kind::Sha256, mdName = "SHA256";
  else if (Equals(algId, kMd5Algorithm))
    kind = Kind::Md5, mdName = "MD5";
  else if (Equals(algId, kRngAlgorithm))
    kind = Kind::Rng;
  else
    return kStatusNotFound;
  const uint32_t allowed = mdName != nullptr ? kHashReusableFlag : 0;
  if ((flags & ~allowed) != 0) return kStatusInvalidParameter;

  auto* p = new (std::nothrow) Provider;
  if (p == nullptr) return kStatusNoMemory;
  p->kind = kind;
  p->flags = flags;
  p->hash = mdName != nullptr;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  // SHA-256 goes through SHA256_*: no EVP method to fetch (a fetch is much of a
  // short command's start).
  if (kind == Kind::Sha256) {
    p->digestSize = SHA256_DIGEST_LENGTH;
    mdName = nullptr;
  }
#endif
  if (mdName != nullptr) {
    p->md = EVP_MD_fetch(nullptr, mdName, nullptr);
    if (p->md == nullptr) {
      delete p;
      return kStatusNotFound;
    }
    p->digestSize = static_cast<uint32_t>(EVP_MD_get_size(p->md));
  }
  *phAlgorithm = reinterpret_cast<Handle>(p);
  return kStatusSuccess;
}

NTSTATUS CloseAlgorithmProvider(Handle hAlgorithm, uint32_t /*flags*/) {
  Provider* p = AsProvider(hAlgorithm);
  if (p == nullptr) return kStatusInvalidHandle;
  delete p;
  return kStatusSuccess;
}

NTSTATUS SetProperty(Handle hObject, const char16_t* property, const uint8_t* input, uint32_t cbInput,
                     uint32_t /*flags*/) {
  Provider* p = AsProvider(hObject);
  if (p == nullptr) return kStatusInvalidHandle;
  if (property == nullptr || input == nullptr) return kStatusInvalidParameter;
  if (!Equals(property, kChainingMode) || p->kind != Kind::Aes) return kStatusNotSupported;
  // The value is a NUL-terminated UTF-16 text; CBC is the only mode this layer has.
  std::u16string value(cbInput / 2, u'\0');
  std::memcpy(value.data(), input, value.size() * 2);
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  return value == kChainModeCbc ? kStatusSuccess : kStatusNotSupported;
}

NTSTATUS GetProperty(Handle hObject, const char16_t* property, uint8_t* output, uint32_t cbOutput, uint32_t* cbResult,
                     uint32_t /*flags*/) {
  Provider* p = AsProvider(hObject);
  if (p == nullptr) return kStatusInvalidHandle;
  if (property == nullptr || cbResult == nullptr) return kStatusInvalidParameter;
  uint32_t value;
  if (Equals(property, kObjectLength) && p->kind == Kind::Aes) value = sizeof(KeyObject);
  else if (Equals(property, kObjectLength) && p->hash)
    value = sizeof(HashObject);
  else if (Equals(property, kHashDigestLength) && p->hash)
    value = p->digestSize;
  else if (Equals(property, u"BlockLength") && p->kind == Kind::Aes)
    value = kAesBlock;
  else
    return kStatusNotSupported;
  *cbResult = sizeof value;
  if (output == nullptr) return kStatusSuccess;
  if (cbOutput < sizeof value) return kStatusBufferTooSmall;
  std::memcpy(output, &value, sizeof value);
  return kStatusSuccess;
}

NTSTATUS ImportKey(Handle hAlgorithm, Handle hImportKey, const char16_t* blobType, Handle* phKey, uint8_t* keyObject,
                   uint32_t cbKeyObject, const uint8_t* input, uint32_t cbInput, uint32_t flags) {
  Provider* p = AsProvider(hAlgorithm);
  if (p == nullptr) return kStatusInvalidHandle;
  if (p->kind != Kind::Aes || hImportKey != 0 || flags != 0) return kStatusNotSupported;
  if (phKey == nullptr || input == nullptr || !Equals(blobType, kKeyDataBlob)) return kStatusInvalidParameter;
  *phKey = 0;
  KeyDataBlobHeader header;
  if (cbInput < sizeof header) return kStatusInvalidParameter;
  std::memcpy(&header, input, sizeof header);
  if (header.dwMagic != kKeyDataBlobMagic || header.dwVersion != kKeyDataBlobVersion1 ||
      header.cbKeyData > cbInput - sizeof header)
    return kStatusInvalidParameter;
  const char* name = CipherName(header.cbKeyData);
  if (name == nullptr) return kStatusInvalidParameter;

  NTSTATUS status = kStatusSuccess;
  KeyObject* k = PlaceObject<KeyObject>(keyObject, cbKeyObject, &status);
  if (k == nullptr) return status;
  k->keyLen = header.cbKeyData;
  std::memcpy(k->key, input + sizeof header, k->keyLen);
  k->cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  k->enc = EVP_CIPHER_CTX_new();
  k->dec = EVP_CIPHER_CTX_new();
  if (k->cipher == nullptr || k->enc == nullptr || k->dec == nullptr ||
      !EVP_CipherInit_ex2(k->enc, k->cipher, k->key, nullptr, 1, nullptr) ||
      !EVP_CipherInit_ex2(k->dec, k->cipher, k->key, nullptr, 0, nullptr)) {
    ReleaseObject(k);
    return kStatusUnsuccessful;
  }
  // Block padding is done here, as bcrypt does it, not by OpenSSL.
  EVP_CIPHER_CTX_set_padding(k->enc, 0);
  EVP_CIPHER_CTX_set_padding(k->dec, 0);
  *phKey = reinterpret_cast<Handle>(k);
  return kStatusSuccess;
}

NTSTATUS DestroyKey(Handle hKey) {
  KeyObject* k = AsKey(hKey);
  if (k == nullptr) return kStatusInvalidHandle;
  ReleaseObject(k);
  return kStatusSuccess;
}

namespace {

// One CBC pass over whole blocks with the given chaining value.
bool CbcBlocks(EVP_CIPHER_CTX* ctx, const uint8_t* iv, const uint8_t* in, uint32_t n, uint8_t* out) {
  if (!EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr)) return false;
  int written = 0;
  return n == 0 || (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(n)) && written == static_cast<int>(n));
}

NTSTATUS CheckCipherArgs(KeyObject* k, const uint8_t* iv, uint32_t cbIV, const uint8_t* input, uint32_t cbInput) {
  if (k == nullptr) return kStatusInvalidHandle;
  if (iv != nullptr && cbIV != kAesBlock) return kStatusInvalidParameter;
  if (input == nullptr && cbInput != 0) return kStatusInvalidParameter;
  return kStatusSuccess;
}

}  // namespace

NTSTATUS Encrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags) {
  KeyObject* k = AsKey(hKey);
  if (NTSTATUS s = CheckCipherArgs(k, iv, cbIV, input, cbInput); s != kStatusSuccess) return s;
  if (paddingInfo != nullptr || (flags & ~kBlockPadding) != 0 || cbResult == nullptr) return kStatusInvalidParameter;
  const bool pad = (flags & kBlockPadding) != 0;
  if (!pad && cbInput % kAesBlock != 0) return kStatusInvalidBufferSize;
  const uint32_t whole = cbInput - cbInput % kAesBlock;
  const uint32_t needed = pad ? whole + kAesBlock : cbInput;
  *cbResult = needed;
  if (output == nullptr) return kStatusSuccess;
  if (cbOutput < needed) return kStatusBufferTooSmall;

  uint8_t zero[kAesBlock] = {};
  const uint8_t* chain = iv != nullptr ? iv : zero;
  if (!CbcBlocks(k->enc, chain, input, whole, output)) return kStatusUnsuccessful;
  if (pad) {
    uint8_t last[kAesBlock];
    const uint32_t rest = cbInput - whole;
    if (rest > 0) std::memcpy(last, input + whole, rest);
    std::memset(last + rest, static_cast<int>(kAesBlock - rest), kAesBlock - rest);
    const uint8_t* lastChain = whole > 0 ? output + whole - kAesBlock : chain;
    uint8_t lastIv[kAesBlock];
    std::memcpy(lastIv, lastChain, kAesBlock);
    const bool ok = CbcBlocks(k->enc, lastIv, last, kAesBlock, output + whole);
    SecureZero(last, sizeof last);
    if (!ok) return kStatusUnsuccessful;
  }
  // The chaining value continues from the last ciphertext block.
  if (iv != nullptr && needed > 0) std::memcpy(iv, output + needed - kAesBlock, kAesBlock);
  return kStatusSuccess;
}

NTSTATUS Decrypt(Handle hKey, const uint8_t* input, uint32_t cbInput, void* paddingInfo, uint8_t* iv, uint32_t cbIV,
                 uint8_t* output, uint32_t cbOutput, uint32_t* cbResult, uint32_t flags) {
  KeyObject* k = AsKey(hKey);
  if (NTSTATUS s = CheckCipherArgs(k, iv, cbIV, input, cbInput); s != kStatusSuccess) return s;
  if (paddingInfo != nullptr || (flags & ~kBlockPadding) != 0 || cbResult == nullptr) return kStatusInvalidParameter;
  const bool pad = (flags & kBlockPadding) != 0;
  if (cbInput % kAesBlock != 0 || (pad && cbInput == 0)) return kStatusInvalidBufferSize;
  *cbResult = cbInput;
  if (output == nullptr) return kStatusSuccess;

  uint8_t zero[kAesBlock] = {};
  // The next chaining value is the last ciphertext block. Taken before the call only when
  // the output may overwrite it; otherwise after, when the block has just been read (taken
  // first, it is a miss to memory for every chunk of a large input).
  const auto in = reinterpret_cast<uintptr_t>(input), out = reinterpret_cast<uintptr_t>(output);
  const bool overlap = cbInput > 0 && in < out + cbInput && out < in + cbInput;
  uint8_t nextIv[kAesBlock] = {};  // set whenever it is read; initialised for -O3 flow analysis
  if (overlap) std::memcpy(nextIv, input + cbInput - kAesBlock, kAesBlock);
  const uint8_t* chain = iv != nullptr ? iv : zero;
  if (!pad) {
    if (cbOutput < cbInput) return kStatusBufferTooSmall;
    if (!CbcBlocks(k->dec, chain, input, cbInput, output)) return kStatusUnsuccessful;
  } else {
    // Decrypt into a scratch block for the last block so that the padding can be checked
    // before anything of it reaches the caller's buffer.
    const uint32_t head = cbInput - kAesBlock;
    uint8_t last[kAesBlock];
    uint8_t lastIv[kAesBlock];
    std::memcpy(lastIv, head > 0 ? input + head - kAesBlock : chain, kAesBlock);
    if (!CbcBlocks(k->dec, lastIv, input + head, kAesBlock, last)) return kStatusUnsuccessful;
    const uint8_t padLen = last[kAesBlock - 1];
    bool valid = padLen >= 1 && padLen <= kAesBlock;
    for (uint32_t i = kAesBlock - (valid ? padLen : 0); valid && i < kAesBlock; ++i) valid = last[i] == padLen;
    if (!valid) {
      SecureZero(last, sizeof last);
      return kStatusDataError;
    }
    const uint32_t plain = cbInput - padLen;
    *cbResult = plain;
    if (cbOutput < plain) {
      SecureZero(last, sizeof last);
      return kStatusBufferTooSmall;
    }
    if (!CbcBlocks(k->dec, chain, input, head, output)) return kStatusUnsuccessful;
    std::memcpy(output + head, last, kAesBlock - padLen);
    SecureZero(last, sizeof last);
  }
  if (iv != nullptr && cbInput > 0) std::memcpy(iv, overlap ? nextIv : input + cbInput - kAesBlock, kAesBlock);
  return kStatusSuccess;
}

NTSTATUS GenRandom(Handle hAlgorithm, uint8_t* buffer, uint32_t cbBuffer, uint32_t flags) {
  Provider* p = AsProvider(hAlgorithm);
  if (p == nullptr || p->kind != Kind::Rng) return kStatusInvalidHandle;
  if (flags != 0 || (buffer == nullptr && cbBuffer != 0)) return kStatusInvalidParameter;
  if (cbBuffer == 0) return kStatusSuccess;
  return RAND_bytes(buffer, static_cast<int>(cbBuffer)) == 1 ? kStatusSuccess : kStatusUnsuccessful;
}

NTSTATUS CreateHash(Handle hAlgorithm, Handle* phHash, uint8_t* hashObject, uint32_t cbHashObject,
                    const uint8_t* /*secret*/, uint32_t /*cbSecret*/, uint32_t flags) {
  Provider* p = AsProvider(hAlgorithm);
  if (p == nullptr || !p->hash) return kStatusInvalidHandle;
  if (phHash == nullptr || (flags & ~kHashReusableFlag) != 0) return kStatusInvalidParameter;
  *phHash = 0;
  // A secret only keys the hash of a provider opened for HMAC, which this layer does not
  // offer: for a plain hash provider it has no effect.
  NTSTATUS status = kStatusSuccess;
  HashObject* h = PlaceObject<HashObject>(hashObject, cbHashObject, &status);
  if (h == nullptr) return status;
  h->reusable = ((flags | p->flags) & kHashReusableFlag) != 0;
  h->digestSize = p->digestSize;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  if (p->kind == Kind::Sha256) {
    h->sha256 = true;
    SHA256_Init(&h->sha);
    *phHash = reinterpret_cast<Handle>(h);
    return kStatusSuccess;
  }
#endif
  h->ctx = EVP_MD_CTX_new();
  if (h->ctx == nullptr || !EVP_DigestInit_ex2(h->ctx, p->md, nullptr)) {
    ReleaseObject(h);
    return kStatusUnsuccessful;
  }
  *phHash = reinterpret_cast<Handle>(h);
  return kStatusSuccess;
}

NTSTATUS HashData(Handle hHash, const uint8_t* input, uint32_t cbInput, uint32_t flags) {
  HashObject* h = AsHash(hHash);
  if (h == nullptr || h->finished) return kStatusInvalidHandle;
  if (flags != 0 || (input == nullptr && cbInput != 0)) return kStatusInvalidParameter;
  if (cbInput == 0) return kStatusSuccess;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  if (h->sha256) return SHA256_Update(&h->sha, input, cbInput) ? kStatusSuccess : kStatusUnsuccessful;
#endif
  return EVP_DigestUpdate(h->ctx, input, cbInput) ? kStatusSuccess : kStatusUnsuccessful;
}

NTSTATUS FinishHash(Handle hHash, uint8_t* output, uint32_t cbOutput, uint32_t flags) {
  HashObject* h = AsHash(hHash);
  if (h == nullptr || h->finished) return kStatusInvalidHandle;
  if (flags != 0 || output == nullptr || cbOutput != h->digestSize) return kStatusInvalidParameter;
#ifndef OPENSSL_NO_DEPRECATED_3_0
  if (h->sha256) {
    // SHA256_Final leaves the state for a new SHA256_Init; a reusable object starts the
    // next message at once.
    if (!SHA256_Final(output, &h->sha)) return kStatusUnsuccessful;
    if (h->reusable) SHA256_Init(&h->sha);
    else
      h->finished = true;
    return kStatusSuccess;
  }
#endif
  unsigned int n = 0;
  if (!EVP_DigestFinal_ex(h->ctx, output, &n)) return kStatusUnsuccessful;
  if (h->reusable) {
    // Ready for the next message at once; the digest of the context is kept.
    if (!EVP_DigestInit_ex2(h->ctx, nullptr, nullptr)) return kStatusUnsuccessful;
  } else {
    h->finished = true;
  }
  return kStatusSuccess;
}

NTSTATUS DestroyHash(Handle hHash) {
  HashObject* h = AsHash(hHash);
  if (h == nullptr) return kStatusInvalidHandle;
  ReleaseObject(h);
  return kStatusSuccess;
}

NTSTATUS RehashDigest(Handle hHash, uint8_t* digest, uint32_t cbDigest, uint32_t count, const char16_t** failedCall) {
  const auto failed = [failedCall](const char16_t* call, NTSTATUS s) {
    if (failedCall != nullptr) *failedCall = call;
    return s;
  };
  HashObject* h = AsHash(hHash);
  if (h == nullptr || h->finished) return failed(u"BCryptHashData", kStatusInvalidHandle);
  if (digest == nullptr || cbDigest != h->digestSize) return failed(u"BCryptHashData", kStatusInvalidParameter);
#ifndef OPENSSL_NO_DEPRECATED_3_0
  // A reusable SHA-256 object is back at SHA-256's initial state after its FinishHash,
  // and each round's message is one 32-byte digest: the compression function alone, the
  // object left as it is.
  if (h->sha256 && h->reusable) {
    sha256::RehashDigest(digest, count, sha256::Fastest());
    return kStatusSuccess;
  }
#endif
  for (uint32_t i = 0; i < count; ++i) {
    if (NTSTATUS s = HashData(hHash, digest, cbDigest, 0); s != kStatusSuccess) return failed(u"BCryptHashData", s);
    if (NTSTATUS s = FinishHash(hHash, digest, cbDigest, 0); s != kStatusSuccess) return failed(u"BCryptFinishHash", s);
  }
  return kStatusSuccess;
}

}  // namespace zrkq::cng
