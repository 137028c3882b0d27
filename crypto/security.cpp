#include "crypto/security.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/os_version.h"
#include "platform/secure_zero.h"
#include "platform/text.h"

namespace zrkq {
namespace {

constexpr char16_t kUnitName[] = u"Util.SecurityU";
constexpr char16_t kMustInitialize[] = u"must initialize.";
// The input of a call of 0 bytes: a valid address, as the chunk buffers would give.
constexpr uint8_t kEmptyChunk[1] = {};

[[noreturn]] void AssertionFailed(const std::u16string& message) { throw EAssertionFailed(message, kUnitName); }

std::u16string Format(const char* pattern, long a, long b = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return AsciiToUtf16(buf);
}

// The provider cache lives for the whole process; its destructor is the unit's
// finalisation and closes what is still open.
struct AlgorithmHandleCache {
  std::mutex Lock;
  std::vector<TAlgorithmHandle> List;
  ~AlgorithmHandleCache() { CloseAlgorithmHandles(); }
};

AlgorithmHandleCache& Cache() {
  static AlgorithmHandleCache cache;
  return cache;
}

// Platform calls take 32-bit sizes; chunks, digests and texts of this system fit.
uint32_t Size32(size_t n) { return static_cast<uint32_t>(n); }

uint32_t GetUInt32Property(cng::Handle h, const char16_t* property) {
  uint32_t value = 0;
  uint32_t written = 0;
  const cng::NTSTATUS s = cng::GetProperty(h, property, reinterpret_cast<uint8_t*>(&value), sizeof value, &written, 0);
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptGetProperty");
  return value;
}

}  // namespace

void RaiseNTStatusError(int32_t status, const std::u16string& text) {
  throw ENTStatusOSError(text + u":" + AsciiToUtf16(std::to_string(status)), static_cast<uint32_t>(status));
}

cng::Handle GetAlgorithmHandle(const std::u16string& className, const char16_t* algId, int32_t flags,
                               const TAlgorithmOpenedCallback& opened) {
  AlgorithmHandleCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  for (const TAlgorithmHandle& entry : cache.List)
    if (entry.Handle != 0 && entry.ClassName == className) return entry.Handle;
  cng::Handle h = 0;
  const cng::NTSTATUS s = cng::OpenAlgorithmProvider(&h, algId, cng::kPrimitiveProvider, static_cast<uint32_t>(flags));
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptOpenAlgorithmProvider");
  cache.List.push_back({className, h});
  // Still under the lock: the provider is set up once even when threads race. An error
  // from the callback leaves the entry in place.
  if (opened) opened(h);
  return h;
}

void CloseAlgorithmHandles() {
  AlgorithmHandleCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  for (TAlgorithmHandle& entry : cache.List) {
    if (entry.Handle == 0) continue;
    cng::CloseAlgorithmProvider(entry.Handle, 0);
    entry.Handle = 0;
  }
  cache.List.clear();
}

std::vector<TAlgorithmHandle> AlgorithmHandleEntries() {
  AlgorithmHandleCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  return cache.List;
}

// ---------------------------------------------------------------- TSymmetricCrypt

TSymmetricCrypt::TSymmetricCrypt(const char16_t* algId, int32_t algFlags, int32_t keyBitSize, int32_t blockBitSize,
                                 int32_t internalBufferSize) {
  const int32_t blockBytes = blockBitSize / 8;
  if (blockBytes == 0 || internalBufferSize % blockBytes != 0)
    AssertionFailed(u"buffer size must block size multiple.");
  FAlgId = algId;
  FAlgFlags = algFlags;
  FKeyBitSize = keyBitSize;
  FBlockBitSize = blockBitSize;
  FIVBitSize = blockBitSize;
  FInternalBufferSize = internalBufferSize;
}

// NOLINTNEXTLINE(bugprone-exception-escape): DestroyKey(false) reports a failed release by status, never by raising
TSymmetricCrypt::~TSymmetricCrypt() {
  // Destructors may not throw: a failed release here is reported by the status alone.
  DestroyKey(false);
}

void TSymmetricCrypt::DestroyKey(bool raiseAssertion) {
  if (FhKey != 0) {
    const cng::NTSTATUS s = cng::DestroyKey(FhKey);
    FhKey = 0;
    if (s != cng::kStatusSuccess && raiseAssertion) {
      SecureZero(FKeyObject);
      AssertionFailed(Format("BCryptDestroyKey: %ld", s));
    }
  }
  SecureZero(FKeyObject);
  FKeyObject.clear();
  FKeyObject.shrink_to_fit();
}

void TSymmetricCrypt::InitializeInner() {
  if (FhAlgorithm != 0) return;
  FhAlgorithm = GetAlgorithmHandle(ClassName(), FAlgId.c_str(), FAlgFlags, [](cng::Handle h) {
    const auto* mode = reinterpret_cast<const uint8_t*>(cng::kChainModeCbc);
    const uint32_t bytes = Size32((std::char_traits<char16_t>::length(cng::kChainModeCbc) + 1) * 2);
    const cng::NTSTATUS s = cng::SetProperty(h, cng::kChainingMode, mode, bytes, 0);
    if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptSetProperty");
  });
}

void TSymmetricCrypt::Initialize(const TBytes& key) {
  cng::Handle newKey = 0;
  try {
    if (FhAlgorithm == 0) InitializeInner();
    if (FhKey != 0) {
      const cng::NTSTATUS s = cng::DestroyKey(FhKey);
      if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptDestroyKey");
      FhKey = 0;
    }
    SecureZero(FKeyObject);
    const long keyBits = static_cast<long>(key.size()) * 8;
    if (keyBits != FKeyBitSize)
      RaiseNTStatusError(0, Format("invalid key size. expect %ld, actual %ld.", FKeyBitSize, keyBits));

    TBytes blob(sizeof(cng::KeyDataBlobHeader) + key.size());
    const cng::KeyDataBlobHeader header{cng::kKeyDataBlobMagic, cng::kKeyDataBlobVersion1, Size32(key.size())};
    std::memcpy(blob.data(), &header, sizeof header);
    std::copy(key.begin(), key.end(), blob.begin() + sizeof header);

    uint32_t objectLength = 0;
    try {
      objectLength = GetUInt32Property(FhAlgorithm, cng::kObjectLength);
    } catch (...) {
      SecureZero(blob);
      throw;
    }
    FKeyObject.assign(objectLength, 0);
    const cng::NTSTATUS s = cng::ImportKey(FhAlgorithm, 0, cng::kKeyDataBlob, &newKey, FKeyObject.data(),
                                           Size32(FKeyObject.size()), blob.data(), Size32(blob.size()), 0);
    SecureZero(blob);
    if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptImportKey");
    FhKey = newKey;
  } catch (...) {
    if (newKey != 0 && FhKey != newKey) {
      const cng::NTSTATUS s = cng::DestroyKey(newKey);
      if (s != cng::kStatusSuccess) AssertionFailed(Format("BCryptDestroyKey: %ld", s));
    }
    SecureZero(FKeyObject);
    throw;
  }
}

int32_t TSymmetricCrypt::FillChunk(TStream& stream, TBytes& buffer) {
  int64_t total = 0;
  const auto size = static_cast<int64_t>(buffer.size());
  while (total < size) {
    const int64_t n = stream.Read(buffer.data() + total, size - total);
    if (n <= 0) break;
    total += n;
  }
  return static_cast<int32_t>(total);
}

void TSymmetricCrypt::Process(bool encrypt, TBytes& iv, TStream& source, TStream& dest) {
  if (FhAlgorithm == 0 || FhKey == 0) AssertionFailed(kMustInitialize);
  const int64_t chunk = FInternalBufferSize;
  const uint32_t blockBytes = static_cast<uint32_t>(FBlockBitSize / 8);
  const uint32_t padRoom = encrypt ? blockBytes : 0;  // padding may add one block

  // A stream that holds its bytes in memory is used in place: the cipher reads each chunk
  // straight from the source's memory and writes straight into the destination's, with
  // no copy through the chunk buffers. Any other stream goes through them: two input
  // buffers read alternately, so that the last chunk is known before it is processed,
  // and one output buffer.
  auto* memIn = dynamic_cast<TMemoryStream*>(&source);
  auto* memOut = dynamic_cast<TMemoryStream*>(&dest);
  if (memIn != nullptr && memIn == memOut) memIn = memOut = nullptr;  // its memory moves as it is written

  TBytes a, b, o;
  struct Wipe {
    TBytes &a, &b, &o;
    ~Wipe() {
      SecureZero(a);
      SecureZero(b);
      SecureZero(o);
    }
  } wipe{a, b, o};

  const uint8_t* next = nullptr;  // in memory: the bytes after the current chunk
  int64_t left = 0;               // and how many there are
  int32_t nA = 0, nB = 0;
  if (memIn != nullptr) {
    const int64_t pos = memIn->Position();
    left = std::max<int64_t>(memIn->Size() - pos, 0);
    if (left > 0) next = memIn->Memory() + pos;
    // The whole result in one allocation, not a growing one.
    if (memOut != nullptr) memOut->SetCapacity(memOut->Position() + left + padRoom);
  } else {
    a.resize(static_cast<size_t>(chunk));
    b.resize(static_cast<size_t>(chunk));
    nA = FillChunk(source, a);
  }
  if (memOut == nullptr) o.resize(static_cast<size_t>(chunk + padRoom));

  for (;;) {
    const uint8_t* in;
    int32_t n;
    bool last;
    if (memIn != nullptr) {
      n = static_cast<int32_t>(std::min(left, chunk));
      in = n > 0 ? next : kEmptyChunk;  // an empty source: one padded call of 0 bytes
      left -= n;
      if (n > 0) next += n;
      last = left == 0;
      memIn->Seek(n, TSeekOrigin::soCurrent);
    } else {
      nB = FillChunk(source, b);
      last = nB == 0;
      in = a.data();
      n = nA;
    }
    const uint32_t room = static_cast<uint32_t>(n) + padRoom;
    uint8_t* out = memOut != nullptr ? memOut->WriteSpace(room) : o.data();
    uint32_t written = 0;
    const uint32_t flags = last ? cng::kBlockPadding : 0;
    const cng::NTSTATUS s =
        encrypt ? cng::Encrypt(FhKey, in, Size32(n), nullptr, iv.data(), Size32(iv.size()), out, room, &written, flags)
                : cng::Decrypt(FhKey, in, Size32(n), nullptr, iv.data(), Size32(iv.size()), out, room, &written, flags);
    if (s != cng::kStatusSuccess) {
      if (memOut != nullptr) SecureZero(out, room);  // whatever a failed call left there
      RaiseNTStatusError(s, encrypt ? u"BCryptEncrypt" : u"BCryptDecrypt");
    }
    // The next chunk chains on the last ciphertext block. bcrypt.dll leaves it in the iv
    // buffer, but not every implementation does (Wine 8 keeps it inside the key and
    // restarts from the caller's buffer on the padded call), and a stale iv silently
    // breaks the chain across chunks; so it is put there here in any case.
    const uint8_t* lastBlock = encrypt ? out + written : in + n;
    if (iv.size() == blockBytes && (encrypt ? written : static_cast<uint32_t>(n)) >= blockBytes)
      std::copy(lastBlock - blockBytes, lastBlock, iv.begin());
    if (memOut != nullptr) memOut->CommitWrite(written);
    else
      dest.WriteBuffer(o.data(), written);
    if (last) break;
    if (memIn == nullptr) {
      std::swap(a, b);
      nA = nB;
    }
  }
}

void TSymmetricCrypt::Encrypt(TBytes& iv, TStream& source, TStream& dest) { Process(true, iv, source, dest); }
void TSymmetricCrypt::Decrypt(TBytes& iv, TStream& source, TStream& dest) { Process(false, iv, source, dest); }

TBytes TSymmetricCrypt::GenerateIV() {
  if (FIVBitSize == 0) AssertionFailed(kMustInitialize);
  TRandomNumberGenerator rng;
  rng.Initialize();
  TBytes iv(static_cast<size_t>(FIVBitSize / 8));
  rng.GetBytes(iv);
  return iv;
}

TAes256Crypt::TAes256Crypt() : TSymmetricCrypt(cng::kAesAlgorithm, 0, 256, 128, 0x8000) {}

// ---------------------------------------------------------------- TRandomNumberGenerator

void TRandomNumberGenerator::Initialize() {
  if (FhAlgorithm == 0) FhAlgorithm = GetAlgorithmHandle(ClassName(), cng::kRngAlgorithm, 0);
}

void TRandomNumberGenerator::GetBytes(TBytes& data) {
  if (data.empty() || FhAlgorithm == 0) AssertionFailed(kMustInitialize);
  const cng::NTSTATUS s = cng::GenRandom(FhAlgorithm, data.data(), Size32(data.size()), 0);
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptGenRandom");
}

// ---------------------------------------------------------------- THashAlgorithm

THashAlgorithm::THashAlgorithm(const char16_t* algId, int32_t algFlags) : FAlgId(algId), FAlgFlags(algFlags) {}

THashAlgorithm::~THashAlgorithm() { SecureZero(FHashObject); }

void THashAlgorithm::Initialize() {
  if (FhAlgorithm != 0) return;
  try {
    const cng::Handle h = GetAlgorithmHandle(ClassName(), FAlgId.c_str(), FAlgFlags);
    const uint32_t objectLength = GetUInt32Property(h, cng::kObjectLength);
    const uint32_t hashLength = GetUInt32Property(h, cng::kHashDigestLength);
    FhAlgorithm = h;
    FHashObject.assign(objectLength, 0);
    FHashLength = static_cast<int32_t>(hashLength);
  } catch (...) {
    FhAlgorithm = 0;
    FHashObject.clear();
    FHashLength = 0;
    throw;
  }
}

void THashAlgorithm::CheckInitialized() const {
  if (FhAlgorithm == 0 || FHashObject.empty() || FHashLength == 0) AssertionFailed(kMustInitialize);
}

cng::Handle THashAlgorithm::CreateHashHandle(const TBytes& secret, uint32_t flags) {
  cng::Handle h = 0;
  const cng::NTSTATUS s = cng::CreateHash(FhAlgorithm, &h, FHashObject.data(), Size32(FHashObject.size()),
                                          secret.empty() ? nullptr : secret.data(), Size32(secret.size()), flags);
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptCreateHash");
  return h;
}

void THashAlgorithm::HashData(cng::Handle h, const uint8_t* data, size_t size) {
  const cng::NTSTATUS s = cng::HashData(h, data, Size32(size), 0);
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptHashData");
}

void THashAlgorithm::FinishHash(cng::Handle h, TBytes& out) {
  const cng::NTSTATUS s = cng::FinishHash(h, out.data(), Size32(out.size()), 0);
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptFinishHash");
}

namespace {

// Destroys a hash handle when the computation ends, also when it ends by an error. A
// failing destroy raises the assertion failure unless an error is already on its way.
class HashHandleGuard {
 public:
  explicit HashHandleGuard(cng::Handle h) : FHandle(h) {}
  // NOLINTNEXTLINE(bugprone-exception-escape): raises on purpose, and only while no other error is on its way
  ~HashHandleGuard() noexcept(false) {
    if (FHandle == 0) return;
    const cng::NTSTATUS s = cng::DestroyHash(FHandle);
    if (s != cng::kStatusSuccess && std::uncaught_exceptions() == FUncaught)
      throw EAssertionFailed(Format("BCryptDestroyHash: %ld", s), kUnitName);
  }
  HashHandleGuard(const HashHandleGuard&) = delete;
  HashHandleGuard& operator=(const HashHandleGuard&) = delete;

 private:
  cng::Handle FHandle;
  int FUncaught = std::uncaught_exceptions();
};

}  // namespace

TBytes THashAlgorithm::Hash(const TBytes& input, const TBytes& secret) {
  CheckInitialized();
  TBytes result(static_cast<size_t>(FHashLength));
  const cng::Handle h = CreateHashHandle(secret, 0);
  HashHandleGuard guard(h);
  HashData(h, input.data(), input.size());
  FinishHash(h, result);
  return result;
}

TBytes THashAlgorithm::Hash(TStream& input, const TBytes& secret) {
  CheckInitialized();
  TBytes result(static_cast<size_t>(FHashLength));
  TBytes buffer(32768);
  {
    const cng::Handle h = CreateHashHandle(secret, 0);
    HashHandleGuard guard(h);
    for (;;) {
      const int64_t n = input.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n <= 0) break;
      HashData(h, buffer.data(), static_cast<size_t>(n));
    }
    FinishHash(h, result);
  }
  SecureZero(buffer);
  return result;
}

// ---------------------------------------------------------------- TSHA256Repeatable

TSHA256Repeatable::TSHA256Repeatable() {
  const OsVersion v = GetOsVersion();
  FReusable = v.Major > 6 || (v.Major == 6 && v.Minor >= 2);
  if (FReusable) FAlgFlags |= static_cast<int32_t>(cng::kHashReusableFlag);
}

TBytes TSHA256Repeatable::RepeatHash(const TBytes& input, const TBytes& secret, int32_t count) {
  if (count <= 0) return {};
  return FReusable ? RepeatHashReusable(input, secret, count) : RepeatHashFresh(input, secret, count);
}

void TSHA256Repeatable::Initialize() {
  if (FhAlgorithm != 0 || !FReusable) return TSHA256::Initialize();
  try {
    TSHA256::Initialize();
  } catch (const ENTStatusOSError& e) {
    if (!RefusesReusableFlag(static_cast<cng::NTSTATUS>(e.ErrorCode))) throw;
    // A platform that reports a version with reusable hash objects but refuses the flag:
    // the provider without it, and a hash object per round.
    FReusable = false;
    FAlgFlags &= ~static_cast<int32_t>(cng::kHashReusableFlag);
    TSHA256::Initialize();
  }
}

bool TSHA256Repeatable::RefusesReusableFlag(cng::NTSTATUS status) {
  return status == cng::kStatusInvalidParameter || status == cng::kStatusNotSupported;
}

TBytes TSHA256Repeatable::RepeatHashReusable(const TBytes& input, const TBytes& secret, int32_t count) {
  CheckInitialized();
  TBytes output(static_cast<size_t>(FHashLength));
  cng::Handle h = 0;
  const cng::NTSTATUS s =
      cng::CreateHash(FhAlgorithm, &h, FHashObject.data(), Size32(FHashObject.size()),
                      secret.empty() ? nullptr : secret.data(), Size32(secret.size()), cng::kHashReusableFlag);
  if (s != cng::kStatusSuccess && RefusesReusableFlag(s)) {
    // The provider came without the flag (see Initialize), or the platform has no
    // reusable hash objects after all: the same digests, a hash object per round.
    FReusable = false;
    return RepeatHashFresh(input, secret, count);
  }
  if (s != cng::kStatusSuccess) RaiseNTStatusError(s, u"BCryptCreateHash");
  HashHandleGuard guard(h);
  HashData(h, input.data(), input.size());
  FinishHash(h, output);
  if (count > 1) {
    // The digest is the next message; the finished handle starts a new one. The platform
    // layer runs the rounds (on the host, the compression function alone).
    const char16_t* failedCall = u"BCryptHashData";
    const cng::NTSTATUS r =
        cng::RehashDigest(h, output.data(), Size32(output.size()), static_cast<uint32_t>(count - 1), &failedCall);
    if (r != cng::kStatusSuccess) RaiseNTStatusError(r, failedCall);
  }
  return output;
}

TBytes TSHA256Repeatable::RepeatHashFresh(const TBytes& input, const TBytes& secret, int32_t count) {
  CheckInitialized();
  TBytes output(static_cast<size_t>(FHashLength));
  for (int32_t i = 0; i < count; ++i) {
    const cng::Handle h = CreateHashHandle(secret, 0);
    HashHandleGuard guard(h);
    if (i == 0) HashData(h, input.data(), input.size());
    else
      HashData(h, output.data(), output.size());
    FinishHash(h, output);
  }
  return output;
}

}  // namespace zrkq
